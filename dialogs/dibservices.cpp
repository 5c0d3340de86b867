#include "dibservices.h"

#include <cstdio>
#include <cstring>

#include "qvn/boundary.h"
#include "qvn/gdi/dc.h"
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

QVN_API int32_t SetLeadDIB(ImagingControl* control, uint32_t dib) {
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
    if (SetLeadDIB(&control, dib) != 0) return 0;
    if (control.rotate(9000, true, 0) != 0) return 0;
    return control.getDib();
  });
}

QVN_API uint32_t Color256DIB(uint32_t dib) {
  return AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    ImagingControl control;
    control.setEnableMethodErrors(false);
    if (SetLeadDIB(&control, dib) != 0) return 0;
    if (control.colorRes(8, 1, 7, 0) != 0) return 0;
    return control.getDib();
  });
}

QVN_API int32_t RealizeLeadPalette(uint32_t hdc, uint32_t dib, int32_t keepEightBit) {
  // Pictures are painted into true-colour buffers here, so no palette is
  // selected into the context; the depth rules still apply to the copy.
  (void)hdc;
  return AtBoundary<int32_t>(0, [&] {
    ImagingControl control;
    control.setEnableMethodErrors(false);
    if (SetLeadDIB(&control, dib) != 0) return 0;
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

// The frame of both render services: the memory test, a quiet control with
// a copy of the picture and dithering on, the caller's preparation for the
// device's colour class, then painting. 1 when painted.
template <class Prepare>
int32_t RenderCopy(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                   Prepare prepare) {
  if (MemoryTooLow(dib)) return 0;
  const int colorClass = DcColorClass(hdc);
  ImagingControl control;
  control.setEnableMethodErrors(false);
  if (SetLeadDIB(&control, dib) != 0) return 0;
  control.setPaintDither(true);
  prepare(control, colorClass);
  return control.paint(hdc, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                       static_cast<float>(height)) == 0
             ? 1
             : 0;
}

}  // namespace

QVN_API int32_t RenderDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t keepEightBit) {
  return AtBoundary<int32_t>(0, [&] {
    return RenderCopy(hdc, dib, x, y, width, height, [keepEightBit](ImagingControl& control, int colorClass) {
      if (std::optional<ColorResArgs> r = RenderReduction(colorClass, control.bitmapBits(), keepEightBit != 0))
        Reduce(control, *r);
    });
  });
}

QVN_API int32_t RenderGrayDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t unused) {
  (void)unused;
  return AtBoundary<int32_t>(0, [&] {
    return RenderCopy(hdc, dib, x, y, width, height, [width, height](ImagingControl& control, int colorClass) {
      // Errors are off: a picture that cannot be resized is painted stretched.
      control.size(static_cast<float>(width), static_cast<float>(height), 1);
      Reduce(control, GrayReduction(colorClass));
    });
  });
}
