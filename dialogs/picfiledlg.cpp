// The picture open dialogs and the conversion dialog, and the placeholder
// exports of the unit.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imgload.h"
#include "libapp.h"
#include "msgdlg.h"
#include "picformat.h"
#include "qvn/boundary.h"
#include "qvn/ui/app.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

using namespace qvn;
using namespace qvn::dialogs;

namespace {

// Size in bytes the exports assume for the caller's fileName field; nothing measures it, so a
// shorter buffer would be overrun.
constexpr size_t kPathBuffer = 260;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A non-native file dialog of the library, run through the modal runner.
std::unique_ptr<QFileDialog> MakeFileDialog(const char* titleUtf8, const std::string& filterSjis,
                                            QFileDialog::AcceptMode mode) {
  // The dialog has a Qt parent but belongs to the unique_ptr. Deleting it detaches it from the
  // parent, so it is not deleted twice.
  auto dlg = std::make_unique<QFileDialog>(shared::FormParent(), Q(titleUtf8));
  dlg->setObjectName(mode == QFileDialog::AcceptOpen ? "OpenDialog1" : "SaveDialog1");
  dlg->setOption(QFileDialog::DontUseNativeDialog, true);
  // Overwriting is asked through the system's own message box (below).
  dlg->setOption(QFileDialog::DontConfirmOverwrite, true);
  dlg->setAcceptMode(mode);
  // ExistingFile keeps the open dialog from accepting a missing name; a save must be able to name
  // a new file.
  dlg->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dlg->setNameFilters(QtNameFilters(filterSjis));
  shared::TheLibraryApp().adopt(dlg.get());
  return dlg;
}

void SetInitialFolder(QFileDialog& dlg, const char* folderSjis) {
  // A null or empty folder, or one that is not a directory, leaves the dialog where Qt starts it.
  if (!folderSjis || !*folderSjis) return;
  const QString folder = QString::fromStdString(NativePathFromSjis(folderSjis));
  if (QFileInfo(folder).isDir()) dlg.setDirectory(folder);
}

// The chosen file and the 1-based number of the chosen filter.
struct Chosen {
  std::string pathSjis;
  // 0 when the selected filter is not found in the dialog's list.
  int filterIndex;
};

std::optional<Chosen> ChosenFile(QFileDialog& dlg) {
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  std::optional<std::string> sjis = SjisFromNativePath(QDir::cleanPath(files.front()).toStdString());
  if (!sjis) {
    // A name the system cannot hold is refused like an unreadable picture.
    ReportLoadFailure(Utf8ToSjisLossy(files.front().toStdString()));
    return std::nullopt;
  }
  // indexOf gives -1 for an unknown filter, hence 0 here; the third filter has index 2 and gives
  // 3. Equal texts would resolve to the first of them, so filter texts must differ.
  return Chosen{*sjis, static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter())) + 1};
}

// Loads the picture into a fresh control; a DIB handle of it, or 0.
uint32_t LoadPicture(const std::string& pathSjis, bool reportNoControl) {
  // The control lives only for this call; the caller receives nothing but the DIB handle.
  std::unique_ptr<ImagingControl> control;
  try {
    control = std::make_unique<ImagingControl>();
  } catch (const std::exception&) {
    if (reportNoControl)
      shared::MessageDlg(Sj("ｲﾒｰｼﾞﾝｸﾞｺﾝﾄﾛｰﾙ生成に失敗しました"), shared::MsgDlgType::Warning, false);
    return 0;
  }
  ImagingControl* p = control.get();
  if (!ImgLoad(&p, pathSjis.c_str())) return 0;
  try {
    return control->getDib();
  } catch (const ImagingException&) {
    return 0;
  }
}

// Filters numbered below firstPictureFilter are documents: their name is returned but nothing is
// loaded. A result of 0 therefore covers cancel, a document and a failed load; a name in fileName
// tells the first apart from the other two.
uint32_t OpenPicture(const char* titleUtf8, const std::string& filterSjis, int firstPictureFilter,
                     const char* initialFolder, char* fileName) {
  shared::RememberForegroundWindow();
  std::unique_ptr<QFileDialog> dlg = MakeFileDialog(titleUtf8, filterSjis, QFileDialog::AcceptOpen);
  SetInitialFolder(*dlg, initialFolder);
  // Cleared before the dialog runs, so that a cancel leaves an empty name and not the caller's old
  // text.
  if (fileName) fileName[0] = '\0';
  if (RunModal(*dlg) != QDialog::Accepted) return 0;
  std::optional<Chosen> chosen = ChosenFile(*dlg);
  if (!chosen) return 0;
  if (fileName) CopyToField(fileName, kPathBuffer, chosen->pathSjis);
  if (chosen->filterIndex < firstPictureFilter) return 0;  // the caller opens the document itself
  // Only DoPicFileDlg passes 1 and so reports a control that cannot be made; DoPicFileDlg2 just
  // returns 0.
  return LoadPicture(chosen->pathSjis, firstPictureFilter == 1);
}

// The native path without its extension (the folders keep their dots).
QString WithoutExtension(const QString& path) {
  // Only the last path part is searched for a dot: "/a.b/pic.bmp" becomes "/a.b/pic", while
  // "/a.b/pic" comes back unchanged.
  const QFileInfo fi(path);
  const QString name = fi.fileName();
  const int dot = name.lastIndexOf('.');
  if (dot < 0) return path;
  return QDir::cleanPath(fi.path() + '/' + name.left(dot));
}

bool HasExtension(const std::string& pathSjis) { return !UpperExtension(pathSjis).empty(); }

// Runs the save dialog until a name is chosen that may be written; asks
// before replacing a file. nullopt when the user cancelled.
std::optional<Chosen> AskSaveName(QFileDialog& dlg) {
  // Each pass shows the dialog again after a refused overwrite. A name that cannot be converted
  // ends the loop like a cancel, after ChosenFile has reported it.
  for (;;) {
    if (RunModal(dlg) != QDialog::Accepted) return std::nullopt;
    std::optional<Chosen> chosen = ChosenFile(dlg);
    if (!chosen) return std::nullopt;
    const std::vector<const TPicFormat*> rows = SaveRows();
    // Keeps the number usable as an index into SaveRows, here and in DoPicConvDlg. An unknown
    // filter (0) falls to 1, the one-bit bitmap row.
    if (chosen->filterIndex < 1 || chosen->filterIndex > static_cast<int>(rows.size())) chosen->filterIndex = 1;
    // A typed extension is kept even if it differs from the filter's: "pic" under a PNG filter
    // becomes "pic.png", but "pic.jpg" keeps its name and is still written as PNG.
    if (!HasExtension(chosen->pathSjis)) chosen->pathSjis += std::string(".") + rows[chosen->filterIndex - 1]->Ext;
    // Tested after the extension is added, so the question concerns the file that would really be
    // written.
    if (!FileExists(NativePathFromSjis(chosen->pathSjis))) return chosen;
    const std::string question = chosen->pathSjis + Sj(" は既に存在します。") + "\r\n" + Sj("上書きしますか?");
    if (qvn::ShowMessageBox(WindowHandleOf(&dlg), question, Sj("画像ﾌｧｲﾙの変換"),
                            MB_YESNO | MB_ICONWARNING) == IDYES)
      return chosen;
    // The user declined: the dialog opens again with the completed name.
    dlg.selectFile(QString::fromStdString(NativePathFromSjis(chosen->pathSjis)));
  }
}

// Quality factor by format code; the one-bit compressed and FAX kinds are
// first reduced to one bit.
int16_t QualityFor(ImagingControl& control, int32_t format) {
  // The codes are the ImgFormat values of PicFormatTable: the first group holds its JPEG and
  // TIFF(JPEG) rows, the second its one-bit CMP (26) and raw FAX rows.
  switch (format) {
    case 10: case 11: case 21: case 22: case 23: case 24:
      return 20;
    case 26: case 66: case 67: case 68:
      // Changes the picture in the control, so this function is more than a lookup and has to run
      // before the save.
      control.colorRes(1, 1, 1, 0);
      return -9;
    default:
      return -3;
  }
}

void *g_closeNotifyProc = nullptr;

// The placeholder exports only report their own name.
int32_t Placeholder(const char* name) {
  return AtBoundary<int32_t>(0, [&] {
    EnsureApplication();
    shared::ShowMessageBox(name, "ERROR", MB_OK | MB_SETFOREGROUND);
    return 0;
  });
}

}  // namespace

// With 1 as the first picture filter, every listed filter leads to a load.
QVN_API uint32_t DoPicFileDlg(const char* initialFolder, char* fileName) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    return OpenPicture("画像ﾌｧｲﾙの読み込み", OpenFilter(), 1, initialFolder, fileName);
  });
}

// Filters 1 (*.lay) and 2 (*.txt) are documents, so pictures start at 3. Choosing a .txt file
// under filter 2 fills fileName and returns 0.
QVN_API uint32_t DoPicFileDlg2(const char* initialFolder, char* fileName) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    return OpenPicture("ﾌｧｲﾙの読み込み", OpenFilterWithDocuments(), 3, initialFolder, fileName);
  });
}

// Returns 1 when no name was chosen and 2 when the control does not take the DIB. 0 means only
// that the control took it; a failed save is told by a message, not by the result.
QVN_API int32_t DoPicConvDlg(uint32_t dib, char* fileName) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    shared::RememberForegroundWindow();
    std::unique_ptr<QFileDialog> dlg = MakeFileDialog("画像ﾌｧｲﾙの変換", SaveFilter(), QFileDialog::AcceptSave);
    if (fileName && *fileName) {
      const std::string given = FieldText(fileName, kPathBuffer);
      // The suggestion loses its extension so that AskSaveName can add the one of the chosen
      // filter: "pic.bmp" is offered as "pic" and may become "pic.png".
      dlg->selectFile(WithoutExtension(QString::fromStdString(NativePathFromSjis(given))));
    }
    std::optional<Chosen> chosen = AskSaveName(*dlg);
    if (!chosen) return 1;

    WaitCursor wait;
    // SaveRows returns a temporary vector, but its pointers lead into the static table, so the
    // reference stays valid.
    const TPicFormat& row = *SaveRows()[static_cast<size_t>(chosen->filterIndex - 1)];
    int32_t result = 0;
    ImagingControl control;
    bool taken = false;
    try {
      // A nonzero code and an exception both count as refusal.
      taken = control.setDib(dib) == 0;
    } catch (const ImagingException&) {
      taken = false;
    }
    if (!taken) {
      shared::MessageDlg(Sj("変換に失敗しました"), shared::MsgDlgType::Warning, false);
      result = 2;
    } else {
      try {
        // Taken before the depth change below, because QualityFor may itself reduce the picture to
        // one bit.
        const int16_t quality = QualityFor(control, row.ImgFormat);
        const int16_t bits = static_cast<int16_t>(row.Bits);
        // Bits is never 0 here: the table rows with 0 are Skip rows, which SaveRows leaves out.
        if (bits == 1 || bits == 4 || bits == 8)
          control.colorRes(bits, 1, 7, 0);
        else
          control.colorRes(bits, 4, 7, 0);
        // FlashPix takes 24 bits first when the depth is not the row's.
        if (row.ImgFormat == kFormatFlashPix && control.bitmapBits() != bits) control.colorRes(24, 4, 7, 0);
        // The error code is turned into an exception so that both kinds of failure reach the one
        // message below.
        if (control.save(chosen->pathSjis, static_cast<int16_t>(row.ImgFormat), bits, quality, false) != 0)
          throw ImagingException(imaging_error::FileWrite);
      } catch (const ImagingException&) {
        shared::MessageDlg(Sj("保存に失敗しました"), shared::MsgDlgType::Warning, false);
      }
    }
    // Hands back the final name, with any added extension, even after a failure. A cancel has
    // returned earlier and leaves the field as it was.
    if (fileName) CopyToField(fileName, kPathBuffer, chosen->pathSjis);
    return result;
  });
}

QVN_API int32_t SetCloseNotifyProc(void* procedure) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    g_closeNotifyProc = procedure;
    return 0;
  });
}

QVN_API int32_t DoPicDlg(intptr_t, intptr_t, intptr_t) { return Placeholder("DoPicDlg"); }
QVN_API int32_t FreePicDlg() { return Placeholder("FreePicDlg"); }
QVN_API int32_t HidePicDlg() { return Placeholder("HidePicDlg"); }
QVN_API int32_t GetTwainSourceList(intptr_t, intptr_t) { return Placeholder("GetTwainSourceList"); }
QVN_API int32_t IsPicDlgVisibled() { return Placeholder("IsPicDlgVisibled"); }
QVN_API int32_t GetPicFileName(intptr_t) { return Placeholder("GetPicFileName"); }
