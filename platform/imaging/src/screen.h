// The X screen's pixels for the control's capture (207 without a device
// context).
#pragma once

#include <cstdint>

#include "picture.h"

namespace qvn::img {

// The rectangle (left, top, width, height, screen pixels) of the screen as a
// 24-bit picture of exactly that size; the parts outside the screen are
// black. Failure when no X server answers or the screen's pixel format is
// one this reader does not know; InvalidArgument for an empty rectangle or
// one that misses the screen entirely.
int16_t GrabScreen(int32_t left, int32_t top, int32_t width, int32_t height, Picture* out);

}  // namespace qvn::img
