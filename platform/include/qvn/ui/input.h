// Input as messages: mouse capture, the cursor, key state, keyboard focus,
// timers and dropped files.
//
// The windows of this layer turn Qt input into messages: WM_LBUTTONDOWN ...
// WM_MOUSEMOVE with the MK_ key flags in wParam and the client point in
// lParam, the double-click messages, WM_MOUSEWHEEL (delta in the high word of
// wParam, screen point in lParam), WM_KEYDOWN / WM_KEYUP with virtual-key
// codes, WM_CHAR with CP932 bytes (a double-byte character as two messages,
// lead byte first), WM_SETFOCUS / WM_KILLFOCUS, WM_SIZE, WM_TIMER and
// WM_DROPFILES.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

namespace qvn {

// Virtual-key codes (letters and digits are their ASCII capitals).
constexpr uint32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                   VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                   VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_ESCAPE = 0x1B,
                   VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                   VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                   VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F12 = 0x7B;

// Mouse capture: every mouse message of the process goes to the capturing
// window (in its client coordinates) until it is released. SetCapture returns
// the previous capturing window; the window losing the capture gets
// WM_CAPTURECHANGED (lParam: the new one).
QVN_EXPORT uint32_t SetCapture(uint32_t hwnd);
QVN_EXPORT bool ReleaseCapture();
QVN_EXPORT uint32_t GetCapture();

// Cursors: the standard shapes by their ids; LoadCursorA(0, IDC_xxx) gives
// the handle. SetCursor shows it over the window that has the mouse (or the
// capture) and returns the previous handle.
constexpr uint32_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                   IDC_UPARROW = 32516, IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643,
                   IDC_SIZEWE = 32644, IDC_SIZENS = 32645, IDC_SIZEALL = 32646, IDC_NO = 32648,
                   IDC_HAND = 32649, IDC_APPSTARTING = 32650;
QVN_EXPORT uint32_t LoadCursorA(uint32_t instance, uint32_t id);
QVN_EXPORT uint32_t SetCursor(uint32_t cursor);
QVN_EXPORT uint32_t GetCursor();
// Hit-test code of WM_SETCURSOR (low word of lParam; the mouse message is the high word).
constexpr uint16_t HTCLIENT = 1;
QVN_EXPORT bool GetCursorPos(DcPoint* screen);

// Key state: bit 15 (a negative value) when the key or mouse button is down.
// GetAsyncKeyState reads it now, GetKeyState as the message being handled saw it
// (both the same here).
QVN_EXPORT int16_t GetKeyState(uint32_t vk);
QVN_EXPORT int16_t GetAsyncKeyState(uint32_t vk);

// Focus: returns the window that had it before (0 for none).
QVN_EXPORT uint32_t SetFocus(uint32_t hwnd);
QVN_EXPORT uint32_t GetFocus();

// Timers: WM_TIMER (wParam the id) every `ms` milliseconds to the window, or
// a call of `proc` (hwnd, WM_TIMER, id, milliseconds since start) when given.
// Setting an id again restarts it with the new period. With hwnd 0 a new id
// is chosen and returned. The timers of a window end with it. 0 on failure.
using TimerProc = void (*)(uint32_t hwnd, uint32_t msg, uintptr_t id, uint32_t time);
QVN_EXPORT uintptr_t SetTimer(uint32_t hwnd, uintptr_t id, uint32_t ms, TimerProc proc);
QVN_EXPORT bool KillTimer(uint32_t hwnd, uintptr_t id);

// Dropped files. A window that accepts files gets WM_DROPFILES with a drop
// handle in wParam, which DragQueryFileA reads and DragFinish frees. Files
// whose names have no exact CP932 form are left out.
QVN_EXPORT void DragAcceptFiles(uint32_t hwnd, bool accept);
// index 0xFFFFFFFF: the number of files; buffer nullptr: the length of the
// name; else the CP932 path copied (cut never inside a double-byte
// character) and its length.
QVN_EXPORT uint32_t DragQueryFileA(uint32_t hdrop, uint32_t index, char* buffer, uint32_t size);
QVN_EXPORT bool DragQueryPoint(uint32_t hdrop, DcPoint* client);
QVN_EXPORT void DragFinish(uint32_t hdrop);
// Makes a drop handle (native paths in UTF-8) as a drop on the window at the
// client point does, and sends it WM_DROPFILES; false when the window does
// not accept files. The handle is freed when the handler did not.
QVN_EXPORT bool DropFilesOnWindow(uint32_t hwnd, const std::vector<std::string>& utf8Paths, DcPoint client);

}  // namespace qvn
