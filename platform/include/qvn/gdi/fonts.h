// Fonts and text output: logical fonts by CP932 face name, their metrics,
// enumeration, text extents, per-character widths, text output with clip
// and per-character advances, and glyph outlines in the native quadratic
// form. The system's Japanese faces ("ＭＳ 明朝", "ＭＳ ゴシック", their
// proportional forms and the "@" vertical forms) are served by the IPA font
// files; other installed faces come from fontconfig; unknown faces fall
// back to IPA P Gothic. One font file feeds FreeType (outlines, advances),
// HarfBuzz (vertical alternates) and Qt (drawing).
#pragma once

#include <QFont>

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/gdi/gdi.h"

namespace qvn {

struct SIZE {
  int32_t cx = 0, cy = 0;
};

struct TEXTMETRICA {
  int32_t tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
      tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
  uint8_t tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
  uint8_t tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};
static_assert(sizeof(TEXTMETRICA) == 56);

// 16.16 fixed point as the outline records carry it.
struct FIXED {
  uint16_t fract;
  int16_t value;
};
struct POINTFX {
  FIXED x, y;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
  uint32_t gmBlackBoxX, gmBlackBoxY;
  DcPoint gmptGlyphOrigin;
  int16_t gmCellIncX, gmCellIncY;
};
struct TTPOLYGONHEADER {
  uint32_t cb;      // bytes of this polygon, header included
  uint32_t dwType;  // TT_POLYGON_TYPE
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  uint16_t wType;  // TT_PRIM_LINE or TT_PRIM_QSPLINE
  uint16_t cpfx;   // points that follow
  POINTFX apfx[1];
};
static_assert(sizeof(FIXED) == 4 && sizeof(MAT2) == 16 && sizeof(GLYPHMETRICS) == 20);
static_assert(sizeof(TTPOLYGONHEADER) == 16 && sizeof(TTPOLYCURVE) == 12);

constexpr uint32_t GGO_METRICS = 0, GGO_BITMAP = 1, GGO_NATIVE = 2, GGO_GLYPH_INDEX = 0x80;
constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;
constexpr uint32_t TT_POLYGON_TYPE = 24;
constexpr uint16_t TT_PRIM_LINE = 1, TT_PRIM_QSPLINE = 2;
constexpr uint32_t ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
constexpr uint32_t TRUETYPE_FONTTYPE = 4;
constexpr uint8_t SHIFTJIS_CHARSET = 128, ANSI_CHARSET = 0;
constexpr uint8_t FIXED_PITCH = 1, VARIABLE_PITCH = 2, FF_ROMAN = 0x10, FF_SWISS = 0x20,
                  FF_MODERN = 0x30;
constexpr int32_t FW_NORMAL = 400, FW_BOLD = 700;

// Called once per face; a result of 0 ends the enumeration.
using FONTENUMPROCA = int32_t (*)(const LOGFONTA* font, const TEXTMETRICA* metrics,
                                  uint32_t fontType, intptr_t lParam);

// Every face once (face null) or the face of that name (compared without
// ASCII case). Returns the last callback result, 1 when none was called.
QVN_API int32_t EnumFontsA(uint32_t hdc, const char* face, FONTENUMPROCA proc, intptr_t lParam);
// The same list: every family is one face here.
QVN_API int32_t EnumFontFamiliesA(uint32_t hdc, const char* family, FONTENUMPROCA proc,
                                  intptr_t lParam);
// The record an object was made from: a font's LOGFONTA (size bytes at most).
// Returns the bytes written (the size needed when out is null), 0 on failure.
QVN_API int32_t GetObjectA(uint32_t object, int32_t size, void* out);
QVN_API int32_t GetTextMetricsA(uint32_t hdc, TEXTMETRICA* metrics);
// The selected font's face name (cut to size bytes); returns the bytes
// copied without the zero.
QVN_API int32_t GetTextFaceA(uint32_t hdc, int32_t size, char* face);
// Width (sum of the characters' advances) and height (the cell) of CP932
// text in logical units.
QVN_API int32_t GetTextExtentPoint32A(uint32_t hdc, const char* text, int32_t count, SIZE* size);
// The advances of the characters first..last (a double-byte character is
// lead * 256 + trail).
QVN_API int32_t GetCharWidth32A(uint32_t hdc, uint32_t first, uint32_t last, int32_t* widths);
QVN_API int32_t GetCharWidthA(uint32_t hdc, uint32_t first, uint32_t last, int32_t* widths);
// CP932 text at (x, y) with the selected font, text colour, background mode
// and text alignment; rect (logical) is filled with the background colour
// for ETO_OPAQUE and limits the text for ETO_CLIPPED; dx gives each
// character's advance (at the index of its first byte) or is null.
QVN_API int32_t ExtTextOutA(uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                            const DcRect* rect, const char* text, uint32_t count,
                            const int32_t* dx);
// The outline of one character of the selected font in GGO_NATIVE form
// (polygons of lines and quadratic splines, 16.16 fixed point, y upward),
// transformed by the matrix; GGO_METRICS fills only the metrics. Returns
// the bytes of the outline (the size needed when buffer is null or size 0),
// GDI_ERROR on failure.
QVN_API uint32_t GetGlyphOutlineA(uint32_t hdc, uint32_t ch, uint32_t format,
                                  GLYPHMETRICS* metrics, uint32_t size, void* buffer,
                                  const MAT2* matrix);

// The font file that serves a face name (CP932; "@" forms included);
// empty when no font file is installed at all.
QVN_EXPORT std::string FontFileOfFace(std::string_view face);

// A Qt font of the face (CP932 name, as the face table maps it) at a pixel
// size, for widgets that name a face the way the system's own drawing does;
// the application's default family when no font file serves it.
QVN_EXPORT QFont QtFontOfFace(std::string_view face, int pixelSize);

}  // namespace qvn
