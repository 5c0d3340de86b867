// Prints a layout file with the editor program's "/p" into the PDF printer,
// every message box answered OK (none waits).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvn/system/process.h"
#include "testenv.h"

inline void PrintLayoutToPdf(const std::string& layout, const std::string& pdf) {
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  setenv("QVN_MSGBOX_REPLY", "OK", 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", layout}, &error);
  const qvn::ProcessWait w = pid ? qvn::WaitForProcess(pid, 60000) : qvn::ProcessWait{};
  unsetenv("QVN_PRINT_TO");
  unsetenv("QVN_MSGBOX_REPLY");
  ASSERT_NE(pid, 0) << error;
  ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
}
