// Prints a layout file with the editor program's "/p" into the PDF printer,
// every message box answered OK (none waits).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvn/system/process.h"
#include "testenv.h"

// How a "/p" run ended: its exit code (-1 when it did not start or end in
// time) and what it wrote on standard error.
struct PrintRun {
  int exitCode = -1;
  std::string errors;
};

inline PrintRun RunPrintToPdf(const std::string& layout, const std::string& pdf) {
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  setenv("QVN_MSGBOX_REPLY", "OK", 1);
  const std::string errors = qvn::test::MakeTempDir("print-errors") + "/stderr.txt";
  std::string error;
  // The shell only sends the program's standard error to a file.
  const qvn::ProcessId pid = qvn::StartProgram(
      "/bin/sh", {"-c", "exec \"$0\" /p \"$1\" 2>\"$2\"", qvn::test::BinDir() + "/TSLY4", layout, errors}, &error);
  const qvn::ProcessWait w = pid ? qvn::WaitForProcess(pid, 60000) : qvn::ProcessWait{};
  if (pid && w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  unsetenv("QVN_PRINT_TO");
  unsetenv("QVN_MSGBOX_REPLY");
  EXPECT_NE(pid, 0) << error;
  PrintRun run;
  if (w.state == qvn::ProcessWait::State::Exited) run.exitCode = w.exitCode;
  run.errors = qvn::test::ReadFile(errors);
  return run;
}

inline void PrintLayoutToPdf(const std::string& layout, const std::string& pdf) {
  const PrintRun run = RunPrintToPdf(layout, pdf);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}
