#include "qvn/system/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace qvn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kKeptExited = 256;        // exit statuses kept for late waiters
constexpr auto kEventInterval = std::chrono::milliseconds(5);
constexpr int kPollWithoutPidfdMs = 50;    // kernels without pidfd_open

struct Child {
  int pidfd = -1;
  bool exited = false;
  int exitCode = -1;
  uint64_t order = 0;
};

// The children started here. One background thread reaps each as soon as it
// ends (woken by its pidfd) and keeps its status.
struct Children {
  std::mutex mu;
  std::condition_variable ended;
  std::map<pid_t, Child> table;
  uint64_t nextOrder = 0;
  int wakeFd = -1;
  bool reaperStarted = false;

  // Collects every child that has ended; called with mu held.
  void Sweep() {
    bool any = false;
    for (auto& [pid, c] : table) {
      if (c.exited) continue;
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == 0 || (r < 0 && errno == EINTR)) continue;
      c.exited = true;
      if (r == pid && WIFEXITED(status)) {
        c.exitCode = WEXITSTATUS(status);
      } else if (r == pid && WIFSIGNALED(status)) {
        c.exitCode = 128 + WTERMSIG(status);
      } else {
        c.exitCode = -1;  // reaped by someone else (or SIGCHLD ignored)
      }
      if (c.pidfd >= 0) close(c.pidfd);
      c.pidfd = -1;
      any = true;
    }
    if (any) {
      Prune();
      ended.notify_all();
    }
  }

  void Prune() {
    size_t exited = 0;
    for (const auto& entry : table) exited += entry.second.exited ? 1 : 0;
    while (exited > kKeptExited) {
      auto oldest = table.end();
      for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->second.exited && (oldest == table.end() || it->second.order < oldest->second.order)) oldest = it;
      }
      table.erase(oldest);
      --exited;
    }
  }

  void Wake() {
    if (wakeFd >= 0) eventfd_write(wakeFd, 1);
  }

  void ReaperLoop() {
    std::vector<pollfd> fds;
    for (;;) {
      int timeout = -1;
      {
        std::lock_guard<std::mutex> lock(mu);
        Sweep();
        fds.assign(1, pollfd{wakeFd, POLLIN, 0});
        for (const auto& [pid, c] : table) {
          if (c.exited) continue;
          if (c.pidfd >= 0) {
            fds.push_back(pollfd{c.pidfd, POLLIN, 0});
          } else {
            timeout = kPollWithoutPidfdMs;
          }
        }
      }
      if (poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
        eventfd_t drained;
        eventfd_read(wakeFd, &drained);
      }
    }
  }

  void StartReaper() {  // with mu held
    if (reaperStarted) return;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reaperStarted = true;
    std::thread([this] { ReaperLoop(); }).detach();
  }
};

Children& Kids() {
  static Children* c = new Children;  // the reaper thread uses it until the process ends
  return *c;
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);  // a pidfd is always close-on-exec
#else
  (void)pid;
#endif
  return -1;
}

}  // namespace

namespace {

ProcessId Start(const std::string& program, const std::vector<std::string>& args, std::string* error,
                bool ownGroup) {
  auto fail = [&](const std::string& why) -> ProcessId {
    if (error) *error = why;
    return 0;
  };
  // A bare name would be looked up in the current directory; refuse it.
  if (program.find('/') == std::string::npos) return fail("not a path to a program: " + program);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Nothing beyond the standard streams is inherited (a lock file handed to
  // a child would keep a named mutex alive after its owner ended).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, led by the child
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  Children& kids = Kids();
  std::lock_guard<std::mutex> lock(kids.mu);  // the reaper must not see the pid before it is listed
  kids.StartReaper();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));

  Child c;
  c.pidfd = OpenPidfd(pid);
  c.order = kids.nextOrder++;
  kids.table[pid] = c;
  kids.Wake();
  if (error) error->clear();
  return pid;
}

}  // namespace

ProcessId StartProgram(const std::string& program, const std::vector<std::string>& args, std::string* error) {
  return Start(program, args, error, false);
}

ProcessId StartProgramInOwnGroup(const std::string& program, const std::vector<std::string>& args,
                                 std::string* error) {
  return Start(program, args, error, true);
}

ProcessWait WaitForProcess(ProcessId pid, int timeoutMs) {
  Children& kids = Kids();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  ProcessWait result;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(kids.mu);
      auto done = [&] {
        kids.Sweep();
        auto it = kids.table.find(pid);
        return it == kids.table.end() || it->second.exited;
      };
      const bool withEvents = QCoreApplication::instance() != nullptr;
      const auto now = Clock::now();
      const auto until = withEvents ? std::min(deadline, now + kEventInterval) : deadline;
      if (!done() && now < until) kids.ended.wait_until(lock, until, done);
      auto it = kids.table.find(pid);
      if (it == kids.table.end()) return result;  // NotAChild
      if (it->second.exited) {
        result.state = ProcessWait::State::Exited;
        result.exitCode = it->second.exitCode;
        return result;
      }
    }
    if (Clock::now() >= deadline) {
      result.state = ProcessWait::State::TimedOut;
      return result;
    }
    // The caller's event loop keeps running while it waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool IsProcessRunning(ProcessId pid) {
  if (pid <= 0) return false;
  Children& kids = Kids();
  {
    std::lock_guard<std::mutex> lock(kids.mu);
    kids.Sweep();
    auto it = kids.table.find(pid);
    if (it != kids.table.end()) return !it->second.exited;
  }
  return kill(pid, 0) == 0 || errno == EPERM;
}

bool KillProcess(ProcessId pid) {
  Children& kids = Kids();
  std::lock_guard<std::mutex> lock(kids.mu);
  kids.Sweep();
  auto it = kids.table.find(pid);
  if (it == kids.table.end() || it->second.exited) return false;
  return kill(pid, SIGKILL) == 0;
}

bool KillProcessGroup(ProcessId pid) {
  Children& kids = Kids();
  std::lock_guard<std::mutex> lock(kids.mu);
  kids.Sweep();
  // Only while the leader is not reaped: its id cannot name another group.
  auto it = kids.table.find(pid);
  if (it == kids.table.end() || it->second.exited || pid <= 0) return false;
  return kill(-pid, SIGKILL) == 0;
}

}  // namespace qvn
