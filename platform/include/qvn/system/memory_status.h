// How much memory the system can still give: what the kernel reports as
// available plus free swap (the page file of the platform the Parts know).
#pragma once

#include <cstdint>

#include "qvn/export.h"

namespace qvn {

// Bytes; 0 when the kernel does not say. QVN_FAKE_MEMAVAILABLE (bytes)
// replaces the answer in tests.
QVN_EXPORT uint64_t AvailableMemoryBytes();

}  // namespace qvn
