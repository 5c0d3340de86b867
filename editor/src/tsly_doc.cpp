#include "tsly_doc.h"

#include "cntr_inplace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "engine_util.h"
#include "item_dispatch.h"
#include "layout_archive.h"
#include "layout_context.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/input.h"
#include "qvn/ui/msgbox.h"

namespace tsly {

CTsy2Doc::CTsy2Doc(Handle32 window, bool first) : context_(LayoutOpen(window, first ? 1 : 0)) {}

CTsy2Doc::~CTsy2Doc() { CloseContext(); }

void CTsy2Doc::CloseContext() {
  // The records go first (they refer to the client items by key).
  LayoutContext* context = context_;
  context_ = nullptr;
  if (!context) return;
  const uint32_t document = context->document;
  // An object open in its program is closed first; its changes stay.
  CloseObjectSessions(document);
  // The engine's close lets go of its drop window; the layout's window
  // keeps taking dropped files while the document changes its layout.
  const Handle32 dropWindow = context->window && context->window == EngineDropWindow() ? context->window : 0;
  LayoutClose(context, 0);
  if (dropWindow) qvn::DragAcceptFiles(dropWindow, true);
  FreeClientStore(document);
}

ClientItems& CTsy2Doc::clientItems() { return ClientStoreOf(context_); }

std::string CTsy2Doc::title() const {
  if (path_.empty()) return qvn::Sj("新規");
  const size_t slash = path_.find_last_of('/');
  return qvn::Utf8ToSjisLossy(slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

bool CTsy2Doc::IsModified() const { return context_ && (modified_ || context_->modified); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

bool CTsy2Doc::OnNewDocument(Handle32 window) {
  LayoutContext* fresh = LayoutOpen(window, 0);
  if (!fresh) return false;
  CloseContext();
  context_ = fresh;
  path_.clear();
  modified_ = false;
  shortSource_.clear();
  shortWhat_.clear();
  saveAsFirst_ = false;
  return true;
}

void CTsy2Doc::AdoptContext(LayoutContext* fresh, uint32_t oldDocument) {
  if (!fresh || fresh == context_) return;
  context_ = fresh;
  CloseObjectSessions(oldDocument);
  FreeClientStore(oldDocument);
  shortSource_.clear();
  shortWhat_.clear();
}

bool CTsy2Doc::OnOpenDocument(const std::string& nativePath, Handle32 window) {
  LayoutFileResult r = LoadLayoutFile(window, nativePath);
  if (r.status != LayoutFileStatus::Ok || !r.context) {
    // A layout that could not be read leaves the open one as it was.
    if (r.context) DiscardReadLayout(r.context);
    EngineShowMessage(window, LayoutFileErrorText(r, false, nativePath).c_str(), qvn::Sj("ｴﾗｰ"), qvn::MB_OK,
                      qvn::MB_ICONEXCLAMATION);
    return false;
  }
  CloseContext();
  context_ = r.context;
  context_->window = window;
  LayoutSetModified(context_, 0);
  path_ = nativePath;
  modified_ = false;
  shortSource_.clear();
  shortWhat_.clear();
  saveAsFirst_ = false;
  if (r.stoppedAtPage || r.clientItemsUnread) {
    // Saving this over its file would lose what was not read.
    SetReadShortFrom(nativePath, r.stoppedAtPage ? LayoutShortReadNote(r.stoppedAtPage, r.stopReason)
                                                 : LayoutClientItemsUnreadNote());
    const std::string text = r.stoppedAtPage ? LayoutShortReadMessage(r.stoppedAtPage, r.stopReason)
                                             : LayoutClientItemsUnreadMessage();
    EngineShowMessage(window, qvn::Utf8ToSjisLossy(text).c_str(), qvn::Sj("警告"), qvn::MB_OK,
                      qvn::MB_ICONEXCLAMATION);
  }
  return true;
}

bool CTsy2Doc::OnSaveDocument(const std::string& nativePath, Handle32 owner) {
  if (!context_) return false;
  if (readShort() && SameFile(nativePath, shortSource_)) {
    EngineShowMessage(owner,
                      qvn::Sj("この文書はﾌｧｲﾙの一部しか読み込まれていないため、元のﾌｧｲﾙには保存できません。"
                              "別の名前で保存してください。"),
                      qvn::Sj("ｴﾗｰ"), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return false;
  }
  LayoutFileResult r = SaveLayoutFile(context_, nativePath);
  if (r.status != LayoutFileStatus::Ok) {
    EngineShowMessage(owner, LayoutFileErrorText(r, true, nativePath).c_str(), qvn::Sj("ｴﾗｰ"), qvn::MB_OK,
                      qvn::MB_ICONEXCLAMATION);
    return false;
  }
  LayoutSetModified(context_, 0);
  modified_ = false;
  path_ = nativePath;
  saveAsFirst_ = false;
  ++layoutWrites_;
  return true;
}

bool CTsy2Doc::OnFileSave(Handle32 owner) {
  if (context_) ItemDeselect(context_, nullptr);
  // A layout read short goes to the save-as step instead of over its file.
  if (!path_.empty() && !saveAsFirst_ && !(readShort() && SameFile(path_, shortSource_))) {
    if (OnSaveDocument(path_, owner)) return true;
    // A read-only file was refused (the message said so): another name.
    if (!IsReadOnlyFile(path_)) return false;
  }
  // The save-as step may write only a picture of the page: the layout is
  // then still unsaved.
  const uint32_t writes = layoutWrites_;
  return saveAs && saveAs() && layoutWrites_ != writes;
}

bool CTsy2Doc::SaveModified(Handle32 owner) {
  if (!IsModified()) return true;
  const std::string text = title() + qvn::Sj(" への変更を保存しますか?");
  switch (qvn::ShowMessageBox(owner, text, qvn::Sj("ﾃｯｻﾘｰ32"), qvn::MB_YESNOCANCEL | qvn::MB_ICONEXCLAMATION)) {
    case qvn::IDCANCEL:
      return false;
    case qvn::IDYES:
      return OnFileSave(owner);
    default:
      return true;
  }
}

bool IsDiskFull(const std::string& nativePath) {
  struct statvfs st{};
  std::string probe = nativePath;
  if (::statvfs(probe.c_str(), &st) != 0) {
    const size_t slash = probe.find_last_of('/');
    probe = slash == std::string::npos ? "." : (slash == 0 ? "/" : probe.substr(0, slash));
    if (::statvfs(probe.c_str(), &st) != 0) return false;
  }
  return st.f_bavail == 0;
}

std::string LayoutFileErrorText(const LayoutFileResult& result, bool saving, const std::string& nativePath) {
  // The layout-file code knows the kind of error and its cause.
  if (result.fault != LayoutFileFault::None)
    return qvn::Utf8ToSjisLossy(LayoutFileMessage(saving, result.fault, result.faultCode));
  std::string text = qvn::Sj(saving ? "文書保存中" : "文書読込中");
  text += qvn::Sj("にｴﾗｰが発生しました。\r\n");
  if (IsDiskFull(nativePath)) text += qvn::Sj("ﾃﾞｨｽｸの空き領域がありません。");
  return text;
}

}  // namespace tsly
