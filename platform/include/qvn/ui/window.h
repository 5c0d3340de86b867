// Windows: Qt widgets addressed by 32-bit handles (qvn/ui/app.h), each with
// a window procedure that takes its messages (qvn/ui/messages.h).
//
// A window made by CreateWindowExA is a widget of this layer: its Qt events
// become messages (mouse, keys, focus, size, timers, dropped files), and the
// windows of a class with a procedure paint through their own back buffer
// (qvn/ui/paint.h). Any other widget that has a handle takes the messages of
// qvn/ui/controls.h that fit its kind and the general ones of
// DefWindowProc (text, visibility, redraw).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

class QWidget;

namespace qvn {

// A window procedure: a message handler. Calls DefWindowProc (or the
// procedure it replaced) for what it does not handle itself.
using WindowProc = std::function<intptr_t(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                   WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_BORDER = 0x00800000,
                   WS_CAPTION = 0x00C00000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                   WS_TABSTOP = 0x00010000, WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
// Class styles.
constexpr uint32_t CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;
// ShowWindow commands.
constexpr int32_t SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                  SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8,
                  SW_RESTORE = 9;
// WM_SIZE kinds.
constexpr uintptr_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// GetWindowLongPtr indices.
constexpr int32_t GWLP_USERDATA = -21, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20;
// GetWindow relations.
constexpr uint32_t GW_OWNER = 4, GW_CHILD = 5;

// A window class: its procedure, class styles, background brush (a GDI brush
// handle or COLOR_xxx + 1; 0: the procedure erases) and cursor.
struct WindowClass {
  WindowProc proc;
  uint32_t style = 0;
  uint32_t background = 0;
  uint32_t cursor = 0;  // 0: the arrow
};
// Registers a class under its name (ASCII, case-insensitive); false when the
// name is taken or empty. The built-in classes "BUTTON", "EDIT",
// "COMBOBOX", "LISTBOX", "SCROLLBAR" and "STATIC" are always there.
QVN_EXPORT bool RegisterWindowClass(std::string_view name, WindowClass cls);
QVN_EXPORT bool UnregisterWindowClass(std::string_view name);

// What WM_CREATE carries in lParam (a pointer to it, valid during the call).
struct CREATESTRUCTA {
  void* lpCreateParams;
  uint32_t hwndParent;
  uint32_t id;  // the control id of a child
  int32_t cy, cx, y, x;
  uint32_t style, exStyle;
  const char* lpszName;   // CP932
  const char* lpszClass;
};

// Creates a window of a registered class. A child (WS_CHILD) lies inside its
// parent and carries `id` as its control id; a top-level window is owned by
// `parent` (may be 0). The procedure gets WM_CREATE (returning -1 destroys
// the window and gives 0 here). Position and size are in the parent's client
// coordinates (screen coordinates for a top-level window). 0 on failure.
QVN_EXPORT uint32_t CreateWindowExA(uint32_t exStyle, std::string_view className, std::string_view titleSjis,
                                    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                    uint32_t parent, uint32_t id, void* createParams = nullptr);
// Sends WM_DESTROY to the window and to its children, then deletes it;
// false for a handle of no window of this process.
QVN_EXPORT bool DestroyWindow(uint32_t hwnd);

// The procedure of any window (a handle of this layer's windows or of any
// widget with a handle); SetWindowProc returns the one it replaces, which
// the new one calls for what it leaves (subclassing). A widget without a
// procedure of its own behaves as DefWindowProc says.
QVN_EXPORT WindowProc SetWindowProc(uint32_t hwnd, WindowProc proc);
QVN_EXPORT intptr_t CallWindowProc(const WindowProc& proc, uint32_t hwnd, uint32_t msg, uintptr_t wParam,
                                   intptr_t lParam);
// The default handling: text, close (destroys), painting (validates),
// erasing (the class background), redraw locks, cursor (the class cursor),
// and the messages of the control kinds (qvn/ui/controls.h).
QVN_EXPORT intptr_t DefWindowProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

QVN_EXPORT bool IsWindow(uint32_t hwnd);
QVN_EXPORT bool IsWindowVisible(uint32_t hwnd);  // it and all its parents shown
QVN_EXPORT bool IsWindowEnabled(uint32_t hwnd);
// Returns whether it was disabled before; sends WM_ENABLE when it changes.
QVN_EXPORT bool EnableWindow(uint32_t hwnd, bool enable);
// Returns whether it was visible before.
QVN_EXPORT bool ShowWindow(uint32_t hwnd, int32_t command);

// Text (CP932). GetWindowTextA copies at most size - 1 bytes, never cutting a
// double-byte character, and returns the bytes copied.
QVN_EXPORT bool SetWindowTextA(uint32_t hwnd, std::string_view textSjis);
QVN_EXPORT int32_t GetWindowTextA(uint32_t hwnd, char* buffer, int32_t size);
QVN_EXPORT int32_t GetWindowTextLengthA(uint32_t hwnd);
QVN_EXPORT std::string WindowText(uint32_t hwnd);

// Parent (the containing window of a child), owner (of a top-level window).
QVN_EXPORT uint32_t GetParent(uint32_t hwnd);  // a child's parent, else its owner
QVN_EXPORT uint32_t GetWindow(uint32_t hwnd, uint32_t relation);
// Moves a child into another parent (0: makes it top-level); returns the old parent.
QVN_EXPORT uint32_t SetParent(uint32_t hwnd, uint32_t newParent);
QVN_EXPORT bool IsChild(uint32_t parent, uint32_t hwnd);

// Rectangles: the client rectangle (origin 0, 0; scroll bars left out) and
// the window rectangle in screen coordinates.
QVN_EXPORT bool GetClientRect(uint32_t hwnd, DcRect* rect);
QVN_EXPORT bool GetWindowRect(uint32_t hwnd, DcRect* rect);
QVN_EXPORT bool ClientToScreen(uint32_t hwnd, DcPoint* point);
QVN_EXPORT bool ScreenToClient(uint32_t hwnd, DcPoint* point);
// Maps points from one window's client coordinates to another's (0: the screen).
QVN_EXPORT bool MapWindowPoints(uint32_t from, uint32_t to, DcPoint* points, int32_t count);
// Position in the parent's client coordinates (screen for a top-level window).
QVN_EXPORT bool MoveWindow(uint32_t hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);

// Per-window values: GWLP_USERDATA (a value of the window's owner),
// GWLP_ID, GWL_STYLE, GWL_EXSTYLE.
QVN_EXPORT intptr_t GetWindowLongPtr(uint32_t hwnd, int32_t index);
QVN_EXPORT intptr_t SetWindowLongPtr(uint32_t hwnd, int32_t index, intptr_t value);

// Control ids: a child's id, and the child of a window with an id (searched
// among all descendants, nearest first).
QVN_EXPORT int32_t GetDlgCtrlID(uint32_t hwnd);
QVN_EXPORT uint32_t GetDlgItem(uint32_t parent, int32_t id);
// Gives any widget a handle and a control id (forms built with Qt widgets).
QVN_EXPORT uint32_t SetDlgCtrlID(QWidget* widget, int32_t id);
// The widget with this control id inside `root` (nearest first), or nullptr.
QVN_EXPORT QWidget* FindControlById(QWidget* root, int32_t id);

}  // namespace qvn
