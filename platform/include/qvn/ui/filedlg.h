// The common file dialog: always this layer's own file dialog (never the
// desktop's), run through the modal runner, with the common dialog's flags,
// filter list, default extension, file name buffer and filter position.
// Its notifications reach virtual functions: a new selection in the list
// (OnFileNameChange), a new file type (OnTypeChange) and the OK button
// (OnFileNameOK, which may keep the dialog open). A subclass adds its own
// controls beside the list with AddSidePanel. Labels are Japanese like the
// rest of the suite (the application object's translation).
#pragma once

#include <QFileDialog>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

constexpr uint32_t OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
                   OFN_NOCHANGEDIR = 0x8, OFN_EXTENSIONDIFFERENT = 0x400, OFN_PATHMUSTEXIST = 0x800,
                   OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000;
// The file name buffer holds this many CP932 bytes with its terminating zero.
constexpr size_t kFileNameBuffer = 260;

// A filter list in the class library's form, "text|patterns|text|patterns||"
// (CP932; patterns separated by ";"), as name filters of the dialog:
// "text (pattern pattern)". Pairs without patterns are left out.
QVN_EXPORT QStringList FileDialogFilters(std::string_view filterSjis);

// True when the file name (native, UTF-8) has an extension that is not
// `defExt` (ASCII, compared without regard to case); a name without one or
// an empty defExt never differs.
QVN_EXPORT bool ExtensionDiffers(const std::string& nativePath, const std::string& defExt);

class QVN_EXPORT FileDialog : public QFileDialog {
 public:
  // open: the open dialog (else save as); defExt without the dot (may be
  // empty); fileName: the initial name (native); flags: OFN_*; filterSjis:
  // the filter list as above.
  FileDialog(bool open, std::string defExt, const std::string& fileName, uint32_t flags,
             std::string_view filterSjis, QWidget* parent);
  ~FileDialog() override;

  // Runs the dialog: OnInitDialog, the modal runner, OnDestroy. IDOK or
  // IDCANCEL.
  int DoModal();

  bool isOpenDialog() const { return open_; }
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  const std::string& defExt() const { return defExt_; }
  void setDefExt(std::string ext) { defExt_ = std::move(ext); }
  // The file name buffer (native path) after OK: the name chosen, with what
  // OnFileNameOK added.
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string name) { fileName_ = std::move(name); }
  // The filter position, counted from 1.
  int filterIndex() const;
  void setFilterIndex(int index);
  // The path of the current selection in the list (native), or before any
  // the name in the name field (a name given at the start); empty for none.
  std::string GetPathName() const;
  // Hands the default extension to the dialog (what a name typed without
  // one gets).
  void SetDefExtToDialog();

 protected:
  virtual void OnInitDialog() {}
  // True refuses the name: the dialog stays open.
  virtual bool OnFileNameOK() { return false; }
  virtual void OnFileNameChange() {}
  virtual void OnTypeChange() {}
  virtual void OnDestroy() {}
  // Puts a panel at the right of the file list, the dialog grown by its
  // width.
  void AddSidePanel(QWidget* panel, int width);
  // A save dialog's name that nothing may be saved over (a folder, a device,
  // a pipe, a socket, a link to nothing; see CheckSaveTarget): says so with
  // "ｱｸｾｽできません" and returns true, for the dialog to stay open.
  bool RefuseSaveTarget(const std::string& path);

  void accept() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Waits, up to the bound, until the shown folder's listing has loaded;
  // false when it did not (a folder that is not there, a slow disk).
  bool WaitForListing(int timeoutMs);
  void KeepNameFieldFromSelection();
  static constexpr int kListingWaitMs = 3000;
  QSet<QString> listed_;
  bool userChoosing_ = false;

  // The common dialog's own checks of the name as typed; false keeps the
  // dialog open.
  bool CheckTypedName(const std::string& path);

  bool open_;
  std::string defExt_;
  uint32_t flags_;
  std::string fileName_;
  std::string selection_;
};

}  // namespace qvn
