#include "effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

// The picture the effects work on: 24 or 32 bits, a copy of the input.
int16_t WorkingCopy(const Picture& in, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (in.bits == 24 || in.bits == 32) {
    *out = Clone(in);
    return out->empty() ? E::NoMemory : E::Ok;
  }
  return WidenTo(in, 24, out);
}

// Runs a table over the red, green and blue bytes of every pixel.
int16_t MapChannels(const Picture& in, const std::array<uint8_t, 256>& table, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const int bpp = p.bits / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* r = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t* px = r + static_cast<size_t>(x) * bpp;
      px[0] = table[px[0]];
      px[1] = table[px[1]];
      px[2] = table[px[2]];
    }
  }
  *out = std::move(p);
  return E::Ok;
}

}  // namespace

int16_t Flip(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const size_t rowBytes = static_cast<size_t>(p.width) * (p.bits / 8);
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
    for (int32_t left = 0, right = p.width - 1; left < right; ++left, --right)
      std::swap_ranges(r + static_cast<size_t>(left) * bpp, r + static_cast<size_t>(left + 1) * bpp,
                       r + static_cast<size_t>(right) * bpp);
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t Invert(const Picture& in, Picture* out) {
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
  return MapChannels(in, table, out);
}

int16_t GammaCorrect(const Picture& in, int32_t gammaX100, Picture* out) {
  if (gammaX100 < 1 || gammaX100 > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  const double exponent = 100.0 / gammaX100;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, exponent)));
  return MapChannels(in, table, out);
}

int16_t Posterize(const Picture& in, int32_t levels, Picture* out) {
  if (levels < 2 || levels > 256) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  const int steps = levels - 1;
  for (int v = 0; v < 256; ++v) {
    const long level = std::lround(v * steps / 255.0);
    table[v] = static_cast<uint8_t>(std::lround(level * 255.0 / steps));
  }
  return MapChannels(in, table, out);
}

int16_t Intensity(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    const int room = thousandths >= 0 ? 255 - v : v;
    table[v] = static_cast<uint8_t>(v + std::lround(room * thousandths / 1000.0));
  }
  return MapChannels(in, table, out);
}

int16_t Contrast(const Picture& in, int32_t thousandths, Picture* out) {
  if (thousandths < -1000 || thousandths > 1000) return E::InvalidArgument;
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    const long c = 128 + std::lround((v - 128) * (1000 + thousandths) / 1000.0);
    table[v] = static_cast<uint8_t>(std::clamp<long>(c, 0, 255));
  }
  return MapChannels(in, table, out);
}

}  // namespace qvn::img
