// Window messages: ids, the packing of wParam and lParam, sending and
// posting to windows, and registered message numbers.
//
// A message to a window of this process runs its window procedure (qvn/ui/
// window.h) in-process, with native pointers allowed in wParam and lParam.
// A handle that is no window of this process goes to DeliverToOtherProcess,
// whose sender is plugged in by the cross-process layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

// Window management.
constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                   WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                   WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B,
                   WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                   WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_ERASEBKGND = 0x0014,
                   WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020, WM_DRAWITEM = 0x002B,
                   WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_WINDOWPOSCHANGED = 0x0047,
                   WM_COPYDATA = 0x004A, WM_NOTIFY = 0x004E, WM_HELP = 0x0053,
                   WM_CONTEXTMENU = 0x007B, WM_NCDESTROY = 0x0082;
// Keyboard.
constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                   WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105;
// Dialogs, commands, timers and scrolling.
constexpr uint32_t WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112,
                   WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115;
// Mouse.
constexpr uint32_t WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                   WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                   WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                   WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                   WM_CAPTURECHANGED = 0x0215, WM_DROPFILES = 0x0233;
// The first message number free for a window class's own use.
constexpr uint32_t WM_USER = 0x0400;
// Registered messages are numbered from here up to 0xFFFF.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// Key flags of mouse messages (wParam).
constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                   MK_MBUTTON = 0x10;

constexpr uintptr_t MAKEWPARAM(uint16_t lo, uint16_t hi) { return uintptr_t(lo) | (uintptr_t(hi) << 16); }
constexpr intptr_t MAKELPARAM(uint16_t lo, uint16_t hi) {
  return static_cast<intptr_t>(uint32_t(lo) | (uint32_t(hi) << 16));
}
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// The signed client coordinates packed into a mouse message's lParam.
constexpr int32_t GET_X_LPARAM(intptr_t l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int32_t GET_Y_LPARAM(intptr_t l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
// A point as a mouse message carries it (each coordinate cut to 16 bits).
constexpr intptr_t PointToLParam(int32_t x, int32_t y) {
  return MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

// The bytes of a WM_COPYDATA (lParam points at it while the send runs).
struct COPYDATASTRUCT {
  uintptr_t dwData;
  uint32_t cbData;
  const void* lpData;
};

// Runs the window procedure of a window of this process at once and
// returns its result; a handle of no window here goes to
// DeliverToOtherProcess.
QVN_EXPORT intptr_t SendMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Queues the message for the window (run from the event loop, in the order
// posted); false when the handle is no window here and no other process
// took it. A message for a window destroyed before its turn is dropped.
QVN_EXPORT bool PostMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Like SendMessage for windows of this process only (0 for any other
// handle): what the receiver of messages from other processes calls.
QVN_EXPORT intptr_t DeliverToLocalWindow(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// True when hwnd is a live window of this process.
QVN_EXPORT bool IsLocalWindow(uint32_t hwnd);

// Messages to windows of other processes. While no sender is set, a send
// gives 0 and a post false.
using OtherProcessSender = intptr_t (*)(uint32_t hwnd, uint32_t msg, uintptr_t wParam,
                                        intptr_t lParam, bool post);
// Returns the previous sender.
QVN_EXPORT OtherProcessSender SetOtherProcessSender(OtherProcessSender sender);
QVN_EXPORT intptr_t DeliverToOtherProcess(uint32_t hwnd, uint32_t msg, uintptr_t wParam,
                                          intptr_t lParam, bool post);

// Registered message numbers: the same name (compared case-insensitively)
// gives the same number from kFirstRegisteredMessage up; 0 for an empty name
// or when the numbers are used up. The numbers come from one source, this
// process's own table until SetRegisteredNumberSource points elsewhere.
QVN_EXPORT uint32_t RegisterWindowMessageA(const char* nameSjis);
using RegisteredNumberSource = uint32_t (*)(std::string_view nameSjis);
// Returns the previous source (nullptr: the process's own table).
QVN_EXPORT RegisteredNumberSource SetRegisteredNumberSource(RegisteredNumberSource source);

}  // namespace qvn
