#include "dibservices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvn/boundary.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

namespace qvn::dialogs {

int ColorClass(int bitsTimesPlanes) {
  if (bitsTimesPlanes < 4) return 1;
  if (bitsTimesPlanes < 8) return 4;
  if (bitsTimesPlanes <= 14) return 8;
  return 24;
}

std::optional<ColorResArgs> RenderReduction(int colorClass, int bitmapBits, bool keepEightBit) {
  if (colorClass == 8) return ColorResArgs{8, 1, 1, 16};
  if (bitmapBits < 8) return ColorResArgs{24, 4, 0, 0};
  if (!keepEightBit && bitmapBits == 8) return ColorResArgs{24, 4, 0, 0};
  return std::nullopt;
}

ColorResArgs GrayReduction(int c) {
  const int16_t bits = static_cast<int16_t>(c);
  return c > 8 ? ColorResArgs{bits, 4, 0, 0} : ColorResArgs{bits, 1, 1, 0};
}

AxisPart PlanAxis(int32_t clip0, int32_t clip1, int32_t pos, int32_t len, int32_t pic) {
  // A mirrored or empty rectangle, or an empty picture, is taken whole.
  if (len <= 0 || pic <= 0) return {true, 0, pic, len, static_cast<double>(pos), static_cast<double>(len)};
  const int64_t end = int64_t{pos} + len;
  const int64_t v0 = std::max<int64_t>(pos, clip0);
  const int64_t v1 = std::min<int64_t>(end, clip1);
  if (v0 >= v1) return {false, 0, 0, 0, 0, 0};
  const double scale = static_cast<double>(len) / pic;
  if (v0 == pos && v1 == end && scale <= kMaxGrayStep)
    return {true, 0, pic, len, static_cast<double>(pos), static_cast<double>(len)};
  const int32_t s0 = static_cast<int32_t>(std::max<double>(0, std::floor((v0 - pos) / scale) - 1));
  const int32_t s1 = static_cast<int32_t>(std::min<double>(pic, std::ceil((v1 - pos) / scale) + 1));
  const double step = std::min(scale, kMaxGrayStep);
  const int32_t work = std::max<int32_t>(1, static_cast<int32_t>(std::lround((s1 - s0) * step)));
  return {true, s0, s1, work, pos + s0 * scale, (s1 - s0) * scale};
}

std::optional<uint64_t> AvailableCommitBytes() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> result;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      result = static_cast<uint64_t>(kb) * 1024u;
      break;
    }
  }
  std::fclose(f);
  return result;
}

namespace {

// Too little memory left for a working copy of the picture: render nothing.
bool MemoryTooLow(uint32_t dib) {
  const std::optional<uint64_t> available = AvailableCommitBytes();
  return available && *available < 2ull * GlobalSize(dib);
}

int DcColorClass(uint32_t hdc) {
  return ColorClass(GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES));
}

void Reduce(ImagingControl& control, const ColorResArgs& a) {
  control.colorRes(a.bits, a.palette, a.dither, a.colors);
}

}  // namespace

}  // namespace qvn::dialogs

using namespace qvn;
using namespace qvn::dialogs;

QVN_API int32_t SetImgDIB(ImagingControl* control, uint32_t dib) {
  return AtBoundary<int32_t>(imaging_error::Failure, [&]() -> int32_t {
    if (!control) return imaging_error::InvalidArgument;
    try {
      return control->setDib(dib);
    } catch (const ImagingException& e) {
      return e.code();
    }
  });
}

QVN_API uint32_t RotateDIB(uint32_t dib) {
  return AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    ImagingControl control;
    control.setEnableMethodErrors(false);
    if (SetImgDIB(&control, dib) != 0) return 0;
    if (control.rotate(9000, true, 0) != 0) return 0;
    return control.getDib();
  });
}

QVN_API uint32_t Color256DIB(uint32_t dib) {
  return AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    ImagingControl control;
    control.setEnableMethodErrors(false);
    if (SetImgDIB(&control, dib) != 0) return 0;
    if (control.colorRes(8, 1, 7, 0) != 0) return 0;
    return control.getDib();
  });
}

QVN_API int32_t RealizeImgPalette(uint32_t hdc, uint32_t dib, int32_t keepEightBit) {
  // Pictures are painted into true-colour buffers here, so no palette is
  // selected into the context; the depth rules still apply to the copy.
  (void)hdc;
  return AtBoundary<int32_t>(0, [&] {
    ImagingControl control;
    control.setEnableMethodErrors(false);
    if (SetImgDIB(&control, dib) != 0) return 0;
    control.setPaintDither(true);
    const int16_t bits = control.bitmapBits();
    if (bits < 8)
      control.colorRes(8, 1, 1, 16);
    else if (keepEightBit == 0 && bits == 8)
      control.colorRes(24, 4, 7, 0);
    return 0;
  });
}

namespace {

// Where a render service paints, in logical units.
struct PaintRect {
  float x, y, width, height;
};

// The frame of both render services: the memory test, a quiet control with
// a copy of the picture and dithering on, the caller's preparation for the
// device's colour class (which says where to paint, or nothing to paint),
// then painting. 1 when painted or nothing was to be painted.
template <class Prepare>
int32_t RenderCopy(uint32_t hdc, uint32_t dib, Prepare prepare) {
  if (MemoryTooLow(dib)) return 0;
  const int colorClass = DcColorClass(hdc);
  ImagingControl control;
  control.setEnableMethodErrors(false);
  if (SetImgDIB(&control, dib) != 0) return 0;
  control.setPaintDither(true);
  const std::optional<PaintRect> at = prepare(control, colorClass);
  if (!at) return 1;
  return control.paint(hdc, at->x, at->y, at->width, at->height) == 0 ? 1 : 0;
}

// A plain 24-bit picture on a device that takes it without reduction is
// painted from its own bits: the control's copy would paint the very same
// pixels after converting the whole picture twice (a photograph of many
// megapixels costs that much at every paint). 1 painted, 0 failed,
// nullopt when the picture needs the control.
std::optional<int32_t> PaintAsItIs(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
  if (DcColorClass(hdc) == 8) return std::nullopt;
  GlobalLockGuard lock(dib);
  if (!lock) return std::nullopt;
  const std::optional<DibLayout> layout = ParseDib(lock.data(), lock.size());
  if (!layout || layout->bitCount != 24 || layout->compression != BI_RGB || layout->kind == DibHeaderKind::Core)
    return std::nullopt;
  if (MemoryTooLow(dib)) return 0;
  if (width == 0 || height == 0) return 1;  // nothing to paint is no failure
  return StretchDibPacked(hdc, x, y, width, height, 0, 0, layout->width, layout->height, lock.data(), lock.size())
             ? 1
             : 0;
}

PaintRect WholeRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)};
}

}  // namespace

QVN_API int32_t RenderDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t keepEightBit) {
  return AtBoundary<int32_t>(0, [&] {
    if (const std::optional<int32_t> painted = PaintAsItIs(hdc, dib, x, y, width, height)) return *painted;
    return RenderCopy(hdc, dib, [&](ImagingControl& control, int colorClass) -> std::optional<PaintRect> {
      if (std::optional<ColorResArgs> r = RenderReduction(colorClass, control.bitmapBits(), keepEightBit != 0))
        Reduce(control, *r);
      return WholeRect(x, y, width, height);
    });
  });
}

QVN_API int32_t RenderGrayDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t unused) {
  (void)unused;
  return AtBoundary<int32_t>(0, [&] {
    return RenderCopy(hdc, dib, [&](ImagingControl& control, int colorClass) -> std::optional<PaintRect> {
      // Only the part of the rectangle that the clip box shows is resized and
      // reduced: a small picture in a huge rectangle costs what is seen.
      qvn::DcRect clip{};
      if (GetClipBox(hdc, &clip) == 0) clip = {x, y, x + width, y + height};
      const AxisPart h = PlanAxis(clip.left, clip.right, x, width, control.bitmapWidth());
      const AxisPart v = PlanAxis(clip.top, clip.bottom, y, height, control.bitmapHeight());
      if (!h.visible || !v.visible) return std::nullopt;
      if (h.src1 - h.src0 != control.bitmapWidth() || v.src1 - v.src0 != control.bitmapHeight())
        control.crop(static_cast<float>(h.src0), static_cast<float>(v.src0), static_cast<float>(h.src1 - h.src0),
                     static_cast<float>(v.src1 - v.src0));
      // Errors are off: a picture that cannot be resized is painted stretched.
      control.size(static_cast<float>(h.work), static_cast<float>(v.work), 1);
      Reduce(control, GrayReduction(colorClass));
      return PaintRect{static_cast<float>(h.dst0), static_cast<float>(v.dst0), static_cast<float>(h.dstLen),
                       static_cast<float>(v.dstLen)};
    });
  });
}
