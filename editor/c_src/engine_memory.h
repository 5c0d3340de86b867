// Engine memory: every page, item record, list node and string of the engine
// is an engine block, zero-filled on allocation and recorded in one
// process-wide table. Records refer to blocks by 32-bit ids (slot index and
// generation) that resolve in O(1); a freed or stale id resolves to nothing,
// never to another block. The table grows, so it never runs out of entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_records.h"

// A zero-filled block of count * size bytes, or nullptr (after the engine's
// memory message) when it cannot be had.
void* EngineAlloc(uint32_t count, uint32_t size);
// Frees a block; nullptr or a pointer the table does not hold is ignored.
void EngineFree(const void* block);
// Frees every block. Ids handed out before stay stale for good.
void EngineFreeAll();
// A copy of a zero-terminated text in a new block; nullptr for nullptr.
char* EngineStrDup(const char* text);

// Id of a live block (0 for nullptr or a pointer the table does not hold).
EngineId EngineIdOf(const void* block);
// The block of a live id, nullptr for 0 or a stale id.
void* EngineBlock(EngineId id);
// Size in bytes of a live block (0 when not live).
uint32_t EngineBlockSize(const void* block);
// Number of live blocks (tests: nothing leaks).
size_t EngineLiveCount();

// The block of an id as a record: nullptr when the id is stale or the block
// is too small to hold a T.
template <class T>
T* EngineGet(EngineId id) {
  void* p = EngineBlock(id);
  return p && EngineBlockSize(p) >= sizeof(T) ? static_cast<T*>(p) : nullptr;
}

// A new zero-filled record.
template <class T>
T* EngineNew() {
  return static_cast<T*>(EngineAlloc(1, sizeof(T)));
}
