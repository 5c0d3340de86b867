// Waiting in tests that talk to other programs: the event loop runs until a
// condition holds or the time is up, a program of the build is run to its
// end (killed when it outlasts its time), and whether a process still runs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <string>
#include <vector>

#include "qvn/system/process.h"
#include "testenv.h"

namespace qvn::test {

template <class F>
bool WaitUntil(F done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The exit code of build/bin/<name> run with the arguments; -1 when it did
// not start or end in time.
inline int RunBinProgram(const std::string& name, const std::vector<std::string>& args, int timeoutMs = 30000) {
  const qvn::ProcessId pid = qvn::StartProgram(BinDir() + "/" + name, args);
  if (!pid) return -1;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, timeoutMs);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  return w.state == qvn::ProcessWait::State::Exited ? w.exitCode : -1;
}

// Whether a process runs: /proc shows it and it is no zombie (a process whose
// parent ended waits as one for a new parent that may never reap it).
inline bool ProcessRuns(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace qvn::test
