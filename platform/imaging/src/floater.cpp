// The control's region, floater, display rectangles and combine.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "control_impl.h"
#include "effects.h"
#include "ops.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/memory/globalmem.h"
#include "regions.h"

namespace qvn {

namespace E = imaging_error;

namespace {

// Guards Handles(). As a function-local static it is built on first use, so a call made during
// static initialisation still finds a working mutex.
std::mutex& HandlesLock() {
  static std::mutex m;
  return m;
}
// Maps a DIB handle to the region of the control that made it. The map does not own the regions:
// an entry holds the address of a region inside a control's Impl, so it must be erased before that
// Impl goes. freeHandle() does this.
std::map<uint32_t, const img::Region*>& Handles() {
  static std::map<uint32_t, const img::Region*> h;
  return h;
}

// NaN and infinities fail the first test. The bound of 1e9 keeps a later Round() inside int32_t,
// whose largest value is 2147483647, so callers test with this before they round.
bool Finite(float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }
bool FiniteRect(float l, float t, float w, float h) { return Finite(l) && Finite(t) && Finite(w) && Finite(h); }

// A picture of a DIB handle.
int16_t PictureOfHandle(uint32_t hdib, Picture* out) {
  // The guard holds the block locked while PictureFromDib reads it and unlocks it on return, on
  // the error paths too.
  GlobalLockGuard lock(hdib);
  if (!lock) return E::InvalidArgument;
  return img::PictureFromDib(lock.data(), lock.size(), out);
}

}  // namespace

// Keeps the pointer, not a copy, so later changes to the control's region show through the handle.
// Registering a handle twice replaces the earlier region.
void RegisterBitmapHandle(uint32_t handle, const img::Region* region) {
  std::lock_guard<std::mutex> g(HandlesLock());
  Handles()[handle] = region;
}

// Returns a copy made under the lock, so the caller holds no pointer into a control. An
// unregistered handle gives an empty region, which combine() treats as no restriction.
img::Region RegionOfBitmapHandle(uint32_t handle) {
  std::lock_guard<std::mutex> g(HandlesLock());
  auto it = Handles().find(handle);
  return it == Handles().end() ? img::Region{} : *it->second;
}

void ImagingControl::Impl::freeHandle() {
  if (ownHandle) {
    {
      // The entry goes before the memory, so a lookup cannot find a handle whose block is already
      // freed. The inner block also releases the mutex before GlobalFree runs.
      std::lock_guard<std::mutex> g(HandlesLock());
      Handles().erase(ownHandle);
    }
    GlobalFree(ownHandle);
  }
  // Zero tells bitmap() to build a new handle on its next call.
  ownHandle = 0;
}

// The floater's handle is not registered in Handles(), so there is no entry to erase here, unlike
// in freeHandle().
void ImagingControl::Impl::freeFloaterHandle() {
  if (floaterHandle) GlobalFree(floaterHandle);
  floaterHandle = 0;
}

// Makes the rectangles fit a picture of a new size: the source becomes the whole picture and the
// destination its zoomed size, while the destination's left and top stay. A 200 x 100 picture at
// 50 percent gives a source of 200 x 100 and a destination of 100 x 50. A zoom of zero or less
// counts as 100 percent.
void ImagingControl::Impl::followPictureSize(float zoomPercent) {
  const int32_t w = pic.empty() ? 0 : pic.width, h = pic.empty() ? 0 : pic.height;
  // An unchanged size leaves the rectangles alone, so those a caller has set survive effects such
  // as invert() that only alter pixels.
  if (w == shownWidth && h == shownHeight) return;
  shownWidth = w;
  shownHeight = h;
  const float zoom = zoomPercent > 0 ? zoomPercent / 100.f : 1.f;
  src[0] = src[1] = 0;
  src[2] = static_cast<float>(w);
  src[3] = static_cast<float>(h);
  dst[2] = w * zoom;
  dst[3] = h * zoom;
  // The clip takes all four values, the kept left and top included, so it covers exactly the new
  // destination.
  std::copy(dst, dst + 4, dstClip);
}

// --- Display rectangles -------------------------------------------------------

float ImagingControl::dstLeft() const { return d_->dst[0]; }
float ImagingControl::dstTop() const { return d_->dst[1]; }
float ImagingControl::dstWidth() const { return d_->dst[2]; }
float ImagingControl::dstHeight() const { return d_->dst[3]; }
float ImagingControl::dstClipLeft() const { return d_->dstClip[0]; }
float ImagingControl::dstClipTop() const { return d_->dstClip[1]; }
float ImagingControl::dstClipWidth() const { return d_->dstClip[2]; }
float ImagingControl::dstClipHeight() const { return d_->dstClip[3]; }
float ImagingControl::srcLeft() const { return d_->src[0]; }
float ImagingControl::srcTop() const { return d_->src[1]; }
float ImagingControl::srcWidth() const { return d_->src[2]; }
float ImagingControl::srcHeight() const { return d_->src[3]; }
float ImagingControl::bitmapLeft() const { return d_->bitmapLeft; }
float ImagingControl::bitmapTop() const { return d_->bitmapTop; }
// A value that fails Finite() becomes 0 and raises no error, unlike the rectangle setters below.
void ImagingControl::setBitmapLeft(float v) { d_->bitmapLeft = Finite(v) ? v : 0; }
void ImagingControl::setBitmapTop(float v) { d_->bitmapTop = Finite(v) ? v : 0; }

namespace {
// Checks all four values before it writes one, so a refused rectangle leaves the old one whole. A
// width or height of zero is accepted.
int16_t SetRect(float* r, float l, float t, float w, float h) {
  if (!FiniteRect(l, t, w, h) || w < 0 || h < 0) return E::InvalidArgument;
  r[0] = l, r[1] = t, r[2] = w, r[3] = h;
  return E::Ok;
}
}  // namespace

namespace {
// One side of a rectangle: 0 and 1 the left and top, 2 and 3 the sizes.
int16_t SetSide(float* r, int side, float v) {
  // Only the sizes must not be negative: -5 is accepted for side 0 or 1 and refused for side 2 or
  // 3. A refused value leaves the side as it was.
  if (!Finite(v) || (side >= 2 && v < 0)) return E::InvalidArgument;
  r[side] = v;
  return E::Ok;
}
}  // namespace

int16_t ImagingControl::setDstLeft(float v) { return done(SetSide(d_->dst, 0, v)); }
int16_t ImagingControl::setDstTop(float v) { return done(SetSide(d_->dst, 1, v)); }
int16_t ImagingControl::setDstWidth(float v) { return done(SetSide(d_->dst, 2, v)); }
int16_t ImagingControl::setDstHeight(float v) { return done(SetSide(d_->dst, 3, v)); }
int16_t ImagingControl::setDstClipLeft(float v) { return done(SetSide(d_->dstClip, 0, v)); }
int16_t ImagingControl::setDstClipTop(float v) { return done(SetSide(d_->dstClip, 1, v)); }
int16_t ImagingControl::setDstClipWidth(float v) { return done(SetSide(d_->dstClip, 2, v)); }
int16_t ImagingControl::setDstClipHeight(float v) { return done(SetSide(d_->dstClip, 3, v)); }
int16_t ImagingControl::setSrcLeft(float v) { return done(SetSide(d_->src, 0, v)); }
int16_t ImagingControl::setSrcTop(float v) { return done(SetSide(d_->src, 1, v)); }
int16_t ImagingControl::setSrcWidth(float v) { return done(SetSide(d_->src, 2, v)); }
int16_t ImagingControl::setSrcHeight(float v) { return done(SetSide(d_->src, 3, v)); }
int16_t ImagingControl::setDstRect(float l, float t, float w, float h) { return done(SetRect(d_->dst, l, t, w, h)); }
int16_t ImagingControl::setDstClipRect(float l, float t, float w, float h) {
  return done(SetRect(d_->dstClip, l, t, w, h));
}
int16_t ImagingControl::setSrcRect(float l, float t, float w, float h) { return done(SetRect(d_->src, l, t, w, h)); }

// --- Region -----------------------------------------------------------------

bool ImagingControl::hasRgn() const { return !d_->region.empty(); }
// The region is kept in whole pixels and widened to float here. A float holds integers exactly
// only up to 16777216, so larger coordinates may come back rounded.
float ImagingControl::rgnLeft() const { return static_cast<float>(d_->region.left); }
float ImagingControl::rgnTop() const { return static_cast<float>(d_->region.top); }
float ImagingControl::rgnWidth() const { return static_cast<float>(d_->region.width); }
float ImagingControl::rgnHeight() const { return static_cast<float>(d_->region.height); }
int16_t ImagingControl::rgnMarkingMode() const { return d_->markingMode; }
int16_t ImagingControl::rgnFrameType() const { return d_->frameType; }

// Modes other than 0, 1 and 4 are refused, and the mode already set then stays.
int16_t ImagingControl::setRgnMarkingMode(int16_t mode) {
  if (mode != 0 && mode != 1 && mode != 4) return fail(E::InvalidArgument);
  d_->markingMode = mode;
  return E::Ok;
}

int16_t ImagingControl::setRgnFrameType(int16_t type) {
  if (type != 0 && type != 2) return fail(E::InvalidArgument);
  d_->frameType = type;
  return E::Ok;
}

namespace {
// Joins a new shape to a control's region.
int16_t Join(img::Region& region, const img::Region& shape, int32_t mode) {
  // The result is built apart from the region, so a failed combination leaves the control's region
  // as it was. The mode goes to CombineRegions as given; the setters below do not check it either.
  img::Region out;
  if (int16_t rc = img::CombineRegions(region, shape, mode, &out)) return rc;
  region = std::move(out);
  return E::Ok;
}
}  // namespace

int16_t ImagingControl::setRgnRect(float l, float t, float w, float h, int32_t mode) {
  if (!FiniteRect(l, t, w, h) || w < 0 || h < 0) return fail(E::InvalidArgument);
  img::Region shape;
  // Position and size are rounded separately, so the right edge may differ from the rounded sum.
  // With l = 1.4 and w = 2.4 the shape starts at 1 and is 2 wide, ending at 3, although 3.8 would
  // round to 4.
  if (int16_t rc = img::RectRegion(Round(l), Round(t), Round(w), Round(h), &shape)) return fail(rc);
  return done(Join(d_->region, shape, mode));
}

int16_t ImagingControl::setRgnEllipse(float l, float t, float w, float h, int32_t mode) {
  if (!FiniteRect(l, t, w, h) || w < 0 || h < 0) return fail(E::InvalidArgument);
  img::Region shape;
  // The bounding rectangle is rounded as in setRgnRect(), so an ellipse and a rectangle given the
  // same numbers get the same bounds.
  if (int16_t rc = img::EllipseRegion(Round(l), Round(t), Round(w), Round(h), &shape)) return fail(rc);
  return done(Join(d_->region, shape, mode));
}

int16_t ImagingControl::setRgnPolygon(const std::vector<std::pair<int32_t, int32_t>>& points, int32_t mode) {
  std::vector<DcPoint> pts;
  pts.reserve(points.size());
  for (const auto& [x, y] : points) pts.push_back(DcPoint{x, y});
  // The limit of 1000000 points keeps the cast to int32_t below exact. An empty list passes this
  // test and is left to PolygonRegion to judge.
  if (pts.size() > 1000000) return fail(E::InvalidArgument);
  img::Region shape;
  if (int16_t rc = img::PolygonRegion(pts.data(), static_cast<int32_t>(pts.size()), &shape)) return fail(rc);
  return done(Join(d_->region, shape, mode));
}

int16_t ImagingControl::setRgnHandle(uint32_t hrgn, float x, float y, int32_t mode) {
  // Both offsets must pass Finite() before Round() turns them into whole pixels for
  // RegionFromHandle.
  if (!Finite(x) || !Finite(y)) return fail(E::InvalidArgument);
  img::Region shape;
  if (int16_t rc = img::RegionFromHandle(hrgn, Round(x), Round(y), &shape)) return fail(rc);
  return done(Join(d_->region, shape, mode));
}

// Gives 0 without an error when there is no region, and 0 after fail() when no handle could be
// made. The control keeps no record of the handle, so it never frees it, unlike the one from
// floater().
uint32_t ImagingControl::getRgnHandle() {
  if (d_->region.empty()) return 0;
  const uint32_t h = img::RegionToHandle(d_->region);
  if (!h) fail(E::NoMemory);
  return h;
}

int16_t ImagingControl::freeRgn() {
  // Assigns into the existing object, so the address that Handles() may hold stays good and a
  // lookup by the bitmap handle now finds an empty region.
  d_->region = img::Region{};
  return E::Ok;
}

int16_t ImagingControl::offsetRgn(float dx, float dy) {
  if (!Finite(dx) || !Finite(dy)) return fail(E::InvalidArgument);
  // Adds in 64 bits so that the sum cannot overflow before it is checked.
  const int64_t l = int64_t(d_->region.left) + Round(dx), t = int64_t(d_->region.top) + Round(dy);
  // Half the int32_t range leaves room to add a width or height to the position later. A left of
  // 1000000000 moved by 100000000 exceeds 1073741823 and is refused, with neither coordinate
  // changed.
  if (l < INT32_MIN / 2 || l > INT32_MAX / 2 || t < INT32_MIN / 2 || t > INT32_MAX / 2) return fail(E::InvalidArgument);
  d_->region.left = static_cast<int32_t>(l);
  d_->region.top = static_cast<int32_t>(t);
  return E::Ok;
}

bool ImagingControl::isPtInRgn(float x, float y) const {
  if (!Finite(x) || !Finite(y)) return false;
  // Rounds down instead of to the nearest, because pixel 3 covers 3.0 up to but not including 4.0.
  // So 3.7 tests pixel 3, and -0.2 tests pixel -1, not 0.
  return d_->region.contains(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
}

// --- Floater ------------------------------------------------------------------

uint32_t ImagingControl::floater() {
  if (d_->floater.empty()) return 0;
  // The handle is made on the first request and then reused until setFloater() or the destructor
  // frees it. It stays the control's property, so the caller must not free it.
  if (!d_->floaterHandle) {
    const size_t n = d_->floater.dibBytes();
    // A floater above the global memory limit skips the allocation, and the handle stays 0. Both
    // cases then end in the same NoMemory error.
    if (n <= kGlobalMaxBytes) d_->floaterHandle = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(n));
    if (!d_->floaterHandle) {
      fail(E::NoMemory);
      return 0;
    }
    GlobalLockGuard lock(d_->floaterHandle);
    img::WriteDib(d_->floater, lock.data());
  }
  return d_->floaterHandle;
}

int16_t ImagingControl::setFloater(uint32_t hdib) {
  Picture p;
  if (hdib != 0) {
    // The control's own bitmap handle together with a region means only the part under the region.
    // The pixels then come from the picture itself, not from the handle's memory. Without a region
    // the own handle is read like any other DIB, and handle 0 leaves p empty, which clears the
    // floater.
    if (hdib == d_->ownHandle && !d_->region.empty()) {
      // The picture under the region: its bounding rectangle, cut to the
      // picture.
      const img::Region& r = d_->region;
      // Cuts the region's bounds to the picture. With a picture 100 wide and a region at left -10
      // with width 50, l is 0 and w is min(100, 40) - 0 = 40. The sums are in 64 bits so that left
      // plus width cannot overflow.
      const int32_t l = std::max(0, r.left), t = std::max(0, r.top);
      const int32_t w = std::min<int64_t>(d_->pic.width, int64_t(r.left) + r.width) - l;
      const int32_t h = std::min<int64_t>(d_->pic.height, int64_t(r.top) + r.height) - t;
      // A region wholly outside the picture ends here: left 120 and width 30 on a picture 100 wide
      // give 100 - 120 = -20.
      if (w <= 0 || h <= 0) return fail(E::InvalidArgument);
      if (int16_t rc = img::Crop(d_->pic, l, t, w, h, &p)) return fail(rc);
    } else if (int16_t rc = PictureOfHandle(hdib, &p)) {
      return fail(rc);
    }
  }
  // Reached only when the new floater is complete, so a failure above keeps the old one. The old
  // handle must go because floater() would otherwise keep returning the previous picture's bytes.
  d_->freeFloaterHandle();
  d_->floater = std::move(p);
  if (d_->floater.empty()) return E::Ok;
  // The floater is shown at the same scale as the picture. A source 200 wide shown in a
  // destination 100 wide gives 0.5, so a floater of 40 pixels is displayed 20 wide. A source side
  // of zero gives a scale of 1. The floater's left and top are not touched.
  const float zx = d_->src[2] > 0 ? d_->dst[2] / d_->src[2] : 1.f;
  const float zy = d_->src[3] > 0 ? d_->dst[3] / d_->src[3] : 1.f;
  d_->floaterDst[2] = d_->floater.width * zx;
  d_->floaterDst[3] = d_->floater.height * zy;
  return E::Ok;
}

int32_t ImagingControl::floaterWidth() const { return d_->floater.empty() ? 0 : d_->floater.width; }
int32_t ImagingControl::floaterHeight() const { return d_->floater.empty() ? 0 : d_->floater.height; }
bool ImagingControl::floaterVisible() const { return d_->floaterVisible; }
void ImagingControl::setFloaterVisible(bool on) { d_->floaterVisible = on; }
float ImagingControl::floaterDstLeft() const { return d_->floaterDst[0]; }
float ImagingControl::floaterDstTop() const { return d_->floaterDst[1]; }
float ImagingControl::floaterDstWidth() const { return d_->floaterDst[2]; }
float ImagingControl::floaterDstHeight() const { return d_->floaterDst[3]; }
int16_t ImagingControl::setFloaterDstLeft(float v) { return done(SetSide(d_->floaterDst, 0, v)); }
int16_t ImagingControl::setFloaterDstTop(float v) { return done(SetSide(d_->floaterDst, 1, v)); }
int16_t ImagingControl::setFloaterDstWidth(float v) { return done(SetSide(d_->floaterDst, 2, v)); }
int16_t ImagingControl::setFloaterDstHeight(float v) { return done(SetSide(d_->floaterDst, 3, v)); }
int16_t ImagingControl::setFloaterDstRect(float l, float t, float w, float h) {
  return done(SetRect(d_->floaterDst, l, t, w, h));
}
int16_t ImagingControl::setFloaterDstClipRect(float l, float t, float w, float h) {
  // A clip whose width or height is zero is accepted, and isPtInFloater() reads it as no clip.
  return done(SetRect(d_->floaterDstClip, l, t, w, h));
}
float ImagingControl::floaterDstClipLeft() const { return d_->floaterDstClip[0]; }
float ImagingControl::floaterDstClipTop() const { return d_->floaterDstClip[1]; }
float ImagingControl::floaterDstClipWidth() const { return d_->floaterDstClip[2]; }
float ImagingControl::floaterDstClipHeight() const { return d_->floaterDstClip[3]; }

// Tests the display rectangle, not the floater's pixels. floaterVisible is not consulted, so a
// hidden floater can still be hit.
bool ImagingControl::isPtInFloater(float x, float y) const {
  if (d_->floater.empty() || !Finite(x) || !Finite(y)) return false;
  // Left and top belong to the rectangle, right and bottom do not: with left 10 and width 5, 10 is
  // inside and 15 is outside. Adjoining rectangles so never share a point.
  auto within = [x, y](const float* r) { return x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3]; };
  const float* clip = d_->floaterDstClip;
  return within(d_->floaterDst) && (clip[2] <= 0 || clip[3] <= 0 || within(clip));
}

int16_t ImagingControl::repaintRect(float l, float t, float w, float h, bool erase) {
  // The arguments are checked even when no handler is set, so a bad rectangle fails either way.
  if (!FiniteRect(l, t, w, h) || w < 0 || h < 0) return fail(E::InvalidArgument);
  // The handler runs before this method returns. Without one the call succeeds and does nothing.
  if (d_->onRepaint) d_->onRepaint(*this, Round(l), Round(t), Round(w), Round(h), erase);
  return E::Ok;
}

void ImagingControl::setOnRepaint(
    std::function<void(ImagingControl&, int32_t, int32_t, int32_t, int32_t, bool)> handler) {
  // An empty function removes the handler.
  d_->onRepaint = std::move(handler);
}

// --- Combine ----------------------------------------------------------------------

int16_t ImagingControl::combine(float left, float top, float width, float height, uint32_t srcDib, float srcLeft,
                                float srcTop, int32_t flags) {
  using namespace imaging_combine;
  // The flags are compared as whole values, so they name one operation and cannot be joined as
  // bits.
  if (flags != Copy && flags != Multiply && flags != CopyThroughRegion) return fail(E::InvalidArgument);
  if (!FiniteRect(left, top, width, height) || !Finite(srcLeft) || !Finite(srcTop) || width < 0 || height < 0)
    return fail(E::InvalidArgument);
  if (d_->pic.empty()) return fail(E::NoBitmap);
  // Takes drawing done through the bitmap's context back into the picture first; otherwise the
  // result would be built on older pixels and then overwrite that drawing.
  if (int16_t rc = d_->fold()) return fail(rc);
  // The source's region, when the handle is a control's Bitmap.
  img::Region srcRegion;
  if (flags == CopyThroughRegion) {
    // A handle that belongs to no control gives an empty region, and then the source is not
    // restricted.
    srcRegion = RegionOfBitmapHandle(srcDib);
  }
  Picture src;
  if (int16_t rc = PictureOfHandle(srcDib, &src)) return fail(rc);
  Picture dst;
  // The work is done on a copy, so the picture is untouched until everything has succeeded. The
  // loop writes three bytes a pixel and so relies on WorkingCopy giving at least 24 bits.
  if (int16_t rc = img::WorkingCopy(d_->pic, &dst)) return fail(rc);
  // The rectangle cut to both pictures.
  int64_t dl = Round(left), dt = Round(top), sl = Round(srcLeft), st = Round(srcTop);
  int64_t w = Round(width), h = Round(height);
  // A negative start in either picture is cut from both, so that source and destination pixels
  // stay paired. With left -5, srcLeft 0 and width 20, cutL is 5: dl becomes 0, sl 5 and w 15.
  const int64_t cutL = std::max<int64_t>({0, -dl, -sl}), cutT = std::max<int64_t>({0, -dt, -st});
  dl += cutL, sl += cutL, w -= cutL;
  dt += cutT, st += cutT, h -= cutT;
  // Cuts the far side to whichever picture ends first. The result may be zero or negative when the
  // two do not meet; the loops then do not run and the call still succeeds.
  w = std::min<int64_t>({w, dst.width - dl, src.width - sl});
  h = std::min<int64_t>({h, dst.height - dt, src.height - st});
  const int bpp = dst.bits / 8;
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* drow = dst.row(static_cast<int32_t>(dt + y));
    const uint8_t* srow = src.row(static_cast<int32_t>(st + y));
    for (int64_t x = 0; x < w; ++x) {
      const auto dx = static_cast<int32_t>(dl + x), sx = static_cast<int32_t>(sl + x);
      if (flags == CopyThroughRegion) {
        // Each region is tested in its own picture's coordinates, and a pixel must lie in both. An
        // empty region lets everything through.
        if (!d_->region.empty() && !d_->region.contains(dx, static_cast<int32_t>(dt + y))) continue;
        if (!srcRegion.empty() && !srcRegion.contains(sx, static_cast<int32_t>(st + y))) continue;
      }
      const uint32_t rgb = img::RawToRgb(src, img::GetRaw(src, srow, sx));
      uint8_t* px = drow + static_cast<size_t>(dx) * bpp;
      // The lowest byte of rgb is blue, so s holds blue, green and red, the order of the bytes in
      // a DIB pixel. A fourth byte in the destination is left as it is.
      const uint8_t s[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
      for (int k = 0; k < 3; ++k) px[k] = flags == Multiply ? img::Multiply(px[k], s[k]) : s[k];
    }
  }
  d_->pic = std::move(dst);
  pictureChanged();
  return E::Ok;
}

}  // namespace qvn
