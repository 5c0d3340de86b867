// Library-wide state of the TWAIN plug-in (its application object, the
// settings form, the notification pair) and the acquisition helpers that
// work on the form's imaging control and file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/picsource.h"
#include "qvn/ui/app.h"
#include "twainblock.h"

namespace snptwain {

class TSetupFrm;

qvn::LibraryApp& App();
// Makes the host's window the owner of the plug-in's windows and creates the
// settings form once.
TSetupFrm& PrepareForHost(uint32_t hostWindow);
// The form, created when it does not exist yet (the owner stays as it is).
TSetupFrm& TheForm();
// The form, when it exists.
TSetupFrm* SetupForm();
// The module's detach hook: forms deleted, notification pair forgotten.
void ResetLibraryState();

// The one notification pair of the library (never called: nothing here
// learns of changes on its own).
void KeepNotifyPair(qvn::cam::CamNotifyProc proc, void* user);

// The control's TWAIN event on and its source set to the block's; off.
void OpenTwainSource(TSetupFrm& form, const CamBlock& block);
void CloseTwainSource(TSetupFrm& form);
void SelectTwainSource(TSetupFrm& form, std::string_view nameSjis);

// The number of page files in a save folder (CP932), remembered in the form.
// With `ask`, the user is first asked whether to acquire new pictures, and
// Yes runs the acquisition program. 0 for a folder that does not exist.
int CountTwainFiles(TSetupFrm& form, std::string_view saveFolderSjis, bool ask);
// The full path (CP932) of the page file at `index` of the last count; 0, or
// 1 when the index lies beyond the list (`path` is then empty).
int GetTwainFileName(TSetupFrm& form, int index, std::string_view saveFolderSjis, std::string& path);
// Starts the acquisition program on the remembered save folder with the
// control's source and waits for it (bounded). Raises nothing it cannot
// report itself; a program that could not be started changes nothing.
void RunKestrin(TSetupFrm& form);

}  // namespace snptwain
