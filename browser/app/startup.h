// The browser's start: the checks before any window, and the registration
// pass that another program asks for with "/regist".
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "qvn/system/mutex.h"
#include "qvn/ui/automation.h"
#include "viewlogic.h"

class QWidget;

namespace lorvex {

// The program-wide start flags (set once from the command line).
StartFlags& Flags();

// Memory the system can still hand out: available memory and free swap.
uint64_t AvailableMemory();

// The memory check and the single-instance mutex "Lorvex4.mtx", each with
// its message; false when the program must end. The mutex is held in
// `instance` until it is closed.
bool CheckStartup(qvn::NamedMutex& instance);

// The browser's automation class.
const qvn::AutomationClass& LorvexClass();

// Keeps the automation class registered with this program's path; answers
// the switches "REGSERVER" and "UNREGSERVER" (after "-" or "/", any case).
// True when the program must end now (a registration switch was served).
bool ServeRegistrationSwitches(const std::vector<std::string>& args);

// Catches SIGTERM and SIGINT while it lives (the handlers before it come
// back when it ends): a logout or `kill` ends the browser through its
// window's own close, not in the middle of whatever it was doing.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // The read end that becomes readable when a signal came.
  int notifyFd() const;
  // Drains the notifications; true when a signal came since the last call.
  bool TakeRequest();

 private:
  struct sigaction oldTerm_ {}, oldInt_ {};
};

// Runs the event loop of the main window until the window is closed (the
// user, the menu, a WM_CLOSE from another program) or a stop signal comes.
// A signal ends every event loop then running, so a dialog that is up ends
// as cancelled and nothing waits for an answer; once control is back at the
// top the window is closed through its one close routine, as if the user
// had closed it. The caller then destroys the window, which saves the
// configuration.
int RunMainWindow(QWidget& main, StopSignals& stop);

// The "Data" folder in the data folder (native path), made when it is
// missing; false when it is not there afterwards.
bool MakeDataFolder(std::string& native);

// Loads the configuration (binding every album's plug-in), makes the "Data"
// folder in the data folder, points every TWAIN album at it and saves.
void RunRegistrationPass();

}  // namespace lorvex
