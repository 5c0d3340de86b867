// Regions of the control: sets of picture pixels, held as a mask over their
// bounding rectangle. They come from rectangles, ellipses, polygons and the
// drawing layer's region handles (drawn by its own pixel rule), combine by
// the control's modes and travel with the picture through its geometric
// operations.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "picture.h"

namespace qvn {
struct DcPoint;
}

namespace qvn::img {

struct Region {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> inside;  // width * height bytes, 1 for a pixel of the region

  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(int32_t x, int32_t y) const {
    x -= left;
    y -= top;
    return x >= 0 && y >= 0 && x < width && y < height &&
           inside[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Combine modes: how a new shape joins the region there is.
namespace region_mode {
enum : int32_t { Set = 1, And = 2, Or = 3, Xor = 4, Diff = 5 };
}

// Pixels (x, y) with left <= x < left + width and top <= y < top + height.
int16_t RectRegion(int32_t left, int32_t top, int32_t width, int32_t height, Region* out);
// The ellipse inscribed in that rectangle: pixel (x, y) belongs when the
// centre of its square, (x + 0.5, y + 0.5), lies within the ellipse.
int16_t EllipseRegion(int32_t left, int32_t top, int32_t width, int32_t height, Region* out);
// A polygon (alternate filling) by the drawing layer's pixel rule.
int16_t PolygonRegion(const DcPoint* points, int32_t count, Region* out);
// The pixels of a region handle of the drawing layer, moved by (dx, dy).
int16_t RegionFromHandle(uint32_t hrgn, int32_t dx, int32_t dy, Region* out);
// A new region handle of the drawing layer with the same pixels (0 when it
// cannot be made); the caller deletes it.
uint32_t RegionToHandle(const Region& r);
// Joins b to a by a mode of region_mode; other modes are refused.
int16_t CombineRegions(const Region& a, const Region& b, int32_t mode, Region* out);
// The region cut to its pixels' bounding rectangle (empty when none is left).
void TrimRegion(Region* r);
// Carries a region through a geometric operation of a picture of that size:
// the region's part on the picture becomes an 8-bit mask the operation
// transforms as it transforms the picture.
int16_t TransformRegion(const Region& r, int32_t pictureWidth, int32_t pictureHeight,
                        const std::function<int16_t(const Picture&, Picture*)>& op, Region* out);

}  // namespace qvn::img
