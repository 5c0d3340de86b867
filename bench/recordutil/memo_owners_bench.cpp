// Memos for many owners: the host stand-in adds 4000 memos, each for an
// owner of its own (so each makes that owner's root memo), against 4000
// memos under one owner, each run on a new database, in the same run.
// Prints both times and their ratio. Goal: at most 4; exit code 1 above.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qvn/system/paths.h"

namespace {

constexpr int kMemos = 4000;
constexpr double kGoal = 4.0;

// One QvnHost run of the calls on a database of its own; seconds, or -1
// when the host failed.
double RunHost(const std::string& folder, const std::vector<std::string>& calls) {
  const std::string data = folder + "/data";
  std::filesystem::create_directories(data);
  // The run's private folder is its runtime folder too (named mutexes).
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::vector<std::string> args = {qvn::ProgramFolder() + "/QvnHost"};
  args.insert(args.end(), calls.begin(), calls.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"QVN_DATA_DIR=" + data, "QVN_REGISTRY=" + folder + "/registry.sqlite3",
                                  "XDG_RUNTIME_DIR=" + folder, "QT_QPA_PLATFORM=offscreen"};
  for (const char* keep : {"PATH", "HOME"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main() {
  char folder[] = "/tmp/memo_owners_benchXXXXXX";
  if (!mkdtemp(folder)) return 2;
  std::vector<std::string> oneOwner, manyOwners;
  for (int m = 0; m < kMemos; ++m) {
    oneOwner.push_back("memo.add 1 0 0 2 m" + std::to_string(m));
    manyOwners.push_back("memo.add " + std::to_string(1 + m) + " 0 0 2 m" + std::to_string(m));
  }
  const double one = RunHost(std::string(folder) + "/one", oneOwner);
  const double many = RunHost(std::string(folder) + "/many", manyOwners);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (one <= 0 || many < 0) {
    std::fprintf(stderr, "QvnHost failed\n");
    return 2;
  }
  const double ratio = many / one;
  std::printf("%d memos under one owner: %.2f s; %d memos for %d new owners: %.2f s; ratio %.2f (goal %.0f)\n",
              kMemos, one, kMemos, kMemos, many, ratio, kGoal);
  return ratio <= kGoal ? 0 : 1;
}
