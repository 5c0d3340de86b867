// The command-line picture tool (package graphicsmagick): tests make pictures
// with it and compare what the suite reads with what it reads.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvn/system/process.h"

namespace qvn::test {

// The tool along PATH ("" when absent).
inline std::string FindGm() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/gm";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs `gm` with the arguments: its exit code, or -1 when it is missing, did
// not start or outlasted the time (then it is killed).
inline int RunGm(const std::vector<std::string>& args, int timeoutMs = 30000) {
  const std::string gm = FindGm();
  if (gm.empty()) return -1;
  const qvn::ProcessId pid = qvn::StartProgram(gm, args);
  if (!pid) return -1;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, timeoutMs);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  return w.state == qvn::ProcessWait::State::Exited ? w.exitCode : -1;
}

}  // namespace qvn::test
