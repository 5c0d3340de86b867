// The drawing layer's one pixel rule: fills, clips, regions, point-in tests,
// region boxes and strokes cover the same pixels of a shape.
#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <utility>
#include <vector>

#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"

namespace {

using namespace qvn;
using Pixels = std::set<std::pair<int, int>>;

constexpr COLORREF kRed = RGB(255, 0, 0), kWhite = RGB(255, 255, 255);
constexpr int kSize = 64;

// The pixels of the window (0, 0) - (kSize, kSize) of a canvas of any size.
Pixels PaintedWindow(QImage& img, uint32_t dc) {
  DcFromHandle(dc)->endPainting();
  Pixels out;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (img.pixel(x, y) != ColorToPixel(kWhite)) out.insert({x, y});
  return out;
}

struct Canvas {
  QImage img{kSize, kSize, QImage::Format_RGB32};
  uint32_t dc = 0;
  Canvas() {
    img.fill(ColorToPixel(kWhite));
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
  }
  ~Canvas() { DeleteDC(dc); }
  Pixels painted() { return PaintedWindow(img, dc); }
};

DcRect BoxOf(const Pixels& px) {
  if (px.empty()) return {};
  DcRect b{kSize, kSize, -1, -1};
  for (auto [x, y] : px) {
    b.left = std::min(b.left, x);
    b.top = std::min(b.top, y);
    b.right = std::max(b.right, x + 1);
    b.bottom = std::max(b.bottom, y + 1);
  }
  return b;
}

struct Shape {
  const char* name;
  std::vector<DcPoint> points;
  int32_t fillMode;
};

const Shape kShapes[] = {
    {"sloped triangle", {{10, 10}, {41, 17}, {17, 40}}, ALTERNATE},
    {"steep quadrilateral", {{30, 2}, {37, 5}, {33, 60}, {21, 47}}, ALTERNATE},
    {"shallow sliver", {{2, 30}, {61, 33}, {5, 35}}, ALTERNATE},
    {"star, alternate", {{32, 2}, {44, 58}, {3, 22}, {61, 22}, {20, 58}}, ALTERNATE},
    {"star, winding", {{32, 2}, {44, 58}, {3, 22}, {61, 22}, {20, 58}}, WINDING},
    {"upright rectangle", {{5, 7}, {50, 7}, {50, 20}, {5, 20}}, ALTERNATE},
};

TEST(PixelRule, FillClipPointInBoxAndPathAgreeOnEveryShape) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const int32_t n = static_cast<int32_t>(s.points.size());
    const uint32_t rgn = CreatePolygonRgn(s.points.data(), n, s.fillMode);
    const uint32_t red = CreateSolidBrush(kRed);
    ASSERT_NE(rgn, 0u);

    Canvas filled;
    ASSERT_EQ(FillRgn(filled.dc, rgn, red), 1);
    const Pixels fill = filled.painted();
    ASSERT_FALSE(fill.empty());

    Canvas clipped;
    SelectClipRgn(clipped.dc, rgn);
    const DcRect all{0, 0, kSize, kSize};
    FillRect(clipped.dc, &all, red);
    EXPECT_EQ(clipped.painted(), fill) << "clip region";

    Canvas path;
    SelectObject(path.dc, red);
    SetPolyFillMode(path.dc, s.fillMode);
    BeginPath(path.dc);
    Polygon(path.dc, s.points.data(), n);
    EndPath(path.dc);
    FillPath(path.dc);
    EXPECT_EQ(path.painted(), fill) << "path fill";

    Canvas clipPath;
    SetPolyFillMode(clipPath.dc, s.fillMode);
    BeginPath(clipPath.dc);
    Polygon(clipPath.dc, s.points.data(), n);
    EndPath(clipPath.dc);
    SelectClipPath(clipPath.dc, RGN_COPY);
    FillRect(clipPath.dc, &all, red);
    EXPECT_EQ(clipPath.painted(), fill) << "clip path";

    Pixels in;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (PtInRegion(rgn, x, y)) in.insert({x, y});
    EXPECT_EQ(in, fill) << "point-in test";

    DcRect box;
    EXPECT_NE(GetRgnBox(rgn, &box), NULLREGION);
    EXPECT_EQ(box, BoxOf(fill)) << "region box";

    DeleteObject(red);
    DeleteObject(rgn);
  }
}

TEST(PixelRule, KnownPixelsOfASlopedTriangle) {
  // (0, 0), (8, 2), (2, 6): samples at whole coordinates, left and top
  // edges in, right and bottom edges out.
  const geom::Figures tri{{{{0, 0}, {8, 2}, {2, 6}}, true}};
  const std::vector<geom::PixelRun> want = {
      // Row 0 holds only the top vertex, a point of no width: nothing.
      {1, 2, 1, 4},  // x from 1/3 up to the edge at 4
      {2, 3, 1, 8},  // x from 2/3 to 8 (the right vertex, out)
      {3, 4, 1, 7},  {4, 5, 2, 5},  {5, 6, 2, 4},
  };
  EXPECT_EQ(geom::CoveredRuns(tri, ALTERNATE, -10, 10), want);
  EXPECT_FALSE(geom::PixelCovered(tri, ALTERNATE, {0, 0}));
  EXPECT_TRUE(geom::PixelCovered(tri, ALTERNATE, {1, 1}));
  EXPECT_FALSE(geom::PixelCovered(tri, ALTERNATE, {8, 2}));
  EXPECT_FALSE(geom::PixelCovered(tri, ALTERNATE, {2, 6}));
}

TEST(PixelRule, ShapesSharingAnEdgeShareNoPixelAndLeaveNoGap) {
  // A square cut along a sloped line: its two halves cover it exactly once.
  const std::vector<DcPoint> left = {{3, 4}, {23, 4}, {11, 30}, {3, 30}};
  const std::vector<DcPoint> right = {{23, 4}, {40, 4}, {40, 30}, {11, 30}};
  Pixels a, b;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (geom::PointInPolygons({left}, ALTERNATE, {x, y})) a.insert({x, y});
      if (geom::PointInPolygons({right}, ALTERNATE, {x, y})) b.insert({x, y});
    }
  for (const auto& p : a) EXPECT_EQ(b.count(p), 0u) << p.first << "," << p.second;
  EXPECT_EQ(a.size() + b.size(), size_t(37 * 26));
}

TEST(PixelRule, RowsBetweenVerticesWithUprightEdgesComeAsOneRun) {
  const geom::Figures rect{{{{-1e9, 5}, {1e9, 5}, {1e9, 1e9}, {-1e9, 1e9}}, true}};
  const auto runs = geom::CoveredRuns(rect, ALTERNATE, 0, 1 << 24);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].y0, 5);
  EXPECT_EQ(runs[0].y1, 1 << 24);
}

TEST(PixelRule, RunsCutToColumnsAreTheRunsOfTheWholeRowsCut) {
  std::vector<geom::Figures> sets;
  for (const Shape& s : kShapes) {
    geom::Figure f;
    f.closed = true;
    for (DcPoint p : s.points) f.points.push_back({double(p.x), double(p.y)});
    sets.push_back({f});
  }
  // Outlines far beyond the columns on both sides, crossing them.
  sets.push_back({{{{-1e9, 3}, {1e9, 40.5}, {1e9, 41}, {25.5, 60}, {-1e9, 41}}, true},
                  {{{10, 10}, {1e6, 12}, {30, 50}}, true}});
  for (int32_t mode : {ALTERNATE, WINDING})
    for (const geom::Figures& figs : sets) {
      std::vector<geom::PixelRun> want;
      for (geom::PixelRun r : geom::CoveredRuns(figs, mode, 0, kSize)) {
        r.x0 = std::max(r.x0, 8);
        r.x1 = std::min(r.x1, 40);
        if (r.x0 < r.x1) want.push_back(r);
      }
      EXPECT_EQ(geom::CoveredRuns(figs, mode, 0, kSize, 8, 40), want);
    }
}

TEST(PixelRule, WideDashedOutlinesReachingFarBeyondTheDeviceKeepTheirPixels) {
  // Drawn on a small device, most of the outline lies far outside it and
  // its dashes are cut only where they may show; drawn on a device that
  // holds all of it, nothing is cut. The small device's pixels are the
  // same.
  const std::vector<DcPoint> outline = {{30, 30}, {2900, 41}, {3300, 2950}, {43, 3200}, {21, 47}, {50, 5}};
  const LOGBRUSH lb{BS_SOLID, kRed, 0};
  const uint32_t styles[][2] = {{12, 3}, {3, 3}};
  for (const uint32_t joins : {PS_JOIN_MITER, PS_JOIN_ROUND})
    for (const auto& style : styles) {
      auto draw = [&](uint32_t dc) {
        const uint32_t pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | joins, 3, &lb, 2, style);
        SelectObject(dc, pen);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Polygon(dc, outline.data(), static_cast<int32_t>(outline.size()));
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
      };
      Canvas small;
      draw(small.dc);
      QImage big(3400, 3400, QImage::Format_RGB32);
      big.fill(ColorToPixel(kWhite));
      const uint32_t bigDc = CreateImageDC(&big, 96, 96, DT_RASDISPLAY);
      draw(bigDc);
      const Pixels want = PaintedWindow(big, bigDc);
      DeleteDC(bigDc);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(small.painted(), want) << "style " << style[0] << "," << style[1];
    }
}

// A geometric pen of width 1 (the engine's width-0 lines).
uint32_t ThinPen() {
  const LOGBRUSH lb{BS_SOLID, kRed, 0};
  return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, &lb, 0, nullptr);
}

TEST(PixelRule, ThinCurvedOutlinesReachEveryEdgeOfTheirBox) {
  struct Case {
    const char* name;
    DcRect box;
  } cases[] = {{"circle", {20, 10, 60, 50}}, {"wide ellipse", {3, 20, 61, 41}}, {"tall ellipse", {25, 2, 38, 62}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv;
    const uint32_t pen = ThinPen();
    SelectObject(cv.dc, pen);
    const auto e = geom::EllipsePoints(c.box.left, c.box.top, c.box.right, c.box.bottom);
    std::vector<DcPoint> pts;
    for (const auto& p : e) pts.push_back({geom::RoundNear(p.x), geom::RoundNear(p.y)});
    BeginPath(cv.dc);
    MoveToEx(cv.dc, pts[0].x, pts[0].y, nullptr);
    PolyBezierTo(cv.dc, pts.data() + 1, 12);
    CloseFigure(cv.dc);
    EndPath(cv.dc);
    StrokePath(cv.dc);
    const Pixels px = cv.painted();
    // The outline runs through the box's edges: the pixels on them are in,
    // and nothing lies beyond.
    EXPECT_EQ(BoxOf(px), (DcRect{c.box.left, c.box.top, c.box.right + 1, c.box.bottom + 1}));
    DeleteObject(pen);
  }
}

TEST(PixelRule, ThinPolygonOutlineCoversItsCornersAndIsOnePixelWide) {
  Canvas cv;
  const uint32_t pen = ThinPen();
  SelectObject(cv.dc, pen);
  SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
  const DcPoint tri[3] = {{10, 10}, {41, 17}, {17, 40}};
  BeginPath(cv.dc);
  Polygon(cv.dc, tri, 3);
  EndPath(cv.dc);
  StrokePath(cv.dc);
  const Pixels px = cv.painted();
  EXPECT_EQ(px.count({10, 10}), 1u);
  EXPECT_EQ(px.count({41, 17}), 1u);
  EXPECT_EQ(px.count({17, 40}), 1u);
  // The sloped edge from (41, 17) to (17, 40) is one pixel across: every
  // row and every column it passes holds one or two of its pixels, never
  // none.
  for (int y = 18; y < 40; ++y) {
    int inRow = 0;
    for (int x = 18; x < kSize; ++x) inRow += int(px.count({x, y}));
    EXPECT_TRUE(inRow == 1 || inRow == 2) << "row " << y << ": " << inRow;
  }
  DeleteObject(pen);
}

TEST(PixelRule, WideFlatLineCoversItsStartButNotItsEnd) {
  Canvas cv;
  const LOGBRUSH lb{BS_SOLID, kRed, 0};
  const uint32_t pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &lb, 0, nullptr);
  SelectObject(cv.dc, pen);
  MoveToEx(cv.dc, 10, 20, nullptr);
  LineTo(cv.dc, 30, 20);
  EXPECT_EQ(BoxOf(cv.painted()), (DcRect{10, 19, 30, 22}));
  DeleteObject(pen);
}

}  // namespace
