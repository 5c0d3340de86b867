// Thread keyboard hooks: a procedure that sees every key press and release of
// the process's windows before the window does, and may swallow it.
//
// The hook procedure gets code HC_ACTION, wParam the virtual-key code and
// lParam the key flags (repeat count 1 in bits 0-15; bit 30 set when the key
// was down before; bit 31 set on release). It returns nonzero to swallow the
// key; CallNextHookEx hands the key on to the hook installed before it (0
// when there is none), whose answer it returns. The newest hook runs first.
#pragma once

#include <cstdint>

#include "qvn/export.h"

namespace qvn {

constexpr int32_t WH_KEYBOARD = 2;
constexpr int32_t HC_ACTION = 0;
constexpr intptr_t kKeyReleasedBit = intptr_t{1} << 31;

using HookProc = intptr_t (*)(int32_t code, uintptr_t wParam, intptr_t lParam);

// Installs the hook for the user-interface thread (only WH_KEYBOARD is
// known); 0 on failure. `instance` and `threadId` are taken for the callers'
// sake and not used.
QVN_EXPORT uint32_t SetWindowsHookExA(int32_t idHook, HookProc proc, uint32_t instance, uint32_t threadId);
QVN_EXPORT intptr_t CallNextHookEx(uint32_t hook, int32_t code, uintptr_t wParam, intptr_t lParam);
QVN_EXPORT bool UnhookWindowsHookEx(uint32_t hook);

}  // namespace qvn
