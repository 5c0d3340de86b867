// The picture-browser link of the main frame: the browser registered once
// per user ("/regist"), shown and hidden through the dialogs library's
// link, and the two callbacks through which chosen pictures arrive.
#include <QPointer>
#include <cstring>
#include <string>

#include "file_commands.h"
#include "edit_undo.h"
#include "engine_util.h"
#include "folder_tables.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace tsly {

namespace {

constexpr int32_t kUndoPastePicture = 14;
constexpr uint32_t kMemoryProbe = 0x700000;
// The registration pass sets up the browser's folders; it is waited for no
// longer than this, and left to finish on its own after that.
constexpr int kRegistrationWaitMs = 60000;

// The frame that last asked for the browser (gone with its window).
QPointer<CMainFrame>& BrowserOwner() {
  static QPointer<CMainFrame> owner;
  return owner;
}

}  // namespace

void CMainFrame::ShowPictureBrowser(const std::string& activeAlbumSjis) {
  // A second command while the registration runs would start a second
  // browser contending for its mutex.
  if (browserStarting_) return;
  if (fInitLorvex == 0) {
    // Set first: a registration that fails to start is not retried.
    fInitLorvex = 1;
    const std::string program = qvn::FindModuleFile("Lorvex4.exe", qvn::ProgramFolder());
    if (!program.empty()) {
      browserStarting_ = true;
      qvn::WaitCursor wait;
      if (const qvn::ProcessId pid = qvn::StartProgram(program, {"/regist"}))
        qvn::WaitForProcess(pid, kRegistrationWaitMs);
      browserStarting_ = false;
    }
  }
  TsyDll& dll = TsyDll::Instance();
  const uint32_t frame = qvn::WindowHandleOf(this);
  dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, frame);
  int32_t shown = 0;
  if (browserShown_) {
    shown = dll.Call<int32_t, int32_t>(TsySlot::ShowLorvex, 0);
  } else {
    BrowserOwner() = this;
    shown = dll.Call<int32_t, int32_t>(TsySlot::ShowLorvex, 1);
    if (shown == 0) {
      // The browser needs room; without it the user is told, not left
      // with a browser that fails later.
      const uint32_t probe = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kMemoryProbe);
      if (!probe) {
        EngineShowMessage(frame, qvn::Sj("ﾒﾓﾘ不足のためﾛｰｳﾞｪｸｽを起動できません。"), qvn::Sj("ﾃｯｻﾘｰ"), qvn::MB_OK,
                          qvn::MB_ICONEXCLAMATION);
        browserShown_ = false;
        return;
      }
      GlobalFree(probe);
      using OpenFn = uint32_t (*)(uint32_t, const char*, const void*, int32_t, void (*)(uint32_t, const char*),
                                  void (*)(int32_t));
      if (auto open = reinterpret_cast<OpenFn>(dll.Export(TsySlot::OpenLorvex))) {
        open(frame, activeAlbumSjis.c_str(), GetClipartFolderTable(), 0, &CMainFrame::OnBrowserPictureChosen,
             &CMainFrame::OnBrowserClosed);
        shown = dll.Call<int32_t, int32_t>(TsySlot::ShowLorvex, 1);
      } else {
        dll.MissingLibraryStub();
      }
    }
  }
  browserShown_ = shown != 0;
}

void CMainFrame::OnBrowserPictureChosen(uint32_t picture, const char* fileName) {
  CMainFrame* owner = BrowserOwner();
  LayoutContext* ctx = owner ? owner->doc_->context() : nullptr;
  if (!ctx) {
    if (picture) GlobalFree(picture);
    return;
  }
  UndoBegin(ctx, kUndoPastePicture);
  // The engine takes the picture over (a metafile is read from its file).
  if (!PlaceChosenPicture(ctx, fileName, picture)) return;
  owner->doc_->SetModifiedFlag(true);
  LayoutSetModified(ctx, 1);
  owner->Repaint();
}

void CMainFrame::OnBrowserClosed(int32_t code) {
  if (code != 0) return;
  if (CMainFrame* owner = BrowserOwner()) owner->browserShown_ = false;
}

}  // namespace tsly
