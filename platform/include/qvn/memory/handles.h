// Process-wide handle tables. A 32-bit handle carries its kind in the top
// 4 bits, a generation in the next 8 and a slot index in the low 20, so a
// lookup is O(1) and a stale, freed, made-up or wrong-kind handle resolves to
// nothing instead of to another object.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qvn/export.h"

namespace qvn {

enum class HandleKind : uint32_t {
  None = 0,
  GlobalMemory = 1,
  GdiObject = 2,
  Window = 3,
  DeviceContext = 4,
  Module = 5,
  Other = 6,
};

constexpr uint32_t kHandleIndexBits = 20;
constexpr uint32_t kHandleGenBits = 8;
constexpr uint32_t kHandleIndexMask = (1u << kHandleIndexBits) - 1;
constexpr uint32_t kHandleGenMask = (1u << kHandleGenBits) - 1;

constexpr HandleKind KindOfHandle(uint32_t h) { return static_cast<HandleKind>(h >> 28); }

// A table of objects of one kind. Thread-safe; objects are owned by the table.
template <class T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : kind_(kind) {}

  // Returns 0 when the table is full.
  uint32_t Add(std::unique_ptr<T> obj) {
    std::lock_guard<std::mutex> lock(mu_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.front();
      free_.pop_front();
    } else {
      if (slots_.size() >= kHandleIndexMask) return 0;
      slots_.push_back(Slot{});
      index = static_cast<uint32_t>(slots_.size());  // index 0 is never used
    }
    Slot& s = slots_[index - 1];
    s.obj = std::move(obj);
    ++s.gen;  // 1 on first use; a slot at the last generation is never freed for reuse
    return (static_cast<uint32_t>(kind_) << 28) | (s.gen << kHandleIndexBits) | index;
  }

  // nullptr for anything that is not a live handle of this table.
  T* Get(uint32_t h) const {
    std::lock_guard<std::mutex> lock(mu_);
    const Slot* s = Find(h);
    return s ? s->obj.get() : nullptr;
  }

  // Removes and returns the object; nullptr when the handle is not live.
  std::unique_ptr<T> Remove(uint32_t h) {
    std::lock_guard<std::mutex> lock(mu_);
    Slot* s = const_cast<Slot*>(Find(h));
    if (!s) return nullptr;
    std::unique_ptr<T> out = std::move(s->obj);
    // Wrapping the generation would make the slot's first handle live again.
    if (s->gen < kHandleGenMask) free_.push_back(h & kHandleIndexMask);
    return out;
  }

  size_t LiveCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const Slot& s : slots_) n += s.obj ? 1 : 0;
    return n;
  }

 private:
  struct Slot {
    std::unique_ptr<T> obj;
    uint32_t gen = 0;
  };
  const Slot* Find(uint32_t h) const {
    if (KindOfHandle(h) != kind_) return nullptr;
    uint32_t index = h & kHandleIndexMask;
    if (index == 0 || index > slots_.size()) return nullptr;
    const Slot& s = slots_[index - 1];
    if (!s.obj || s.gen != ((h >> kHandleIndexBits) & kHandleGenMask)) return nullptr;
    return &s;
  }

  HandleKind kind_;
  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;  // reused oldest first, so a stale handle stays stale long
};

}  // namespace qvn
