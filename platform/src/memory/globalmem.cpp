// Global memory blocks kept in the process-wide handle table.
//
// Every block owns a malloc'd buffer of at least one byte, so a live
// zero-byte block still locks to a non-null pointer and "NULL" keeps meaning
// "not a live handle". New bytes are always zero: blocks end up in files and
// on the clipboard, and stale heap contents must never leak there; the
// zero-init flag is accepted but costs nothing extra.
//
// A locked block is never moved: reallocating it succeeds only when the new
// size fits the buffer it already has (shrinking, or growing back within the
// size it was allocated with); otherwise the call fails and the block, its
// bytes and every pointer handed out by GlobalLock stay as they were.
#include "qvn/memory/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "qvn/memory/handles.h"
#include "qvn/memory/hugepages.h"

namespace {

struct Block {
  unsigned char* data = nullptr;
  uint32_t size = 0;      // bytes the caller sees
  uint32_t capacity = 0;  // bytes of the buffer (at least 1)
  uint32_t lockCount = 0;

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(data); }
};

struct GlobalState {
  // Serialises every operation on the blocks themselves; the table's own lock
  // only covers its slots.
  std::mutex mu;
  qvn::HandleTable<Block> table{qvn::HandleKind::GlobalMemory};
};

GlobalState& State() {
  // Never destroyed: other modules may free blocks from their own static
  // destructors at process exit.
  static GlobalState* state = new GlobalState;
  return *state;
}

uint32_t Capacity(uint32_t bytes) { return bytes == 0 ? 1 : bytes; }

}  // namespace

extern "C" {

uint32_t GlobalAlloc(uint32_t /*flags*/, uint32_t bytes) {
  if (bytes > qvn::kGlobalMaxBytes) return 0;
  auto block = std::make_unique<Block>();
  block->capacity = Capacity(bytes);
  block->data = static_cast<unsigned char*>(std::calloc(block->capacity, 1));
  if (!block->data) return 0;
  // A fresh large block is not touched yet (its zeros come from the kernel).
  qvn::AdviseHugePages(block->data, block->capacity);
  block->size = bytes;
  GlobalState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.table.Add(std::move(block));  // 0 (and the block freed) when full
}

uint32_t GlobalReAlloc(uint32_t h, uint32_t bytes, uint32_t flags) {
  GlobalState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Block* b = s.table.Get(h);
  if (!b) return 0;
  // Attributes only (every block here is moveable alike); size ignored.
  if (flags & GMEM_MODIFY) return h;
  if (bytes > qvn::kGlobalMaxBytes) return 0;
  if (b->lockCount == 0 && Capacity(bytes) != b->capacity) {
    void* moved = std::realloc(b->data, Capacity(bytes));
    if (moved) {
      b->data = static_cast<unsigned char*>(moved);
      if (Capacity(bytes) > b->capacity) qvn::AdviseHugePages(b->data + b->size, Capacity(bytes) - b->size);
      b->capacity = Capacity(bytes);
    }
    // A failed shrink keeps the larger buffer; a failed growth is caught below.
  }
  // A locked block stays where it is: it can only change within its buffer.
  if (bytes > b->capacity) return 0;
  if (bytes > b->size) std::memset(b->data + b->size, 0, bytes - b->size);
  b->size = bytes;
  return h;
}

void* GlobalLock(uint32_t h) {
  GlobalState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Block* b = s.table.Get(h);
  if (!b) return nullptr;
  if (b->lockCount != UINT32_MAX) ++b->lockCount;
  return b->data;
}

int32_t GlobalUnlock(uint32_t h) {
  GlobalState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Block* b = s.table.Get(h);
  if (!b || b->lockCount == 0) return 0;
  --b->lockCount;
  return b->lockCount > 0 ? 1 : 0;
}

uint32_t GlobalSize(uint32_t h) {
  GlobalState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Block* b = s.table.Get(h);
  return b ? b->size : 0;
}

uint32_t GlobalFree(uint32_t h) {
  GlobalState& s = State();
  std::unique_ptr<Block> gone;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    gone = s.table.Remove(h);
  }
  // A locked block is freed too, as the callers expect; its pointers die
  // with it.
  return gone ? 0 : h;
}

}  // extern "C"

namespace qvn {

uint32_t GlobalFromBytes(const void* data, size_t size) {
  if (size > kGlobalMaxBytes || (size > 0 && !data)) return 0;
  uint32_t h = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(size));
  if (!h) return 0;
  if (size > 0) {
    GlobalLockGuard g(h);
    std::memcpy(g.data(), data, size);
  }
  return h;
}

size_t GlobalLiveCount() { return State().table.LiveCount(); }

}  // namespace qvn
