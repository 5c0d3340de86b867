// The control's picture: DIB-shaped storage (bottom-up rows, 4-byte
// aligned) of 1, 4, 8 (with palette), 16 (5-5-5), 24 or 32 bits per pixel,
// so that handing it out as a packed DIB is one copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/export.h"

class QImage;

namespace qvn::img {

// Frees pixel rows; the most recently freed large buffer is kept for the
// next picture of a similar size, so that repeated loads do not fault in
// fresh pages every time.
struct PixelFree {
  QVN_EXPORT void operator()(uint8_t* p) const;
};
QVN_EXPORT uint8_t* AllocatePixels(size_t bytes);

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
  uint32_t stride = 0;
  std::vector<RGBQUAD> palette;  // 2^bits entries or fewer, for bits <= 8
  std::unique_ptr<uint8_t[], PixelFree> data;  // stride * height bytes, left uninitialised by Allocate
  int32_t xPelsPerMeter = 3780, yPelsPerMeter = 3780;  // 96 dpi

  bool empty() const { return !data; }
  size_t bytes() const { return static_cast<size_t>(stride) * static_cast<size_t>(height); }
  // Row y counted from the top.
  uint8_t* row(int32_t y) { return data.get() + static_cast<size_t>(height - 1 - y) * stride; }
  const uint8_t* row(int32_t y) const {
    return data.get() + static_cast<size_t>(height - 1 - y) * stride;
  }
  // Size of the packed DIB this picture gives out.
  size_t dibBytes() const;
};

// Checks the size (positive, within kMaxDibPixels, one block) and allocates
// the rows; an 8-bit-or-less picture gets a grey ramp palette unless one is
// set later. Returns an imaging error code (0 done).
QVN_EXPORT int16_t Allocate(Picture* p, int32_t width, int32_t height, uint16_t bits, bool zero = false);
Picture Clone(const Picture& p);
// Size of a packed DIB picture of that shape (0 when it overflows).
uint64_t DibBytesFor(int32_t width, int32_t height, uint16_t bits);

QVN_EXPORT std::vector<RGBQUAD> GreyPalette(uint16_t bits);
QVN_EXPORT bool SamePalette(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b);

// Packed DIB (info header, colour table, bits) into / from a picture.
void WriteDib(const Picture& p, uint8_t* out);  // out holds dibBytes()
int16_t PictureFromDib(const uint8_t* dib, size_t size, Picture* out);

// Raw pixel value at any depth: the palette index, the 5-5-5 word, or the
// BGR(A) bytes packed little-endian.
QVN_EXPORT uint32_t GetRaw(const Picture& p, const uint8_t* row, int32_t x);
QVN_EXPORT void SetRaw(Picture& p, uint8_t* row, int32_t x, uint32_t v);
// Colour of a raw value as 0xRRGGBB.
QVN_EXPORT uint32_t RawToRgb(const Picture& p, uint32_t raw);

// Conversion to 24 or 32 bits (a copy); other depths go through ColorRes.
int16_t WidenTo(const Picture& in, uint16_t bits, Picture* out);

// A picture of an image: 24 bits, or 32 with an alpha channel. Clipboard
// when the image is null (what the clipboard paste reports).
int16_t FromQImage(const QImage& in, Picture* out);

}  // namespace qvn::img
