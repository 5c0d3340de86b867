#include "lxctrl.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "imgload.h"
#include "libapp.h"
#include "msgdlg.h"
#include "qvn/boundary.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/mutex.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"

using namespace qvn;
using namespace qvn::dialogs;

namespace {

constexpr const char* kLinkCaption = "ﾃｯｻﾘｰ32LxCtrl";
constexpr size_t kPictureNameMax = 260;
constexpr int kPollMs = 500;
constexpr int kReadyReads = 60;

// The hidden link form: its window receives the browser's pictures and it
// holds the browser's automation object.
class TLxCtrlFrm : public QWidget {
 public:
  TLxCtrlFrm();
  uint32_t handle() const { return hwnd_; }
  // Img71: loads received picture files; made on first use.
  ImagingControl& img();

  // Shared so that a call running on it keeps it alive when a message
  // that arrives meanwhile releases it.
  std::shared_ptr<AutomationProxy> FBrowser;

 private:
  uint32_t hwnd_ = 0;
  std::unique_ptr<ImagingControl> img71_;
};

struct LinkState {
  QPointer<TLxCtrlFrm> form;  // LxCtrlFrm
  uint32_t HeldPicture = 0;
  std::string PictureFileName;
  char PictureNameBuf[kPictureNameMax + 1] = {};
  TBrowserPictureProc OnPicture = nullptr;
  TBrowserClosedProc OnClose = nullptr;
  uint32_t LinkOwner = 0;
  int32_t LinkModal = 0;
  bool LinkClosed = false;
  bool LinkFellBack = false;
  bool opening = false;  // inside OpenLorvex
};

LinkState& Link() {
  static auto* s = new LinkState;  // outlives the application object
  return *s;
}

void Warn(const char* utf8) { shared::ShowMessageBox(Sj(utf8), Sj("ﾃｯｻﾘｰ"), MB_ICONWARNING | MB_SETFOREGROUND); }

void FreeHeldPicture() {
  LinkState& s = Link();
  if (s.HeldPicture) GlobalFree(s.HeldPicture);
  s.HeldPicture = 0;
}

// Drops the automation object; the browser ends when it had no other.
void ReleaseBrowser() {
  LinkState& s = Link();
  if (!s.form || !s.form->FBrowser) return;
  std::shared_ptr<AutomationProxy> browser = std::move(s.form->FBrowser);
  browser->release();
}

// Waits with the application's messages processed (pictures arrive here).
void SleepProcessing(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool BrowserRuns(const AutomationProxy& browser) { return IsProcessRunning(browser.serverProcess()); }

// ---- Receiving ---------------------------------------------------------

// dwData 1: the path of the picture. A path longer than any file name the
// system passes on is refused, which ends the exchange.
intptr_t ReceiveFileName(const COPYDATASTRUCT& cds) {
  LinkState& s = Link();
  const char* bytes = static_cast<const char*>(cds.lpData);
  const size_t n = bytes ? strnlen(bytes, cds.cbData) : 0;
  s.PictureFileName.clear();
  if (n > kPictureNameMax) return 0;
  s.PictureFileName.assign(bytes ? bytes : "", n);
  return 1;
}

// A path the browser named is read only when it is an ordinary file.
bool NamesOrdinaryFile(const std::string& pathSjis) {
  if (pathSjis.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(NativePathFromSjis(pathSjis), ec);
}

// The picture of a dwData 2 block as a new DIB handle: the named file
// loaded, or the block's packed DIB after it has been checked.
uint32_t PictureOf(const COPYDATASTRUCT& cds, TLxCtrlFrm& form) {
  LinkState& s = Link();
  if (NamesOrdinaryFile(s.PictureFileName)) {
    ImagingControl& img = form.img();
    ImagingControl* control = &img;
    if (!ImgLoad(&control, s.PictureFileName.c_str())) return 0;  // it has told why
    const uint32_t dib = img.getDib();
    img.setBitmap(0);
    return dib;
  }
  if (!cds.lpData || !ParseDib(cds.lpData, cds.cbData)) throw std::runtime_error("no valid packed DIB");
  const uint32_t dib = GlobalFromBytes(cds.lpData, cds.cbData);
  if (!dib) throw std::bad_alloc();
  return dib;
}

// dwData 2: the picture, handed to the caller's callback or held.
void ReceivePicture(const COPYDATASTRUCT& cds, TLxCtrlFrm& form) {
  LinkState& s = Link();
  try {
    FreeHeldPicture();
    s.HeldPicture = PictureOf(cds, form);
    if (s.HeldPicture && GlobalLock(s.HeldPicture)) {
      GlobalUnlock(s.HeldPicture);
      if (s.OnPicture) {
        CopyToField(s.PictureNameBuf, sizeof s.PictureNameBuf, s.PictureFileName);
        const uint32_t picture = s.HeldPicture;
        s.HeldPicture = 0;  // the callee owns it now
        s.OnPicture(picture, s.PictureNameBuf);
      }
    }
  } catch (...) {
    Warn("画像データの受信に失敗しました");
  }
  if (Link().LinkModal) CloseLorvex();
}

// dwData 99: the browser closes.
void ReceiveClosed() {
  LinkState& s = Link();
  s.LinkClosed = true;
  if (s.OnClose) s.OnClose(0);
  ReleaseBrowser();
}

// WMCopyData: 1 when handled, 0 otherwise.
intptr_t WMCopyData(const COPYDATASTRUCT* cds, TLxCtrlFrm& form) {
  if (!cds) return 0;
  switch (cds->dwData) {
    case COPYDATA_FILENAME:
      return ReceiveFileName(*cds);
    case COPYDATA_PICTURE:
      ReceivePicture(*cds, form);
      return 1;
    case COPYDATA_CLOSED:
      ReceiveClosed();
      return 1;
    default:
      Warn("予期しないメッセージを受信しました");
      return 0;
  }
}

TLxCtrlFrm::TLxCtrlFrm() {
  setObjectName("LxCtrlFrm");
  setWindowTitle(QString::fromUtf8(kLinkCaption));
  hwnd_ = WindowHandleOf(this);
  auto previous = std::make_shared<WindowProc>();
  *previous = SetWindowProc(hwnd_, [this, previous](uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_COPYDATA) return CallWindowProc(*previous, hwnd, msg, wParam, lParam);
    return AtBoundary(intptr_t{0}, [&] { return WMCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam), *this); });
  });
  // The browser finds the window by its caption.
  BusWindowState state;
  state.titleSjis = Sj(kLinkCaption);
  BusPublishWindow(hwnd_, state);
  shared::TheLibraryApp().adopt(this);
}

ImagingControl& TLxCtrlFrm::img() {
  if (!img71_) img71_ = std::make_unique<ImagingControl>();
  return *img71_;
}

TLxCtrlFrm& EnsureForm() {
  LinkState& s = Link();
  if (!s.form) s.form = new TLxCtrlFrm;
  return *s.form;
}

// ---- Linking -----------------------------------------------------------

// Polls LxEnable every half second, at most 60 reads; false when the
// browser never got ready (or ended meanwhile, or the run is ending).
bool WaitUntilReady(const std::shared_ptr<AutomationProxy>& browser) {
  for (int pass = 1;; ++pass) {
    SleepProcessing(kPollMs);
    if (pass > kReadyReads || !BrowserRuns(*browser) || RunEnding()) return false;
    try {
      if (AutoToInt(browser->call("LxEnable")) != 0) return true;
    } catch (const AutomationError&) {
      // not ready
    }
  }
}

// The modal wait: until the link closes. A browser that ended without
// saying so closes it as if it had, and so does the end of the run (a
// second stop signal): the program's loops no longer run.
void WaitUntilClosed(const std::shared_ptr<AutomationProxy>& browser) {
  LinkState& s = Link();
  while (!s.LinkClosed) {
    SleepProcessing(kPollMs);
    if (!s.LinkClosed && (!BrowserRuns(*browser) || RunEnding())) ReceiveClosed();
  }
}

void OpenAlbums(AutomationProxy& browser, const TAlbumRec* albums) {
  for (const TAlbumRec* a = albums; a && a->RootPath && *a->RootPath; ++a) {
    browser.call("OpenAlbum", {std::string("snpfile.dll"), std::string(a->Title ? a->Title : ""), std::string(a->RootPath)});
  }
}

// Starts the browser program with one argument; with `wait`, until it ends.
void StartBrowserProgram(const std::string& program, const char* argument, bool wait) {
  if (program.empty()) return;
  const ProcessId pid = StartProgram(program, {argument});
  if (!pid || !wait) return;
  while (WaitForProcess(pid, kPollMs).state == ProcessWait::State::TimedOut && !RunEnding()) {
  }
}

uint32_t LinkByAutomation(uint32_t owner, const char* activeAlbum, const TAlbumRec* albums, int32_t modal) {
  LinkState& s = Link();
  QPointer<TLxCtrlFrm> form = &EnsureForm();
  std::shared_ptr<AutomationProxy> browser = AutomationProxy::Create(Sj("Lorvex4.Lorvex4"));
  form->FBrowser = browser;
  if (!WaitUntilReady(browser)) return 0;
  if (!form) throw std::runtime_error("the link form is gone");
  browser->put("ParentHandle", static_cast<int32_t>(form->handle()));
  if (modal) {
    EnableWindow(owner, false);
    browser->put("ParentName", std::string(Sj("ﾌｫｰﾑ")));
  } else {
    browser->put("ParentName", std::string(Sj("ﾃｯｻﾘｰ")));
  }
  OpenAlbums(*browser, albums);
  browser->put("ActiveAlbum", std::string(activeAlbum ? activeAlbum : ""));
  if (!modal) return 0;
  browser->put("ViewMode", int32_t{5});
  s.LinkClosed = false;
  WaitUntilClosed(browser);
  EnableWindow(owner, true);
  ReleaseBrowser();
  delete form.data();
  const uint32_t picture = s.HeldPicture;
  s.HeldPicture = 0;  // the caller's now
  return picture;
}

uint32_t FallBack(uint32_t owner, int32_t modal) {
  Link().LinkFellBack = true;
  Warn("この環境ではﾛｰｳﾞｪｸｽと連携できません。");
  // The browser beside this library (or the program, or on the module path).
  StartBrowserProgram(FindModuleFile("Lorvex4.exe", ModuleFolderOf(reinterpret_cast<const void*>(&OpenLorvex))),
                      "/mod", modal != 0);
  ReleaseBrowser();
  if (modal) EnableWindow(owner, true);
  return 0;
}

// Another link started from a callback inside OpenLorvex's waits is refused.
class OpeningScope {
 public:
  OpeningScope() { Link().opening = true; }
  ~OpeningScope() { Link().opening = false; }
  OpeningScope(const OpeningScope&) = delete;
  OpeningScope& operator=(const OpeningScope&) = delete;
};

}  // namespace

QVN_API uint32_t OpenLorvex(uint32_t owner, const char* activeAlbum, const TAlbumRec* albums, int32_t modal,
                            TBrowserPictureProc onPicture, TBrowserClosedProc onClose) {
  return AtBoundary(uint32_t{0}, [&]() -> uint32_t {
    EnsureApplication();
    LinkState& s = Link();
    if (s.opening) return 0;
    FreeHeldPicture();
    s.LinkModal = modal;
    s.LinkFellBack = false;
    s.OnPicture = onPicture;
    s.OnClose = onClose;
    if (modal) s.LinkOwner = owner;
    {
      NamedMutex mutex;
      if (mutex.Create("Lorvex.mtx") == NamedMutex::Result::AlreadyExists) {
        shared::ShowMessageBox(modal ? Sj("ﾛｰｳﾞｪｸｽ終了後にｲﾗｽﾄの貼り付けを実行してください。")
                                     : Sj("ｲﾗｽﾄの貼り付けで起動したﾛｰｳﾞｪｸｽを終了後に再実行してください。"),
                               Sj("ﾛｰｳﾞｪｸｽ"), MB_ICONINFORMATION | MB_SETFOREGROUND);
        return 0;
      }
    }
    OpeningScope opening;
    try {
      return LinkByAutomation(owner, activeAlbum, albums, modal);
    } catch (...) {
      return FallBack(owner, modal);
    }
  });
}

QVN_API int32_t ShowLorvex(int32_t visible) {
  return AtBoundary(int32_t{0}, [&]() -> int32_t {
    EnsureApplication();
    TLxCtrlFrm& form = EnsureForm();
    if (Link().LinkFellBack) return 0;
    std::shared_ptr<AutomationProxy> browser = form.FBrowser;
    if (!browser) return 0;  // released or never made: its calls would fail
    try {
      if (AutoToInt(browser->call("LxEnable")) != 0) browser->put("Visible", visible != 0);
    } catch (const AutomationError&) {
      return 0;
    }
    try {
      return AutoToInt(browser->call("Visible"));
    } catch (const AutomationError&) {
      return 0;
    }
  });
}

QVN_API int32_t CloseLorvex() {
  return AtBoundary(int32_t{1}, [&]() -> int32_t {
    LinkState& s = Link();
    if (s.LinkClosed) return 1;
    s.LinkClosed = true;
    if (s.LinkOwner) EnableWindow(s.LinkOwner, true);
    if (s.OnClose) s.OnClose(0);
    ReleaseBrowser();
    return 1;
  });
}

namespace qvn::dialogs {

uint32_t LinkWindow() { return EnsureForm().handle(); }

void ForgetBrowserLink() {
  LinkState& s = Link();
  ReleaseBrowser();
  delete s.form.data();
  FreeHeldPicture();
  s.PictureFileName.clear();
  s.OnPicture = nullptr;
  s.OnClose = nullptr;
  s.LinkOwner = 0;
  s.LinkModal = 0;
  s.LinkClosed = false;
  s.LinkFellBack = false;
}

}  // namespace qvn::dialogs
