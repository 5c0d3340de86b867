/*
 * Builds pixel regions as byte masks over a bounding box, converts them to and from GDI region
 * handles, combines them and carries them through picture operations. Each builder sizes a local
 * mask through Shape, sets its bytes, cuts it with TrimRegion and then moves it into the output,
 * so a failed call leaves the output as it was. Trimming also makes an empty box the sign of a
 * region without pixels, which later calls test first. Coordinates are summed in 64 bits before
 * they are narrowed to 32.
 */
#include "regions.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

// A region mask larger than a picture may be is refused like the picture.
int16_t Shape(Region* r, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return E::InvalidArgument;
  // Both sides are known to be non-negative here, so the casts keep their values. The product
  // needs 64 bits: 100000 by 100000 is 10000000000, beyond any 32-bit count.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxDibPixels) return E::TooLarge;
  r->left = left;
  r->top = top;
  r->width = width;
  r->height = height;
  r->inside.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return E::Ok;
}

// Adds in 64 bits, where two 32-bit values cannot overflow, to tell whether a later 32-bit sum is
// valid.
bool SumFits(int64_t a, int64_t b) { return a + b >= INT32_MIN && a + b <= INT32_MAX; }

}  // namespace

int16_t RectRegion(int32_t left, int32_t top, int32_t width, int32_t height, Region* out) {
  // The far edges left + width and top + height must be valid coordinates too.
  if (!SumFits(left, width) || !SumFits(top, height)) return E::InvalidArgument;
  Region r;
  if (int16_t rc = Shape(&r, left, top, width, height)) return rc;
  std::fill(r.inside.begin(), r.inside.end(), 1);
  TrimRegion(&r);
  *out = std::move(r);
  return E::Ok;
}

int16_t EllipseRegion(int32_t left, int32_t top, int32_t width, int32_t height, Region* out) {
  if (!SumFits(left, width) || !SumFits(top, height)) return E::InvalidArgument;
  Region r;
  if (int16_t rc = Shape(&r, left, top, width, height)) return rc;
  const double rx = width / 2.0, ry = height / 2.0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // With a width and height of 4 both radii are 2. Corner pixel (0, 0) has u = v = -0.75, sum
      // 1.125, and stays out; pixel (1, 0) has u = -0.25, sum 0.625, and is in. A zero side never
      // reaches these divisions, as the loops then have no pixel to visit.
      const double u = (x + 0.5 - rx) / rx, v = (y + 0.5 - ry) / ry;
      r.inside[static_cast<size_t>(y) * width + x] = u * u + v * v <= 1.0;
    }
  TrimRegion(&r);
  *out = std::move(r);
  return E::Ok;
}

int16_t PolygonRegion(const DcPoint* points, int32_t count, Region* out) {
  if (!points || count < 0) return E::InvalidArgument;
  // Fewer than three points enclose no area, so this is an empty region and not an error.
  if (count < 3) {
    *out = Region{};
    return E::Ok;
  }
  const uint32_t h = CreatePolygonRgn(points, count, ALTERNATE);
  if (!h) return E::InvalidArgument;
  const int16_t rc = RegionFromHandle(h, 0, 0, out);
  DeleteObject(h);
  return rc;
}

int16_t RegionFromHandle(uint32_t hrgn, int32_t dx, int32_t dy, Region* out) {
  DcRect box;
  const int32_t kind = GetRgnBox(hrgn, &box);
  if (kind == RGN_ERROR) return E::InvalidArgument;
  if (kind == NULLREGION || box.empty()) {
    *out = Region{};
    return E::Ok;
  }
  // The span of two 32-bit edges may need 33 bits, hence the 64-bit difference and the check
  // before it is narrowed.
  const int64_t w = int64_t(box.right) - box.left, h = int64_t(box.bottom) - box.top;
  if (w > INT32_MAX || h > INT32_MAX || !SumFits(box.left, dx) || !SumFits(box.top, dy)) return E::TooLarge;
  Region r;
  if (int16_t rc = Shape(&r, box.left + dx, box.top + dy, static_cast<int32_t>(w), static_cast<int32_t>(h)))
    return rc;
  // The drawing layer paints the region's pixels into a mask of its box, so
  // that the region holds exactly the pixels it would fill; a band of rows
  // at a time keeps the painted image small whatever the region's size.
  const int32_t bandRows = std::max<int32_t>(1, std::min<int32_t>(r.height, (1 << 22) / std::max(1, r.width)));
  QImage mask(r.width, bandRows, QImage::Format_RGB32);
  if (mask.isNull()) return E::NoMemory;
  for (int32_t band = 0; band < r.height; band += bandRows) {
    mask.fill(0u);
    const uint32_t hdc = RegisterDc(std::make_unique<DeviceContext>(&mask));
    if (!hdc) return E::Failure;
    // Shifts the caller's own region so that this band's first row falls on row 0 of the mask. The
    // opposite shift follows before the result is tested, so a failed fill still leaves the region
    // where it was.
    OffsetRgn(hrgn, -box.left, -(box.top + band));
    const int32_t filled = FillRgn(hdc, hrgn, GetStockObject(WHITE_BRUSH));
    OffsetRgn(hrgn, box.left, box.top + band);
    DeleteDcHandle(hdc);  // ends its painting
    if (!filled) return E::Failure;
    // The last band may be shorter than the image, so rows past the region's height are left
    // unread.
    for (int32_t y = 0; y < bandRows && band + y < r.height; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
      uint8_t* in = r.inside.data() + static_cast<size_t>(band + y) * r.width;
      // The top byte of an RGB32 pixel carries no colour and is masked off; white paint on the
      // cleared image leaves the other bits non-zero.
      for (int32_t x = 0; x < r.width; ++x) in[x] = (line[x] & 0xFFFFFF) != 0;
    }
  }
  TrimRegion(&r);
  *out = std::move(r);
  return E::Ok;
}

uint32_t RegionToHandle(const Region& r) {
  if (r.empty()) return CreateRectRgn(0, 0, 0, 0);
  // Runs of each row, those of equal ends in successive rows joined into
  // one rectangle.
  struct Open {
    int32_t top;
  };
  std::vector<DcPoint> points;
  std::vector<int32_t> counts;
  auto emit = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const int32_t l = r.left + x0, rr = r.left + x1, t = r.top + y0, b = r.top + y1;
    points.insert(points.end(), {DcPoint{l, t}, DcPoint{rr, t}, DcPoint{rr, b}, DcPoint{l, b}});
    counts.push_back(4);
  };
  // Rectangles still growing, keyed by the start and end column of their run, with the row where
  // each began.
  std::map<std::pair<int32_t, int32_t>, Open> open;
  // The extra pass at y == height reads no row; it leaves next empty, so that rectangles reaching
  // the bottom are emitted as well.
  for (int32_t y = 0; y <= r.height; ++y) {
    std::map<std::pair<int32_t, int32_t>, Open> next;
    if (y < r.height) {
      const uint8_t* row = r.inside.data() + static_cast<size_t>(y) * r.width;
      for (int32_t x = 0; x < r.width;) {
        if (!row[x]) {
          ++x;
          continue;
        }
        int32_t e = x;
        while (e < r.width && row[e]) ++e;
        const auto key = std::make_pair(x, e);
        auto it = open.find(key);
        // A run with the same ends as one in the row above inherits its top; any other starts
        // here.
        next[key] = Open{it != open.end() ? it->second.top : y};
        if (it != open.end()) open.erase(it);
        x = e;
      }
    }
    // What remains in open did not continue in row y. If rows 0 and 1 hold columns 2 to 4 and row
    // 2 holds 2 to 5, key (2, 5) is emitted at y = 2 with rows 0 to 2, end excluded, and (2, 6)
    // starts anew. The rectangles never overlap, so alternate filling cancels none of them.
    for (const auto& [key, o] : open) emit(key.first, key.second, o.top, y);
    open = std::move(next);
  }
  if (counts.empty()) return CreateRectRgn(0, 0, 0, 0);
  return CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int32_t>(counts.size()), ALTERNATE);
}

int16_t CombineRegions(const Region& a, const Region& b, int32_t mode, Region* out) {
  if (mode < region_mode::Set || mode > region_mode::Diff) return E::InvalidArgument;
  if (mode == region_mode::Set) {
    *out = b;
    return E::Ok;
  }
  if (a.empty() && b.empty()) {
    *out = Region{};
    return E::Ok;
  }
  int64_t l, t, r, btm;
  // An empty region must not stretch the box with its position, so the other one alone sets it.
  if (a.empty() || b.empty()) {
    const Region& one = a.empty() ? b : a;
    l = one.left, t = one.top, r = int64_t(one.left) + one.width, btm = int64_t(one.top) + one.height;
  } else {
    l = std::min(a.left, b.left), t = std::min(a.top, b.top);
    r = std::max(int64_t(a.left) + a.width, int64_t(b.left) + b.width);
    btm = std::max(int64_t(a.top) + a.height, int64_t(b.top) + b.height);
  }
  if (r - l > INT32_MAX || btm - t > INT32_MAX) return E::TooLarge;
  Region c;
  if (int16_t rc = Shape(&c, static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
                         static_cast<int32_t>(btm - t)))
    return rc;
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x) {
      const bool in1 = a.contains(c.left + x, c.top + y), in2 = b.contains(c.left + x, c.top + y);
      bool v = false;
      switch (mode) {
        case region_mode::And: v = in1 && in2; break;
        case region_mode::Or: v = in1 || in2; break;
        case region_mode::Xor: v = in1 != in2; break;
        // Diff is the one mode left, since the range check and the early return for Set have dealt
        // with the others.
        default: v = in1 && !in2; break;
      }
      c.inside[static_cast<size_t>(y) * c.width + x] = v;
    }
  TrimRegion(&c);
  *out = std::move(c);
  return E::Ok;
}

void TrimRegion(Region* r) {
  // The bounds start inverted, so the first pixel found sets all four, and x1 stays -1 when there
  // is none.
  int32_t x0 = r->width, x1 = -1, y0 = r->height, y1 = -1;
  for (int32_t y = 0; y < r->height; ++y)
    for (int32_t x = 0; x < r->width; ++x)
      if (r->inside[static_cast<size_t>(y) * r->width + x]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) {
    *r = Region{};
    return;
  }
  if (x0 == 0 && y0 == 0 && x1 == r->width - 1 && y1 == r->height - 1) return;
  Region t;
  // The result can go unchecked because the cut box is no larger than the mask it comes from.
  // Pixels in columns 3 to 6 of a mask at left 10 give left 13 and width 4.
  Shape(&t, r->left + x0, r->top + y0, x1 - x0 + 1, y1 - y0 + 1);
  for (int32_t y = 0; y < t.height; ++y)
    std::copy_n(r->inside.begin() + static_cast<ptrdiff_t>((y + y0) * static_cast<size_t>(r->width) + x0), t.width,
                t.inside.begin() + static_cast<ptrdiff_t>(y * static_cast<size_t>(t.width)));
  *r = std::move(t);
}

int16_t TransformRegion(const Region& r, int32_t pictureWidth, int32_t pictureHeight,
                        const std::function<int16_t(const Picture&, Picture*)>& op, Region* out) {
  if (r.empty()) {
    *out = Region{};
    return E::Ok;
  }
  Picture mask;
  if (int16_t rc = Allocate(&mask, pictureWidth, pictureHeight, 8, true)) return rc;
  for (int32_t y = 0; y < pictureHeight; ++y) {
    uint8_t* row = mask.row(y);
    // Pixels of the region outside the picture are dropped here, as the mask covers just the
    // picture.
    for (int32_t x = 0; x < pictureWidth; ++x) row[x] = r.contains(x, y) ? 255 : 0;
  }
  Picture moved;
  if (int16_t rc = op(mask, &moved)) return rc;
  Region t;
  // The result is placed at (0, 0) with the size the operation returned, which may differ from the
  // picture's.
  if (int16_t rc = Shape(&t, 0, 0, moved.width, moved.height)) return rc;
  for (int32_t y = 0; y < moved.height; ++y) {
    const uint8_t* row = moved.row(y);
    // An operation that blends pixels can leave values between 0 and 255; the threshold decides
    // them, 127 out and 128 in.
    for (int32_t x = 0; x < moved.width; ++x)
      t.inside[static_cast<size_t>(y) * t.width + x] = (RawToRgb(moved, GetRaw(moved, row, x)) & 0xFF) >= 128;
  }
  TrimRegion(&t);
  *out = std::move(t);
  return E::Ok;
}

}  // namespace qvn::img
