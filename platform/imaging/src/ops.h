// Picture operations of the control. Each returns an imaging error code and
// leaves its input untouched on failure.
#pragma once

#include <cstdint>

#include "picture.h"

namespace qvn::img {

int16_t Resize(const Picture& in, int32_t width, int32_t height, bool resample, Picture* out);
int16_t ColorReduce(const Picture& in, int16_t bits, int16_t paletteKind, int16_t dither,
                    int16_t colors, Picture* out);
int16_t Rotate(const Picture& in, int32_t hundredths, bool resize, uint32_t fillColorRef,
               Picture* out);
int16_t Crop(const Picture& in, int32_t left, int32_t top, int32_t width, int32_t height,
             Picture* out);
void FillPicture(Picture& p, uint32_t colorRef);
int16_t Grayscale(const Picture& in, Picture* out);
// A box blur of size x size pixels (24 and 32 bits).
int16_t Average(const Picture& in, int32_t size, Picture* out);

// The raw value that stands for an 0xRRGGBB colour at the picture's depth
// (the nearest palette entry below 16 bits).
uint32_t RgbToRaw(const Picture& p, uint32_t rgb);
// 0x00BBGGRR (a colour reference) as 0xRRGGBB.
constexpr uint32_t ColorRefToRgb(uint32_t c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace qvn::img

namespace qvn::img {
// Maps a 24- or 32-bit picture onto a given palette (nearest colours).
int16_t MapToPalette(const Picture& in, uint16_t bits, const std::vector<RGBQUAD>& palette,
                     Picture* out);
}  // namespace qvn::img
