// Services on DIB handles: quarter turns, 256 colours, palettes and
// painting through a fresh imaging control per call.
#pragma once

#include <cstdint>
#include <optional>

#include "qvn/export.h"

namespace qvn {
class ImagingControl;
}

QVN_API int32_t SetImgDIB(qvn::ImagingControl* control, uint32_t dib);
QVN_API uint32_t RotateDIB(uint32_t dib);
QVN_API uint32_t Color256DIB(uint32_t dib);
QVN_API int32_t RealizeImgPalette(uint32_t hdc, uint32_t dib, int32_t keepEightBit);
QVN_API int32_t RenderGrayDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t unused);
QVN_API int32_t RenderDIB(uint32_t hdc, uint32_t dib, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t keepEightBit);

namespace qvn::dialogs {

// Arguments of a colour reduction.
struct ColorResArgs {
  int16_t bits, palette, dither, colors;
  bool operator==(const ColorResArgs&) const = default;
};

// The depth class of a device: bits per pixel times planes as 1, 4, 8 or 24.
int ColorClass(int bitsTimesPlanes);
// The reduction RenderDIB makes before painting, if any.
std::optional<ColorResArgs> RenderReduction(int colorClass, int bitmapBits, bool keepEightBit);
// The reduction RenderGrayDIB makes for a device of colour class c.
ColorResArgs GrayReduction(int colorClass);

// One axis of the part of a picture that RenderGrayDIB works on: source
// pixels [src0, src1), resized to `work` pixels and painted over
// [dst0, dst0 + dstLen) in logical units. Only the part of the rectangle
// (pos, len) that the clip box [clip0, clip1) shows is taken, with one source
// pixel of margin for the resampling; resampling grows a picture by at most
// kMaxGrayStep per step, the paint stretches the rest. `visible` is false
// when nothing of the rectangle shows.
struct AxisPart {
  bool visible;
  int32_t src0, src1;
  int32_t work;
  double dst0, dstLen;
};
constexpr double kMaxGrayStep = 64.0;
AxisPart PlanAxis(int32_t clip0, int32_t clip1, int32_t pos, int32_t len, int32_t pic);

// Memory the system can still commit, in bytes (Linux: MemAvailable);
// nullopt when it cannot be read.
std::optional<uint64_t> AvailableCommitBytes();

}  // namespace qvn::dialogs
