// The input method per control. On Windows the input method's open state
// belongs to the thread; here it belongs to each control: a control whose
// input method is open composes with the system's input method (ibus, fcitx)
// while it has the focus, one whose input method is closed takes plain keys
// (Latin input preferred). Only open and closed can be asked for: the
// conversion mode (hiragana, katakana, full or half width) cannot be forced
// on the input methods of this platform.
//
// An input context is taken for a window (ImmGetContext) and given back
// (ImmReleaseContext); the open state is read and set through it.
#pragma once

#include <cstdint>

#include "qvn/export.h"

namespace qvn {

// 0 for no window.
QVN_EXPORT uint32_t ImmGetContext(uint32_t hwnd);
QVN_EXPORT bool ImmReleaseContext(uint32_t hwnd, uint32_t himc);
// A control that was never set is open (the platform's default).
QVN_EXPORT bool ImmGetOpenStatus(uint32_t himc);
QVN_EXPORT bool ImmSetOpenStatus(uint32_t himc, bool open);

}  // namespace qvn
