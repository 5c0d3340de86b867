#include "engine_memory.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine_util.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

namespace {

// Id layout: slot index (1-based) in the low bits, generation above. A slot
// whose generation is used up is retired rather than reused, so an old id can
// never come to name a newer block.
constexpr uint32_t kIndexBits = 22;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMax = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kMaxBlockBytes = 0x7FFF0000u;

struct Slot {
  void* block = nullptr;
  uint32_t size = 0;
  uint32_t gen = 0;  // generation of the live block, or of the last one
};

struct Table {
  std::vector<Slot> slots;
  std::deque<uint32_t> free;  // slot indexes (0-based), oldest first
  std::unordered_map<const void*, uint32_t> byPointer;
};

Table& TheTable() {
  static Table* table = new Table;  // process-wide; lives to exit
  return *table;
}

void ShowOutOfMemory() {
  EngineShowMessage(0, qvn::Sj("ﾒﾓﾘ が足りなくなりました。ｱﾌﾟﾘｹｰｼｮﾝ を終了して下さい。"),
                    qvn::Sj("警告"), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
}

const Slot* LiveSlot(EngineId id) {
  if (id == 0) return nullptr;
  Table& t = TheTable();
  uint32_t index = id & kIndexMask;
  if (index == 0 || index > t.slots.size()) return nullptr;
  const Slot& s = t.slots[index - 1];
  if (!s.block || s.gen != (id >> kIndexBits)) return nullptr;
  return &s;
}

// Takes a slot for a block; false when the table cannot grow.
bool Record(void* block, uint32_t size) {
  Table& t = TheTable();
  try {
    uint32_t index;
    if (!t.free.empty()) {
      index = t.free.front();
      t.free.pop_front();
    } else {
      if (t.slots.size() >= kIndexMask) return false;
      t.slots.emplace_back();
      index = static_cast<uint32_t>(t.slots.size() - 1);
    }
    Slot& s = t.slots[index];
    s.block = block;
    s.size = size;
    s.gen += 1;
    t.byPointer.emplace(block, index);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Release(uint32_t index) {
  Table& t = TheTable();
  Slot& s = t.slots[index];
  std::free(s.block);
  s.block = nullptr;
  s.size = 0;
  if (s.gen < kGenMax) t.free.push_back(index);  // else retired for good
}

}  // namespace

void* EngineAlloc(uint32_t count, uint32_t size) {
  uint64_t bytes = static_cast<uint64_t>(count) * size;
  if (bytes > kMaxBlockBytes) {
    ShowOutOfMemory();
    return nullptr;
  }
  // At least one byte, so that every block has its own address.
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (!block) {
    ShowOutOfMemory();
    return nullptr;
  }
  if (!Record(block, static_cast<uint32_t>(bytes))) {
    std::free(block);
    EngineShowMessage(0, qvn::Sj("ﾒﾓﾘ が足りないため、ﾚｲｱｳﾄ の機能は使えません。"), qvn::Sj("警告"),
                      qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return nullptr;
  }
  return block;
}

void EngineFree(const void* block) {
  if (!block) return;
  Table& t = TheTable();
  auto it = t.byPointer.find(block);
  if (it == t.byPointer.end()) return;
  uint32_t index = it->second;
  t.byPointer.erase(it);
  Release(index);
}

void EngineFreeAll() {
  Table& t = TheTable();
  for (uint32_t i = 0; i < t.slots.size(); ++i) {
    if (t.slots[i].block) Release(i);
  }
  t.byPointer.clear();
}

char* EngineStrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  if (n >= kMaxBlockBytes) return nullptr;
  char* copy = static_cast<char*>(EngineAlloc(1, static_cast<uint32_t>(n + 1)));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

EngineId EngineIdOf(const void* block) {
  if (!block) return 0;
  Table& t = TheTable();
  auto it = t.byPointer.find(block);
  if (it == t.byPointer.end()) return 0;
  return (t.slots[it->second].gen << kIndexBits) | (it->second + 1);
}

void* EngineBlock(EngineId id) {
  const Slot* s = LiveSlot(id);
  return s ? s->block : nullptr;
}

uint32_t EngineBlockSize(const void* block) {
  const Slot* s = LiveSlot(EngineIdOf(block));
  return s ? s->size : 0;
}

size_t EngineLiveCount() { return TheTable().byPointer.size(); }
