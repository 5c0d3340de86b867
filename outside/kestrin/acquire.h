// Acquiring pages from a SANE device.
#pragma once

#include <string>

#include "pages.h"

namespace kestrin {

// Exit codes of the program.
enum Exit : int { kPagesStored = 0, kBadRequest = 1, kDeviceFailed = 2, kStoreFailed = 3, kNoPages = 4 };

// Opens the source (empty: the first device SANE finds) and acquires its
// pages into the folder: one page from a flatbed or camera, every page of a
// document feeder until it is empty. Reasons go to standard error.
Exit AcquirePages(const AcquireRequest& request, const PagePattern& pattern);

}  // namespace kestrin
