/*
 * Makes new pictures from old ones: mirrored, recoloured, stretched in tone or cut into tiles. An
 * effect with a parameter checks its range first; each then edits a private copy from WorkingCopy,
 * with 3 or 4 bytes a pixel in blue, green, red order, and moves it into the result as its last
 * step, so a failure leaves the caller's result as it was. Where a channel's new value depends
 * only on its old one, a 256-entry table or byte function runs over the raw bytes; Hue and
 * Saturation need the whole pixel and go through MapPixels.
 */
#include "effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "qvn/imaging.h"

namespace qvn::img {

namespace E = imaging_error;

// Writes straight into out, which a failed clone leaves empty. The effects therefore pass a local
// picture, not their caller's result.
int16_t WorkingCopy(const Picture& in, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (in.bits == 24 || in.bits == 32) {
    *out = Clone(in);
    // The input is known to hold pixels here, so an empty clone can only mean that the copy
    // failed.
    return out->empty() ? E::NoMemory : E::Ok;
  }
  return WidenTo(in, 24, out);
}

namespace {


// Runs a function over the red, green and blue values of every pixel.
template <class F>
int16_t MapPixels(const Picture& in, F f, Picture* out) {
  return ForEachPixel(in, [&f](int32_t, int32_t, uint8_t* px) {
    // The array turns the stored blue, green, red order round. Its ints let f overshoot a byte:
    // Saturation may return 350, which the clamp below stores as 255 instead of letting it wrap to
    // 94.
    std::array<int, 3> rgb{px[2], px[1], px[0]};
    f(rgb);
    px[2] = static_cast<uint8_t>(std::clamp(rgb[0], 0, 255));
    px[1] = static_cast<uint8_t>(std::clamp(rgb[1], 0, 255));
    px[0] = static_cast<uint8_t>(std::clamp(rgb[2], 0, 255));
  }, out);
}

// Reads the red, green and blue values of every pixel of a 24- or 32-bit
// picture.
template <class F>
void ScanPixels(const Picture& p, F f) {
  const int bpp = p.bits / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* r = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = r + static_cast<size_t>(x) * bpp;
      f(px[2], px[1], px[0]);
    }
  }
}

// Runs a byte function over the red, green and blue values of every pixel of
// a 24- or 32-bit picture in place (a 32-bit picture's fourth byte stays):
// one tight pass over each row, as these effects are about memory speed.
template <class F>
void MapBytesOf(Picture& p, F f) {
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* r = p.row(y);
    if (p.bits == 24) {
      // The function treats all channels alike, so the row is one run of width * 3 bytes with no
      // pixel steps. Bytes of the row past that run are not touched.
      for (size_t i = 0, n = static_cast<size_t>(p.width) * 3; i < n; ++i) r[i] = f(r[i]);
    } else {
      for (int32_t x = 0; x < p.width; ++x, r += 4) r[0] = f(r[0]), r[1] = f(r[1]), r[2] = f(r[2]);
    }
  }
}

// The same on a working copy of any picture.
template <class F>
int16_t MapBytes(const Picture& in, F f, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  MapBytesOf(p, f);
  *out = std::move(p);
  return E::Ok;
}

// Widens [lo, hi] to take in every byte of a run, sixteen bytes at a time
// (a byte-by-byte loop takes longer than the rest of the effect).
void ByteRange(const uint8_t* bytes, size_t n, uint8_t& lo, uint8_t& hi) {
  using Bytes16 = uint8_t __attribute__((vector_size(16)));
  size_t i = 0;
  if (n >= 16) {
    Bytes16 low, high;
    std::memcpy(&low, bytes, 16);
    high = low;
    // Starts at the block already loaded, which changes nothing for a minimum or maximum. With n =
    // 40 this loop takes bytes 0 to 31 and the last loop takes 32 to 39.
    for (; i + 16 <= n; i += 16) {
      Bytes16 v;
      // Copied by memcpy because a row position need not be aligned to 16 bytes.
      std::memcpy(&v, bytes + i, 16);
      // A vector comparison gives a mask for each byte, so this picks the smaller value in each of
      // the 16 places separately.
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
    // Folds the 16 places into lo and hi, which also carry the range of earlier rows; the caller
    // must start them at 255 and 0.
    for (int k = 0; k < 16; ++k) lo = std::min(lo, uint8_t(low[k])), hi = std::max(hi, uint8_t(high[k]));
  }
  for (; i < n; ++i) lo = std::min(lo, bytes[i]), hi = std::max(hi, bytes[i]);
}

// Runs a table over the red, green and blue values of every pixel.
int16_t MapChannels(const Picture& in, const std::array<uint8_t, 256>& table, Picture* out) {
  return MapBytes(in, [&table](uint8_t v) { return table[v]; }, out);
}

}  // namespace

int16_t Flip(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const size_t rowBytes = static_cast<size_t>(p.width) * (p.bits / 8);
  // The two rows meet in the middle; with an odd height the middle row has no partner and stays.
  for (int32_t top = 0, bottom = p.height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(p.row(top), p.row(top) + rowBytes, p.row(bottom));
  *out = std::move(p);
  return E::Ok;
}

int16_t Reverse(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const int bpp = p.bits / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* r = p.row(y);
    // Whole pixels are swapped, not bytes, so the channel order and a fourth byte survive the
    // mirroring.
    for (int32_t left = 0, right = p.width - 1; left < right; ++left, --right)
      std::swap_ranges(r + static_cast<size_t>(left) * bpp, r + static_cast<size_t>(left + 1) * bpp,
                       r + static_cast<size_t>(right) * bpp);
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t Invert(const Picture& in, Picture* out) {
  // The complement is an int, and the cast keeps its low byte: 10 gives -11, stored as 245.
  return MapBytes(in, [](uint8_t v) { return static_cast<uint8_t>(~v); }, out);
}

int16_t GammaCorrect(const Picture& in, int32_t gammaX100, Picture* out) {
  if (gammaX100 < 1 || gammaX100 > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  // A gamma of 200 gives the exponent 0.5, so 64 becomes 128. The lower limit of 1 keeps this from
  // dividing by zero.
  const double exponent = 100.0 / gammaX100;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, exponent)));
  return MapChannels(in, table, out);
}

int16_t Posterize(const Picture& in, int32_t levels, Picture* out) {
  if (levels < 2 || levels > 256) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  const int steps = levels - 1;
  for (int v = 0; v < 256; ++v) {
    // With 4 levels there are 3 steps: 100 falls on level round(1.18) = 1, which is stored as 85.
    // At least 2 levels are needed, as steps divides below.
    const long level = std::lround(v * steps / 255.0);
    table[v] = static_cast<uint8_t>(std::lround(level * 255.0 / steps));
  }
  return MapChannels(in, table, out);
}

int16_t Intensity(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    // The room left towards the end being approached. At 500, 100 has room 155 and becomes 178; at
    // -500 it has room 100 and becomes 50. A share of the room can't leave 0..255, so no clamp is
    // needed.
    const int room = thousandths >= 0 ? 255 - v : v;
    table[v] = static_cast<uint8_t>(v + std::lround(room * thousandths / 1000.0));
  }
  return MapChannels(in, table, out);
}

int16_t Contrast(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    // At 500, 200 becomes 128 + 108 = 236; at 1000 it reaches 272, hence the clamp.
    const long c = 128 + std::lround((v - 128) * (1000 + thousandths) / 1000.0);
    table[v] = static_cast<uint8_t>(std::clamp<long>(c, 0, 255));
  }
  return MapChannels(in, table, out);
}

int16_t Hue(const Picture& in, int32_t degrees, Picture* out) {
  if (degrees < -360 || degrees > 360) return E::InvalidArgument;
  // Brings negative and full turns into 0..359: -90 becomes 270, and both 360 and -360 become 0.
  const int turn = ((degrees % 360) + 360) % 360;
  return MapPixels(in, [turn](std::array<int, 3>& c) {
    const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    const int span = hi - lo;
    // A grey has no hue, and its span of 0 would be a divisor below.
    if (span == 0 || turn == 0) return;
    // The hue as a position on the six sextants of the wheel, 0 to 6 * span.
    int h;
    if (hi == c[0])
      h = c[1] >= c[2] ? c[1] - lo : 6 * span - (c[2] - lo);  // red to yellow, magenta to red
    else if (hi == c[1])
      h = c[2] >= c[0] ? 2 * span + (c[2] - lo) : 2 * span - (c[0] - lo);
    else
      h = c[0] >= c[1] ? 4 * span + (c[0] - lo) : 4 * span - (c[1] - lo);
    // Sixty degrees are one sextant, or one span. The pixel (200, 100, 50) has span 150 and h =
    // 50; a turn of 60 gives pos 200, so sextant 1 with f = 50, and the result is (150, 200, 50).
    double pos = h + turn * span / 60.0;
    pos = std::fmod(pos, 6.0 * span);
    const int sextant = static_cast<int>(pos / span) % 6;
    const double f = pos - sextant * span;  // 0 .. span within the sextant
    const int up = lo + static_cast<int>(std::lround(f)), down = hi - static_cast<int>(std::lround(f));
    // In each sextant one channel is at hi, one at lo, and the third climbs (up) or falls (down)
    // between them.
    switch (sextant) {
      case 0: c = {hi, up, lo}; break;
      case 1: c = {down, hi, lo}; break;
      case 2: c = {lo, hi, up}; break;
      case 3: c = {lo, down, hi}; break;
      case 4: c = {up, lo, hi}; break;
      default: c = {hi, lo, down}; break;
    }
  }, out);
}

int16_t Saturation(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  const double factor = (1000 + thousandths) / 1000.0;
  return MapPixels(in, [factor](std::array<int, 3>& c) {
    const double mid = (std::max({c[0], c[1], c[2]}) + std::min({c[0], c[1], c[2]})) / 2.0;
    // For (200, 100, 50) mid is 125; a factor of 1.5 gives (238, 88, 13), and 0 gives 125
    // throughout. Larger overshoots are left to the clamp in MapPixels.
    for (int& v : c) v = static_cast<int>(std::lround(mid + (v - mid) * factor));
  }, out);
}

int16_t StretchIntensity(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  // Starts inside out, so that the first byte read sets both ends.
  uint8_t lo = 255, hi = 0;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* r = p.row(y);
    if (p.bits == 24) {
      ByteRange(r, static_cast<size_t>(p.width) * 3, lo, hi);
    } else {
      for (int32_t x = 0; x < p.width; ++x, r += 4)
        lo = std::min({lo, r[0], r[1], r[2]}), hi = std::max({hi, r[0], r[1], r[2]});
    }
  }
  // One table serves all three channels, as lo and hi are taken over all of them. With lo 50 and
  // hi 200, 125 becomes 128. Entries outside lo..hi belong to no pixel, but must still be clamped
  // to fit a byte.
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v)
    table[v] = hi > lo ? static_cast<uint8_t>(std::clamp<long>(std::lround((v - lo) * 255.0 / (hi - lo)), 0, 255))
                       : static_cast<uint8_t>(v);
  MapBytesOf(p, [&table](uint8_t v) { return table[v]; });
  *out = std::move(p);
  return E::Ok;
}

int16_t HistogramEqualize(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  std::array<std::array<uint64_t, 256>, 3> count{};
  ScanPixels(p, [&](uint8_t r, uint8_t g, uint8_t b) {
    ++count[0][r];
    ++count[1][g];
    ++count[2][b];
  });
  std::array<std::array<uint8_t, 256>, 3> table;
  const uint64_t n = static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
  for (int k = 0; k < 3; ++k) {
    uint64_t cdf = 0, low = 0;
    bool seen = false;
    for (int v = 0; v < 256; ++v) {
      cdf += count[k][v];
      // At the first value in use, cdf is exactly that value's count. For the pixels 10, 10, 20,
      // 30 low is 2 and n is 4, so 10 becomes 0, 20 becomes 128 and 30 becomes 255.
      if (!seen && count[k][v]) seen = true, low = cdf;
      // When a channel has a single value, low equals n; the identity entry then avoids a division
      // by zero.
      table[k][v] = n > low ? static_cast<uint8_t>(std::lround(double(cdf > low ? cdf - low : 0) * 255.0 /
                                                                double(n - low)))
                            : static_cast<uint8_t>(v);
    }
  }
  // In place: the working copy is already the result's buffer.
  const int bpp = p.bits / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* px = p.row(y);
    for (int32_t x = 0; x < p.width; ++x, px += bpp)
      px[2] = table[0][px[2]], px[1] = table[1][px[1]], px[0] = table[2][px[0]];
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t Mosaic(const Picture& in, int32_t size, Picture* out) {
  if (size < 1) return E::InvalidArgument;
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const int bpp = p.bits / 8;
  for (int32_t ty = 0; ty < p.height; ty += size) {
    // Edge tiles shrink to what is left: a width of 10 with size 4 gives tiles of 4, 4 and 2.
    const int32_t th = std::min(size, p.height - ty);
    for (int32_t tx = 0; tx < p.width; tx += size) {
      const int32_t tw = std::min(size, p.width - tx);
      std::array<uint64_t, 3> sum{};
      // The whole tile is summed before any of it is overwritten, as both happen in the same
      // buffer.
      for (int32_t y = ty; y < ty + th; ++y)
        for (int32_t x = tx; x < tx + tw; ++x)
          for (int k = 0; k < 3; ++k) sum[k] += p.row(y)[static_cast<size_t>(x) * bpp + k];
      const uint64_t n = static_cast<uint64_t>(tw) * static_cast<uint64_t>(th);
      std::array<uint8_t, 3> mean;
      // Adding n / 2 rounds to the nearest: a sum of 10 over 4 pixels gives 3.
      for (int k = 0; k < 3; ++k) mean[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
      for (int32_t y = ty; y < ty + th; ++y)
        for (int32_t x = tx; x < tx + tw; ++x)
          for (int k = 0; k < 3; ++k) p.row(y)[static_cast<size_t>(x) * bpp + k] = mean[k];
    }
  }
  *out = std::move(p);
  return E::Ok;
}

}  // namespace qvn::img
