// The album handle of the TWAIN plug-in: a moveable, zero-filled global
// memory block of 848 bytes holding one album's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace snptwain {

#pragma pack(push, 1)
struct CamBlock {
  char Title[64];         // the album title, which also stores the source's name
  char SourceName[260];   // the TWAIN source name
  char DataPath[260];     // the save folder of the acquired pages (native path, CP932)
  char Option[256];       // option text, "/root:" + DataPath after reading
  int32_t ThumbNailSize;
  int32_t ThumbNailBits;
};
#pragma pack(pop)

static_assert(sizeof(CamBlock) == 848);
static_assert(offsetof(CamBlock, Title) == 0);
static_assert(offsetof(CamBlock, SourceName) == 64);
static_assert(offsetof(CamBlock, DataPath) == 324);
static_assert(offsetof(CamBlock, Option) == 584);
static_assert(offsetof(CamBlock, ThumbNailSize) == 840);
static_assert(offsetof(CamBlock, ThumbNailBits) == 844);

// Thumbnail data size reported in a PicInfo: s*s*b/8 + 256, with the stored
// size and depth made sane first, so the 32-bit arithmetic never overflows.
uint32_t ThumbDataSize(int32_t size, int32_t bits);

// A block's fields as texts.
std::string BlockTitle(const CamBlock& block);
std::string BlockSourceName(const CamBlock& block);
std::string BlockDataPath(const CamBlock& block);
std::string BlockOption(const CamBlock& block);

}  // namespace snptwain
