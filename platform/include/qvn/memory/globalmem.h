// Global memory blocks: the unit of exchange between deliverables (DIB
// handles, album handles, key lists). Exported in C so that host programs
// outside this repository can read and free what they receive.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qvn/export.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u       // GlobalReAlloc: change attributes only
#define GMEM_DISCARDABLE 0x0100u  // accepted, no effect
#define GMEM_DDESHARE 0x2000u     // accepted, no effect
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif

// 0 on failure (no memory, a size over the limit).
QVN_EXPORT uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes);
// Resizes a block (its handle stays); 0 on failure, and the block is kept.
// New bytes are always zero. A locked block is never moved: it may shrink or
// grow back within its present buffer, anything more fails while it is
// locked, so pointers from GlobalLock stay valid.
QVN_EXPORT uint32_t GlobalReAlloc(uint32_t h, uint32_t bytes, uint32_t flags);
// Pointer to the block's bytes, or NULL for a handle that is not live.
// Locks nest; the pointer stays valid until the block is reallocated or freed.
QVN_EXPORT void* GlobalLock(uint32_t h);
// Nonzero while the block is still locked; 0 when unlocked (or not live).
QVN_EXPORT int32_t GlobalUnlock(uint32_t h);
// Size in bytes; 0 for a handle that is not live.
QVN_EXPORT uint32_t GlobalSize(uint32_t h);
// 0 when the block was freed (a locked block too); the handle itself when it
// was not live.
QVN_EXPORT uint32_t GlobalFree(uint32_t h);

#ifdef __cplusplus
}

#include <string_view>
namespace qvn {
// Largest block the platform hands out (guards sizes read from outside bytes).
constexpr uint32_t kGlobalMaxBytes = 0x7FFF0000u;
// A new moveable block holding a copy of the bytes; 0 on failure.
QVN_EXPORT uint32_t GlobalFromBytes(const void* data, size_t size);
// Number of live global memory blocks (tests: nothing leaks).
QVN_EXPORT size_t GlobalLiveCount();

// Locks a block for the life of the scope.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(uint32_t h) : h_(h), p_(static_cast<unsigned char*>(GlobalLock(h))) {}
  ~GlobalLockGuard() { if (p_) GlobalUnlock(h_); }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  unsigned char* data() const { return p_; }
  uint32_t size() const { return p_ ? GlobalSize(h_) : 0; }
  explicit operator bool() const { return p_ != nullptr; }
 private:
  uint32_t h_;
  unsigned char* p_;
};
}  // namespace qvn
#endif
