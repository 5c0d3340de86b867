// The host program's window, found as the library's hosts expect, and the
// messages the library sends it.
#pragma once

#include <cstdint>

class QWidget;

namespace qvn::recordutil {

// The host window at the time of the call: from the main window that the
// host declared (the application object's property kMainWindowProperty, a
// window handle), else the active window, else the first shown top-level
// window, up through owners and parents. nullptr when the process has no
// application object or no such window.
QWidget* HostWidget();
uint32_t HostWindow();  // its handle, 0 for none
constexpr const char* kMainWindowProperty = "qvnMainWindow";

// Sends a message to the host window; 0 (and nothing sent) without one.
intptr_t SendToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Host messages (WM_USER + n) and what they carry.
constexpr uint32_t UM_UPDATEALARM = 0x40A;        // 0xFFFF, 0
constexpr uint32_t UM_CHECKINSTALL = 0x432;       // function (5 sent as 1), 0
constexpr uint32_t UM_GETACTIVEFUNCTION = 0x433;  // 0, 0
constexpr uint32_t UM_GETSENDDATA = 0x434;        // selector | function << 16, mode
constexpr uint32_t UM_GETSENDRANGEDATA = 0x43A;   // selector | function << 16, int32_t range[2]*

// The library-wide state of the host link, reset by the detach hook: the
// iterator's key list (freed) and the value saved by U_StartSYNC.
void ResetIterator();
void ResetSyncState();

}  // namespace qvn::recordutil
