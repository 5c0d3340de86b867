/*
 * Replaces the global operator new and delete so that chosen allocations throw. The throwing forms
 * of new go straight to Allocate and the nothrow forms reach it through AllocateNoThrow, so they
 * share one counter and two one-shot triggers held in atomics. Tests arm a trigger, and the
 * allocation that meets it disarms it before throwing. The sweep at the end uses the counter to
 * size its loop, then arms each position in turn.
 */
#include "failingnew.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_failAt{0};  // the value of g_count at which to fail; 0 none
std::atomic<std::size_t> g_failLarge{0};  // the size from which to fail; 0 none

// The count goes up before the checks, so attempts that then fail are counted too.
void* Allocate(std::size_t size, std::size_t align) {
  const uint64_t n = ++g_count;
  uint64_t at = g_failAt.load(std::memory_order_relaxed);
  // Whichever thread wins the exchange clears the trigger and throws. Allocations made while the
  // exception is handled therefore succeed.
  if (at != 0 && n == at && g_failAt.compare_exchange_strong(at, 0)) throw std::bad_alloc();
  std::size_t large = g_failLarge.load(std::memory_order_relaxed);
  if (large != 0 && size >= large && g_failLarge.compare_exchange_strong(large, 0)) throw std::bad_alloc();
  // A request for zero bytes must still give a non-null pointer, which malloc(0) does not promise.
  if (size == 0) size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 128.
  // The plain forms pass 0 as alignment and so take malloc.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* AllocateNoThrow(std::size_t size, std::size_t align) noexcept {
  try {
    return Allocate(size, align);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(n, static_cast<std::size_t>(a));
}
// Memory from malloc and from aligned_alloc is both released by free, so every delete form can
// ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace qvn::test {

uint64_t AllocationCount() { return g_count.load(); }

// Turns a relative position into an absolute count: with 10 allocations made, n = 1 stores 11,
// which the next allocation reaches.
void FailAllocation(uint64_t n) { g_failAt.store(n == 0 ? 0 : g_count.load() + n); }

void FailLargeAllocation(size_t bytes) { g_failLarge.store(bytes); }

uint64_t SweepFailingAllocations(const std::function<bool()>& call, uint64_t limit) {
  const uint64_t before = AllocationCount();
  // A false result with nothing armed gives the largest 64-bit value, which no allocation number
  // in the sweep can equal.
  if (!call()) return ~uint64_t{0};
  uint64_t k = AllocationCount() - before;
  if (k > limit) k = limit;
  for (uint64_t n = 1; n <= k; ++n) {
    FailAllocation(n);
    const bool ok = call();
    // The call may have made fewer than n allocations this time; a trigger left armed would fire
    // in later code.
    FailAllocation(0);
    if (!ok) return n;
  }
  return 0;
}

}  // namespace qvn::test
