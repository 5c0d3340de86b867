// Glyph outlines in the native quadratic form: the font's own contours
// (FreeType, unhinted, at the logical font's size) as polygons of line and
// quadratic-spline records in 16.16 fixed point with y upward, after the
// caller's matrix. In "@" faces a double-byte character's outline lies
// turned a quarter counter-clockwise in its cell, so that a quarter turn
// clockwise (the vertical writing matrix) stands it upright.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>

#include "gdi/font_internal.h"
#include "gdi/gdi_internal.h"

namespace qvn {
namespace {

FT_Fixed FromFixed(FIXED f) { return (FT_Fixed(f.value) << 16) | f.fract; }

POINTFX ToPointFx(FT_Vector v) {  // 26.6 to 16.16
  const int32_t x = static_cast<int32_t>(v.x * 1024), y = static_cast<int32_t>(v.y * 1024);
  POINTFX p;
  p.x.value = static_cast<int16_t>(x >> 16);
  p.x.fract = static_cast<uint16_t>(x & 0xFFFF);
  p.y.value = static_cast<int16_t>(y >> 16);
  p.y.fract = static_cast<uint16_t>(y & 0xFFFF);
  return p;
}

FT_Vector Mid(FT_Vector a, FT_Vector b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Appends one contour as a polygon header and its curve records.
void AppendContour(const FT_Outline& o, int first, int last, std::vector<uint8_t>& out) {
  const int n = last - first + 1;
  if (n < 2) return;
  auto on = [&](int i) { return FT_CURVE_TAG(o.tags[first + i]) == FT_CURVE_TAG_ON; };
  auto pt = [&](int i) { return o.points[first + i]; };
  int s = -1;
  for (int i = 0; i < n; ++i)
    if (on(i)) {
      s = i;
      break;
    }
  // The points after the start, cyclically, ending at the start again.
  std::vector<std::pair<FT_Vector, bool>> seq;
  FT_Vector start;
  if (s < 0) {
    start = Mid(pt(n - 1), pt(0));
    for (int i = 0; i < n; ++i) seq.push_back({pt(i), false});
  } else {
    start = pt(s);
    for (int k = 1; k < n; ++k) seq.push_back({pt((s + k) % n), on((s + k) % n)});
  }
  seq.push_back({start, true});

  const size_t headerAt = out.size();
  out.resize(out.size() + sizeof(TTPOLYGONHEADER));
  size_t recordAt = 0;
  enum { kNone, kLine, kSpline } open = kNone;
  auto beginRecord = [&](uint16_t type) {
    recordAt = out.size();
    const uint16_t head[2] = {type, 0};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 4);
  };
  auto addPoint = [&](FT_Vector v) {
    const POINTFX p = ToPointFx(v);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&p), reinterpret_cast<const uint8_t*>(&p) + 8);
    uint16_t count;
    std::memcpy(&count, &out[recordAt + 2], 2);
    ++count;
    std::memcpy(&out[recordAt + 2], &count, 2);
  };
  // Off-curve points gather in a spline record that the next on-curve
  // point ends; on-curve points in a row make a line record.
  for (const auto& [v, isOn] : seq) {
    if (!isOn) {
      if (open != kSpline) beginRecord(TT_PRIM_QSPLINE);
      open = kSpline;
      addPoint(v);
    } else if (open == kSpline) {
      addPoint(v);
      open = kNone;
    } else {
      if (open != kLine) beginRecord(TT_PRIM_LINE);
      open = kLine;
      addPoint(v);
    }
  }
  TTPOLYGONHEADER h{};
  h.cb = static_cast<uint32_t>(out.size() - headerAt);
  h.dwType = TT_POLYGON_TYPE;
  h.pfxStart = ToPointFx(start);
  std::memcpy(&out[headerAt], &h, sizeof h);
}

// Cubic contours (fonts with PostScript outlines) are first brought to the
// quadratic form: each cubic segment becomes one quadratic.
void CubicToQuadratic(FT_Outline& o) {
  for (int i = 0; i + 1 < o.n_points; ++i) {
    if (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_CUBIC && FT_CURVE_TAG(o.tags[i + 1]) == FT_CURVE_TAG_CUBIC) {
      const FT_Vector a = o.points[i], b = o.points[i + 1];
      const FT_Vector m = Mid(a, b);
      o.points[i] = m;
      o.points[i + 1] = m;
      o.tags[i] = FT_CURVE_TAG_CONIC;
      o.tags[i + 1] = FT_CURVE_TAG_CONIC;
    }
  }
}

}  // namespace

uint32_t GetGlyphOutlineA(uint32_t hdc, uint32_t ch, uint32_t format, GLYPHMETRICS* gm, uint32_t size,
                          void* buffer, const MAT2* mat) {
  DeviceContext* dc = DcFromHandle(hdc);
  const uint32_t kind = format & ~GGO_GLYPH_INDEX;
  if (!dc || !gm || !mat || (kind != GGO_METRICS && kind != GGO_NATIVE)) return GDI_ERROR;
  const LOGFONTA lf = dc->state().font ? dc->state().font->font : LOGFONTA{};
  auto f = ResolveFont(lf);
  if (!f || !f->file->ft) return GDI_ERROR;
  FT_Face face = f->file->ft;

  bool upright = false;
  uint32_t glyph = 0;
  if (format & GGO_GLYPH_INDEX) {
    glyph = ch;
  } else {
    char bytes[2];
    size_t n = 0;
    if (ch > 0xFF) bytes[n++] = static_cast<char>(ch >> 8);
    bytes[n++] = static_cast<char>(ch & 0xFF);
    upright = f->vertical && n == 2;
    glyph = f->file->glyph(CodepointOf(std::string_view(bytes, n)), upright);
  }
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(f->em * 64)), 72, 72) != 0 ||
      FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return GDI_ERROR;
  FT_Outline& o = face->glyph->outline;
  CubicToQuadratic(o);
  const double advance = f->file->advance(glyph) * f->scale();
  if (upright) {
    // Turned a quarter counter-clockwise into the cell: the em box's top at
    // the pen, centred across the cell.
    const FT_Matrix ccw{0, -0x10000, 0x10000, 0};
    FT_Outline_Transform(&o, &ccw);
    const double emDescent = f->file->emDescent * f->scale();
    const double centre = (f->ascent - f->descent) / 2.0;
    FT_Outline_Translate(&o, static_cast<FT_Pos>(std::lround((f->em - emDescent) * 64)),
                         static_cast<FT_Pos>(std::lround((centre - f->em / 2.0) * 64)));
  }
  if (f->sx != 1) {
    const FT_Matrix stretch{static_cast<FT_Fixed>(std::lround(f->sx * 0x10000)), 0, 0, 0x10000};
    FT_Outline_Transform(&o, &stretch);
  }
  if (f->italic && !upright) {
    const FT_Matrix shear{0x10000, static_cast<FT_Fixed>(0.21 * 0x10000), 0, 0x10000};
    FT_Outline_Transform(&o, &shear);
  }
  if (f->weight >= 600) {
    const FT_Pos strength = static_cast<FT_Pos>(std::lround(f->em * 64 * (f->weight >= 900 ? 1 / 16.0 : 1 / 24.0)));
    FT_Outline_EmboldenXY(&o, strength, strength);
  }
  // The caller's matrix (row vectors): x' = x eM11 + y eM21, y' = x eM12 + y eM22.
  const FT_Matrix m{FromFixed(mat->eM11), FromFixed(mat->eM21), FromFixed(mat->eM12), FromFixed(mat->eM22)};
  FT_Outline_Transform(&o, &m);

  FT_BBox box{};
  FT_Outline_Get_CBox(&o, &box);
  *gm = GLYPHMETRICS{};
  const bool empty = o.n_points == 0;
  gm->gmBlackBoxX = empty ? 1 : static_cast<uint32_t>(std::max<FT_Pos>(1, (box.xMax - box.xMin + 63) / 64));
  gm->gmBlackBoxY = empty ? 1 : static_cast<uint32_t>(std::max<FT_Pos>(1, (box.yMax - box.yMin + 63) / 64));
  gm->gmptGlyphOrigin = empty ? DcPoint{} : DcPoint{int32_t(std::floor(box.xMin / 64.0)), int32_t(std::ceil(box.yMax / 64.0))};
  const double ax = advance * f->sx;
  gm->gmCellIncX = static_cast<int16_t>(std::lround(ax * FromFixed(mat->eM11) / 65536.0));
  gm->gmCellIncY = static_cast<int16_t>(std::lround(ax * FromFixed(mat->eM12) / 65536.0));
  if (kind == GGO_METRICS) return 1;

  std::vector<uint8_t> out;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    AppendContour(o, first, o.contours[c], out);
    first = o.contours[c] + 1;
  }
  if (!buffer || size == 0) return static_cast<uint32_t>(out.size());
  if (size < out.size()) return GDI_ERROR;
  if (!out.empty()) std::memcpy(buffer, out.data(), out.size());
  return static_cast<uint32_t>(out.size());
}

}  // namespace qvn
