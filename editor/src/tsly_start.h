// The editor program's run: start-up, the main window's life and the end.
#pragma once

#include <string>
#include <vector>

namespace tsly {

// Runs TSLY4 with its arguments (without the program name); the exit code.
int RunTsly4(const std::vector<std::string>& args);

}  // namespace tsly
