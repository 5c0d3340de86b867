#include "qvn/memory/hugepages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qvn {

void AdviseHugePages(void* p, size_t bytes) {
  if (!p || bytes < kHugePageAdviceMin) return;
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end <= begin) return;
  // Failure (no huge page support, or an odd mapping) only loses the speed.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qvn
