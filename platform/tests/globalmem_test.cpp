#include "qvn/memory/globalmem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvn/memory/handles.h"

namespace {

// Frees on scope exit so a failed assertion leaks nothing into the count.
struct Owned {
  uint32_t h;
  explicit Owned(uint32_t handle) : h(handle) {}
  ~Owned() { if (h) GlobalFree(h); }
};

TEST(GlobalMem, DeadHandlesFailQuietlyEverywhere) {
  const uint32_t freed = GlobalAlloc(GHND, 16);
  ASSERT_NE(freed, 0u);
  ASSERT_EQ(GlobalFree(freed), 0u);
  const uint32_t wrongKind = (static_cast<uint32_t>(qvn::HandleKind::Window) << 28) | (freed & 0x0FFFFFFFu);
  const uint32_t madeUp = (static_cast<uint32_t>(qvn::HandleKind::GlobalMemory) << 28) | 0xABCDE;
  for (uint32_t h : {freed, wrongKind, madeUp, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), 0u);
    EXPECT_EQ(GlobalFree(h), h);
  }
  // A new block in the reused slot does not answer to the old handle.
  Owned next(GlobalAlloc(GHND, 8));
  EXPECT_NE(next.h, freed);
  EXPECT_EQ(GlobalSize(freed), 0u);
  EXPECT_EQ(GlobalSize(next.h), 8u);
}

TEST(GlobalMem, AFreedHandleStaysDeadThroughEveryReuseOfItsSlot) {
  // Far more alloc/free rounds than a handle has generations: the old handle
  // must never come back to life as the handle of a new block.
  const uint32_t first = GlobalAlloc(GHND, 1);
  ASSERT_EQ(GlobalFree(first), 0u);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t h = GlobalAlloc(GHND, 2);
    ASSERT_NE(h, 0u) << i;
    ASSERT_NE(h, first) << i;
    ASSERT_EQ(GlobalSize(first), 0u) << i;
    ASSERT_EQ(GlobalFree(h), 0u);
  }
}

TEST(GlobalMem, AllocSizesAndLimits) {
  const size_t before = qvn::GlobalLiveCount();
  {
    Owned fixed(GlobalAlloc(GPTR, 10));
    Owned moveable(GlobalAlloc(GHND, 20));
    Owned empty(GlobalAlloc(GMEM_MOVEABLE, 0));
    ASSERT_NE(fixed.h, 0u);
    ASSERT_NE(moveable.h, 0u);
    ASSERT_NE(empty.h, 0u);
    EXPECT_EQ(qvn::KindOfHandle(fixed.h), qvn::HandleKind::GlobalMemory);
    EXPECT_EQ(GlobalSize(fixed.h), 10u);
    EXPECT_EQ(GlobalSize(empty.h), 0u);
    // A zero-byte block is live: it locks to a pointer.
    EXPECT_NE(GlobalLock(empty.h), nullptr);
    GlobalUnlock(empty.h);
    const auto* p = static_cast<const unsigned char*>(GlobalLock(moveable.h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], 0);
    GlobalUnlock(moveable.h);
    EXPECT_EQ(qvn::GlobalLiveCount(), before + 3);
  }
  EXPECT_EQ(GlobalAlloc(GHND, qvn::kGlobalMaxBytes + 1), 0u);
  EXPECT_EQ(GlobalAlloc(GHND, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(qvn::GlobalLiveCount(), before);
}

TEST(GlobalMem, LocksNest) {
  Owned b(GlobalAlloc(GHND, 4));
  void* p1 = GlobalLock(b.h);
  void* p2 = GlobalLock(b.h);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(GlobalUnlock(b.h), 0);  // still locked once
  EXPECT_EQ(GlobalUnlock(b.h), 0);
  EXPECT_EQ(GlobalUnlock(b.h), 0);  // not locked: stays 0, no underflow
  EXPECT_NE(GlobalLock(b.h), nullptr);
  EXPECT_EQ(GlobalUnlock(b.h), 0);
}

TEST(GlobalMem, ReAllocKeepsHandleAndBytesAndZeroFills) {
  Owned b(GlobalAlloc(GMEM_MOVEABLE, 4));
  std::memcpy(GlobalLock(b.h), "abcd", 4);
  GlobalUnlock(b.h);
  ASSERT_EQ(GlobalReAlloc(b.h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), b.h);
  ASSERT_EQ(GlobalSize(b.h), 1u << 20);
  {
    qvn::GlobalLockGuard g(b.h);
    ASSERT_TRUE(g);
    EXPECT_EQ(std::memcmp(g.data(), "abcd", 4), 0);
    for (uint32_t i = 4; i < g.size(); ++i) ASSERT_EQ(g.data()[i], 0) << i;
    g.data()[5] = 0x55;
  }
  // Shrink, then grow again: the regrown tail is zero, not the old bytes.
  ASSERT_EQ(GlobalReAlloc(b.h, 2, GMEM_MOVEABLE), b.h);
  ASSERT_EQ(GlobalReAlloc(b.h, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), b.h);
  qvn::GlobalLockGuard g(b.h);
  EXPECT_EQ(std::memcmp(g.data(), "ab\0\0\0\0\0\0", 8), 0);
  // To zero bytes: still live.
  EXPECT_EQ(GlobalReAlloc(b.h, 0, GMEM_MOVEABLE), b.h);
  EXPECT_EQ(GlobalSize(b.h), 0u);
}

TEST(GlobalMem, FailedReAllocKeepsTheBlock) {
  Owned b(GlobalAlloc(GHND, 3));
  std::memcpy(GlobalLock(b.h), "xyz", 3);
  GlobalUnlock(b.h);
  EXPECT_EQ(GlobalReAlloc(b.h, qvn::kGlobalMaxBytes + 1, GMEM_MOVEABLE), 0u);
  ASSERT_EQ(GlobalSize(b.h), 3u);
  qvn::GlobalLockGuard g(b.h);
  EXPECT_EQ(std::memcmp(g.data(), "xyz", 3), 0);
}

TEST(GlobalMem, LockedBlockNeverMoves) {
  Owned b(GlobalAlloc(GHND, 64));
  auto* p = static_cast<unsigned char*>(GlobalLock(b.h));
  ASSERT_NE(p, nullptr);
  p[0] = 7;
  // Within its buffer: allowed in place.
  EXPECT_EQ(GlobalReAlloc(b.h, 16, GMEM_MOVEABLE), b.h);
  EXPECT_EQ(GlobalReAlloc(b.h, 64, GMEM_MOVEABLE), b.h);
  // Beyond it: refused while locked, the pointer stays good.
  EXPECT_EQ(GlobalReAlloc(b.h, 4096, GMEM_MOVEABLE), 0u);
  EXPECT_EQ(GlobalSize(b.h), 64u);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(GlobalUnlock(b.h), 0);
  EXPECT_EQ(GlobalReAlloc(b.h, 4096, GMEM_MOVEABLE), b.h);
  // Attribute changes leave the size alone.
  EXPECT_EQ(GlobalReAlloc(b.h, 1, GMEM_MODIFY | GMEM_MOVEABLE), b.h);
  EXPECT_EQ(GlobalSize(b.h), 4096u);
}

TEST(GlobalMem, FreeingALockedBlockWorks) {
  const size_t before = qvn::GlobalLiveCount();
  const uint32_t h = GlobalAlloc(GHND, 8);
  ASSERT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(qvn::GlobalLiveCount(), before);
}

TEST(GlobalMem, FromBytesCopies) {
  const char text[] = "packed";
  Owned b(qvn::GlobalFromBytes(text, sizeof text));
  ASSERT_NE(b.h, 0u);
  qvn::GlobalLockGuard g(b.h);
  ASSERT_EQ(g.size(), sizeof text);
  EXPECT_EQ(std::memcmp(g.data(), text, sizeof text), 0);
  Owned empty(qvn::GlobalFromBytes(nullptr, 0));
  EXPECT_NE(empty.h, 0u);
  EXPECT_EQ(qvn::GlobalFromBytes(nullptr, 5), 0u);
}

}  // namespace
