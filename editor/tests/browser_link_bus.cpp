// The picture-browser command with the real browser program on a private
// session bus: registration pass, show, hide, show again, a picture handed
// over to the link window landing on the page, and the browser's close.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <memory>

#include "edit_undo.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/msgbox.h"
#include "runwait.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_app.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

bool WaitUntil(const std::function<bool()>& done) { return qvn::test::WaitUntil(done, 20000); }

int RunProgram(const std::string& name, const std::vector<std::string>& args) {
  return qvn::test::RunBinProgram(name, args, 60000);
}

uint32_t BrowserWindow() {
  const auto found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾛｰｳﾞｪｸｽ"));
  return found.empty() ? 0 : found.front();
}

// Calls a member of the browser's automation object as a client would.
void Invoke(int32_t pid, const char* nameUtf8, int32_t kind) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString("org.halvernbrastel.Qvn.P%1").arg(pid), "/automation/1",
                                                     "org.halvernbrastel.Qvn.Automation", "Invoke");
  call << int32_t{0} << QString::fromUtf8(nameUtf8) << kind << QVariant::fromValue(QVariantList{});
  QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call, 30000));
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

TEST(PictureBrowserCommand, RegistersOnceShowsHidesAndPutsHandedOverPicturesOnThePage) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ASSERT_TRUE(qvn::BusAvailable());
  qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  ASSERT_TRUE(qvn::RegisterImagingControlClass());
  TsyDll::Instance().Load();
  ASSERT_TRUE(TsyDll::Instance().loaded());
  ASSERT_EQ(RunProgram("Lorvex4", {"/RegServer"}), 0);
  const std::string album = qvn::test::MakeTempDir("album");
  {
    const uint32_t dib = PatternDib(40, 30, 4);
    const std::string packed = GlobalBytes(dib);
    const std::vector<uint8_t> file = qvn::DibToBmpFile(packed.data(), packed.size());
    qvn::test::WriteFile(album + "/a.bmp", std::string(file.begin(), file.end()));
    GlobalFree(dib);
  }
  auto frame = std::make_unique<CMainFrame>(WindowPlacement{});

  // The first command runs the registration pass, then starts and shows
  // the browser.
  frame->ShowPictureBrowser("");
  EXPECT_EQ(frame->fInitLorvex, 1);
  EXPECT_TRUE(frame->BrowserShown());
  ASSERT_NE(BrowserWindow(), 0u);
  const int32_t pid = qvn::BusWindowProcess(BrowserWindow());
  // The second hides it, the third shows the same browser again.
  frame->ShowPictureBrowser("");
  EXPECT_FALSE(frame->BrowserShown());
  frame->ShowPictureBrowser("");
  EXPECT_TRUE(frame->BrowserShown());
  EXPECT_EQ(qvn::BusWindowProcess(BrowserWindow()), pid);

  // A picture handed over as the browser's send command does it: its name,
  // then the picture.
  const std::string answers = qvn::test::MakeTempDir("answers") + "/a.txt";
  const std::string path = album + "/a.bmp";
  ASSERT_EQ(RunProgram("lxsender", {answers, "1", "text:" + path, "2", "text:" + path}), 0);
  ASSERT_TRUE(WaitUntil([&] { return Items(LayoutCurrentPage(frame->document()->context())).size() == 1; }));
  const auto* picture = reinterpret_cast<const PictureItem*>(Items(LayoutCurrentPage(frame->document()->context()))[0]);
  EXPECT_EQ(picture->header.kind, kItemPicture);
  EXPECT_EQ(picture->natural.right, 40);
  EXPECT_EQ(UndoCode(), 14);
  EXPECT_TRUE(frame->document()->IsModified());

  // The browser closes itself: the command starts a new one next time.
  Invoke(pid, "Quit", 1);
  EXPECT_TRUE(WaitUntil([&] { return !frame->BrowserShown(); }));
  EXPECT_TRUE(WaitUntil([&] { return !qvn::IsProcessRunning(pid); }));

  frame.reset();
  TsyDll::Instance().Free();
  if (uint32_t w = BrowserWindow()) {
    const int32_t left = qvn::BusWindowProcess(w);
    if (left > 0) kill(left, SIGKILL);
  }
  qvn::SetMessageBoxHook(nullptr);
}
