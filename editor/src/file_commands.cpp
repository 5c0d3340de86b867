// The main frame's file commands: opening layout files (old-format files
// through the engine's loader), the open and save-as dialogs, saving the
// current page as a picture, importing a file and dropped files.
#include "file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cstring>
#include <vector>

#include "edit_commands.h"
#include "edit_undo.h"
#include "engine_dib.h"
#include "engine_util.h"
#include "folder_tables.h"
#include "layout_context.h"
#include "layout_file.h"
#include "layout_legacy.h"
#include "layout_paint.h"
#include "main_frame.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_print.h"
#include "tsly_view.h"
#include "tsy_file_dialog.h"

namespace tsly {

namespace {

constexpr uint32_t kOpenFlags = qvn::OFN_HIDEREADONLY | qvn::OFN_OVERWRITEPROMPT | qvn::OFN_EXPLORER;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr char kSignatureV1[] = "[QVN-TESSALY-BIN 1.00]\n\x1a";
constexpr size_t kSignatureSize = sizeof kSignatureV1 - 1;
constexpr int32_t kUndoImportFile = 15;

// The name's extension as the file system has it (after the last '/').
size_t ExtensionDot(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  return dot == std::string::npos || dot < name ? std::string::npos : dot;
}

}  // namespace

bool IsLegacyLayoutPath(const std::string& nativePath) {
  // Not blocking: a pipe would wait for a writer. Only a plain file can be
  // a layout of the current format.
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;
  }
  char head[kSignatureSize];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got < sizeof head || std::memcmp(head, kSignatureV1, sizeof head) == 0;
}

const std::vector<FileFilter>& OpenDialogFilters() {
  static const std::vector<FileFilter> filters{{"ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)", "*.lay"}};
  return filters;
}

const std::vector<FileFilter>& SaveAsDialogFilters() {
  static const std::vector<FileFilter> filters{
      {"ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)", "*.lay"},       {"BITMAP ﾌｧｲﾙ(*.bmp)", "*.bmp"},
      {"JPEG ﾌｧｲﾙ(*.jpg)", "*.jpg"},             {"FlashPix ﾌｧｲﾙ(*.fpx)", "*.fpx"},
      {"はがき用BITMAP ﾌｧｲﾙ(*.bmp)", "*.bmp"},   {"はがき用JPEG ﾌｧｲﾙ(*.jpg)", "*.jpg"},
      {"はがき用FlashPix ﾌｧｲﾙ(*.fpx)", "*.fpx"}};
  return filters;
}

// The filter list in the common dialog's form: "text|patterns|...||".
std::string DialogFilterText(const std::vector<FileFilter>& filters) {
  std::string text;
  for (const auto& [label, pattern] : filters) text += label + std::string("|") + pattern + "|";
  return qvn::Utf8ToSjisLossy(text + "|");
}

SaveChoice SaveChoiceOf(int type) {
  if (type < 0 || type > 6) return {};
  SaveChoice c;
  c.postcard = type >= 4;
  c.type = static_cast<PictureType>(c.postcard ? type - 3 : type);
  return c;
}

const char* SaveTypeExtension(PictureType type) {
  switch (type) {
    case PictureType::Bmp: return ".bmp";
    case PictureType::Jpeg: return ".jpg";
    case PictureType::FlashPix: return ".fpx";
    default: return ".lay";
  }
}

std::string CompleteSavePath(const std::string& nativePath, PictureType type) {
  const size_t dot = ExtensionDot(nativePath);
  if (dot == std::string::npos) return nativePath + SaveTypeExtension(type);
  if (dot + 1 == nativePath.size()) return nativePath.substr(0, dot) + SaveTypeExtension(type);
  return nativePath;
}

PixelSize PictureSaveSize(bool postcard, int32_t paperWidth, int32_t paperHeight) {
  if (postcard) return paperWidth > paperHeight ? PixelSize{1748, 1229} : PixelSize{1229, 1748};
  return PixelSize{static_cast<int32_t>(int64_t(paperWidth) * 100 / 254 - 16),
                   static_cast<int32_t>(int64_t(paperHeight) * 100 / 254 - 24)};
}

std::string DropExtension(const std::string& sjisName) {
  // The last separator, double-byte aware: a trail byte 0x5C is no "\".
  size_t lastSep = std::string::npos, lastDot = std::string::npos;
  for (size_t i = 0; i < sjisName.size(); ++i) {
    const auto c = static_cast<unsigned char>(sjisName[i]);
    if (qvn::IsImgByte(c) && i + 1 < sjisName.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') lastSep = i;
    if (c == '.') lastDot = i;
  }
  if (lastDot == std::string::npos || lastDot == 0) return std::string();
  if (lastSep != std::string::npos && lastDot < lastSep) return std::string();
  return sjisName.substr(lastDot);
}

bool PlaceChosenPicture(LayoutContext* context, const char* sjisName, uint32_t dib) {
  // A string command: the name, then its data.
  std::string command;
  if (sjisName && HasExtension(sjisName, ".wmf")) {
    command = std::string("*QVN:READGRAPH*") + sjisName;
    LayoutStringCommand(context, command.c_str());
    if (dib) GlobalFree(dib);
    return true;
  }
  if (!dib) return false;
  command = "*QVN:PICDLG*";
  command.append(reinterpret_cast<const char*>(&dib), sizeof dib);
  command.push_back('\0');
  LayoutStringCommand(context, command.c_str());
  return true;
}

std::string DefaultFileFolder() {
  if (const char* layFolder = LayFolderPath(0); layFolder && *layFolder) {
    const std::string native = qvn::NativePathFromSjis(layFolder);
    if (qvn::IsDirectory(native)) return native;
  }
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && qvn::IsDirectory(documents.toStdString())) return documents.toStdString();
  return QDir::homePath().toStdString();
}

// ---- opening ----------------------------------------------------------------

bool CMainFrame::IsLegacyLayoutFile(const std::string& nativePath) const { return IsLegacyLayoutPath(nativePath); }

bool CMainFrame::OpenLayoutFile(const std::string& nativePath) {
  // A listed file that is gone leaves the recent-file list; opening it
  // reports why.
  if (!qvn::FileExists(nativePath)) {
    if (const std::optional<std::string> sjis = qvn::SjisFromNativePath(nativePath)) RemoveRecentFile(*sjis);
  } else if (IsLegacyLayoutFile(nativePath)) {
    switch (ImportLayoutFile(nativePath)) {
      case ImportResult::Legacy:
        // An old file is never overwritten in the current format by a plain
        // save: the first save asks for the name.
        doc_->SetPathName(nativePath);
        doc_->SetSaveAsFirst(true);
        // Pages the file holds past where the reading stopped are kept from
        // loss.
        if (const LegacyStop stop = LayoutLegacyStop(); stop.block)
          doc_->SetReadShortFrom(nativePath, LayoutShortReadNote(stop.block, stop.reason));
        break;
      case ImportResult::Normal:
        doc_->SetPathName(nativePath);
        break;
      default:
        return false;
    }
    AddRecentFile(nativePath);
    UpdateToolButtons();
    UpdatePageStatus(true);
    Repaint();
    return true;
  }
  if (!doc_->OnOpenDocument(nativePath, view_->hwnd())) return false;
  AddRecentFile(nativePath);
  UpdateToolButtons();
  UpdatePageStatus(true);
  Repaint();
  return true;
}

CMainFrame::ImportResult CMainFrame::ImportLayoutFile(const std::string& nativePath) {
  LayoutContext* context = doc_->context();
  if (!context) return ImportResult::Failed;
  // The open file itself (by any of its names; on this file system names
  // differing in case are other files).
  if (!doc_->path().empty() && SameFile(doc_->path(), nativePath)) return ImportResult::Unchanged;
  const std::optional<std::string> sjis = qvn::SjisFromNativePath(nativePath);
  const uint32_t oldDocument = context->document;
  // A name without a CP932 form cannot go through the engine: the normal
  // reader has the last word.
  LayoutContext* read = sjis ? LayoutLoadLegacy(view_->hwnd(), sjis->c_str(), context) : nullptr;
  if (read == context) return ImportResult::Unchanged;
  if (read) {
    read->window = view_->hwnd();
    doc_->AdoptContext(read, oldDocument);
    doc_->SetModifiedFlag(true);
    if (const LegacyStop stop = LayoutLegacyStop(); stop.block) {
      // What was read stays; the user learns the file ended early.
      const std::string text = LayoutShortReadMessage(stop.block, stop.reason);
      EngineShowMessage(qvn::WindowHandleOf(this), qvn::Utf8ToSjisLossy(text).c_str(), qvn::Sj("警告"), qvn::MB_OK,
                        qvn::MB_ICONEXCLAMATION);
    }
    UpdatePageStatus(false);
    Repaint();
    return ImportResult::Legacy;
  }
  // Not an old file after all: the normal way, under the document's name.
  const std::string kept = doc_->path();
  const bool keptFlag = doc_->modifiedFlag();
  const int32_t keptLayoutFlag = context->modified;
  doc_->SetModifiedFlag(false);
  LayoutSetModified(context, 0);
  if (!doc_->OnOpenDocument(nativePath, view_->hwnd())) {
    // The layout stays, and so do its unsaved changes: closing must still
    // ask about them.
    doc_->SetModifiedFlag(keptFlag);
    LayoutSetModified(context, keptLayoutFlag);
    return ImportResult::Failed;
  }
  doc_->SetModifiedFlag(true);
  LayoutSetModified(doc_->context(), 1);
  doc_->SetPathName(kept);
  if (!kept.empty()) AddRecentFile(kept);
  UpdatePageStatus(false);
  Repaint();
  return ImportResult::Normal;
}

// ---- the dialogs ------------------------------------------------------------

bool CMainFrame::DoFileOpenDialog(const std::string& current) {
  CTsyFileDialog dialog(true, "LAY", std::string(), kOpenFlags | qvn::OFN_FILEMUSTEXIST,
                        DialogFilterText(OpenDialogFilters()), this);
  dialog.setWindowTitle(Q("開く"));
  // The open layout's folder, else the default one.
  const size_t slash = current.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash ? slash : 1);
  dialog.setDirectory(QString::fromStdString(qvn::IsDirectory(folder) ? folder : DefaultFileFolder()));
  // The name confirmed with OK: a selection in the list fills it in, and a
  // name typed without one is what the user asked for.
  const bool accepted = dialog.DoModal() == qvn::IDOK && !dialog.fileName().empty();
  return OpenDialogDone(accepted, accepted ? dialog.fileName() : std::string(), current);
}

bool CMainFrame::OpenDialogDone(bool accepted, const std::string& selection, const std::string& currentPath) {
  const std::string path = accepted ? selection : currentPath;
  if (path.empty() || !OpenLayoutFile(path)) return false;
  SelectPaperForLayout(doc_->context());
  GetPrinterMetrics(true);
  return accepted;
}

bool CMainFrame::DoFileSaveAsDialog() {
  const std::string initial =
      doc_->path().empty() ? qvn::JoinPath(DefaultFileFolder(), "新規.lay") : doc_->path();
  // The chosen type gives the default extension and the completion of a
  // name typed with another one (the dialog's own type change).
  CTsyFileDialog dialog(false, "lay", initial, kOpenFlags, DialogFilterText(SaveAsDialogFilters()), this);
  dialog.setWindowTitle(Q("名前を付けて保存"));
  dialog.m_strDocPath = doc_->path();
  dialog.m_pDocument = doc_.get();
  if (dialog.DoModal() != qvn::IDOK || dialog.fileName().empty()) return false;
  const int type = dialog.filterIndex() - 1;
  return SaveByExtension(dialog.fileName(), type < 0 ? 0 : type);
}

// ---- saving -------------------------------------------------------------------

bool CMainFrame::SaveByExtension(const std::string& nativePath, int type) {
  const SaveChoice choice = SaveChoiceOf(type);
  const std::string path = CompleteSavePath(nativePath, choice.type);
  if (choice.type == PictureType::Layout) {
    const bool ok = doc_->OnSaveDocument(path, qvn::WindowHandleOf(this));
    if (ok) AddRecentFile(path);
    UpdateTitle();
    return ok;
  }
  LayoutContext* ctx = doc_->context();
  LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  if (!page) return false;
  const PixelSize size = PictureSaveSize(choice.postcard, page->paperWidth, page->paperHeight);
  const uint32_t owner = qvn::WindowHandleOf(this);
  const auto fail = [&](const char* text) {
    EngineShowMessage(owner, qvn::Sj(text), qvn::Sj("ﾃｯｻﾘｰ32"), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return false;
  };
  const bool flashPix = choice.type == PictureType::FlashPix;
  const std::optional<std::string> sjisPath = qvn::SjisFromNativePath(path);
  if (!sjisPath) return fail(flashPix ? "FlashPixの保存に失敗しました。ﾌｧｲﾙ名が不正です。" : "ﾌｧｲﾙ名が不正です。");
  if (size.width <= 0 || size.height <= 0) return fail("画像の保存に失敗しました。");
  qvn::WaitCursor wait;
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  if (control.createBitmap(float(size.width), float(size.height), 24) != 0 || control.fill(0x00FFFFFF) != 0)
    return fail("画像の保存に失敗しました。");
  if (const uint32_t dc = control.getBitmapDc()) {
    // The page alone, without margins, marks or the base page's items.
    const int32_t offsetX = ctx->printOffsetX, offsetY = ctx->printOffsetY;
    const uint8_t marks = ctx->noSelectionMarks, toBitmap = ctx->drawingToBitmap;
    const Handle32 oldDc = ctx->dc, oldPaintDc = ctx->paintDc;
    ctx->printOffsetX = ctx->printOffsetY = 0;
    ctx->noSelectionMarks = 1;
    ctx->drawingToBitmap = 1;
    const Rect32 target{0, 0, size.width, size.height};
    LayoutPaint(view_->hwnd(), dc, ctx, &target);
    ctx->printOffsetX = offsetX, ctx->printOffsetY = offsetY;
    ctx->noSelectionMarks = marks, ctx->drawingToBitmap = toBitmap;
    ctx->dc = oldDc, ctx->paintDc = oldPaintDc;
    control.releaseBitmapDc();
  } else {
    return fail("画像の保存に失敗しました。");
  }
  int16_t result = 0;
  switch (choice.type) {
    case PictureType::Bmp: result = control.save(*sjisPath, qvn::imaging_format::Bmp, 24, 2); break;
    case PictureType::Jpeg: result = control.save(*sjisPath, qvn::imaging_format::Jpeg, 24, 5); break;
    default: result = control.save(*sjisPath, qvn::imaging_format::FlashPix, 24, 2); break;
  }
  control.setBitmap(0);
  if (result == 0) return true;
  // The control writes beside the file and renames: a failure leaves
  // nothing of the new picture and the old file as it was.
  if (flashPix) return fail("FlashPixの保存に失敗しました。");
  return fail("画像の保存に失敗しました。");
}

// ---- import and drops ---------------------------------------------------------

void CMainFrame::OnImportFile() {
  // The first folder is the layout folder, not the process's directory.
  const char* folder = LayFolderPath(0);
  std::vector<char> name(1024, '\0');
  TsyDll& dll = TsyDll::Instance();
  dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, qvn::WindowHandleOf(this));
  const uint32_t dib =
      dll.Call<uint32_t, const char*, char*>(TsySlot::DoPicFileDlg2, folder ? folder : "", name.data());
  name.back() = '\0';
  if (!name[0]) {
    if (dib) GlobalFree(dib);
    return;
  }
  ImportFile(qvn::NativePathFromSjis(name.data()), dib);
}

void CMainFrame::ImportFile(const std::string& nativePath, uint32_t dib) {
  LayoutContext* ctx = doc_->context();
  if (!ctx) {
    if (dib) GlobalFree(dib);
    return;
  }
  UndoBegin(ctx, kUndoImportFile);
  const std::optional<std::string> sjis = qvn::SjisFromNativePath(nativePath);
  const char* name = sjis ? sjis->c_str() : "";
  if (sjis && HasExtension(name, ".lay")) {
    if (dib) GlobalFree(dib);
    ImportLayoutFile(nativePath);
  } else if (sjis && HasExtension(name, ".txt")) {
    if (dib) GlobalFree(dib);
    if (!OpenSampleFile(nativePath))
      EngineShowMessage(qvn::WindowHandleOf(this), qvn::Sj("ﾌｧｲﾙの読み込みに失敗しました。"), qvn::Sj("情報"),
                        qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
  } else if (PlaceChosenPicture(ctx, sjis ? name : nullptr, dib)) {
    doc_->SetModifiedFlag(true);
  } else {
    EngineShowMessage(qvn::WindowHandleOf(this), qvn::Sj("ﾌｧｲﾙの読み込みに失敗しました。"), qvn::Sj("情報"),
                      qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
  }
  UpdatePageStatus(false);
  Repaint();
}

void CMainFrame::OnDropFiles(uint32_t hdrop) {
  std::vector<std::string> names;
  const uint32_t count = qvn::DragQueryFileA(hdrop, 0xFFFFFFFFu, nullptr, 0);
  for (uint32_t i = 0; i < count; ++i) {
    // Each name whole: the buffer fits it.
    std::vector<char> buffer(qvn::DragQueryFileA(hdrop, i, nullptr, 0) + 1, '\0');
    qvn::DragQueryFileA(hdrop, i, buffer.data(), static_cast<uint32_t>(buffer.size()));
    names.emplace_back(buffer.data());
  }
  DropFiles(names);
}

void CMainFrame::DropFiles(const std::vector<std::string>& sjisNames) {
  if (sjisNames.empty()) return;
  if (QString::fromLatin1(DropExtension(sjisNames.front())).compare(".LAY", Qt::CaseInsensitive) != 0) {
    EngineShowMessage(qvn::WindowHandleOf(this), qvn::Sj("このﾌｫｰﾏｯﾄには対応していません"), qvn::Sj("ﾃｯｻﾘｰ"),
                      qvn::MB_OK, qvn::MB_ICONINFORMATION);
    return;
  }
  activateWindow();
  // One document: the first file is opened, the others of the drop are
  // not (each would replace the one before).
  if (!doc_->SaveModified(qvn::WindowHandleOf(this))) return;
  if (!OpenLayoutFile(qvn::NativePathFromSjis(sjisNames.front()))) return;
  SelectPaperForLayout(doc_->context());
  GetPrinterMetrics(true);
}

}  // namespace tsly
