// The engine's drawing primitives: every line and fill of items goes through
// these, in device pixels. Pens and brushes are made per call and deleted
// before returning; figures are drawn as paths, so geometric pens join and
// end cleanly. The point lists are pure functions, testable on their own.
#pragma once

#include <cstdint>

#include "engine_records.h"
#include "qvn/gdi/gdi.h"

// Line types: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none.
constexpr int32_t kLineSolid = 0, kLineDash = 1, kLineDot = 2, kLineDashDot = 3,
                  kLineDashDotDot = 4, kLineNone = 5;
// Fill patterns: 0..5 hatch styles, 6 solid, 7 none.
constexpr int32_t kFillSolidPattern = 6, kFillNone = 7;
// Arrow heads (second byte of the arrow style).
constexpr int32_t kHeadNone = 0, kHeadOpen = 1, kHeadFilled = 2, kHeadHollow = 3,
                  kHeadDisc = 4, kHeadRing = 5;

// The dash array of a line type in units of w = width (1 for 0): type 1
// {4w, w}, 2 {w, w}, 3 {4w, w, w, w}, 4 {4w, w, w, w, w, w}. Returns the
// number of entries written to out (0 for the other types).
int32_t StyledPenDashes(int32_t lineType, int32_t width, uint32_t out[6]);
// A geometric pen with flat ends and miter joins for the line type.
Handle32 CreateStyledPen(Handle32 dc, int32_t lineType, int32_t width, ColorRef color);

// Barb, tip, barb of a head at (x, y) pointing away from (towardX, towardY):
// the barbs at +-0.4 radians, size pixels long, truncated.
void ArrowHeadPoints(int32_t x, int32_t y, int32_t towardX, int32_t towardY, int32_t size,
                     Point32 out[3]);
// The 13 Bézier points of an ellipse inscribed in the rectangle (control
// distance 3/10 of the sides).
void EllipseBezierPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Point32 out[13]);
// The 17 points of a rounded rectangle with their path types (6 move, 2 line,
// 4 Bézier, odd: closes the figure).
void RoundRectPath(const Rect32& rect, int32_t cornerWidth, int32_t cornerHeight, Point32 points[17],
                   uint8_t types[17]);
// The bounding rectangle of the points (empty for none).
void PointsBounds(Rect32& bounds, const Point32* points, int32_t count);

void DrawStyledLine(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType,
                    int32_t width, ColorRef color);
void DrawArrowLine(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType,
                   int32_t width, ColorRef color, int32_t arrowStyle, int32_t headSize);
// A head of the shape with the pen selected in dc.
void DrawArrowHead(Handle32 dc, int32_t x, int32_t y, int32_t towardX, int32_t towardY, int32_t shape,
                   int32_t size);
void DrawPolygonShape(Handle32 dc, const Point32* points, int32_t count, int32_t lineType, int32_t width,
                      ColorRef lineColor, int32_t arrowStyle, int32_t filled, int32_t fillPattern,
                      ColorRef fillColor, int32_t solid, int32_t closed, Handle32 fillPicture);
void DrawRectShape(Handle32 dc, const Rect32& rect, int32_t lineType, int32_t width, ColorRef lineColor,
                   int32_t filled, int32_t fillPattern, ColorRef fillColor, int32_t solid,
                   Handle32 fillPicture);
void DrawRoundRectShape(Handle32 dc, const Rect32& rect, int32_t lineType, int32_t width,
                        int32_t cornerWidth, int32_t cornerHeight, ColorRef lineColor, int32_t filled,
                        int32_t fillPattern, ColorRef fillColor, int32_t solid, Handle32 fillPicture);
void FillRectColour(Handle32 dc, const Rect32& rect, ColorRef color, int32_t outline);
// Adds the ellipse to the open path (or draws it with the selected pen).
void EllipseBezier(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The drop shadow of a sheet: a polygon e pixels deep along its right and
// bottom edges, filled with `fill` and outlined in black.
void DrawDropShadow(Handle32 dc, const Rect32& sheet, int32_t e, ColorRef fill);

// Selects a new object for the life of the scope and deletes it afterwards.
class Use {
 public:
  Use(Handle32 dc, Handle32 object, bool own = true) : dc_(dc), object_(object), own_(own) {
    old_ = object ? qvn::SelectObject(dc, object) : 0;
  }
  ~Use() {
    if (old_) qvn::SelectObject(dc_, old_);
    if (own_ && object_) qvn::DeleteObject(object_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Handle32 dc_, object_, old_ = 0;
  bool own_;
};

// Five nested rectangles in the system's 3-D colours around (x1, y1, x2, y2).
void Draw3DFrame(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 5 x 5 inverted squares at the frame's corners (two for a flat frame).
void DrawSelectionHandles(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
