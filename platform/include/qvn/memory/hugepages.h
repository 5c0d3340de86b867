// Large buffers backed by huge pages where the kernel offers them.
//
// Every first touch of a fresh 4 KiB page costs a page fault, and under a
// virtual machine a fault costs far more than copying the page: a 36 MB
// picture read from a layout file spent most of its time faulting. Asking
// for transparent huge pages on a large buffer before it is first written
// turns 512 faults into one.
#pragma once

#include <cstddef>

namespace qvn {

// Buffers smaller than this are left alone.
constexpr size_t kHugePageAdviceMin = size_t(4) << 20;

// Advises the kernel to back the whole 2 MiB pages inside [p, p + bytes)
// with huge pages. Only a hint: harmless on memory already touched, on the
// heap, or where huge pages are off; does nothing below kHugePageAdviceMin.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace qvn
