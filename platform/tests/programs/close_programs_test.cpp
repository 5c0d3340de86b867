// Another program closes the browser and the editor over the bus, as a
// desktop tool or a script would: the close is theirs (settings written as
// their own close writes them), they end with 0, and nothing is freed twice.
// A raw bus call with a block beyond what a connection holds unread by
// default leaves them serving, and a terminate signal still runs the close.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <string>

#include "qvn/settings/registry.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "testenv.h"

namespace {

using namespace qvn;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kClose = 0x0010;

void Serve(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The first published window of the process (its main window).
uint32_t MainWindowOf(ProcessId pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    for (const BusWindowInfo& w : BusEnumTopLevelWindows())
      if (w.pid == pid && w.state.visible) return w.hwnd;
    Serve(50);
  }
  return 0;
}

struct Program {
  const char* name;
  std::string settingsKey;  // written by the program's own close
};

class CloseProgramsTest : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(BusAvailable()) << "these tests run inside dbus-run-session";
  }
  // Starts the program and waits until its main window is published and it
  // has settled into its event loop.
  void Start(const Program& p, ProcessId& pid, uint32_t& main) {
    std::string error;
    pid = StartProgram(test::BinDir() + "/" + p.name, {}, &error);
    ASSERT_NE(pid, 0) << error;
    main = MainWindowOf(pid);
    ASSERT_NE(main, 0u) << p.name << " published no window";
    Serve(500);
  }
};

TEST_P(CloseProgramsTest, ACloseFromAnotherProgramEndsItCleanly) {
  const Program& p = GetParam();
  ProcessId pid = 0;
  uint32_t main = 0;
  ASSERT_NO_FATAL_FAILURE(Start(p, pid, main));
  // Whatever the start wrote goes: what is there afterwards the close wrote.
  RegDeleteKey(RegRoot::CurrentUser, p.settingsKey);
  // Twice: a second close while the first is under way frees nothing twice.
  EXPECT_TRUE(BusPostMessage(main, kClose, 0, 0));
  BusPostMessage(main, kClose, 0, 0);
  const ProcessWait w = WaitForProcess(pid, 30000);
  if (w.state != ProcessWait::State::Exited) KillProcess(pid);
  ASSERT_EQ(w.state, ProcessWait::State::Exited) << p.name << " did not end (or was killed by a signal)";
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, p.settingsKey)) << "its close wrote no settings";
}

TEST_P(CloseProgramsTest, ARawBlockAboveTheLimitLeavesItServingAndASignalStillClosesIt) {
  const Program& p = GetParam();
  ProcessId pid = 0;
  uint32_t main = 0;
  ASSERT_NO_FATAL_FAILURE(Start(p, pid, main));
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.halvernbrastel.Qvn.P%1").arg(pid),
                                                     "/windows", "org.halvernbrastel.Qvn.Windows", "CopyData");
  call << main << 0u << 1u << QByteArray(qsizetype{63} << 20, '\x01');
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 90000);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
  EXPECT_EQ(reply.arguments().value(0).toInt(), 0);  // refused
  EXPECT_TRUE(BusIsWindow(main)) << p.name << " stopped answering on the bus";
  RegDeleteKey(RegRoot::CurrentUser, p.settingsKey);
  const auto signalled = Clock::now();
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  const ProcessWait w = WaitForProcess(pid, 30000);
  if (w.state != ProcessWait::State::Exited) KillProcess(pid);
  ASSERT_EQ(w.state, ProcessWait::State::Exited) << p.name << " did not end on the signal";
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(10));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, p.settingsKey)) << "its close wrote no settings";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CloseProgramsTest,
    testing::Values(Program{"Lorvex4", "software\\Halvern Brastel\\QVN2000\\Lorvex4"},
                    Program{"TSLY4", std::string("SOFTWARE\\Halvern Brastel\\QVN2000\\") + Sj("ﾃｯｻﾘｰ32") +
                                         "\\WindowPlacement"}),
    [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
