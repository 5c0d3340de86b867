// Pixel effects of the control. Each works on a 24-bit copy of the picture
// (a 32-bit picture keeps its depth and alpha; a shallower one is widened to
// 24 bits first), returns an imaging error code and leaves its input
// untouched on failure.
#pragma once

#include <cstdint>
#include <utility>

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

// Sharpness in thousandths from -1000 to 1000: with m the mean of the 3 x 3
// square around the pixel (edge pixels repeated outwards), each channel v
// becomes v + (v - m) * s / 250 above 0 and v + (v - m) * s / 1000 below 0,
// rounded and kept within 0..255; 0 changes nothing, -1000 gives the 3 x 3
// mean (method 171).
int16_t Sharpen(const Picture& in, int32_t thousandths, Picture* out);
// Spatial filter; kind 16, edge enhancement: each channel v becomes
// 9 * v - (the sum of its 8 neighbours), kept within 0..255 (edge pixels
// repeated outwards). Other kinds are refused (method 176).
int16_t SpatialFilter(const Picture& in, int32_t kind, Picture* out);
// Emboss: with L the luminance (299 R + 587 G + 114 B + 500) / 1000 and d the
// step of the direction (0 up, 1 up-right, 2 right, 3 down-right, 4 down,
// 5 down-left, 6 left, 7 up-left), every channel of a pixel p becomes
// 128 + (L(p - d) - L(p + d)) * depth / 250, rounded and kept within 0..255
// (edge pixels repeated outwards). depth from 0 (even grey) to 1000
// (method 183).
int16_t Emboss(const Picture& in, int32_t direction, int32_t depth, Picture* out);
// Noise: each chosen channel v becomes v + n, kept within 0..255, with n an
// even random whole number from -r to r, r = round(level * 255 / 1000) and
// each pixel and channel drawing its own n from one fixed seed (the same
// picture and level give the same result). level from 0 to 1000; channel 0
// all three, 1 red, 2 green, 3 blue (method 184).
int16_t AddNoise(const Picture& in, int32_t level, int32_t channel, Picture* out);
// Intensity detect: a pixel whose luminance (as for emboss) lies within
// low..high keeps its colour, every other pixel becomes white; 0 <= low <=
// high <= 255 (method 185).
int16_t IntensityDetect(const Picture& in, int32_t low, int32_t high, Picture* out);
// Shear by hundredths of a degree from -4500 to 4500, t = tan(angle).
// Direction 1 (horizontal): row y moves right by round(y * t) pixels;
// direction 0 (vertical): column x moves down by round(x * t). The picture
// grows by the largest move, so that nothing is cut; uncovered pixels take
// the fill colour (0x00BBGGRR). No resampling: every pixel keeps its value
// (method 190). Works on 8, 24 and 32 bits as they are (the control widens
// pictures first; a region's mask is 8 bits).
int16_t Shear(const Picture& in, int32_t hundredths, int32_t direction, uint32_t fillColorRef,
              Picture* out);
// Halftone in black and white (all channels 0 or 255) by the luminance L (as
// for emboss) against a threshold screen turned by the angle a (hundredths
// of a degree, -18000 to 18000): with u = x cos a + y sin a, v = -x sin a +
// y cos a, a pixel is white when L > T(u, v). Type 0 (print), clustered
// dots of 8 pixels: T = round(254 * (2 + cos(2 pi u / 8) + cos(2 pi v / 8)) /
// 4). Type 1 (screen), dispersed: T = 16 * B + 7 with B the 4 x 4 ordered
// (Bayer) matrix at (floor(u) mod 4, floor(v) mod 4) (method 195).
int16_t Halftone(const Picture& in, int32_t type, int32_t hundredths, Picture* out);
// Underlay: each channel v becomes round(v * u / 255) with u the same
// channel of the underlay at that place; flags 0 tile the underlay from the
// top-left corner, 1 stretch it to the picture's size (resampled as size
// with flag 1) (method 210).
int16_t Underlay(const Picture& in, const Picture& under, int32_t flags, Picture* out);

// The product of two channel values as underlay and combine multiply it.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }
// The picture effects work on: a 24-bit copy (32 stays 32).
int16_t WorkingCopy(const Picture& in, Picture* out);

// Runs f(x, y, pixel) over the BGR(A) pixels of a working copy of the
// picture, which then becomes the result.
template <class F>
int16_t ForEachPixel(const Picture& in, F f, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const int bpp = p.bits / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* r = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) f(x, y, r + static_cast<size_t>(x) * bpp);
  }
  *out = std::move(p);
  return 0;
}

}  // namespace qvn::img
