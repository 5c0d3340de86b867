// Pixel effects of the control. Each works on a 24-bit copy of the picture
// (a 32-bit picture keeps its depth and alpha; a shallower one is widened to
// 24 bits first), returns an imaging error code and leaves its input
// untouched on failure.
#pragma once

#include <cstdint>

#include "picture.h"

namespace qvn::img {

// Top row to the bottom (method 163).
int16_t Flip(const Picture& in, Picture* out);
// Left column to the right (method 173).
int16_t Reverse(const Picture& in, Picture* out);
// Each of red, green and blue v becomes 255 - v (method 168).
int16_t Invert(const Picture& in, Picture* out);
// Each channel v becomes 255 * (v / 255) ^ (100 / gammaX100), rounded; 100
// changes nothing, more brightens. gammaX100 from 1 to 1000 (method 189).
int16_t GammaCorrect(const Picture& in, int32_t gammaX100, Picture* out);
// Each channel takes one of `levels` evenly spaced values (0 and 255
// included), the nearest: v becomes round(round(v * (levels - 1) / 255) *
// 255 / (levels - 1)). levels from 2 to 256 (method 179).
int16_t Posterize(const Picture& in, int32_t levels, Picture* out);

// Brightness in thousandths from -1000 to 1000: each channel v moves that
// share of the way towards 255 (above 0) or towards 0 (below 0), rounded;
// 0 changes nothing, 1000 gives white, -1000 black (method 167).
int16_t Intensity(const Picture& in, int32_t thousandths, Picture* out);
// Contrast in thousandths from -1000 to 1000: each channel v becomes
// 128 + (v - 128) * (1000 + c) / 1000, rounded and kept within 0..255; 0
// changes nothing, -1000 gives an even grey 128, 1000 doubles the spread
// (method 161).
int16_t Contrast(const Picture& in, int32_t thousandths, Picture* out);

// Hue turned by degrees from -360 to 360 on the colour wheel (red towards
// green towards blue for degrees above 0): the largest and the smallest of
// red, green and blue stay, the middle one moves; greys stay (method 166).
int16_t Hue(const Picture& in, int32_t degrees, Picture* out);
// Saturation in thousandths from -1000 to 1000: with m the middle of the
// pixel's largest and smallest channel, each channel v becomes
// m + (v - m) * (1000 + s) / 1000, rounded and kept within 0..255; 0 changes
// nothing, -1000 gives grey (method 172).
int16_t Saturation(const Picture& in, int32_t thousandths, Picture* out);

// Contrast stretch: with lo and hi the smallest and largest value of any
// channel in the picture, each v becomes round((v - lo) * 255 / (hi - lo));
// a picture of one value stays as it is (method 187).
int16_t StretchIntensity(const Picture& in, Picture* out);
// Histogram equalisation of each channel on its own: with n the pixel count,
// cdf(v) the count of values up to v and low the cdf of the channel's
// smallest value, v becomes round((cdf(v) - low) * 255 / (n - low)); a
// channel of one value stays as it is (method 165).
int16_t HistogramEqualize(const Picture& in, Picture* out);

// Mosaic: the picture is cut into tiles of size x size pixels from its
// top-left corner (those at the right and bottom edges may be smaller); every
// pixel of a tile takes the tile's mean red, green and blue, rounded. size
// at least 1 (method 175).
int16_t Mosaic(const Picture& in, int32_t size, Picture* out);

}  // namespace qvn::img
