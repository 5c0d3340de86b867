// The group record of the group dialogs: the one declaration that the
// dialogs library and the layout editor (its clip-art folders) share.
// Packed, little-endian; an array of them is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct TGroupRec {
  char Name[256];  // CP932, zero-terminated; an empty Name ends the list
  char Path[256];  // CP932, the group's folder
  int32_t Kind;    // 0 picture files, 1 QV-10, 2 Photo CD, 3 illustrations on CD-ROM, 4 QV-100, 5 a TWAIN source
};

#pragma pack(pop)

static_assert(sizeof(TGroupRec) == 516);
static_assert(offsetof(TGroupRec, Name) == 0);
static_assert(offsetof(TGroupRec, Path) == 256);
static_assert(offsetof(TGroupRec, Kind) == 512);

// The kinds the dialog names; 5 stands for every TWAIN source.
constexpr int32_t kGroupKindPhotoCd = 2;
constexpr int32_t kGroupKindTwain = 5;
