// TSLY4 under a real X server, where message boxes wait for a person: a
// terminate signal is honoured at any time, also while a start-up message
// box is up.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "layout_context.h"
#include "legacylayout.h"
#include "qvn/settings/registry.h"
#include "qvn/system/mutex.h"
#include "qvn/system/process.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_profile.h"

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
