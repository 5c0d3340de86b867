// The browser's start: the checks before any window, and the registration
// pass that another program asks for with "/regist".
#pragma once

#include <cstdint>

#include "qvn/system/mutex.h"
#include "qvn/ui/automation.h"
#include "viewlogic.h"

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

// Loads the configuration (binding every album's plug-in), makes the "Data"
// folder in the data folder, points every TWAIN album at it and saves.
void RunRegistrationPass();

}  // namespace lorvex
