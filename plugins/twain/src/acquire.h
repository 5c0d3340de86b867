// Running the acquisition program and waiting for the pages it leaves.
//
// The program is "Kestrin.exe" of the Parts' names: the program Kestrin in
// the folder this plug-in was installed in (the program's folder), never
// looked up anywhere else. It is started with an argument vector, and the
// wait for it keeps the host's event loop running and has a bound: a program
// still running then is ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {
class ImagingControl;
}

namespace snptwain {

// The page-name pattern handed to the acquisition program.
inline constexpr std::string_view kPagePattern = "Twain%03d.bmp";

// How long an acquisition may run: QVN_ACQUIRE_TIMEOUT seconds when that is
// a positive number, else 10 minutes.
int AcquisitionLimitMs();

// The acquisition program's native path; "" when it is not there.
std::string FindKestrin();

// The program's one argument: the save folder, a backslash, the page-name
// pattern unformatted, "&" and the source name (all UTF-8).
std::string KestrinArgument(std::string_view folderNative, std::string_view sourceUtf8);

struct ProgramRun {
  enum class State { NotStarted, Ended, TimedOut } state = State::NotStarted;
  int exitCode = -1;  // valid when Ended
};
// Starts a program (leading a process group of its own) and waits for it to
// end in waits of 500 ms, processing the host's pending events between them,
// for at most limitMs; a program still running then is ended with every
// process of its group and reported as TimedOut.
ProgramRun RunProgram(const std::string& programNative, const std::vector<std::string>& args, int limitMs);

// Waits for a page file inside the save folder and loads it into the
// control as stored: up to about 30 s for it to exist, up to about 30 s more
// for it to be non-empty (giving up at once when it vanishes or is no
// regular file), sleeping 500 ms at a time without processing events.
// 0 loaded; nonzero when it gave up or the path leads outside the folder
// (the control's picture is then not touched). The control's load errors
// are raised as the control raises them.
int WaitAndLoadFile(qvn::ImagingControl& control, std::string_view saveFolderSjis, std::string_view pathSjis);

}  // namespace snptwain
