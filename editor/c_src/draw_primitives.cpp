/*
 * Draws lines, arrows, polygons, rounded rectangles, ellipses and frame decorations through the
 * qvn GDI calls. Rectangles become five-point polygons, and polygons and rounded rectangles meet
 * in DrawFigure, which paints in a fixed order: solid fill, then picture or hatch, then outline.
 * Point functions work out the geometry first, and ToDc converts it for the device calls. No state
 * is kept here between calls, but the background and fill modes set on a device context stay set
 * after most of them.
 */
#include "draw_primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine_host.h"
#include "engine_util.h"
#include "qvn/gdi/gdi.h"

using namespace qvn;

namespace {

// A negative count gives an empty list instead of a huge allocation.
std::vector<DcPoint> ToDc(const Point32* p, int32_t n) {
  std::vector<DcPoint> out(static_cast<size_t>(std::max(0, n)));
  for (int32_t i = 0; i < n; ++i) out[i] = {p[i].x, p[i].y};
  return out;
}

// Selects an object for the life of the scope and deletes it afterwards.
class Selected {
 public:
  // Pass own = false for stock objects, which must not be deleted. A zero handle selects nothing,
  // and the destructor then has nothing to undo.
  Selected(Handle32 dc, Handle32 obj, bool own = true) : dc_(dc), obj_(obj), own_(own) {
    old_ = obj ? SelectObject(dc, obj) : 0;
  }
  ~Selected() {
    // The old object goes back first because GDI doesn't delete an object that is still selected.
    // Several guards in one scope unwind in reverse order, so each finds its own object selected.
    if (old_) SelectObject(dc_, old_);
    if (own_ && obj_) DeleteObject(obj_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  Handle32 dc_, obj_, old_ = 0;
  bool own_;
};

// Plays the rounded-rectangle points by their types into the open path.
void PlayRoundRect(Handle32 dc, const Rect32& r, int32_t cw, int32_t ch) {
  Point32 pts[17];
  uint8_t types[17];
  RoundRectPath(r, cw, ch, pts, types);
  for (int i = 0; i < 17; ++i) {
    // The lowest bit only marks the end of a figure; without it the value is 6, 2 or 4.
    const uint8_t t = types[i] & ~1;
    int last = i;
    if (t == 6) {
      MoveToEx(dc, pts[i].x, pts[i].y, nullptr);
    } else if (t == 4 && i + 2 < 17) {
      // A curve takes three entries, two control points and the end point. Points 2, 3 and 4 form
      // the first corner and 14, 15 and 16 the last, which is the furthest that i + 2 may reach.
      const DcPoint b[3] = {{pts[i].x, pts[i].y}, {pts[i + 1].x, pts[i + 1].y}, {pts[i + 2].x, pts[i + 2].y}};
      PolyBezierTo(dc, b, 3);
      last = i + 2;
    } else {
      LineTo(dc, pts[i].x, pts[i].y);
    }
    // The closing bit sits on the last point of a curve, here point 16 with type 5, so it is read
    // at last and not at i.
    if (types[last] & 1) CloseFigure(dc);
    // Together with the loop's own increment this skips the points that the curve has used.
    i = last;
  }
}

// A figure given as a function that adds it to the open path.
template <class AddFigure>
void DrawFigure(Handle32 dc, const Rect32& bounds, int32_t lineType, int32_t width, ColorRef lineColor,
                int32_t filled, int32_t fillPattern, ColorRef fillColor, int32_t solid, int32_t closed,
                Handle32 fillPicture, AddFigure add) {
  // Each pass builds the path anew, because filling, stroking or clipping with a path uses it up.
  auto path = [&] {
    BeginPath(dc);
    add(closed);
    EndPath(dc);
  };
  if (solid) {
    Selected brush(dc, CreateSolidBrush(fillColor));
    SetPolyFillMode(dc, WINDING);
    SetBkMode(dc, OPAQUE);
    path();
    FillPath(dc);
  }
  if (filled) {
    if (fillPicture) {
      // The saved state brings back the old clip region after the picture; otherwise the outline
      // and later items would be clipped to this figure. RGN_AND keeps the picture inside the clip
      // region already in force.
      SaveDC(dc);
      path();
      SelectClipPath(dc, RGN_AND);
      Host().RenderDibRect(0, dc, bounds, fillPicture, 1, 0);
      RestoreDC(dc, -1);
    } else if (fillPattern >= HS_HORIZONTAL && fillPattern <= HS_DIAGCROSS) {
      // The hatch is drawn in the line colour. The transparent background keeps the solid fill
      // from the pass above visible between the hatch lines.
      Selected brush(dc, CreateHatchBrush(fillPattern, lineColor));
      SetBkMode(dc, TRANSPARENT);
      path();
      FillPath(dc);
    }
  }
  // The outline comes last so that the fills don't cover its inner half. With kLineNone the pen is
  // a null pen and the stroke leaves no mark.
  Selected pen(dc, CreateStyledPen(dc, lineType, width, lineColor));
  Selected brush(dc, GetStockObject(NULL_BRUSH), false);
  SetBkMode(dc, OPAQUE);
  path();
  StrokePath(dc);
}

}  // namespace

int32_t StyledPenDashes(int32_t lineType, int32_t width, uint32_t out[6]) {
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 1;
  static constexpr uint32_t kUnits[5][6] = {{0}, {4, 1}, {1, 1}, {4, 1, 1, 1}, {4, 1, 1, 1, 1, 1}};
  static constexpr int32_t kCounts[5] = {0, 2, 2, 4, 6};
  // The type indexes both tables, so it is checked first; for other types out is left untouched.
  // Type 3 with width 2 writes {8, 2, 2, 2} and returns 4.
  if (lineType < 1 || lineType > 4) return 0;
  for (int32_t i = 0; i < kCounts[lineType]; ++i) out[i] = kUnits[lineType][i] * w;
  return kCounts[lineType];
}

// The caller owns the pen. On NT the dashes are passed as a user style scaled to the width;
// elsewhere the built-in styles are used. A line type outside 0 to 5 gives a solid pen on both
// ways.
Handle32 CreateStyledPen(Handle32, int32_t lineType, int32_t width, ColorRef color) {
  const LOGBRUSH lb{BS_SOLID, color, 0};
  const uint32_t base = PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER;
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 1;
  if (IsWindowsNt()) {
    uint32_t dashes[6];
    if (const int32_t n = StyledPenDashes(lineType, width, dashes))
      return ExtCreatePen(base | PS_USERSTYLE, w, &lb, static_cast<uint32_t>(n), dashes);
    return ExtCreatePen(base | static_cast<uint32_t>(lineType == kLineNone ? PS_NULL : PS_SOLID), w, &lb, 0,
                        nullptr);
  }
  // The line types 0 to 5 have the same values as PS_SOLID to PS_NULL, so the type serves directly
  // as the style. On this path only solid lines keep their width; the others are made with width
  // 0.
  const uint32_t style = lineType >= 0 && lineType <= 5 ? static_cast<uint32_t>(lineType) : PS_SOLID;
  return ExtCreatePen(base | style, lineType == kLineSolid ? static_cast<uint32_t>(std::max(0, width)) : 0, &lb,
                      0, nullptr);
}

void ArrowHeadPoints(int32_t x, int32_t y, int32_t towardX, int32_t towardY, int32_t size, Point32 out[3]) {
  // The angle runs from the tip to the other end of the line, so the barbs lie back along the
  // line. With the tip at (0, 0), the other end at (100, 0) and size 12, the barbs are (11, 4) and
  // (11, -4). If both ends coincide, atan2 gives 0 and the head is drawn as if the other end lay
  // to the right.
  const double a = std::atan2(double(towardY) - y, double(towardX) - x);
  auto barb = [&](double angle) {
    return Point32{static_cast<int32_t>(x + size * std::cos(angle)), static_cast<int32_t>(y + size * std::sin(angle))};
  };
  out[0] = barb(a + 0.4);
  out[1] = {x, y};
  out[2] = barb(a - 0.4);
}

void EllipseBezierPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Point32 out[13]) {
  // Sorting the corners lets the rectangle be given in any direction.
  const int32_t l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
  const int32_t e = (r - l) * 3 / 10, f = (b - t) * 3 / 10;
  // Four curves share their end points, from the left middle over the top, right and bottom back
  // to the start. For (0, 0, 100, 50), e is 30 and f is 15, so the first curve is (0, 25), (0,
  // 10), (20, 0), (50, 0). The controls lie 0.6 of the half side from the curve's ends, slightly
  // fuller than a true ellipse.
  const Point32 pts[13] = {{l, cy},     {l, cy - f}, {cx - e, t}, {cx, t},     {cx + e, t}, {r, cy - f}, {r, cy},
                           {r, cy + f}, {cx + e, b}, {cx, b},     {cx - e, b}, {l, cy + f}, {l, cy}};
  std::copy(pts, pts + 13, out);
}

void RoundRectPath(const Rect32& rect, int32_t cw, int32_t ch, Point32 points[17], uint8_t types[17]) {
  const int32_t l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
  const int32_t t = std::min(rect.top, rect.bottom), b = std::max(rect.top, rect.bottom);
  const int32_t aw = std::abs(cw), ah = std::abs(ch);
  // The corner sizes are full widths and heights, so d and e are the radii, while f and g place
  // the control points near the corner. A 20 x 10 corner on (0, 0, 100, 60) gives f 4, g 2, d 10,
  // e 5: the path starts at (0, 55), runs up to (0, 5) and bends through (0, 2) and (4, 0) to (10,
  // 0).
  const int32_t f = aw / 5, g = ah / 5, d = aw / 2, e = ah / 2;
  const Point32 pts[17] = {{l, b - e},     {l, t + e},     {l, t + g}, {l + f, t}, {l + d, t}, {r - d, t},
                           {r - f, t},     {r, t + g},     {r, t + e}, {r, b - e}, {r, b - g}, {r - f, b},
                           {r - d, b},     {l + d, b},     {l + f, b}, {l, b - g}, {l, b - e}};
  static constexpr uint8_t kTypes[17] = {6, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 5};
  std::copy(pts, pts + 17, points);
  std::copy(kTypes, kTypes + 17, types);
}

void PointsBounds(Rect32& bounds, const Point32* points, int32_t count) {
  if (!points || count <= 0) {
    bounds = {0, 0, 0, 0};
    return;
  }
  // Starting from the first point, not from zero, keeps figures away from the origin tight. The
  // right and bottom values are the largest coordinates themselves, so a single point gives a
  // rectangle of no width or height.
  bounds = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (int32_t i = 1; i < count; ++i) {
    bounds.left = std::min(bounds.left, points[i].x);
    bounds.top = std::min(bounds.top, points[i].y);
    bounds.right = std::max(bounds.right, points[i].x);
    bounds.bottom = std::max(bounds.bottom, points[i].y);
  }
}

void DrawStyledLine(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType, int32_t width,
                    ColorRef color) {
  Selected pen(dc, CreateStyledPen(dc, lineType, width, color));
  SetBkMode(dc, TRANSPARENT);
  BeginPath(dc);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  EndPath(dc);
  StrokePath(dc);
}

void DrawArrowHead(Handle32 dc, int32_t x, int32_t y, int32_t towardX, int32_t towardY, int32_t shape,
                   int32_t size) {
  // Shapes outside 1 to 5 draw nothing, so an arrow style without a head needs no check in
  // DrawArrowLine.
  if (shape < kHeadOpen || shape > kHeadRing) return;
  if (shape >= kHeadDisc) {
    Selected brush(dc, GetStockObject(shape == kHeadDisc ? BLACK_BRUSH : WHITE_BRUSH), false);
    // Discs and rings are centred on the line's end; size 12 gives a radius of 4.
    const int32_t r = size - 8;
    Ellipse(dc, x - r, y - r, x + r, y + r);
    return;
  }
  Point32 p[3];
  ArrowHeadPoints(x, y, towardX, towardY, size, p);
  const std::vector<DcPoint> pts = ToDc(p, 3);
  if (shape == kHeadOpen) {
    Polyline(dc, pts.data(), 3);
    return;
  }
  Selected brush(dc, GetStockObject(shape == kHeadFilled ? BLACK_BRUSH : WHITE_BRUSH), false);
  Polygon(dc, pts.data(), 3);
}

void DrawArrowLine(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType, int32_t width,
                   ColorRef color, int32_t arrowStyle, int32_t headSize) {
  DrawStyledLine(dc, x1, y1, x2, y2, lineType, width, color);
  // DrawStyledLine has already deleted its pen and left the background transparent, so the heads
  // need both set again.
  Selected pen(dc, CreateStyledPen(dc, lineType, width, color));
  SetBkMode(dc, OPAQUE);
  // The low byte picks the ends: 1 both, 2 the second only, anything else the first only. The next
  // byte is the shape, so 0x0201 puts filled heads on both ends.
  const int32_t ends = arrowStyle & 0xFF, shape = (arrowStyle >> 8) & 0xFF;
  if (ends != 2) DrawArrowHead(dc, x1, y1, x2, y2, shape, headSize);
  if (ends == 1 || ends == 2) DrawArrowHead(dc, x2, y2, x1, y1, shape, headSize);
}

void DrawPolygonShape(Handle32 dc, const Point32* points, int32_t count, int32_t lineType, int32_t width,
                      ColorRef lineColor, int32_t arrowStyle, int32_t filled, int32_t fillPattern,
                      ColorRef fillColor, int32_t solid, int32_t closed, Handle32 fillPicture) {
  // At least two points are needed because the heads read the neighbour of each end point.
  if (!points || count < 2) return;
  // The solid pattern switches off the hatch pass; a solid fill depends on the solid flag alone. A
  // picture is handled afterwards so that it wins over this, and by closing the figure it also
  // rules out heads.
  if (fillPattern == kFillSolidPattern) filled = 0;
  if (fillPicture) filled = closed = 1;
  const std::vector<DcPoint> pts = ToDc(points, count);
  Rect32 bounds;
  PointsBounds(bounds, points, count);
  DrawFigure(dc, bounds, lineType, width, lineColor, filled, fillPattern, fillColor, solid, closed, fillPicture,
             [&](int32_t isClosed) {
               if (isClosed) Polygon(dc, pts.data(), count);
               else Polyline(dc, pts.data(), count);
             });
  // Heads only on open, unfilled figures.
  const int32_t ends = arrowStyle & 0xFF, shape = (arrowStyle >> 8) & 0xFF;
  if (solid || closed || shape < kHeadOpen || shape > kHeadRing) return;
  // The head grows with the line: width 1 gives size 12, width 3 gives 16.
  const int32_t size = width * 2 + 10;
  // The direction comes from the neighbouring point, so the head follows the first or last segment
  // and not the whole figure.
  auto head = [&](Point32 at, Point32 toward) {
    Selected pen(dc, CreateStyledPen(dc, lineType, width, lineColor));
    Selected brush(dc, GetStockObject(shape == kHeadHollow || shape == kHeadRing ? WHITE_BRUSH : BLACK_BRUSH),
                   false);
    BeginPath(dc);
    if (shape >= kHeadDisc) {
      EllipseBezier(dc, at.x - size + 8, at.y - size + 8, at.x + size - 8, at.y + size - 8);
    } else {
      Point32 p[3];
      ArrowHeadPoints(at.x, at.y, toward.x, toward.y, size, p);
      const std::vector<DcPoint> h = ToDc(p, 3);
      if (shape == kHeadOpen) Polyline(dc, h.data(), 3);
      else Polygon(dc, h.data(), 3);
    }
    EndPath(dc);
    // An open head is only stroked, since filling would close the gap between its barbs.
    if (shape == kHeadOpen) StrokePath(dc);
    else StrokeAndFillPath(dc);
  };
  if (ends != 2) head(points[0], points[1]);
  if (ends == 1 || ends == 2) head(points[count - 1], points[count - 2]);
}

void DrawRectShape(Handle32 dc, const Rect32& r, int32_t lineType, int32_t width, ColorRef lineColor, int32_t filled,
                   int32_t fillPattern, ColorRef fillColor, int32_t solid, Handle32 fillPicture) {
  // The last point repeats the first. Reversed corners do no harm, as PointsBounds sorts the
  // extents.
  const Point32 pts[5] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
  DrawPolygonShape(dc, pts, 5, lineType, width, lineColor, 0, filled, fillPattern, fillColor, solid, 1, fillPicture);
}

void DrawRoundRectShape(Handle32 dc, const Rect32& rect, int32_t lineType, int32_t width, int32_t cornerWidth,
                        int32_t cornerHeight, ColorRef lineColor, int32_t filled, int32_t fillPattern,
                        ColorRef fillColor, int32_t solid, Handle32 fillPicture) {
  if (fillPattern == kFillSolidPattern) filled = 0;
  if (fillPicture) filled = 1;
  const Rect32 bounds{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                      std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
  // The figure ignores the closed argument because the path types already close it.
  DrawFigure(dc, bounds, lineType, width, lineColor, filled, fillPattern, fillColor, solid, 1, fillPicture,
             [&](int32_t) { PlayRoundRect(dc, rect, cornerWidth, cornerHeight); });
}

void FillRectColour(Handle32 dc, const Rect32& rect, ColorRef color, int32_t outline) {
  // Only the solid pass paints: filled is 0 and the pattern is kFillNone. The outline, if wanted,
  // is black and one pixel wide.
  DrawRectShape(dc, rect, outline ? kLineSolid : kLineNone, 1, 0, 0, kFillNone, color, 1, 0);
}

void EllipseBezier(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Point32 p[13];
  EllipseBezierPoints(x1, y1, x2, y2, p);
  const std::vector<DcPoint> pts = ToDc(p, 13);
  PolyBezier(dc, pts.data(), 13);
}

void DrawDropShadow(Handle32 dc, const Rect32& sheet, int32_t e, ColorRef fill) {
  Use pen(dc, CreatePen(PS_SOLID, 0, 0));
  Use brush(dc, CreateSolidBrush(fill));
  // An L-shaped polygon whose inner corner is the sheet's bottom right. For the sheet (0, 0, 100,
  // 50) and e = 4 it runs (4, 50), (4, 54), (104, 54), (104, 4), (100, 4), (100, 50), leaving the
  // sheet itself uncovered.
  const DcPoint shadow[6] = {{sheet.left + e, sheet.bottom},     {sheet.left + e, sheet.bottom + e},
                             {sheet.right + e, sheet.bottom + e}, {sheet.right + e, sheet.top + e},
                             {sheet.right, sheet.top + e},       {sheet.right, sheet.bottom}};
  Polygon(dc, shadow, 6);
}

void Draw3DFrame(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Each fill covers all but a one-pixel strip of the one before, so the order makes the bevel.
  // For (10, 10, 50, 50) the fills shrink from (8, 8, 52, 52) to (10, 10, 50, 50). The last covers
  // the whole inside, so contents must be drawn afterwards. System colour brushes are not ours to
  // delete.
  DcRect r{x1 - 2, y1 - 2, x2 + 2, y2 + 2};
  FillRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
  r.right -= 1, r.bottom -= 1;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  r.left += 1, r.top += 1;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  r.right -= 1, r.bottom -= 1;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  r.left += 1, r.top += 1;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

void DrawSelectionHandles(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Inverting means that drawing the same handles a second time removes them again.
  const int32_t oldRop = SetROP2(dc, R2_NOT);
  Selected pen(dc, GetStockObject(NULL_PEN), false);
  Selected brush(dc, GetStockObject(BLACK_BRUSH), false);
  auto square = [&](int32_t x, int32_t y) {
    // Corners of items read from a file may lie at the ends of the range.
    const auto at = SaturatingAdd;
    const DcPoint q[4] = {{at(x, -2), at(y, -2)}, {at(x, 3), at(y, -2)}, {at(x, 3), at(y, 3)}, {at(x, -2), at(y, 3)}};
    Polygon(dc, q, 4);
  };
  square(x1, y1);
  square(x2, y2);
  // On a flat frame these corners coincide with the two above, and inverting them again would
  // erase the handles. For (10, 10) to (10, 50), the corner (x1, y2) is the same point as (x2,
  // y2).
  if (x1 != x2 && y1 != y2) {
    square(x1, y2);
    square(x2, y1);
  }
  if (oldRop) SetROP2(dc, oldRop);
}
