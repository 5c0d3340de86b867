// Formatted text in a rectangle: alignment, vertical centring, word breaks
// that know CP932 (a line may break at a space or beside any double-byte
// character, never inside one), access-key prefixes, and measuring only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

namespace qvn {

constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

// CP932 text (count -1: up to its zero) in the logical rectangle with the
// selected font, text colour and background mode. DT_CALCRECT draws nothing
// and sets the rectangle's right and bottom to bound the text. Returns the
// text's height, or with DT_VCENTER / DT_BOTTOM the offset from the
// rectangle's top to the bottom of the text; 0 on failure.
QVN_API int32_t DrawTextA(uint32_t hdc, const char* text, int32_t count, DcRect* rect, uint32_t format);

// The lines DrawTextA draws: the text without access-key prefixes
// (unless DT_NOPREFIX), split at line ends (unless DT_SINGLELINE) and, with
// DT_WORDBREAK, broken to fit `width` as measured by `measure` (a word
// wider than the width keeps its own line whole).
QVN_EXPORT std::vector<std::string> DrawTextLines(std::string_view text, int32_t width, uint32_t format,
                                                  const std::function<int32_t(std::string_view)>& measure);

}  // namespace qvn
