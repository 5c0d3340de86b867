// The library application object of the deliverable these units are built
// into (each shared object has its own): its owner window, help file and
// the forms it owns.
#pragma once

#include <cstdint>

#include "qvn/ui/app.h"

namespace qvn::shared {

// Created on first use; the help file is chosen then (InitHelpFileName).
LibraryApp& TheLibraryApp();

// The foreground window remembered by the last dialog export; dialogs
// place themselves over it.
uint32_t OwnerWindow();
void SetOwnerWindow(uint32_t hwnd);
// Step 1 of every dialog export: remember the foreground window.
void RememberForegroundWindow();

// Resets the per-load state of these units: deletes the forms the
// application owns and forgets the owner windows (the module's detach hook
// calls it).
void ResetLibraryApp();

// The parent widget for a new form: the application's window when it lives
// in this process, else none.
QWidget* FormParent();

}  // namespace qvn::shared
