// The picture exports' own arithmetic and conversions, apart from the
// imaging control so that they test headless: the fit rule, the rendering
// target, the 16-to-24-bit expansion, the picture block of the memo
// exports and the open dialog's filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvn/gdi/gdi_geom.h"

namespace qvn::recordutil {

struct PictureSize {
  int32_t width = 0, height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The fit rule: a picture of width x height into the box maxW x maxH,
// keeping its proportions, enlarged as well as reduced; trunc cuts toward
// zero. A picture without size keeps it.
PictureSize FitInto(double width, double height, int32_t maxW, int32_t maxH);

// Where a DIB of dibW x dibH is painted inside a rectangle: scaled to fit
// and centred.
DcRect RenderTarget(const DcRect& rect, int32_t dibW, int32_t dibH);

// Expands a 16-bit DIB to 24 bits. Bit-field DIBs follow their three masks;
// a plain (BI_RGB) one is 5-5-5. A new DIB handle (bottom-up or top-down as
// the source), or 0 for anything but a valid 16-bit DIB with usable masks.
uint32_t ConvertDib16To24(uint32_t hdib);

// The picture block that host programs pass to the memo picture export:
// a nonzero word at 0, the picture's width and height at 33 and 37, the
// value 1 at 41 and a packed DIB at 47. Read only as far as its own header
// says; the picture size is clamped to the DIB's.
constexpr size_t kMemoBlockWidth = 33, kMemoBlockHeight = 37, kMemoBlockMark = 41, kMemoBlockDib = 47;
struct MemoPicture {
  int32_t width = 0, height = 0;  // the block's picture size, within the DIB
  std::vector<uint8_t> dib;       // the DIB as a packed DIB with a 40-byte header
};
std::optional<MemoPicture> ReadMemoBlock(const uint8_t* block);

// The open dialog's filter: label and pattern pairs, CP932.
struct FilterPair {
  std::string label, pattern;
};
const std::vector<FilterPair>& PictureFileFilter();

// The extension of a path (from its last dot after the last separator),
// upper-cased, with the dot; "" when there is none.
std::string UpperExtensionOf(const std::string& pathSjis);

}  // namespace qvn::recordutil
