// The browser's start: the checks before any window, and the registration
// pass that another program asks for with "/regist".
#pragma once

#include <cstdint>

#include "qvn/system/mutex.h"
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

// Loads the configuration (binding every album's plug-in), makes the "Data"
// folder in the data folder, points every TWAIN album at it and saves.
void RunRegistrationPass();

}  // namespace lorvex
