// Message boxes. Every box of the system runs through the platform's one
// modal runner (qvn/ui/modal.h), which tests drive; nothing here ever waits for
// a person who is not there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"

namespace qvn {

// Button sets, icons, default buttons and options of a box (the style word).
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                   MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00;
constexpr uint32_t MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;

// Results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// One box as the runner sees it; texts in UTF-8.
struct MessageBoxRequest {
  std::string caption;
  std::string text;
  uint32_t style = 0;
  uint32_t owner = 0;  // window handle, 0 for none
  bool beep = false;   // the icon's sound played before the box
};

// The ids of the buttons of a style, in order, and the default one.
QVN_EXPORT std::vector<int> MessageBoxButtons(uint32_t style);
QVN_EXPORT int MessageBoxDefault(uint32_t style);

// Shows a box; text and caption are CP932. Returns the id of the button
// chosen. Order of answers: the in-process hook, then QVN_MSGBOX_REPLY, then a
// real box when a display is there and no reply list is set, else the default
// button. Every box is
// appended to QVN_MSGBOX_LOG when that is set.
QVN_EXPORT int ShowMessageBox(uint32_t owner, std::string_view textSjis, std::string_view captionSjis,
                              uint32_t style, bool beep = false);

// The sound of an icon type (MB_ICON...); silent without a display.
QVN_EXPORT void MessageBeep(uint32_t type);

// In-process hook: when set, it answers every box (return a button id).
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Returns the previous hook.
QVN_EXPORT MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace qvn
