// The host program's window, found as the library's hosts expect: from the
// application's main window up through owners and parents.
#pragma once

#include <cstdint>

class QWidget;

namespace qvn::recordutil {

// The host window at the time of the call; nullptr when the process has no
// application object or no main window.
QWidget* HostWidget();

}  // namespace qvn::recordutil
