// Library-wide state of the folder plug-in: its application object, the
// settings form (created on the first OpenCam or SetupCam, kept to the
// unload) and the counter that numbers added pictures.
#pragma once

#include <cstdint>
#include <string>

#include "qvn/ui/app.h"

namespace snpfile {

class TSetupFrm;

qvn::LibraryApp& App();
// Makes the host's window the owner of the plug-in's windows and creates the
// settings form once.
TSetupFrm& PrepareForHost(uint32_t hostWindow);
// The next value of the added-picture counter (starts at 0 at load).
uint32_t TakePictureCounter();
// Resets the per-load state (forms deleted, counter back to 0): the module's
// detach hook.
void ResetLibraryState();
// The form, when it exists.
TSetupFrm* SetupForm();

}  // namespace snpfile
