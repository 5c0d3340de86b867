/*
 * Reports available memory plus free swap in bytes, taken from /proc/meminfo unless an environment
 * variable supplies the number.
 */
#include "qvn/system/memory_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvn {

uint64_t AvailableMemoryBytes() {
  if (const char* fake = std::getenv("QVN_FAKE_MEMAVAILABLE"); fake && *fake)
    return std::strtoull(fake, nullptr, 10);
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  uint64_t available = 0, swapFree = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    // Values come in kB, so 2048 becomes 2097152 bytes; a missing line adds 0.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) available = kb * 1024;
    else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) swapFree = kb * 1024;
  }
  std::fclose(f);
  return available + swapFree;
}

}  // namespace qvn
