// The start-up window's unit state and the steps behind its four exports.
#pragma once

#include <cstdint>

namespace qvn::pavo {

int16_t CreateStartupWindow(uint32_t owner, const char* aviFileSjis);
int16_t PlayStartupClip();
int16_t ProcessStartupMessages();
int16_t DestroyStartupWindow();

// The last CreateStartup failed to open its clip.
bool StartupOpenFailed();
// Forgets the window (freed with the library's forms) and the flag.
void ResetStartupState();

}  // namespace qvn::pavo
