// TSLY4 under a real X server, where message boxes and dialogs wait for a
// person: a terminate signal is honoured at any time, also while a start-up
// message box is up; a command from another program on the bus runs only
// when it is one (lParam 0), never as a control's notification.
#include <gtest/gtest.h>
#include <signal.h>

#include <QString>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layout_context.h"
#include "layout_file.h"
#include "legacylayout.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/settings/registry.h"
#include "qvn/system/mutex.h"
#include "qvn/system/process.h"
#include "sample_items.h"
#include "runwait.h"
#include "testenv.h"
#include "tsly_profile.h"
#include "xdo.h"

using namespace tsly;

namespace {

struct Ended {
  bool ended = false;
  int exitCode = -1;
};

// Starts TSLY4, sends `signal` after `afterMs` and waits at most 20 s.
Ended StartAndSignal(const std::vector<std::string>& args, int signal, int afterMs) {
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", args, &error);
  EXPECT_NE(pid, 0) << error;
  if (!pid) return {};
  const qvn::ProcessWait early = qvn::WaitForProcess(pid, afterMs);
  if (early.state == qvn::ProcessWait::State::Exited) return {true, early.exitCode};
  ::kill(pid, signal);
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 20000);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  return {w.state == qvn::ProcessWait::State::Exited, w.exitCode};
}

}  // namespace

// The second start's message waits for a person; the signal ends it.
TEST(Tsly4ProgramX11, AStopSignalEndsTheRunWhileTheStartUpMessageIsUp) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  unsetenv("QVN_MSGBOX_REPLY");
  for (int signal : {SIGTERM, SIGINT}) {
    qvn::NamedMutex running;
    ASSERT_EQ(running.Create("Tessaly.mtx"), qvn::NamedMutex::Result::Created);
    const Ended r = StartAndSignal({}, signal, 2000);
    EXPECT_TRUE(r.ended) << signal;
    EXPECT_EQ(r.exitCode, 0) << signal;
  }
  EXPECT_FALSE(qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey()));
}

// The main window's run ends on the signal through the frame's close, and
// the settings are written.
TEST(Tsly4ProgramX11, AStopSignalClosesTheWindowAndWritesTheSettings) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  // A signal before the start has read the settings ends the run without
  // writing them: on a busy machine the start may take longer than a wait.
  Ended r;
  for (int waitMs : {3000, 8000, 15000}) {
    r = StartAndSignal({}, SIGTERM, waitMs);
    if (!r.ended || qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey() + "\\Option")) break;
  }
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey() + "\\Option"));
}

// A second signal while the close's question about unsaved changes waits
// for a person ends the run at once (the first signal's close must leave
// the signal watch running).
TEST(Tsly4ProgramX11, ASecondStopSignalEndsTheRunWhileTheCloseAsks) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  unsetenv("QVN_MSGBOX_REPLY");
  // An old file opens as changed: closing asks whether to save it.
  LayoutContext* ctx = LayoutOpen(0, 1);
  qvn::test::LegacyLayoutBuilder b;
  b.Page(RecordBytes(*LayoutCurrentPage(ctx))).End();
  LayoutClose(ctx, 0);
  const std::string path = qvn::test::MakeTempDir("signals") + "/old.lay";
  qvn::test::WriteFile(path, b.Bytes());
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {path}, &error);
  ASSERT_NE(pid, 0) << error;
  // The window runs (on a busy machine the start takes a while), then the
  // first signal's close puts its question up and waits.
  ASSERT_EQ(qvn::WaitForProcess(pid, 5000).state, qvn::ProcessWait::State::TimedOut);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(qvn::WaitForProcess(pid, 1500).state, qvn::ProcessWait::State::TimedOut);
  ::kill(pid, SIGTERM);
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 20000);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
}

// The view's window takes WM_COMMAND from other programs (DESIGN's bus
// door): a command (lParam 0) runs as from the menu; a message that names a
// window in lParam is a control's notification and runs nothing, so the
// text-effect dialog does not open inside the call and the sender is
// answered at once.
TEST(Tsly4ProgramX11, APeersCommandRunsOnlyWithoutAWindowInLParam) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ASSERT_TRUE(qvn::BusAvailable());
  // A layout of one text item.
  LayoutContext* ctx = LayoutOpen(0, 0);
  AppendItem(MakeText(LayoutCurrentPage(ctx), "はがき"), LayoutCurrentPage(ctx));
  const std::string path = qvn::test::MakeTempDir("peer") + "/card.lay";
  ASSERT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  const std::string boxes = qvn::test::UseBoxLog();
  setenv("QVN_MSGBOX_REPLY", "OK", 1);  // boxes are logged, never shown
  unsetenv("QVN_DIALOG_SCRIPT");        // a dialog shows and waits for a person
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {path}, &error);
  unsetenv("QVN_MSGBOX_REPLY");
  unsetenv("QVN_MSGBOX_LOG");
  ASSERT_NE(pid, 0) << error;
  const std::unique_ptr<const qvn::ProcessId, void (*)(const qvn::ProcessId*)> end(&pid, [](const qvn::ProcessId* p) {
    if (qvn::WaitForProcess(*p, 0).state != qvn::ProcessWait::State::Exited) qvn::KillProcess(*p);
  });
  uint32_t frame = 0;
  ASSERT_TRUE(qvn::test::WaitUntil([&] {
    const auto found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾃｯｻﾘｰ32 - card.lay"), 1);
    frame = found.empty() ? 0 : found[0];
    return frame != 0 && qvn::BusWindowProcess(frame) == pid;
  }, 30000));
  // The view's window is made right after the frame's.
  const uint32_t view = frame + 1;
  ASSERT_EQ(qvn::BusWindowProcess(view), pid);
  const auto shownWindows = [&] {
    return qvn::test::Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)});
  };
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return !shownWindows().empty(); }, 30000));
  const std::string shown = shownWindows();
  // Select all (a command: it runs), so that the text effect is enabled.
  EXPECT_EQ(qvn::BusSendMessage(view, qvn::WM_COMMAND, 1134, 0), 0);
  // Notifications: nothing runs, the call comes back at once.
  EXPECT_EQ(qvn::BusSendMessage(view, qvn::WM_COMMAND, 1137, 0x41414141), 0);
  EXPECT_EQ(qvn::BusSendMessage(view, qvn::WM_COMMAND, 1319, 0x41414141), 0);
  EXPECT_EQ(shownWindows(), shown);  // no dialog
  EXPECT_EQ(qvn::test::ReadFile(boxes), "");
  // The digital-camera command's message box, once: a command with lParam 0
  // still runs.
  EXPECT_EQ(qvn::BusSendMessage(view, qvn::WM_COMMAND, 1319, 0), 0);
  const std::string logged = qvn::test::ReadFile(boxes);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_NE(logged.find("READ CAMERA"), std::string::npos) << logged;
  EXPECT_EQ(shownWindows(), shown);
  // The layout is unchanged: the close asks nothing and the run ends.
  EXPECT_EQ(qvn::BusSendMessage(frame, qvn::WM_CLOSE, 0, 0), 0);
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 20000);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
}
