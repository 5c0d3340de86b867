// The editor's program icon (PNG bytes), its icon resource "IDR_MAINFRAME".
#pragma once

#include <cstdint>

namespace tsly {

extern const unsigned char kProgramIconPng[];
extern const uint32_t kProgramIconPngSize;

}  // namespace tsly
