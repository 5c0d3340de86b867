// The album handle of the folder plug-in: a moveable, zero-filled global
// memory block of 1617 bytes holding one album's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace snpfile {

constexpr int kMaxExt = 256;

#pragma pack(push, 1)
struct CamBlock {
  char Title[64];
  char DataPath[260];  // the album folder (native path, CP932)
  char Option[256];    // "/root:" + DataPath
  int32_t ExtNum;      // extensions in use, 0..kMaxExt
  int32_t ThumbNailSize;
  int32_t ThumbNailBits;
  char Ext[kMaxExt][4];  // upper case, at most 3 characters, no dot
  uint8_t fCheckFormat;
};
#pragma pack(pop)

static_assert(sizeof(CamBlock) == 1617);
static_assert(offsetof(CamBlock, Title) == 0);
static_assert(offsetof(CamBlock, DataPath) == 64);
static_assert(offsetof(CamBlock, Option) == 324);
static_assert(offsetof(CamBlock, ExtNum) == 580);
static_assert(offsetof(CamBlock, ThumbNailSize) == 584);
static_assert(offsetof(CamBlock, ThumbNailBits) == 588);
static_assert(offsetof(CamBlock, Ext) == 592);
static_assert(offsetof(CamBlock, fCheckFormat) == 1616);

// Plausible ranges of the plug-in-wide thumbnail settings. Values read from
// the store outside them fall back to the defaults before anything is sized.
constexpr int32_t kDefaultThumbSize = 64;
constexpr int32_t kDefaultThumbBits = 24;
constexpr int32_t kMinThumbSize = 1;
constexpr int32_t kMaxThumbSize = 1024;
bool IsValidThumbBits(int32_t bits);
int32_t SaneThumbSize(int32_t size);
int32_t SaneThumbBits(int32_t bits);
int32_t ClampExtNum(int32_t n);

// Thumbnail data size reported in a PicInfo: s*s*b/8 + 2048, plus room for a
// colour table of 2^b entries when b is below 9. Sizes and bits are made sane
// first, so the 32-bit arithmetic never overflows.
uint32_t ThumbDataSize(int32_t size, int32_t bits);

// The extension of a file name as the plug-in compares it: the upper-cased
// text of at most 3 characters after the last dot ("" without a dot).
std::string NameExtension(std::string_view name);
// True when the extension is one of the block's (empty slots never match).
bool HasListedExtension(const CamBlock& block, std::string_view name);

// The extension a user typed into the settings form as the form adds it: a
// leading dot is dropped with everything past the three characters after it;
// upper-cased. Empty when nothing is left. CP932 in and out.
std::string ExtensionFromInput(std::string_view typed);

// A block's fields as texts.
std::string BlockDataPath(const CamBlock& block);
std::string BlockTitle(const CamBlock& block);

}  // namespace snpfile
