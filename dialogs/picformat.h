// The picture formats the file dialogs offer for opening and saving, and
// the filters built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QStringList>

namespace qvn::dialogs {

struct TPicFormat {
  int32_t Skip;           // 1: never offered
  const char* Ext;        // extension without dot, lower case
  int32_t NoSave;         // 1: not offered for saving
  int32_t Bits;           // colour depth the row saves with
  int32_t ImgFormat;     // the imaging control's file-format code; -1 camera file
  const char* ShortName;  // name in the open filter (UTF-8 source text)
  const char* LongName;   // name in the save filter (UTF-8 source text)
};

constexpr size_t kPicFormatCount = 114;
extern const TPicFormat PicFormatTable[kPicFormatCount];

// Format codes the conversion treats specially.
constexpr int32_t kFormatCamera = -1;
constexpr int32_t kFormatFlashPix = 82;

// Windows filter texts (CP932, entries "label|pattern|"):
// the open filter: all picture files, then one entry per extension run;
std::string OpenFilter();
// the save filter: one entry per row offered for saving.
std::string SaveFilter();
// The rows the save filter offers, in its order (index n-1 for entry n).
std::vector<const TPicFormat*> SaveRows();

// The filter of the second open dialog: layout documents and text files,
// then the open filter.
std::string OpenFilterWithDocuments();

// Qt name filters (UTF-16) for a Windows filter text: "label (patterns)",
// one per entry, in order.
QStringList QtNameFilters(const std::string& windowsFilterSjis);

}  // namespace qvn::dialogs
