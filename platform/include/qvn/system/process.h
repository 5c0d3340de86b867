// Starting programs and waiting for them. A program is started with an
// argument vector, never through a shell; it inherits no descriptor beyond
// standard input, output and error. Every started child is reaped in the
// background as soon as it ends, so none is left as a zombie, and its exit
// status is kept for WaitForProcess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvn/export.h"

namespace qvn {

using ProcessId = int32_t;

// Starts `program` (a native path; find it with FindModuleFile) with the
// given arguments (argv[1] on; argv[0] is the program path). Returns the
// process id, or 0 when it could not be started (error text in *error).
QVN_EXPORT ProcessId StartProgram(const std::string& program, const std::vector<std::string>& args,
                                  std::string* error = nullptr);

// The same, the program leading a process group of its own, so that
// KillProcessGroup also ends the helpers it starts.
QVN_EXPORT ProcessId StartProgramInOwnGroup(const std::string& program, const std::vector<std::string>& args,
                                            std::string* error = nullptr);

struct ProcessWait {
  enum class State {
    Exited,     // exitCode is valid (128 + signal number when a signal ended it)
    TimedOut,   // still running after the timeout
    NotAChild,  // not a process that StartProgram started
  };
  State state = State::NotAChild;
  int exitCode = -1;
};

// Waits up to timeoutMs (0: only looks) for a program started by
// StartProgram. While it waits, the calling thread's Qt events are processed
// every few milliseconds when a QCoreApplication exists.
QVN_EXPORT ProcessWait WaitForProcess(ProcessId pid, int timeoutMs);

// True while the process runs (any process of the user; for a child started
// here, until it has ended).
QVN_EXPORT bool IsProcessRunning(ProcessId pid);

// Ends a child started by StartProgram at once (SIGKILL); false for any
// other process or one that already ended.
QVN_EXPORT bool KillProcess(ProcessId pid);

// Ends the whole process group of a child started by StartProgramInOwnGroup
// (SIGKILL), while that child has not been reaped; false otherwise.
QVN_EXPORT bool KillProcessGroup(ProcessId pid);

}  // namespace qvn
