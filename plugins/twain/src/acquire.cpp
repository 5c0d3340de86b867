/*
 * Finds the acquisition program beside this plug-in, runs it under a time limit, and loads the
 * page files it leaves into an imaging control. Running and loading are separate steps that share
 * no state, so the caller passes the limit, the argument and the paths between them. Both wait by
 * polling in steps of kStepMs. Page paths arrive as CP932, are resolved to native form for the
 * file checks, and go back to CP932 for the control.
 */
#include "acquire.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "albumpath.h"
#include "qvn/imaging.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"

namespace snptwain {

namespace {

constexpr int kStepMs = 500;
constexpr int kFileWaitLimitMs = 30000;
constexpr int kDefaultAcquisitionMs = 10 * 60 * 1000;

// Its address lies inside this module, which lets FindKestrin ask for the folder of the module
// that holds it.
void Anchor() {}

// The native path of a page file when it lies inside the save folder (links
// followed only where they stay inside); "" otherwise.
std::string PageFileNative(std::string_view saveFolderSjis, std::string_view pathSjis) {
  snpfile::ResolvedPath r = snpfile::ResolveInAlbum(saveFolderSjis, pathSjis);
  std::optional<std::string> root = snpfile::CanonicalAlbumFolder(saveFolderSjis);
  // A path that resolves to the save folder itself is rejected as well, since it names no page.
  if (!r.ok() || !root || r.native == *root) return {};
  return r.native;
}

void Sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs)); }

}  // namespace

int AcquisitionLimitMs() {
  if (const char* v = std::getenv("QVN_ACQUIRE_TIMEOUT")) {
    char* end = nullptr;
    const long seconds = std::strtol(v, &end, 10);
    // The whole value must be a number: "90" gives 90000 ms, while "90s", "0" or an empty value
    // falls through to the default. The one-day cap keeps the product, at most 86400000, within
    // int.
    if (end != v && *end == 0 && seconds > 0 && seconds <= 24L * 3600) return static_cast<int>(seconds * 1000);
  }
  return kDefaultAcquisitionMs;
}

std::string FindKestrin() {
  const std::string path =
      qvn::JoinPath(qvn::ModuleFolderOf(reinterpret_cast<const void*>(&Anchor)), qvn::ModuleFileName("Kestrin.exe"));
  struct stat st;
  // The regular-file test is needed beside X_OK, because a folder can carry the execute permission
  // too.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return {};
  return path;
}

std::string KestrinArgument(std::string_view folderNative, std::string_view sourceUtf8) {
  std::string arg(folderNative);
  arg += '\\';
  arg += kPagePattern;
  arg += '&';
  arg += sourceUtf8;
  return arg;
}

ProgramRun RunProgram(const std::string& programNative, const std::vector<std::string>& args, int limitMs) {
  ProgramRun run;
  std::string error;
  // Its own process group: helpers it starts end with it at the bound and
  // cannot write pages after the listing returned.
  const qvn::ProcessId pid = qvn::StartProgramInOwnGroup(programNative, args, &error);
  if (pid == 0) {
    std::fprintf(stderr, "snptwain: cannot start %s: %s\n", programNative.c_str(), error.c_str());
    return run;
  }
  for (int waited = 0;; waited += kStepMs) {
    const qvn::ProcessWait w = qvn::WaitForProcess(pid, kStepMs);
    if (w.state == qvn::ProcessWait::State::Exited) {
      run.state = ProgramRun::State::Ended;
      run.exitCode = w.exitCode;
      return run;
    }
    if (w.state == qvn::ProcessWait::State::NotAChild) {
      run.state = ProgramRun::State::Ended;
      // The exit status is unknown here, so exitCode keeps its -1 although the state is Ended.
      return run;
    }
    // Counts the wait just finished: with a limit of 1000 ms the loop ends after two waits. At
    // least one wait is made, however small the limit.
    if (waited + kStepMs >= limitMs) break;
  }
  qvn::KillProcessGroup(pid);
  // Gives the killed program up to 2 s to be collected; the run counts as TimedOut whatever this
  // wait returns.
  qvn::WaitForProcess(pid, 2000);
  run.state = ProgramRun::State::TimedOut;
  return run;
}

int WaitAndLoadFile(qvn::ImagingControl& control, std::string_view saveFolderSjis, std::string_view pathSjis) {
  struct stat st;
  for (int waited = 0;;) {
    // Resolved afresh on every round, because the path can change while the program is still
    // writing.
    const std::string native = PageFileNative(saveFolderSjis, pathSjis);
    if (native.empty()) return 1;
    if (stat(native.c_str(), &st) == 0) break;
    Sleep();
    waited += kStepMs;
    if (waited > kFileWaitLimitMs) return 1;
  }
  // The count starts again from zero, and the first round uses the st left by the loop above.
  // Later rounds use the one refreshed after each sleep, so the file type is checked again too.
  for (int waited = 0;;) {
    if (!S_ISREG(st.st_mode)) return 1;  // a fifo or device would block the reader
    if (st.st_size != 0) break;
    Sleep();
    waited += kStepMs;
    const std::string native = PageFileNative(saveFolderSjis, pathSjis);
    if (waited > kFileWaitLimitMs || native.empty() || stat(native.c_str(), &st) != 0) return 1;
  }
  // Looked up once more: the name may have been replaced meanwhile.
  const std::string native = PageFileNative(saveFolderSjis, pathSjis);
  if (native.empty() || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  // The control is given the resolved path, not the caller's spelling, so it loads the name that
  // was just checked.
  std::optional<std::string> sjis = qvn::Utf8ToSjis(native);
  if (!sjis) return 1;
  return control.load(*sjis, 0, 0, -1);
}

}  // namespace snptwain
