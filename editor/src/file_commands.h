// The pieces of the frame's file commands that need no window: the old
// signature test, the dialogs' filter lists, the picture sizes and names of
// the save types, and the extension of a dropped file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine_records.h"

namespace tsly {

// True when the file cannot be opened for reading, holds fewer than 24
// bytes, or begins with the 1.00 signature.
bool IsLegacyLayoutPath(const std::string& nativePath);

// A dialog filter: its label and its pattern (UTF-8).
using FileFilter = std::pair<const char*, const char*>;
const std::vector<FileFilter>& OpenDialogFilters();
// The seven save types in their order: layout, BMP, JPEG, FlashPix, then
// the postcard BMP, JPEG and FlashPix.
const std::vector<FileFilter>& SaveAsDialogFilters();
// The filters in the common dialog's form, CP932: "label|pattern|...||".
std::string DialogFilterText(const std::vector<FileFilter>& filters);

// Picture types of the save dialog after the postcard ones are folded in.
enum class PictureType { Layout = 0, Bmp = 1, Jpeg = 2, FlashPix = 3 };
struct SaveChoice {
  PictureType type = PictureType::Layout;
  bool postcard = false;
};
// The save type of a filter position minus 1 (0 to 6; others: layout).
SaveChoice SaveChoiceOf(int type);
// The extension of a save type (".lay", ".bmp", ".jpg", ".fpx").
const char* SaveTypeExtension(PictureType type);
// The path with the type's extension when its name has none or ends in a
// lone "."; any other extension is kept.
std::string CompleteSavePath(const std::string& nativePath, PictureType type);

// The picture size of a save: the paper (0.1 mm) at 100 pixels per inch
// less 16 by 24, or the postcard's 1229 x 1748 (turned when the paper is
// wider than high).
struct PixelSize {
  int32_t width = 0, height = 0;
};
PixelSize PictureSaveSize(bool postcard, int32_t paperWidth, int32_t paperHeight);

// The extension of a dropped name (CP932): from the last "." to the end when
// that "." stands after the last separator and does not begin the name,
// else empty.
std::string DropExtension(const std::string& sjisName);

// The folder a file dialog starts in when no document names one: the first
// layout folder when it exists, else the user's documents folder, else the
// home folder (never the process's working directory).
std::string DefaultFileFolder();

// Puts a chosen file on the context's current page: a metafile name (".wmf",
// CP932) is read from its file and the picture freed; otherwise the picture
// is taken over by the engine. False (nothing done) with neither.
bool PlaceChosenPicture(LayoutContext* context, const char* sjisName, uint32_t dib);


}  // namespace tsly
