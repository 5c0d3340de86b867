// The arithmetic of drawing, kept apart from any painter so that it can be
// tested on its own: logical-to-device mapping with its rounding, dash and
// cosmetic line styles, the 8x8 hatch patterns, Bézier flattening, figures
// of paths and the point-in test of polygon regions.
#pragma once

#include <cstdint>
#include <vector>

#include "qvn/export.h"

namespace qvn {

struct DcPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const DcPoint&, const DcPoint&) = default;
};
struct DcRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const DcRect&, const DcRect&) = default;
};

// Mapping modes.
constexpr int32_t MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4,
                  MM_HIENGLISH = 5, MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// Polygon fill modes.
constexpr int32_t ALTERNATE = 1, WINDING = 2;

namespace geom {

struct PointF {
  double x = 0, y = 0;
};

// Rounds to the nearest integer, halves away from zero, as the mapping does.
QVN_EXPORT int32_t RoundNear(double v);

// The window and viewport of a context.
struct Mapping {
  int32_t mode = MM_TEXT;
  DcPoint windowOrg, viewportOrg;
  DcPoint windowExt{1, 1}, viewportExt{1, 1};
};
// Scale factors from logical to device units (1 in MM_TEXT).
QVN_EXPORT double ScaleX(const Mapping& m);
QVN_EXPORT double ScaleY(const Mapping& m);
// Logical to device: (l - windowOrg) * viewportExt / windowExt + viewportOrg,
// rounded to the nearest pixel.
QVN_EXPORT DcPoint LpToDp(const Mapping& m, DcPoint p);
QVN_EXPORT PointF LpToDpF(const Mapping& m, DcPoint p);
QVN_EXPORT DcPoint DpToLp(const Mapping& m, DcPoint p);
// In MM_ISOTROPIC the viewport extent shrinks so that both axes scale alike
// (keeping the signs).
QVN_EXPORT void AdjustIsotropic(Mapping& m);
// The fixed modes' window extents for a device of the given resolution
// (metric and English units, y growing upwards).
QVN_EXPORT void SetFixedMode(Mapping& m, int32_t mode, int32_t dpiX, int32_t dpiY);

// A figure of a flattened path: its points and whether it is closed.
struct Figure {
  std::vector<PointF> points;
  bool closed = false;
};
using Figures = std::vector<Figure>;

// A rectangle of device coordinates, edges included.
struct BoxF {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The part of the segment a..b within the box (Liang-Barsky) as parameters
// t0 <= t1 in [0, 1] along it; false when none of it is inside.
QVN_EXPORT bool SegmentInBox(PointF a, PointF b, const BoxF& box, double& t0, double& t1);

// Splits the figure's outline into the "on" pieces of a dash pattern of
// alternating on and off lengths (device units), the pattern running on
// across vertices; a closed figure's closing edge is dashed too. An empty
// or all-zero pattern gives the figure itself. With a box, only the pieces
// within it are made: the parts of edges outside it move the pattern on
// without being cut (a huge outline with a short pattern would otherwise
// make millions of pieces nobody sees); pieces that cross the box's edge
// end there.
QVN_EXPORT std::vector<std::vector<PointF>> DashFigure(const Figure& f,
                                                       const std::vector<double>& pattern,
                                                       const BoxF* within = nullptr);

// The pixels of a one-pixel line from a to b, the end point left out.
QVN_EXPORT void LinePixels(DcPoint a, DcPoint b, std::vector<DcPoint>& out);
// Run lengths (on, off, on ...) in pixels of the cosmetic pen styles
// PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT and PS_ALTERNATE; empty for solid.
QVN_EXPORT std::vector<int32_t> CosmeticStyle(uint32_t penStyle);

// The 8x8 hatch patterns: true where hatch style (0..5) draws the line
// colour at device pixel (x, y) (patterns are aligned to the device origin).
QVN_EXPORT bool HatchBit(int32_t hatchStyle, int32_t x, int32_t y);

// Appends the flattened cubic Bézier from p0 (not appended) to p3.
QVN_EXPORT void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out);

// Path point types.
constexpr uint8_t PT_CLOSEFIGURE = 0x01, PT_LINETO = 0x02, PT_BEZIERTO = 0x04, PT_MOVETO = 0x06;
struct PathPoint {
  PointF p;
  uint8_t type = PT_MOVETO;
};
// The figures of a path (Béziers flattened); with closeAll every figure is
// closed, as filling does.
QVN_EXPORT Figures PathFigures(const std::vector<PathPoint>& path, bool closeAll);

// The 13 points (start and four Bézier triples) of an ellipse inscribed in
// the rectangle (l, t, r, b) of device coordinates.
QVN_EXPORT std::vector<PointF> EllipsePoints(double l, double t, double r, double b);

// The pixel rule: the one answer to "which pixels does this shape cover",
// used alike by fills, strokes (their outlines are filled), clip regions,
// regions, point-in tests and region boxes, so that each agrees pixel for
// pixel with the others.
//
// Device coordinates name pixel centres: pixel (x, y) is sampled at the
// point (x, y). A pixel belongs to a shape when its sample lies inside the
// shape's closed figures under the fill mode. A sample exactly on an edge
// belongs to the shape when the shape lies to its right or below it: left
// and top edges are in, right and bottom edges out. So the rectangle (l, t,
// r, b) covers pixels l..r-1 by t..b-1, two shapes that share an edge share
// no pixel, and a band at least one pixel across (a thin line's outline)
// holds a pixel of every row and column it passes: outlines have no gaps.
//
// The pixel of a coordinate: the one whose centre is nearest (halves up).
QVN_EXPORT int32_t PixelOf(double v);
// Pixels x0..x1-1 of rows y0..y1-1.
struct PixelRun {
  int32_t y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  friend bool operator==(const PixelRun&, const PixelRun&) = default;
};
// The covered pixels of rows rowFrom..rowTo-1 as runs, top to bottom and
// left to right in each row; rows that are alike (between vertices, with
// only upright edges) come as one run of several rows. Figures of fewer
// than three points cover nothing. With columns colFrom..colTo-1, runs are
// cut to them, and the work of a row grows with the edges crossing it there
// (a huge outline painted into a small device costs little).
QVN_EXPORT std::vector<PixelRun> CoveredRuns(const Figures& figures, int32_t fillMode,
                                             int32_t rowFrom, int32_t rowTo,
                                             int32_t colFrom = INT32_MIN, int32_t colTo = INT32_MAX);
// Whether the pixel is covered (the same rule, one row).
QVN_EXPORT bool PixelCovered(const Figures& figures, int32_t fillMode, DcPoint pixel);
QVN_EXPORT bool PointInPolygons(const std::vector<std::vector<DcPoint>>& polygons,
                                int32_t fillMode, DcPoint pixel);

}  // namespace geom
}  // namespace qvn
