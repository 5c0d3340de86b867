// Bitmap files written here: the header may claim any size, and run-length
// data may end early (an end-of-bitmap mark alone leaves every pixel at
// index 0), so a file of a kilobyte can claim a huge picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace qvn::test {

namespace bmpbuild {

inline void Put16(std::string& s, uint16_t v) {
  s += char(v & 255);
  s += char(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v & 0xFFFF));
  Put16(s, uint16_t(v >> 16));
}

// File header, info header and grey colour table of a bitmap of 4 or 8 bits
// a pixel whose data (`dataBytes` of it) follows them.
inline std::string Headers(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint64_t dataBytes) {
  const uint32_t colours = 1u << bits;
  const uint32_t offBits = 14 + 40 + colours * 4;
  std::string s = "BM";
  Put32(s, uint32_t(std::min<uint64_t>(offBits + dataBytes, 0xFFFFFFFFu)));
  Put32(s, 0);
  Put32(s, offBits);
  Put32(s, 40);
  Put32(s, uint32_t(width));
  Put32(s, uint32_t(height));
  Put16(s, 1);
  Put16(s, bits);
  Put32(s, compression);
  Put32(s, uint32_t(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu)));
  Put32(s, 3780);
  Put32(s, 3780);
  Put32(s, colours);
  Put32(s, 0);
  for (uint32_t i = 0; i < colours; ++i) Put32(s, (i * 255 / (colours - 1)) * 0x010101u);
  return s;
}

}  // namespace bmpbuild

// The end-of-bitmap mark of run-length data.
inline std::string RleEndOfBitmap() { return std::string("\x00\x01", 2); }

// A bitmap file of 4 (BI_RLE4) or 8 (BI_RLE8) bits a pixel with `rle` as
// its data.
inline std::string RleBmp(int32_t width, int32_t height, uint16_t bits, const std::string& rle = RleEndOfBitmap()) {
  return bmpbuild::Headers(width, height, bits, bits == 8 ? 1 : 2, rle.size()) + rle;
}

// 8-bit run-length data of width x height whose row y (counted from the
// bottom, as stored) is index y % 256 throughout: runs of at most 255
// pixels, an end-of-line mark after each row, the end-of-bitmap mark.
inline std::string SolidRowsRle8(int32_t width, int32_t height) {
  std::string rle;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t left = width; left > 0;) {
      const int32_t n = std::min(left, 255);
      rle += char(n);
      rle += char(y % 256);
      left -= n;
    }
    rle += std::string("\x00\x00", 2);
  }
  return rle + RleEndOfBitmap();
}

// The headers of an uncompressed 8-bit bitmap file; its pixel rows follow.
inline std::string Bmp8Headers(int32_t width, int32_t height) {
  return bmpbuild::Headers(width, height, 8, 0, uint64_t((width + 3) & ~3) * uint64_t(height));
}

}  // namespace qvn::test
