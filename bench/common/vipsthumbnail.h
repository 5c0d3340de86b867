// The tool a user would otherwise make thumbnails with: one single-threaded
// `vipsthumbnail -s 64` run over the files, timed. Ends the benchmark (exit
// 2) when the tool cannot run.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline double RunVipsThumbnail(const std::vector<std::string>& files, const std::string& outDir) {
  std::vector<std::string> args = {"vipsthumbnail", "-s", "64", "-o", outDir + "/%s.jpg"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("VIPS_CONCURRENCY", "1", 1);
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "vipsthumbnail cannot be started\n");
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vipsthumbnail failed\n");
    std::exit(2);
  }
  return s;
}

}  // namespace bench
