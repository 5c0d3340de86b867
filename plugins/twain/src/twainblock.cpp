/*
 * Turns the fixed-size character fields of an album block into strings and works out the thumbnail
 * data size from its two numbers.
 */
#include "twainblock.h"

#include "camblock.h"  // the folder plug-in's plausible thumbnail ranges
#include "qvn/text/text.h"

namespace snptwain {

// With size 64 and depth 24 this gives 64*64*24/8 + 256 = 12544. Multiplying before dividing
// matters for depths below 8, where b / 8 alone would be 0.
uint32_t ThumbDataSize(int32_t size, int32_t bits) {
  const int32_t s = snpfile::SaneThumbSize(size);
  const int32_t b = snpfile::SaneThumbBits(bits);
  return static_cast<uint32_t>(s * s * b / 8 + 256);
}

std::string BlockTitle(const CamBlock& block) { return qvn::FieldText(block.Title, sizeof block.Title); }
std::string BlockSourceName(const CamBlock& block) {
  return qvn::FieldText(block.SourceName, sizeof block.SourceName);
}
std::string BlockDataPath(const CamBlock& block) { return qvn::FieldText(block.DataPath, sizeof block.DataPath); }
std::string BlockOption(const CamBlock& block) { return qvn::FieldText(block.Option, sizeof block.Option); }

}  // namespace snptwain
