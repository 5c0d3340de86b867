#include "qvn/system/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <fstream>

#include "qvn/ui/app.h"
#include "testenv.h"

namespace {

using State = qvn::ProcessWait::State;

// True while /proc shows the process, zombie or not.
bool ProcessEntryExists(qvn::ProcessId pid) {
  return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

TEST(ProcessTest, ExitCodesTimeoutsAndKills) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"-c", "exit 3"}, 3},
      {{"-c", "exit 0"}, 0},
      {{"-c", "kill -TERM $$"}, 128 + 15},
      {{"-c", "[ \"$1\" = 'a b;c' ]", "sh", "a b;c"}, 0},  // arguments reach it untouched, no shell between
  };
  for (const Case& c : cases) {
    std::string error;
    const qvn::ProcessId pid = qvn::StartProgram("/bin/sh", c.args, &error);
    ASSERT_GT(pid, 0) << error;
    const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
    EXPECT_EQ(w.state, State::Exited) << c.args[1];
    EXPECT_EQ(w.exitCode, c.exitCode) << c.args[1];
    EXPECT_FALSE(qvn::IsProcessRunning(pid));
  }

  const qvn::ProcessId sleeper = qvn::StartProgram("/bin/sleep", {"60"});
  ASSERT_GT(sleeper, 0);
  EXPECT_EQ(qvn::WaitForProcess(sleeper, 20).state, State::TimedOut);
  EXPECT_EQ(qvn::WaitForProcess(sleeper, 0).state, State::TimedOut);
  EXPECT_TRUE(qvn::IsProcessRunning(sleeper));
  EXPECT_TRUE(qvn::KillProcess(sleeper));
  const qvn::ProcessWait w = qvn::WaitForProcess(sleeper, 60000);
  EXPECT_EQ(w.state, State::Exited);
  EXPECT_EQ(w.exitCode, 128 + 9);
  EXPECT_FALSE(qvn::KillProcess(sleeper));

  EXPECT_EQ(qvn::WaitForProcess(getpid(), 0).state, State::NotAChild);
  EXPECT_TRUE(qvn::IsProcessRunning(getpid()));
}

TEST(ProcessTest, RefusesWhatCannotBeStarted) {
  std::string error;
  EXPECT_EQ(qvn::StartProgram("/nonexistent/program", {}, &error), 0);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
  EXPECT_EQ(qvn::StartProgram("sh", {"-c", "exit 0"}, &error), 0);  // no search of the current directory
}

TEST(ProcessTest, ChildrenNobodyWaitsForAreReapedAndInheritNoDescriptors) {
  const std::string dir = qvn::test::MakeTempDir();
  const int fd = open((dir + "/open").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable on purpose
  ASSERT_GE(fd, 3);
  const std::string probe = "[ ! -e /proc/$$/fd/" + std::to_string(fd) + " ]";
  const qvn::ProcessId pid = qvn::StartProgram("/bin/sh", {"-c", probe});
  ASSERT_GT(pid, 0);
  // Nobody waits: the entry must still disappear (no zombie left behind).
  for (int i = 0; i < 6000 && ProcessEntryExists(pid); ++i) usleep(10000);
  EXPECT_FALSE(ProcessEntryExists(pid));
  // The status was kept for a late waiter.
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 0);
  EXPECT_EQ(w.state, State::Exited);
  EXPECT_EQ(w.exitCode, 0) << "the child saw descriptor " << fd;
  close(fd);
}

TEST(ProcessTest, WaitingKeepsTheEventLoopRunning) {
  // The process's one application object: a second one made here and
  // destroyed at the end would take the first one's state (fonts among it)
  // with it, and a later test of this program would crash drawing text.
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string flag = qvn::test::MakeTempDir() + "/flag";
  // The child ends only once an event of this process has run.
  const qvn::ProcessId pid =
      qvn::StartProgram("/bin/sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh", flag});
  ASSERT_GT(pid, 0);
  QTimer::singleShot(0, [&] { std::ofstream(flag) << "x"; });
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
  EXPECT_EQ(w.state, State::Exited);
  EXPECT_EQ(w.exitCode, 0);
}

}  // namespace

namespace {

// Whether a process runs (a zombie waiting for its new parent does not).
bool Runs(qvn::ProcessId pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

TEST(ProcessTest, AGroupOfItsOwnEndsWithTheHelpersItStarted) {
  const std::string helperFile = qvn::test::MakeTempDir("group") + "/helper";
  const qvn::ProcessId leader =
      qvn::StartProgramInOwnGroup("/bin/sh", {"-c", "sleep 60 & echo $! > '" + helperFile + "'; exec sleep 60"});
  ASSERT_GT(leader, 0);
  EXPECT_EQ(getpgid(leader), leader);
  EXPECT_NE(getpgid(leader), getpgid(0));
  qvn::ProcessId helper = 0;
  for (int i = 0; i < 200 && helper == 0; ++i) {
    std::ifstream in(helperFile);
    if (!(in >> helper)) helper = 0;
    if (helper == 0) usleep(10000);
  }
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(Runs(helper));
  EXPECT_TRUE(qvn::KillProcessGroup(leader));
  EXPECT_EQ(qvn::WaitForProcess(leader, 60000).exitCode, 128 + 9);
  for (int i = 0; i < 200 && Runs(helper); ++i) usleep(10000);
  EXPECT_FALSE(Runs(helper));
  // Once the leader is reaped its id names no group of ours any more.
  EXPECT_FALSE(qvn::KillProcessGroup(leader));
  EXPECT_FALSE(qvn::KillProcessGroup(getpid()));

  // A plain start stays in this process's group.
  const qvn::ProcessId plain = qvn::StartProgram("/bin/sleep", {"60"});
  ASSERT_GT(plain, 0);
  EXPECT_EQ(getpgid(plain), getpgid(0));
  EXPECT_TRUE(qvn::KillProcess(plain));
  qvn::WaitForProcess(plain, 60000);
}
