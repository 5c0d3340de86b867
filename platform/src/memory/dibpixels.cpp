/*
 * Decodes device-independent bitmaps into rows of opaque 32-bit pixels, top row first.
 * DibRowReader::Open parses the header, expands run-length data into a buffer of its own and
 * prepares the palette and channel masks; Row then decodes one row per call, and DibToRgb32 runs
 * both over a whole image. Without run-length compression the reader keeps pointing into the
 * caller's bytes, so those must outlive it.
 */
#include "qvn/memory/dibpixels.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace qvn {

namespace {

// Counts the zero bits below the mask's lowest set bit: 0x03E0 gives 5. A zero mask has to return
// early, as the loop would never meet a set bit.
uint32_t MaskShift(uint32_t mask) {
  if (!mask) return 0;
  uint32_t s = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a field of a bit-field pixel to 0..255.
uint8_t MaskField(uint32_t value, uint32_t mask) {
  // An absent channel reads as 0; going on would divide by a max of 0.
  if (!mask) return 0;
  const uint32_t shift = MaskShift(mask);
  const uint32_t max = mask >> shift;
  // With mask 0x7C00 the field runs to 31, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131,
  // rounded down.
  return static_cast<uint8_t>(((value & mask) >> shift) * 255u / max);
}

void SetIndex(uint8_t* row, uint16_t bits, int32_t x, uint8_t v) {
  if (bits == 8) {
    row[x] = v;
  } else {  // 4
    // Two pixels share a byte, the even x in the high half, so the neighbour's half must be kept:
    // writing 5 at x = 3 turns 0xA0 in row[1] into 0xA5.
    uint8_t& b = row[x / 2];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F))
                : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  }
}

}  // namespace

// Pixels that the stream skips are not written, so the caller must fill the rows beforehand. A
// false return can leave rows partly written. rowAt gets bottom-up row numbers below L.height and
// is asked again only when the row changes.
bool ExpandDibRleInto(const DibLayout& L, const uint8_t* dib, const std::function<uint8_t*(int32_t)>& rowAt,
                      uint8_t maxIndex) {
  const bool rle8 = L.compression == BI_RLE8 && L.bitCount == 8;
  const bool rle4 = L.compression == BI_RLE4 && L.bitCount == 4;
  if ((!rle8 && !rle4) || L.width <= 0 || L.height <= 0) return false;
  const uint8_t* p = dib + L.bitsOffset;
  const uint8_t* end = p + L.imageBytes;
  // Encoders that work in 16-bit units run an odd width's lines on to the
  // even padding: that one pixel is dropped; a run any further is damage.
  const int32_t padded = L.width + (L.width & 1);
  int32_t x = 0, y = 0;  // y counts bottom-up rows, as the stream does
  uint8_t* row = rowAt(0);
  int32_t rowY = 0;
  auto put = [&](uint8_t v) -> bool {
    // Checked before rowAt is called, so no row outside the image is ever requested.
    if (y >= L.height || x >= padded) return false;
    if (x < L.width) {
      if (rowY != y) row = rowAt(rowY = y);
      SetIndex(row, L.bitCount, x, std::min(v, maxIndex));
    }
    ++x;
    return true;
  };
  while (p + 2 <= end) {
    const uint8_t count = p[0], value = p[1];
    p += 2;
    if (count) {
      for (uint32_t i = 0; i < count; ++i) {
        // A 4-bit run alternates the two halves of its byte: count 5 with value 0x12 gives 1, 2,
        // 1, 2, 1.
        const uint8_t v = rle8 ? value : ((i & 1) ? (value & 0x0F) : (value >> 4));
        if (!put(v)) return false;
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (p + 2 > end) return false;
      x += p[0];
      y += p[1];
      p += 2;
      // y may equal the height here, since a jump past the last row can precede the end marker; a
      // pixel put there still fails.
      if (x > padded || y > L.height) return false;
    } else {  // absolute run, padded to a 16-bit boundary
      const uint32_t n = value;
      const uint32_t bytes = rle8 ? n : (n + 1) / 2;
      // A 4-bit run of 5 pixels fills 3 bytes but takes up 4 in the stream.
      const uint32_t evenBytes = (bytes + 1) & ~1u;
      if (static_cast<size_t>(end - p) < evenBytes) return false;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = rle8 ? p[i] : ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4));
        if (!put(v)) return false;
      }
      p += evenBytes;
    }
  }
  return true;  // a stream without its end marker ends with the data
}

bool ExpandDibRle(const DibLayout& L, const uint8_t* dib, std::vector<uint8_t>* rows) {
  const uint32_t stride = DibStride(L.width, L.bitCount);
  if (!stride || L.height <= 0) return false;
  // Zero fill gives index 0 to pixels passed over by a delta or an early end of line.
  rows->assign(static_cast<size_t>(stride) * static_cast<size_t>(L.height), 0);
  uint8_t* base = rows->data();
  return ExpandDibRleInto(L, dib, [base, stride](int32_t y) { return base + static_cast<size_t>(y) * stride; });
}

std::vector<RGBQUAD> DibPalette(const DibLayout& L, const uint8_t* dib) {
  std::vector<RGBQUAD> pal;
  // Bit-field pixels hold colours rather than indices, so there is no table to look up.
  if (L.compression == BI_BITFIELDS) return pal;
  pal.resize(L.colorEntries);
  const uint8_t* t = dib + L.colorTableOffset;
  // Core headers store three bytes per colour, the others four; the fourth is ignored.
  const uint32_t step = L.kind == DibHeaderKind::Core ? 3 : 4;
  for (uint32_t i = 0; i < L.colorEntries; ++i) {
    pal[i].rgbBlue = t[i * step];
    pal[i].rgbGreen = t[i * step + 1];
    pal[i].rgbRed = t[i * step + 2];
    pal[i].rgbReserved = 0;
  }
  return pal;
}

bool DibRowReader::Open(const void* data, size_t size) {
  const auto parsed = ParseDib(data, size);
  if (!parsed) return false;
  const DibLayout& L = *parsed;
  // Multiplied in 64 bits so that a large width and height cannot wrap below the limit.
  if (static_cast<uint64_t>(L.width) * static_cast<uint64_t>(L.height) > kMaxDibPixels) return false;
  if (L.bitCount != 1 && L.bitCount != 4 && L.bitCount != 8 && L.bitCount != 16 && L.bitCount != 24 &&
      L.bitCount != 32)
    return false;
  const uint8_t* dib = static_cast<const uint8_t*>(data);
  layout_ = L;
  bits_ = dib + L.bitsOffset;
  stride_ = L.stride;
  expanded_.clear();
  if (L.compression == BI_RLE8 || L.compression == BI_RLE4) {
    if (!ExpandDibRle(L, dib, &expanded_)) return false;
    // From here the rows come from the expanded copy, which has its own stride.
    bits_ = expanded_.data();
    stride_ = DibStride(L.width, L.bitCount);
  }
  palette_ = DibPalette(L, dib);
  masks_[0] = masks_[1] = masks_[2] = 0;
  if (L.compression == BI_BITFIELDS) {
    // Three 32-bit masks, red, green and blue, directly after the 40 bytes of the basic header.
    std::memcpy(masks_, dib + sizeof(BITMAPINFOHEADER), 12);
  } else if (L.bitCount == 16) {
    masks_[0] = 0x7C00;
    masks_[1] = 0x03E0;
    masks_[2] = 0x001F;
  } else if (L.bitCount == 32) {
    masks_[0] = 0xFF0000;
    masks_[1] = 0x00FF00;
    masks_[2] = 0x0000FF;
  }
  return true;
}

bool DibRowReader::Row(int32_t y, uint32_t* o) const {
  const DibLayout& L = layout_;
  if (!bits_ || y < 0 || y >= L.height) return false;
  auto palColor = [&](uint32_t i) -> uint32_t {
    // An index past the end of the palette gives opaque black instead of an out-of-range read.
    if (i >= palette_.size()) return 0xFF000000u;
    return 0xFF000000u | (uint32_t(palette_[i].rgbRed) << 16) | (uint32_t(palette_[i].rgbGreen) << 8) |
           palette_[i].rgbBlue;
  };
  // y counts from the top: in a bottom-up image of height 10, row 0 is stored row 9.
  const int32_t srcRow = L.topDown ? y : L.height - 1 - y;
  const uint8_t* row = bits_ + static_cast<size_t>(srcRow) * stride_;
  for (int32_t x = 0; x < L.width; ++x) {
    uint32_t c;
    switch (L.bitCount) {
      // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
      case 1: c = palColor((row[x >> 3] >> (7 - (x & 7))) & 1); break;
      case 4: c = palColor((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)); break;
      case 8: c = palColor(row[x]); break;
      case 24:
        c = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
        break;
      default: {  // 16 and 32
        uint32_t v;
        if (L.bitCount == 16) {
          v = uint32_t(row[x * 2]) | (uint32_t(row[x * 2 + 1]) << 8);
        } else {
          // Copied because the row need not be aligned for a uint32_t.
          std::memcpy(&v, row + x * 4, 4);
        }
        c = 0xFF000000u | (uint32_t(MaskField(v, masks_[0])) << 16) | (uint32_t(MaskField(v, masks_[1])) << 8) |
            MaskField(v, masks_[2]);
        break;
      }
    }
    o[x] = c;
  }
  return true;
}

bool DibToRgb32(const void* data, size_t size, std::vector<uint32_t>* out, int32_t* width,
                int32_t* height) {
  DibRowReader reader;
  // On failure the three outputs stay untouched.
  if (!reader.Open(data, size)) return false;
  const int32_t w = reader.width(), h = reader.height();
  out->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) reader.Row(y, out->data() + static_cast<size_t>(y) * w);
  *width = w;
  *height = h;
  return true;
}

}  // namespace qvn
