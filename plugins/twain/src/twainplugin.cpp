/*
 * Keeps the library's one State object and runs acquisitions for the exported functions. Host
 * calls reach the single form through PrepareForHost or TheForm, and that form's imaging control
 * and file list are shared by all open albums. Callers therefore select the source and count the
 * folder before they use either. ResetLibraryState returns everything to the starting state when
 * the module is detached.
 */
#include "twainplugin.h"

#include <QPointer>

#include <cstdio>
#include <exception>

#include "acquire.h"
#include "albumpath.h"
#include "qvn/imaging.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "twainform.h"

namespace snptwain {

namespace {

constexpr int32_t kAcquireFlags = 11;

struct State {
  qvn::LibraryApp app{"SnpTWAIN"};
  // A QPointer turns null when the form is deleted by anyone, so TheForm never returns a dangling
  // form.
  QPointer<TSetupFrm> form;
  qvn::cam::CamNotifyProc notify = nullptr;
  void* notifyUser = nullptr;
  bool acquiring = false;  // an acquisition runs: the host's events may call again
};

State& St() {
  static State* state = new State;  // lives to the process's end; reset by the detach hook
  return *state;
}

// Why the acquisition did not end on its own.
class AcquisitionError : public std::exception {
 public:
  const char* what() const noexcept override { return "acquisition program did not end in time"; }
};

}  // namespace

qvn::LibraryApp& App() { return St().app; }

TSetupFrm& PrepareForHost(uint32_t hostWindow) {
  St().app.setOwnerWindow(hostWindow);
  return TheForm();
}

// The application must exist before the first widget is constructed, hence the call ahead of
// `new`. The adopted form is deleted through deleteForms() in ResetLibraryState, after which the
// next call here would build a new one.
TSetupFrm& TheForm() {
  State& s = St();
  if (!s.form) {
    qvn::EnsureApplication();
    auto* form = new TSetupFrm(nullptr);
    s.app.adopt(form);
    s.form = form;
  }
  return *s.form;
}

TSetupFrm* SetupForm() { return St().form.data(); }

void ResetLibraryState() {
  State& s = St();
  s.app.deleteForms();
  s.form = nullptr;
  s.notify = nullptr;
  s.notifyUser = nullptr;
  s.acquiring = false;
  s.app.setOwnerWindow(0);
}

void KeepNotifyPair(qvn::cam::CamNotifyProc proc, void* user) {
  St().notify = proc;
  St().notifyUser = user;
}

void OpenTwainSource(TSetupFrm& form, const CamBlock& block) {
  form.imaging().setEnableTwainEvent(true);
  form.imaging().setTwainSourceName(BlockSourceName(block));
}

void CloseTwainSource(TSetupFrm& form) { form.imaging().setEnableTwainEvent(false); }

void SelectTwainSource(TSetupFrm& form, std::string_view nameSjis) { form.imaging().setTwainSourceName(nameSjis); }

// The list is pointed at the folder even when the folder is missing, so it no longer holds the
// pages of another album.
int CountTwainFiles(TSetupFrm& form, std::string_view saveFolderSjis, bool ask) {
  PageFileList& list = form.fileList();
  if (!IsFolder(saveFolderSjis)) {
    list.setFolder(saveFolderSjis);
    return 0;
  }
  State& s = St();
  // A listing that the host starts while an acquisition waits does not ask
  // again: one program at a time writes into the folder.
  if (ask && !s.acquiring) {
    const int answer = qvn::ShowMessageBox(s.app.ownerWindow(), qvn::Sj("新しい画像を取り込みますか？"), "TWAIN",
                                           qvn::MB_YESNO | qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND, true);
    if (answer == qvn::IDYES) {
      list.setFolder(saveFolderSjis);  // the folder the program is given
      s.acquiring = true;
      // An exception is caught here so that `acquiring` is cleared on both paths; left set, it
      // would suppress the question for the rest of the session. The flag is still set while the
      // error box is open, so a listing started from there does not ask.
      try {
        form.imaging().setTwainFlags(kAcquireFlags);
        RunKestrin(form);
      } catch (const std::exception&) {
        qvn::ShowMessageBox(s.app.ownerWindow(), "error", "TWAIN", qvn::MB_OK | qvn::MB_ICONEXCLAMATION |
                                                                    qvn::MB_SETFOREGROUND);
      }
      s.acquiring = false;
    }
  }
  // Read again after the acquisition, because pages may have been added and a nested host call may
  // have pointed the shared list at another folder.
  list.setFolder(saveFolderSjis);
  return list.count();
}

int GetTwainFileName(TSetupFrm& form, int index, std::string_view saveFolderSjis, std::string& path) {
  PageFileList& list = form.fileList();
  // The list keeps the last count; a different folder is read afresh.
  if (list.folder() != saveFolderSjis) list.setFolder(saveFolderSjis);
  // An index beyond the list gives an empty path, and that alone makes the answer 1.
  path = list.path(index);
  return path.empty() ? 1 : 0;
}

// The folder comes from the form's file list, so the caller has to set it there first. A missing
// program or a folder without a native form just returns, and CountTwainFiles goes on to count the
// pages already there. Only a timeout throws; other run states are not examined.
void RunKestrin(TSetupFrm& form) {
  const std::string source = qvn::SjisToUtf8(form.imaging().twainSourceName());
  std::optional<std::string> folder = snpfile::ToNativePath(form.fileList().folder());
  const std::string program = FindKestrin();
  if (program.empty()) {
    std::fprintf(stderr, "snptwain: the acquisition program Kestrin is not installed beside the plug-in\n");
    return;
  }
  if (!folder || folder->empty()) return;
  const ProgramRun run = RunProgram(program, {KestrinArgument(*folder, source)}, AcquisitionLimitMs());
  if (run.state == ProgramRun::State::TimedOut) throw AcquisitionError();
}

}  // namespace snptwain
