// Reading the pixels of a packed DIB of any form the platform accepts
// (core or info headers, 1 to 32 bits, RLE4/RLE8, bit-field masks, either
// row order). Every function checks the DIB with ParseDib first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/export.h"

namespace qvn {

// Expands the RLE4 or RLE8 bits of a DIB into plain rows of the same depth
// (bottom-up, DibStride(width, bits) bytes each; pixels the stream skips stay
// index 0). False when the layout is not RLE or the stream runs outside the
// picture or the data.
QVN_EXPORT bool ExpandDibRle(const DibLayout& layout, const uint8_t* dib, std::vector<uint8_t>* rows);
// The same into rows the caller holds (zeroed, DibStride bytes each):
// rowAt(y) is where the stream's row y, counted from the bottom, goes;
// indices above maxIndex are written as maxIndex.
QVN_EXPORT bool ExpandDibRleInto(const DibLayout& layout, const uint8_t* dib,
                                 const std::function<uint8_t*(int32_t)>& rowAt, uint8_t maxIndex = 255);

// The colour table of a DIB as RGBQUADs (core headers' triples widened).
QVN_EXPORT std::vector<RGBQUAD> DibPalette(const DibLayout& layout, const uint8_t* dib);

// The rows of a DIB one at a time as top-down 32-bit pixels (as DibToRgb32
// gives them), so that a painting that samples a few rows of a large picture
// converts only those.
class QVN_EXPORT DibRowReader {
 public:
  // False for a DIB that DibToRgb32 refuses.
  bool Open(const void* dib, size_t size);
  int32_t width() const { return layout_.width; }
  int32_t height() const { return layout_.height; }
  // Row y (0 at the top) into width() pixels; false for a row outside.
  bool Row(int32_t y, uint32_t* out) const;

 private:
  DibLayout layout_{};
  const uint8_t* bits_ = nullptr;
  uint32_t stride_ = 0;
  std::vector<uint8_t> expanded_;
  std::vector<RGBQUAD> palette_;
  uint32_t masks_[3] = {0, 0, 0};
};

// The whole picture as top-down 32-bit pixels 0xFFRRGGBB (memory order B, G,
// R, A as QImage::Format_RGB32). False for a DIB that ParseDib refuses, a
// lying RLE stream or a picture above kMaxDibPixels.
QVN_EXPORT bool DibToRgb32(const void* dib, size_t size, std::vector<uint32_t>* pixels,
                           int32_t* width, int32_t* height);

}  // namespace qvn
