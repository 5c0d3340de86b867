// The header of Windows metafile bits, with or without the 22-byte placeable
// header in front: read from outside bytes (files, the clipboard, layout
// files), so every size it claims is checked against the bytes there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_records.h"

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;

#pragma pack(push, 1)
struct PlaceableHeader {
  uint32_t key;
  uint16_t handle;
  int16_t left, top, right, bottom;
  uint16_t unitsPerInch;
  uint32_t reserved;
  uint16_t checksum;
};
struct MetaHeader {
  uint16_t type;        // 1 memory, 2 disk
  uint16_t headerSize;  // in 16-bit words: 9
  uint16_t version;
  uint32_t sizeWords;   // the whole metafile in 16-bit words
  uint16_t objectCount;
  uint32_t maxRecordWords;
  uint16_t unused;
};
#pragma pack(pop)
static_assert(sizeof(PlaceableHeader) == 22);
static_assert(sizeof(MetaHeader) == 18);

struct MetafileBits {
  Rect32 bounds;   // placeable bounds at 96 per inch, else empty
  size_t offset;   // where the metafile starts
  size_t length;   // its size in bytes (the header's size in words x 2)
};

// Finds the metafile in data: after a placeable header when the key is
// there (whose units per inch must not be 0), checked against its own header
// (type, header size, total size inside the data). False when the bytes do
// not hold a whole metafile.
bool ParseMetafileBits(const void* data, size_t size, MetafileBits& out);
