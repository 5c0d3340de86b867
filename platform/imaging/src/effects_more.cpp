// Neighbourhood, noise, screen and geometry effects of the control (their
// pixel meaning in effects.h). Each is a few lines over the pixels: none of
// them has a library counterpart with the same parameters (signed strength,
// one of eight directions, a turned screen, a chosen noise channel).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "effects.h"
#include "ops.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

// The weights add up to 1000, so the result stays within 0..255 and white gives exactly 255.
inline int Luma(const uint8_t* px) { return (299 * px[2] + 587 * px[1] + 114 * px[0] + 500) / 1000; }

inline uint8_t Clamp8(long v) { return static_cast<uint8_t>(std::clamp<long>(v, 0, 255)); }

// Walks a working copy row by row with the rows above and below at hand
// (edge rows and columns repeated outwards): f(above, row, below, x, bpp,
// destination pixel), where x - 1 and x + 1 may be read for every x.
template <class F>
int16_t Neighbourhood(const Picture& in, F f, Picture* out) {
  // Neighbours are read from src while results go to dst, so a pixel already changed never feeds
  // into the next one. As dst starts as a copy, a fourth byte that f does not write keeps its
  // value.
  Picture src;
  if (int16_t rc = WorkingCopy(in, &src)) return rc;
  Picture dst = Clone(src);
  if (dst.empty()) return E::NoMemory;
  const int bpp = src.bits / 8;
  const size_t rowBytes = static_cast<size_t>(src.width) * bpp;
  // Three padded rows: one pixel repeated at each end.
  std::vector<uint8_t> pad(3 * (rowBytes + 2 * bpp));
  // Fills one of the three slots and returns its first real pixel, which has a spare pixel before
  // and after it. The clamp makes row -1 read row 0, and the row past the end read the last one.
  auto fill = [&](int slot, int32_t y) {
    uint8_t* p = pad.data() + slot * (rowBytes + 2 * bpp);
    const uint8_t* r = src.row(std::clamp(y, 0, src.height - 1));
    std::memcpy(p + bpp, r, rowBytes);
    std::memcpy(p, r, bpp);
    std::memcpy(p + bpp + rowBytes, r + rowBytes - bpp, bpp);
    return p + bpp;
  };
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* above = fill(0, y - 1);
    const uint8_t* row = fill(1, y);
    const uint8_t* below = fill(2, y + 1);
    uint8_t* d = dst.row(y);
    for (int32_t x = 0; x < src.width; ++x) f(above, row, below, x, bpp, d + static_cast<size_t>(x) * bpp);
  }
  *out = std::move(dst);
  return E::Ok;
}

// The sum of the 3 x 3 square around x in channel k.
inline int Sum9(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x, int bpp, int k) {
  // Signed on purpose: at x = 0 with 3 bytes a pixel and k = 1, l is -2, which lands in the
  // padding before the row.
  const ptrdiff_t l = static_cast<ptrdiff_t>(x - 1) * bpp + k, c = l + bpp, r = c + bpp;
  return above[l] + above[c] + above[r] + row[l] + row[c] + row[r] + below[l] + below[c] + below[r];
}

// A small fast generator (xorshift64*): the noise needs speed, not quality.
struct Xorshift {
  // Must not be 0: shifts, exclusive ors and the product would then give 0 for ever.
  uint64_t s;
  uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    // Hands out the upper half of the product. The function within multiplies it by 2r + 1 and
    // again keeps the upper 32 bits, which gives 0 to 2r before r is taken off, without a
    // division.
    return static_cast<uint32_t>((s * 2685821657736338717ull) >> 32);
  }
  // An even whole number from -r to r.
  int within(int r) { return static_cast<int>((uint64_t(next()) * uint64_t(2 * r + 1)) >> 32) - r; }
};

}  // namespace

int16_t Sharpen(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  // v + (v - sum / 9) * s / q = v + (9 v - sum) * s / (9 q), in whole numbers.
  const long den = thousandths > 0 ? 9 * 250 : 9 * 1000;
  return Neighbourhood(in, [=](const uint8_t* a, const uint8_t* r, const uint8_t* b, int32_t x, int bpp, uint8_t* d) {
    const uint8_t* s = r + static_cast<ptrdiff_t>(x) * bpp;
    for (int k = 0; k < 3; ++k) {
      // For a pixel of 100 whose square sums to 810, strength 500 gives num 45000 and, over 2250,
      // a step of 20: the result is 120. At -500 the divisor is 9000 and the result 95.
      const long num = (9L * s[k] - Sum9(a, r, b, x, bpp, k)) * thousandths;
      // Integer division cuts towards zero, so the half is added to the magnitude and the sign put
      // back; both directions then round alike.
      const long step = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
      d[k] = Clamp8(s[k] + step);
    }
  }, out);
}

int16_t SpatialFilter(const Picture& in, int32_t kind, Picture* out) {
  if (kind != 16) return E::InvalidArgument;
  return Neighbourhood(in, [](const uint8_t* a, const uint8_t* r, const uint8_t* b, int32_t x, int bpp, uint8_t* d) {
    const uint8_t* s = r + static_cast<ptrdiff_t>(x) * bpp;
    // Sum9 includes the pixel itself, so ten times the pixel leaves nine times it less its
    // neighbours. An even area of 100 gives 1000 - 900 and stays 100.
    for (int k = 0; k < 3; ++k) d[k] = Clamp8(10 * s[k] - Sum9(a, r, b, x, bpp, k));
  }, out);
}

int16_t Emboss(const Picture& in, int32_t direction, int32_t depth, Picture* out) {
  if (direction < 0 || direction > 7 || depth < 0 || depth > 1000) return E::InvalidArgument;
  // Rows count downwards, so a dy of -1 is up. Steps of at most one pixel stay within the rows and
  // padding that Neighbourhood provides.
  static constexpr std::array<int, 8> kDx{0, 1, 1, 1, 0, -1, -1, -1}, kDy{-1, -1, 0, 1, 1, 1, 0, -1};
  const int dx = kDx[static_cast<size_t>(direction)], dy = kDy[static_cast<size_t>(direction)];
  return Neighbourhood(in, [=](const uint8_t* a, const uint8_t* r, const uint8_t* b, int32_t x, int bpp, uint8_t* d) {
    const uint8_t* rows[3] = {a, r, b};
    // Direction 0 has dy = -1, so this takes the row below less the row above. Luminances of 200
    // below and 100 above give 100, and at depth 250 the pixel becomes 228.
    const int diff = Luma(rows[1 - dy] + static_cast<ptrdiff_t>(x - dx) * bpp) -
                     Luma(rows[1 + dy] + static_cast<ptrdiff_t>(x + dx) * bpp);
    const uint8_t v = Clamp8(128 + std::lround(diff * depth / 250.0));
    d[0] = d[1] = d[2] = v;
  }, out);
}

int16_t AddNoise(const Picture& in, int32_t level, int32_t channel, Picture* out) {
  if (level < 0 || level > 1000 || channel < 0 || channel > 3) return E::InvalidArgument;
  // Level 100 gives 25.5, rounded to 26, so a draw lies between -26 and 26. Level 0 gives r = 0
  // and leaves the colours alone.
  const int r = static_cast<int>(std::lround(level * 255 / 1000.0));
  Xorshift gen{0x9E3779B97F4A7C15ull};  // fixed: the same call gives the same picture
  // Channel numbers as the dialog gives them, as bytes of a BGR pixel.
  const int only = channel == 1 ? 2 : (channel == 2 ? 1 : 0);
  // The generator is captured by reference and runs on from pixel to pixel, so the noise depends
  // on the order in which ForEachPixel visits them.
  return ForEachPixel(in, [&](int32_t, int32_t, uint8_t* px) {
    if (channel == 0) {
      // Draws go to red, green, then blue; another order would give a different picture for the
      // same level.
      for (int k = 2; k >= 0; --k) px[k] = Clamp8(px[k] + gen.within(r));
    } else {
      px[only] = Clamp8(px[only] + gen.within(r));
    }
  }, out);
}

int16_t IntensityDetect(const Picture& in, int32_t low, int32_t high, Picture* out) {
  if (low < 0 || high > 255 || low > high) return E::InvalidArgument;
  return ForEachPixel(in, [=](int32_t, int32_t, uint8_t* px) {
    const int l = Luma(px);
    // Both limits count as inside, so low = high keeps exactly one luminance.
    if (l < low || l > high) px[0] = px[1] = px[2] = 255;
  }, out);
}

int16_t Shear(const Picture& in, int32_t hundredths, int32_t direction, uint32_t fillColorRef,
              Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (hundredths < -4500 || hundredths > 4500 || (direction != 0 && direction != 1)) return E::InvalidArgument;
  if (in.bits != 8 && in.bits != 24 && in.bits != 32) return E::BitsNotSupported;
  // Up to 45 degrees the tangent is at most 1 in size, so line i moves by no more than i pixels.
  const double t = std::tan(hundredths / 100.0 * M_PI / 180.0);
  const bool across = direction == 1;  // rows move sideways
  const int32_t steps = across ? in.height : in.width;  // lines that move
  std::vector<int32_t> move(static_cast<size_t>(steps));
  int32_t lo = 0, hi = 0;
  for (int32_t i = 0; i < steps; ++i) {
    move[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(i * t));
    lo = std::min(lo, move[static_cast<size_t>(i)]);
    hi = std::max(hi, move[static_cast<size_t>(i)]);
  }
  const int32_t grow = hi - lo;
  Picture p;
  if (int16_t rc = Allocate(&p, in.width + (across ? grow : 0), in.height + (across ? 0 : grow), in.bits, true))
    return rc;
  p.palette = in.palette;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  // Converted for p, so the palette must have been handed over before this.
  const uint32_t fill = RgbToRaw(p, ColorRefToRgb(fillColorRef));
  const int bpp = in.bits / 8;
  // Only the first row is filled pixel by pixel; the loop after it copies that row to the others.
  for (int32_t x = 0; x < p.width; ++x) SetRaw(p, p.row(0), x, fill);
  for (int32_t y = 1; y < p.height; ++y) std::memcpy(p.row(y), p.row(0), static_cast<size_t>(p.width) * bpp);
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* s = in.row(y);
    if (across) {
      // Taking off lo makes every shift 0 or more: in the case of 100 rows at -4500, row 0 starts
      // at 99 and row 99 at 0.
      const int32_t shift = move[static_cast<size_t>(y)] - lo;
      std::memcpy(p.row(y) + static_cast<size_t>(shift) * bpp, s, static_cast<size_t>(in.width) * bpp);
    } else {
      // Neighbouring columns may land on different rows, so pixels are copied one at a time here.
      for (int32_t x = 0; x < in.width; ++x)
        std::memcpy(p.row(y + move[static_cast<size_t>(x)] - lo) + static_cast<size_t>(x) * bpp,
                    s + static_cast<size_t>(x) * bpp, static_cast<size_t>(bpp));
    }
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t Halftone(const Picture& in, int32_t type, int32_t hundredths, Picture* out) {
  if ((type != 0 && type != 1) || hundredths < -18000 || hundredths > 18000) return E::InvalidArgument;
  static constexpr std::array<std::array<int, 4>, 4> kBayer{
      {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};
  const double a = hundredths / 100.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  // Within the accepted range only 0 meets this; the screen then uses the exact whole coordinates.
  const bool straight = hundredths % 36000 == 0;
  return ForEachPixel(in, [&](int32_t x, int32_t y, uint8_t* px) {
    const double u = straight ? x : x * c + y * s, v = straight ? y : -x * s + y * c;
    int threshold;
    if (type == 0) {
      // Runs from 254 at a dot's corner, where both cosines are 1, down to 0 where both are -1.
      // Black therefore never turns white, and white always stays.
      threshold = static_cast<int>(
          std::lround(254.0 * (2 + std::cos(2 * M_PI * u / 8) + std::cos(2 * M_PI * v / 8)) / 4));
    } else {
      const auto iu = static_cast<long>(std::floor(u)), iv = static_cast<long>(std::floor(v));
      // The double remainder keeps the index within 0..3 left of or above the origin: -1 gives 3.
      // Thresholds run from 7 to 247.
      threshold = 16 * kBayer[static_cast<size_t>(((iv % 4) + 4) % 4)][static_cast<size_t>(((iu % 4) + 4) % 4)] + 7;
    }
    // The luminance is read before the three channels are overwritten.
    px[0] = px[1] = px[2] = Luma(px) > threshold ? 255 : 0;
  }, out);
}

int16_t Underlay(const Picture& in, const Picture& under, int32_t flags, Picture* out) {
  if (flags != 0 && flags != 1) return E::InvalidArgument;
  // An empty underlay would make the remainders below divide by zero.
  if (under.empty()) return E::InvalidArgument;
  if (in.empty()) return E::NoBitmap;
  Picture u;
  // An underlay that already has the right size skips the resampling. After a stretch the
  // remainders below change nothing, so one loop serves both modes.
  if (flags == 1 && (under.width != in.width || under.height != in.height)) {
    Picture sized;
    if (int16_t rc = Resize(under, in.width, in.height, true, &sized)) return rc;
    if (int16_t rc = WorkingCopy(sized, &u)) return rc;
  } else if (int16_t rc = WorkingCopy(under, &u)) {
    return rc;
  }
  const int ubpp = u.bits / 8;
  return ForEachPixel(in, [&](int32_t x, int32_t y, uint8_t* px) {
    // With an underlay 100 pixels wide, x = 250 reads its column 50.
    const uint8_t* upx = u.row(y % u.height) + static_cast<size_t>(x % u.width) * ubpp;
    // A white underlay leaves the pixel as it is; 200 over 128 gives 100.
    for (int k = 0; k < 3; ++k) px[k] = Multiply(px[k], upx[k]);
  }, out);
}

}  // namespace qvn::img
