// Failing allocations for tests of exception boundaries. A test program that
// links qvn_failingnew replaces the global operator new of the whole process
// (every module it loads included); unarmed it only counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qvn::test {

// Allocations through operator new since the process started.
uint64_t AllocationCount();

// The n-th allocation from now (1 = the next) throws std::bad_alloc once;
// 0 disarms.
void FailAllocation(uint64_t n);

// The next allocation of at least `bytes` throws std::bad_alloc once (a
// failure aimed at a file's or a picture's buffer, past the small
// allocations that Qt's widgets do not survive); 0 disarms.
void FailLargeAllocation(size_t bytes);

// Calls `call` once unarmed to count its allocations k, then k more times
// with the 1st, 2nd, ... k-th allocation failing. `call` returns false when
// an exception reached it (the fault this sweep looks for); the sweep stops
// there and returns the failing allocation's number, else 0.
uint64_t SweepFailingAllocations(const std::function<bool()>& call, uint64_t limit = 5000);

// Sweeps one export call: no exception may leave it, and every result it
// gives must be one of `allowed`.
template <class R>
void ExpectBoundaryHolds(const char* what, const std::function<R()>& call, const std::vector<R>& allowed) {
  SCOPED_TRACE(what);
  R result{};
  bool unexpected = false;
  const uint64_t at = SweepFailingAllocations([&] {
    try {
      result = call();
    } catch (...) {
      return false;
    }
    if (std::find(allowed.begin(), allowed.end(), result) == allowed.end()) unexpected = true;
    return true;
  });
  EXPECT_EQ(at, 0u) << "an exception left the export at allocation " << at;
  EXPECT_FALSE(unexpected) << "last result " << result;
}

}  // namespace qvn::test
