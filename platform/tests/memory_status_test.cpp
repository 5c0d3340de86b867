// The available-memory query: the kernel's answer, or the test's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qvn/system/memory_status.h"

TEST(MemoryStatus, TheKernelReportsAvailableMemory) {
  unsetenv("QVN_FAKE_MEMAVAILABLE");
  EXPECT_GT(qvn::AvailableMemoryBytes(), 1ull << 20);
}

TEST(MemoryStatus, ATestCanFixTheAnswer) {
  setenv("QVN_FAKE_MEMAVAILABLE", "12345", 1);
  EXPECT_EQ(qvn::AvailableMemoryBytes(), 12345u);
  unsetenv("QVN_FAKE_MEMAVAILABLE");
}
