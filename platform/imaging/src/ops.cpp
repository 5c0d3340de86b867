/*
 * Turns one picture into another by changing its depth, size, angle, area or colours, while the
 * plain fill works in place. The public operations check their arguments, then build the result in
 * a local Picture and move it into out once it is complete. Colour work goes through 0xRRGGBB
 * values: ForEachRgb reads pixels of various depths in that form, and RgbToRaw or a Mapper turns
 * them back into stored values. Colour reduction first chooses a palette, then ToPalette dithers
 * and maps. Crops, quarter turns and resizing without resampling copy raw values instead, which
 * keeps depth and palette.
 */
#include "ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "effects.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace E = imaging_error;

namespace {

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// RGBQUAD stores blue first, so the low byte of 0xRRGGBB leads: 0x112233 becomes the bytes 33, 22,
// 11, 0 in hex.
RGBQUAD Quad(uint32_t rgb) {
  return RGBQUAD{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                 static_cast<uint8_t>(rgb >> 16), 0};
}

uint32_t QuadRgb(const RGBQUAD& q) { return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// Squared distance with green weighted most and blue least. The largest result, 9 * 255 * 255 =
// 585225, fits an int, and no root is needed because results are just compared with each other.
int Dist(uint32_t a, uint32_t b) {
  const int dr = int((a >> 16) & 255) - int((b >> 16) & 255);
  const int dg = int((a >> 8) & 255) - int((b >> 8) & 255);
  const int db = int(a & 255) - int(b & 255);
  return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

// On a tie the lower index wins, and an exact match ends the search. An empty palette also yields
// 0, so callers that index the palette with the result need at least one entry.
uint32_t NearestIndex(const std::vector<RGBQUAD>& pal, uint32_t rgb) {
  uint32_t best = 0;
  int bestD = INT32_MAX;
  for (uint32_t i = 0; i < pal.size(); ++i) {
    const int d = Dist(QuadRgb(pal[i]), rgb);
    if (d < bestD) {
      bestD = d;
      best = i;
      if (!d) break;
    }
  }
  return best;
}

// Colour -> palette index: exact colours first, then the nearest entry of a
// 15-bit cell, computed on demand.
class Mapper {
 public:
  // 0xFFFF marks a cell not computed yet; indices of a palette of up to 256 entries cannot collide
  // with it.
  explicit Mapper(const std::vector<RGBQUAD>& pal) : pal_(pal), cells_(32768, 0xFFFF) {
    // emplace leaves an existing key alone, so a colour listed twice maps to its first index.
    for (uint32_t i = 0; i < pal.size(); ++i) exact_.emplace(QuadRgb(pal[i]), i);
  }
  uint32_t Map(uint32_t rgb) {
    // Runs of one colour skip the hash lookup. The initial lastRgb_ has its top byte set, so no
    // 0xRRGGBB value matches it by accident.
    if (rgb == lastRgb_) return lastIdx_;
    auto it = exact_.find(rgb);
    uint32_t idx = it != exact_.end() ? it->second : Near(rgb);
    lastRgb_ = rgb;
    lastIdx_ = idx;
    return idx;
  }
  uint32_t Near(uint32_t rgb) {
    const uint32_t cell = ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
    uint16_t& c = cells_[cell];
    if (c == 0xFFFF) {
      // The search uses the middle of the cell, not the colour asked for, so the cached answer
      // does not depend on which pixel came first. For 0x123456 the 5-bit parts are 2, 6 and 10,
      // and the centre is 0x143454.
      const uint32_t centre = (((cell >> 10) & 31) << 19 | 4 << 16) | (((cell >> 5) & 31) << 11 | 4 << 8) |
                              ((cell & 31) << 3 | 4);
      c = static_cast<uint16_t>(NearestIndex(pal_, centre));
    }
    return c;
  }

 private:
  // Held by reference: the palette must outlive the Mapper and stay unchanged, since the cached
  // indices do not follow later edits.
  const std::vector<RGBQUAD>& pal_;
  std::unordered_map<uint32_t, uint32_t> exact_;
  std::vector<uint16_t> cells_;
  uint32_t lastRgb_ = 0xFFFFFFFF, lastIdx_ = 0;
};

std::vector<RGBQUAD> Vga16() {
  static const uint32_t c[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<RGBQUAD> pal;
  for (uint32_t v : c) pal.push_back(Quad(v));
  return pal;
}

// Six levels in steps of 51 reach exactly 255. Red varies slowest, so a colour sits at 36r + 6g +
// b from where the cube starts.
void AddCube(std::vector<RGBQUAD>* pal) {
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        pal->push_back(Quad(Rgb(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51))));
}

// Fixed palettes: black and white; the 16 standard colours; a 6x6x6 cube
// plus 40 greys between its grey steps.
std::vector<RGBQUAD> FixedPalette(uint16_t bits) {
  if (bits == 1) return {Quad(0), Quad(0xFFFFFF)};
  if (bits == 4) return Vga16();
  std::vector<RGBQUAD> pal;
  AddCube(&pal);
  // The cube fills 216 entries and leaves 40. Dividing by 41 spreads the greys strictly between
  // black and white: i = 1 gives 6 and i = 40 gives 248.
  for (int i = 1; pal.size() < 256; ++i) {
    const int v = i * 255 / 41;
    if (v % 51 == 0) continue;
    pal.push_back(Quad(Rgb(uint8_t(v), uint8_t(v), uint8_t(v))));
  }
  return pal;
}

// The display system's palette: the 20 reserved colours around the cube and
// a grey ramp at 8 bits; the standard colours at 4 bits.
std::vector<RGBQUAD> SystemPalette(uint16_t bits) {
  // The sizes add up to a full table: 10 + 216 + 20 + 10 = 256. Some colours occur twice, such as
  // white at 225 and 255, and a Mapper then picks the lower index.
  if (bits != 8) return FixedPalette(bits);
  static const uint32_t first[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
  static const uint32_t last[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                    0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<RGBQUAD> pal;
  for (uint32_t v : first) pal.push_back(Quad(v));
  AddCube(&pal);
  for (int i = 0; i < 20; ++i) {
    const uint8_t v = static_cast<uint8_t>(8 + i * 12);
    pal.push_back(Quad(Rgb(v, v, v)));
  }
  for (uint32_t v : last) pal.push_back(Quad(v));
  return pal;
}

// Visits pixels row by row from y = 0 and left to right within a row. Error diffusion in ToPalette
// depends on this order. The fourth byte of a 32-bit pixel is not passed on.
template <class F>
void ForEachRgb(const Picture& p, F f) {
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* r = p.row(y);
    if (p.bits == 24) {
      for (int32_t x = 0; x < p.width; ++x) f(x, y, Rgb(r[x * 3 + 2], r[x * 3 + 1], r[x * 3]));
    } else if (p.bits == 32) {
      for (int32_t x = 0; x < p.width; ++x) f(x, y, Rgb(r[x * 4 + 2], r[x * 4 + 1], r[x * 4]));
    } else {
      for (int32_t x = 0; x < p.width; ++x) f(x, y, RawToRgb(p, GetRaw(p, r, x)));
    }
  }
}

// Median cut over a 15-bit histogram.
std::vector<RGBQUAD> OptimalPalette(const Picture& p, uint32_t n) {
  // Few enough colours: take them exactly.
  std::unordered_map<uint32_t, uint32_t> seen;
  // Once more than n colours have been seen the map stops growing, so its size stays at n + 1 at
  // most however large the picture is.
  bool few = true;
  ForEachRgb(p, [&](int32_t, int32_t, uint32_t c) {
    if (!few) return;
    seen.emplace(c, 0);
    if (seen.size() > n) few = false;
  });
  std::vector<RGBQUAD> pal;
  if (few) {
    std::vector<uint32_t> cols;
    for (auto& [c, v] : seen) cols.push_back(c);
    // The hash map's order is unspecified; sorting makes the same set of colours give the same
    // palette.
    std::sort(cols.begin(), cols.end());
    for (uint32_t c : cols) pal.push_back(Quad(c));
    return pal;
  }
  std::vector<uint32_t> hist(32768, 0);
  ForEachRgb(p, [&](int32_t, int32_t, uint32_t c) {
    // The same 5-5-5 packing as Mapper::Near, with red in the top bits.
    ++hist[((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F)];
  });
  std::vector<uint16_t> cells;
  for (uint32_t i = 0; i < 32768; ++i)
    if (hist[i]) cells.push_back(static_cast<uint16_t>(i));
  struct Box {
    // A half-open range of cells. The boxes together always partition the whole cells vector, so a
    // split just reorders and divides one range.
    size_t begin, end;
  };
  auto comp = [](uint16_t c, int axis) { return (c >> (10 - axis * 5)) & 31; };
  std::vector<Box> boxes{{0, cells.size()}};
  // Ends early when no box can be split, so the palette may be smaller than n. A picture whose
  // colours all share one 15-bit cell gets a single entry.
  while (boxes.size() < n) {
    // Split the box with the widest channel range (weighted by its pixels).
    int bestBox = -1, bestAxis = 0;
    uint64_t bestScore = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      uint64_t count = 0;
      for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) count += hist[cells[i]];
      for (int axis = 0; axis < 3; ++axis) {
        int lo = 31, hi = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
          lo = std::min(lo, comp(cells[i], axis));
          hi = std::max(hi, comp(cells[i], axis));
        }
        // Squaring the range favours wide colour spreads over mere pixel count. A box of 100
        // pixels with range 10 scores 10100, one of 300 pixels with range 5 scores 7525.
        const uint64_t score = uint64_t(hi - lo) * uint64_t(hi - lo) * (count + 1);
        if (hi > lo && score > bestScore) {
          bestScore = score;
          bestBox = static_cast<int>(b);
          bestAxis = axis;
        }
      }
    }
    if (bestBox < 0) break;
    // Copied by value, because push_back below may move the vector's storage.
    Box box = boxes[bestBox];
    std::sort(cells.begin() + box.begin, cells.begin() + box.end,
              [&](uint16_t a, uint16_t b) { return comp(a, bestAxis) < comp(b, bestAxis); });
    uint64_t total = 0, acc = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += hist[cells[i]];
    size_t mid = box.begin + 1;
    // Cuts where half of the pixels, not half of the cells, have been passed. Stopping before the
    // last cell leaves both halves non-empty: counts 1, 1, 10 put the cut after the second cell.
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      acc += hist[cells[i]];
      mid = i + 1;
      if (acc * 2 >= total) break;
    }
    boxes[bestBox] = {box.begin, mid};
    boxes.push_back({mid, box.end});
  }
  for (const Box& b : boxes) {
    uint64_t r = 0, g = 0, bl = 0, cnt = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      const uint64_t h = hist[cells[i]];
      // Stretches 5 bits to the full range, 31 to 255 and 16 to 131, before weighting by pixel
      // count. Without this, white would come out as a light grey.
      r += h * (((cells[i] >> 10) & 31) * 255 / 31);
      g += h * (((cells[i] >> 5) & 31) * 255 / 31);
      bl += h * ((cells[i] & 31) * 255 / 31);
      cnt += h;
    }
    if (!cnt) continue;
    pal.push_back(Quad(Rgb(uint8_t(r / cnt), uint8_t(g / cnt), uint8_t(bl / cnt))));
  }
  return pal;
}

constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Writes in as indices into pal, which must not be empty or hold more entries than the depth can
// address. A failed Allocate returns before out is touched.
int16_t ToPalette(const Picture& in, uint16_t bits, std::vector<RGBQUAD> pal, int16_t dither,
                  Picture* out) {
  Picture p;
  if (int16_t rc = Allocate(&p, in.width, in.height, bits, true)) return rc;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  p.palette = std::move(pal);
  // Built after the palette has moved into p, since the Mapper refers to that vector.
  Mapper map(p.palette);
  if (dither == imaging_dither::None) {
    ForEachRgb(in, [&](int32_t x, int32_t y, uint32_t c) { SetRaw(p, p.row(y), x, map.Map(c)); });
  } else if (dither == imaging_dither::Ordered) {
    const size_t n = p.palette.size();
    // Estimates the gap between neighbouring palette levels per channel: 255 for two colours, 101
    // for 16 and 40 for 256. Fewer colours need a stronger pattern.
    const int spread = n <= 2 ? 255 : static_cast<int>(255.0 / std::cbrt(double(n)));
    ForEachRgb(in, [&](int32_t x, int32_t y, uint32_t c) {
      // Centres the matrix around zero so that average brightness is kept. With a spread of 255
      // the offset runs from -125 to 125, and all three channels get the same offset.
      const int t = (int(kBayer[y & 7][x & 7]) * 2 - 63) * spread / 128;
      const uint32_t d = Rgb(Clamp8(int((c >> 16) & 255) + t), Clamp8(int((c >> 8) & 255) + t),
                             Clamp8(int(c & 255) + t));
      SetRaw(p, p.row(y), x, map.Map(d));
    });
  } else {
    // Floyd-Steinberg, errors in two row buffers (three channels each).
    std::vector<int> cur((in.width + 2) * 3, 0), next((in.width + 2) * 3, 0);
    // Both buffers carry one spare pixel at each end. Pixel x lives at slot x + 1, so the writes
    // to x - 1 and x + 1 need no edge tests.
    int32_t lastY = 0;
    ForEachRgb(in, [&](int32_t x, int32_t y, uint32_t c) {
      // The errors gathered for the row below become the current ones. The buffer swapped out must
      // be cleared, or errors from an older row would be added again.
      if (y != lastY) {
        cur.swap(next);
        std::fill(next.begin(), next.end(), 0);
        lastY = y;
      }
      int ch[3] = {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
      int want[3];
      // Stored errors are in sixteenths and are divided here, after summing, which loses less to
      // rounding than dividing each share.
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(ch[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
      const uint32_t idx = map.Map(Rgb(uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2])));
      SetRaw(p, p.row(y), x, idx);
      const uint32_t got = QuadRgb(p.palette[idx]);
      const int g[3] = {int((got >> 16) & 255), int((got >> 8) & 255), int(got & 255)};
      for (int k = 0; k < 3; ++k) {
        // Measured from the clamped value, so what clamping cut off is dropped instead of building
        // up. The shares 7, 3, 5 and 1 add up to 16: an error of 16 passes on exactly 16.
        const int e = want[k] - g[k];
        cur[(x + 2) * 3 + k] += e * 7;
        next[x * 3 + k] += e * 3;
        next[(x + 1) * 3 + k] += e * 5;
        next[(x + 2) * 3 + k] += e;
      }
    });
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t To16(const Picture& in, Picture* out) {
  Picture p;
  if (int16_t rc = Allocate(&p, in.width, in.height, 16)) return rc;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  // No dithering here: RgbToRaw drops the low three bits of each channel.
  ForEachRgb(in, [&](int32_t x, int32_t y, uint32_t c) { SetRaw(p, p.row(y), x, RgbToRaw(p, c)); });
  *out = std::move(p);
  return E::Ok;
}

// One axis of a resampling: for every output position, the source
// positions and their weights (sum 1 << 14).
struct Taps {
  // Output position i owns count[i] consecutive entries of index and weight, beginning at
  // start[i].
  std::vector<int32_t> start, count;
  std::vector<int32_t> index, weight;
};

Taps MakeTaps(int32_t in, int32_t out) {
  Taps t;
  t.start.resize(out);
  t.count.resize(out);
  const double scale = double(in) / out;
  for (int32_t i = 0; i < out; ++i) {
    t.start[i] = static_cast<int32_t>(t.index.size());
    std::vector<std::pair<int32_t, double>> w;
    // Shrinking weights each source pixel by how much of it the output pixel covers. From 5 to 2,
    // output 0 spans 0 to 2.5 and gets the weights 6554, 6554 and 3276.
    if (scale > 1.0) {  // area average
      const double a = i * scale, b = (i + 1) * scale;
      for (int32_t s = static_cast<int32_t>(a); s < b && s < in; ++s) {
        const double cover = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (cover > 0) w.push_back({s, cover});
      }
    } else {  // bilinear
      // Pixel centres are aligned, hence the halves. From 2 to 4, output 1 lies at 0.25 and takes
      // 12288 of pixel 0 and 4096 of pixel 1. At the borders both taps clamp to the same pixel.
      const double c = (i + 0.5) * scale - 0.5;
      const int32_t s0 = static_cast<int32_t>(std::floor(c));
      const double f = c - s0;
      w.push_back({std::clamp(s0, 0, in - 1), 1.0 - f});
      w.push_back({std::clamp(s0 + 1, 0, in - 1), f});
    }
    double sum = 0;
    for (auto& e : w) sum += e.second;
    int32_t given = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      // The last tap takes whatever remains, so rounding cannot move the sum off 16384 and flat
      // areas keep their exact colour.
      int32_t wt = k + 1 == w.size() ? (1 << 14) - given
                                     : static_cast<int32_t>(std::lround(w[k].second / sum * 16384));
      given += wt;
      t.index.push_back(w[k].first);
      t.weight.push_back(wt);
    }
    t.count[i] = static_cast<int32_t>(w.size());
  }
  return t;
}

// Area average (or bilinear growth) at 24 or 32 bits. A picture of another
// depth is widened one row at a time as it is read, never as a whole: a huge
// 4-bit picture shrunk to a thumbnail costs the thumbnail, not a 24-bit copy.
int16_t Resample(const Picture& src, int32_t width, int32_t height, Picture* out) {
  const bool direct = src.bits == 24 || src.bits == 32;
  const int n = direct ? src.bits / 8 : 3;
  Picture p;
  if (int16_t rc = Allocate(&p, width, height, static_cast<uint16_t>(n * 8))) return rc;
  p.xPelsPerMeter = src.xPelsPerMeter;
  p.yPelsPerMeter = src.yPelsPerMeter;
  // Each axis has its own taps, so the work per output pixel grows with the sum of the two tap
  // counts, not their product.
  const Taps tx = MakeTaps(src.width, width), ty = MakeTaps(src.height, height);
  // Horizontal pass: source rows into 8.8 fixed-point values.
  std::vector<uint16_t> mid(size_t(width) * n * src.height);
  std::vector<uint8_t> wide(direct ? 0 : size_t(src.width) * 3);
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* r = src.row(y);
    if (!direct) {
      for (int32_t x = 0; x < src.width; ++x) {
        const uint32_t c = RawToRgb(src, GetRaw(src, r, x));
        // Blue goes first, matching the byte order of a 24-bit row, so the loop below reads both
        // sources alike.
        wide[size_t(x) * 3] = static_cast<uint8_t>(c);
        wide[size_t(x) * 3 + 1] = static_cast<uint8_t>(c >> 8);
        wide[size_t(x) * 3 + 2] = static_cast<uint8_t>(c >> 16);
      }
      r = wide.data();
    }
    uint16_t* m = mid.data() + size_t(y) * width * n;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t acc[4] = {0, 0, 0, 0};
      for (int32_t k = 0; k < tx.count[x]; ++k) {
        const uint8_t* s = r + tx.index[tx.start[x] + k] * n;
        const uint32_t w = static_cast<uint32_t>(tx.weight[tx.start[x] + k]);
        for (int c = 0; c < n; ++c) acc[c] += s[c] * w;
      }
      // Weights have 14 fraction bits and 8 are kept. The peak, 255 * 16384 >> 6 = 65280, still
      // fits 16 bits.
      for (int c = 0; c < n; ++c) m[x * n + c] = static_cast<uint16_t>((acc[c] + 32) >> 6);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* d = p.row(y);
    for (int32_t x = 0; x < width * n; ++x) {
      uint64_t acc = 0;
      for (int32_t k = 0; k < ty.count[y]; ++k)
        acc += uint64_t(mid[size_t(ty.index[ty.start[y] + k]) * width * n + x]) *
               uint32_t(ty.weight[ty.start[y] + k]);
      // Removes the 8 fraction bits of the first pass and the 14 of the weights; adding half of 1
      // << 22 first rounds to nearest.
      d[x] = static_cast<uint8_t>(std::min<uint64_t>(255, (acc + (1u << 21)) >> 22));
    }
  }
  *out = std::move(p);
  return E::Ok;
}

}  // namespace

uint32_t RgbToRaw(const Picture& p, uint32_t rgb) {
  if (p.bits <= 8) return NearestIndex(p.palette, rgb);
  // Five bits per channel with the top bit clear: 0xFF8040 becomes 0x7E08. For indexed depths the
  // palette must be set before this function is called.
  if (p.bits == 16)
    return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
  return rgb & 0xFFFFFF;
}

int16_t Resize(const Picture& in, int32_t width, int32_t height, bool resample, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (width <= 0 || height <= 0) return E::InvalidArgument;
  // The product is formed in 64 bits, since two valid int32 sides can overflow 32.
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return E::TooLarge;
  if (resample) return Resample(in, width, height, out);
  Picture p;
  if (int16_t rc = Allocate(&p, width, height, in.bits, true)) return rc;
  p.palette = in.palette;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  // Nearest pixel, sampled at output centres. From 10 to 4 the columns are 1, 3, 6 and 8. The
  // quotient stays below in.width, so no clamp is needed.
  std::vector<int32_t> xs(width);
  for (int32_t x = 0; x < width; ++x)
    xs[x] = static_cast<int32_t>((int64_t(x) * 2 + 1) * in.width / (int64_t(width) * 2));
  for (int32_t y = 0; y < height; ++y) {
    const int32_t sy = static_cast<int32_t>((int64_t(y) * 2 + 1) * in.height / (int64_t(height) * 2));
    const uint8_t* s = in.row(sy);
    uint8_t* d = p.row(y);
    for (int32_t x = 0; x < width; ++x) SetRaw(p, d, x, GetRaw(in, s, xs[x]));
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t ColorReduce(const Picture& in, int16_t bits, int16_t paletteKind, int16_t dither,
                    int16_t colors, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (dither != imaging_dither::None && dither != imaging_dither::ErrorDiffusion &&
      dither != imaging_dither::Ordered)
    return E::InvalidArgument;
  namespace P = imaging_palette;
  if (paletteKind != P::None && paletteKind != P::Fixed && paletteKind != P::Optimal &&
      paletteKind != P::Direct && paletteKind != P::System)
    return E::InvalidArgument;
  // Dither and palette kind have been checked by now even for 16, 24 and 32 bits, where they have
  // no effect.
  switch (bits) {
    case 24:
    case 32:
      if (in.bits == bits) {
        *out = Clone(in);
        return out->data ? E::Ok : E::NoMemory;
      }
      return WidenTo(in, static_cast<uint16_t>(bits), out);
    case 16: return To16(in, out);
    case 1:
    case 4:
    case 8: break;
    default: return E::BitsNotSupported;
  }
  const uint32_t full = 1u << bits;
  std::vector<RGBQUAD> pal;
  if (paletteKind == P::Fixed) {
    pal = FixedPalette(static_cast<uint16_t>(bits));
  } else if (paletteKind == P::System) {
    pal = SystemPalette(static_cast<uint16_t>(bits));
  } else {
    // A count below 2 or beyond the depth's capacity means the full size: at 4 bits, 10 stays 10,
    // while 0 and 20 both become 16. Fixed and system palettes ignore colors.
    const uint32_t n = colors >= 2 && uint32_t(colors) < full ? uint32_t(colors) : full;
    pal = OptimalPalette(in, n);
    // Error diffusion reads the palette entry it chose, so there must be at least one.
    if (pal.empty()) pal.push_back(Quad(0));
  }
  return ToPalette(in, static_cast<uint16_t>(bits), std::move(pal), dither, out);
}

int16_t Rotate(const Picture& in, int32_t hundredths, bool resize, uint32_t fillColorRef,
               Picture* out) {
  if (in.empty()) return E::NoBitmap;
  // The remainder of a negative number is negative in C++, hence the added turn: -9000 becomes
  // 27000.
  const int32_t a = ((hundredths % 36000) + 36000) % 36000;
  if (a == 0) {
    *out = Clone(in);
    return out->data ? E::Ok : E::NoMemory;
  }
  const bool quarter = a % 9000 == 0;
  const bool swaps = a == 9000 || a == 27000;
  Picture p;
  // Quarter turns move whole pixels without loss. When the size must stay and the sides differ, 90
  // and 270 degrees take the general path, which cuts off or fills what does not match.
  if (quarter && (resize || !swaps || in.width == in.height)) {
    const int32_t w = swaps ? in.height : in.width, h = swaps ? in.width : in.height;
    if (int16_t rc = Allocate(&p, w, h, in.bits, true)) return rc;
    p.palette = in.palette;
    p.xPelsPerMeter = swaps ? in.yPelsPerMeter : in.xPelsPerMeter;
    p.yPelsPerMeter = swaps ? in.xPelsPerMeter : in.yPelsPerMeter;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = p.row(y);
      for (int32_t x = 0; x < w; ++x) {
        int32_t sx, sy;
        // The first output pixel comes from the start of the last source row. The general formula
        // turns the same way: at 90 degrees it reduces to sx = oy and sy = -ox around the centres.
        if (a == 9000) {
          sx = y;
          sy = in.height - 1 - x;
        } else if (a == 18000) {
          sx = in.width - 1 - x;
          sy = in.height - 1 - y;
        } else {
          sx = in.width - 1 - y;
          sy = x;
        }
        SetRaw(p, d, x, GetRaw(in, in.row(sy), sx));
      }
    }
    *out = std::move(p);
    return E::Ok;
  }
  const double th = a / 100.0 * M_PI / 180.0, c = std::cos(th), s = std::sin(th);
  int32_t w = in.width, h = in.height;
  if (resize) {
    // The bounding box of the turned picture: 100 x 100 at 45 degrees needs 141.42, so 142.
    // Subtracting 1e-6 keeps floating-point noise above a whole number from adding an empty
    // column.
    w = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(std::abs(in.width * c) + std::abs(in.height * s) - 1e-6)));
    h = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(std::abs(in.width * s) + std::abs(in.height * c) - 1e-6)));
  }
  if (int16_t rc = Allocate(&p, w, h, in.bits, true)) return rc;
  p.palette = in.palette;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  const uint32_t fillRgb = ColorRefToRgb(fillColorRef);
  // Needs the palette copied above, since for indexed depths the fill becomes the nearest existing
  // colour.
  const uint32_t fillRaw = RgbToRaw(p, fillRgb);
  const double cxo = w / 2.0, cyo = h / 2.0, cxi = in.width / 2.0, cyi = in.height / 2.0;
  const bool smooth = in.bits >= 24;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = p.row(y);
    for (int32_t x = 0; x < w; ++x) {
      const double ox = x + 0.5 - cxo, oy = y + 0.5 - cyo;
      // Maps each output pixel back to its source, so the result has no holes. Both pictures turn
      // around their centres.
      const double sx = ox * c + oy * s + cxi, sy = -ox * s + oy * c + cyi;
      if (!smooth) {
        // Below 24 bits the nearest pixel is copied, because blending palette indices would give
        // unrelated colours. floor is needed since a plain cast would pull -0.5 into column 0.
        const int32_t ix = static_cast<int32_t>(std::floor(sx)), iy = static_cast<int32_t>(std::floor(sy));
        const bool inside = ix >= 0 && iy >= 0 && ix < in.width && iy < in.height;
        SetRaw(p, d, x, inside ? GetRaw(in, in.row(iy), ix) : fillRaw);
        continue;
      }
      // Shifts from pixel edges to pixel centres, so that x0 and y0 name the upper left of the
      // four neighbours.
      const double fx = sx - 0.5, fy = sy - 0.5;
      const int32_t x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
      const double ax = fx - x0, ay = fy - y0;
      // At -1 the right or lower neighbour can still be inside, so such pixels go on to be blended
      // with the fill, which softens the border.
      if (x0 < -1 || y0 < -1 || x0 >= in.width || y0 >= in.height) {
        SetRaw(p, d, x, fillRaw);
        continue;
      }
      double acc[3] = {0, 0, 0};
      // Bit 0 of k selects the column and bit 1 the row. The four weights add up to 1, which keeps
      // the rounded channels within 255.
      for (int k = 0; k < 4; ++k) {
        const int32_t px = x0 + (k & 1), py = y0 + (k >> 1);
        const double wgt = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        const uint32_t col = (px >= 0 && py >= 0 && px < in.width && py < in.height)
                                 ? GetRaw(in, in.row(py), px) & 0xFFFFFF
                                 : fillRgb;
        acc[0] += wgt * (col & 255);
        acc[1] += wgt * ((col >> 8) & 255);
        acc[2] += wgt * ((col >> 16) & 255);
      }
      SetRaw(p, d, x,
             uint32_t(std::lround(acc[0])) | (uint32_t(std::lround(acc[1])) << 8) |
                 (uint32_t(std::lround(acc[2])) << 16));
    }
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t Crop(const Picture& in, int32_t left, int32_t top, int32_t width, int32_t height,
             Picture* out) {
  if (in.empty()) return E::NoBitmap;
  // The area is cut to the picture, not shifted: left = -10 with width = 50 gives columns 0 to 39.
  // Using 64 bits keeps left + width from overflowing.
  const int64_t l = std::max<int64_t>(0, left), t = std::max<int64_t>(0, top);
  const int64_t r = std::min<int64_t>(in.width, int64_t(left) + width);
  const int64_t b = std::min<int64_t>(in.height, int64_t(top) + height);
  if (width <= 0 || height <= 0 || r <= l || b <= t) return E::InvalidArgument;
  Picture p;
  if (int16_t rc = Allocate(&p, int32_t(r - l), int32_t(b - t), in.bits, true)) return rc;
  p.palette = in.palette;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* s = in.row(int32_t(t) + y);
    uint8_t* d = p.row(y);
    // From 8 bits up a pixel starts on a byte, so rows can be copied whole. At 1 or 4 bits the
    // crop may begin inside a byte.
    if (in.bits >= 8) {
      std::memcpy(d, s + l * (in.bits / 8), size_t(p.width) * (in.bits / 8));
    } else {
      for (int32_t x = 0; x < p.width; ++x) SetRaw(p, d, x, GetRaw(in, s, int32_t(l) + x));
    }
  }
  *out = std::move(p);
  return E::Ok;
}

void FillPicture(Picture& p, uint32_t colorRef) {
  // Looked up once, since at indexed depths this searches the palette.
  const uint32_t raw = RgbToRaw(p, ColorRefToRgb(colorRef));
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* d = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) SetRaw(p, d, x, raw);
  }
}

int16_t Grayscale(const Picture& in, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  Picture p;
  if (int16_t rc = Allocate(&p, in.width, in.height, 8)) return rc;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  ForEachRgb(in, [&](int32_t x, int32_t y, uint32_t c) {
    // The weights add up to 1000 and 500 rounds to nearest: white stays 255, pure red gives 76,
    // green 150 and blue 29.
    const uint32_t v = (((c >> 16) & 255) * 299 + ((c >> 8) & 255) * 587 + (c & 255) * 114 + 500) / 1000;
    p.row(y)[x] = static_cast<uint8_t>(v);
  });
  *out = std::move(p);
  return E::Ok;
}

// A box blur of size x size pixels, as two running-sum passes (rows, then
// columns), so that its cost does not grow with the size; the edges repeat
// their last pixel. A picture below 24 bits is widened first, as every other
// effect does, since a blur makes colours no palette holds.
int16_t Average(const Picture& in, int32_t size, Picture* out) {
  if (in.empty()) return E::NoBitmap;
  if (size < 1) return E::InvalidArgument;
  Picture p;
  if (int16_t rc = WorkingCopy(in, &p)) return rc;
  const int32_t bpp = p.bits / 8, r = size / 2;
  // at(l, i) returns the bytes of pixel i on line l, so one routine serves rows and columns. A
  // fourth byte is left as it was.
  auto pass = [&](int32_t lines, int32_t length, auto at) {
    std::vector<uint8_t> line(size_t(length) * 3);
    for (int32_t l = 0; l < lines; ++l) {
      // The line is copied first because results overwrite the pixels that later windows still
      // have to read.
      for (int32_t i = 0; i < length; ++i)
        for (int c = 0; c < 3; ++c) line[size_t(i) * 3 + c] = at(l, i)[c];
      for (int c = 0; c < 3; ++c) {
        auto px = [&](int32_t i) { return int32_t(line[size_t(std::clamp(i, 0, length - 1)) * 3 + c]); };
        int64_t sum = 0;
        // The window for pixel i runs from i - r to i + size - r - 1, so an even size reaches one
        // pixel further back: size 4 covers i - 2 to i + 1.
        for (int32_t i = -r; i < size - r; ++i) sum += px(i);
        for (int32_t i = 0; i < length; ++i) {
          at(l, i)[c] = static_cast<uint8_t>((sum + size / 2) / size);
          // Slides the window one pixel on. With size 3, the values 10, 20, 30 give sums 40, 60,
          // 80 and results 13, 20, 27.
          sum += px(i + size - r) - px(i - r);
        }
      }
    }
  };
  pass(p.height, p.width, [&](int32_t y, int32_t x) { return p.row(y) + size_t(x) * bpp; });
  // Reads what the row pass wrote; the two passes together average the full square.
  pass(p.width, p.height, [&](int32_t x, int32_t y) { return p.row(y) + size_t(x) * bpp; });
  *out = std::move(p);
  return E::Ok;
}

}  // namespace qvn::img

namespace qvn::img {
int16_t MapToPalette(const Picture& in, uint16_t bits, const std::vector<RGBQUAD>& palette,
                     Picture* out) {
  if (in.empty()) return imaging_error::NoBitmap;
  // Rejects palettes the index width cannot address, such as 17 entries at 4 bits. A shorter
  // palette is accepted.
  if (palette.empty() || palette.size() > (1u << bits)) return imaging_error::InvalidArgument;
  return ToPalette(in, bits, palette, imaging_dither::None, out);
}
}  // namespace qvn::img
