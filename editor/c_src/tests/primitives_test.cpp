// The engine's drawing primitives: their point lists in tables, and what
// they leave on an offscreen image.
#include "draw_primitives.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "engine_host.h"
#include "qvn/gdi/gdi.h"

namespace {

using namespace qvn;

// Draws the primitives onto small offscreen canvases and compares single pixels, colour counts or
// the box of the ink with worked-out values; the pure geometry functions are checked by tables
// instead. Each Canvas couples a white image with a device context painting into it, and at() ends
// that painting before it reads, so a test may switch freely between drawing and looking. Colours
// are compared as ColorRef, where red is the lowest byte. The picture test also swaps in a host
// through SetEngineHost and takes it out again before checking.
constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kBlack = 0;

// The destructor body runs before the members go, so the device context is deleted while the image
// it paints into still exists.
struct Canvas {
  QImage img;
  uint32_t dc = 0;
  Canvas(int w, int h) : img(w, h, QImage::Format_RGB32) {
    img.fill(0xFFFFFFFFu);
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
  }
  ~Canvas() { DeleteDC(dc); }
  // Converts Qt's 0xAARRGGBB pixel to the ColorRef order: a red pixel 0xFFFF0000 becomes 0x0000FF,
  // which equals kRed.
  ColorRef at(int x, int y) {
    DcFromHandle(dc)->endPainting();
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
  }
  int count(ColorRef c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += at(x, y) == c;
    return n;
  }
};

// Used inside EXPECT_TRUE, so a failing check prints no points by itself; the tests stream the
// coordinates or the index where they are wanted.
bool operator==(const Point32& a, const Point32& b) { return a.x == b.x && a.y == b.y; }

// Dash lengths are multiples of the pen width, and width 0 counts as 1: a dash of 4 on and 1 off
// stays {4, 1} at width 0 and becomes {8, 2} at width 2. Solid and absent lines give no entries.
TEST(Primitives, DashArraysInUnitsOfTheWidth) {
  struct Case {
    int32_t type, width;
    std::vector<uint32_t> dashes;
  } cases[] = {
      {kLineSolid, 3, {}},
      {kLineDash, 0, {4, 1}},
      {kLineDash, 2, {8, 2}},
      {kLineDot, 3, {3, 3}},
      {kLineDashDot, 1, {4, 1, 1, 1}},
      {kLineDashDotDot, 2, {8, 2, 2, 2, 2, 2}},
      {kLineNone, 1, {}},
  };
  for (const Case& c : cases) {
    // Six entries hold the longest pattern, dash dot dot; the returned count says how many were
    // filled in.
    uint32_t out[6] = {};
    const int32_t n = StyledPenDashes(c.type, c.width, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.dashes) << c.type << " " << c.width;
  }
}

// The barbs lie at the direction angle plus and minus 0.4, in that order. For size 10, cos gives
// 9.21 and sin 3.89, so from (100, 50) they end at 109.21 and 53.89 or 46.11, cut to (109, 53) and
// (109, 46). The cut goes towards zero, which is why -18.42 becomes -18 in the upward case.
TEST(Primitives, ArrowHeadAndRoundRectGeometry) {
  struct Head {
    int32_t x, y, tx, ty, size;
    Point32 a, tip, b;
  } heads[] = {
      // Pointing right from (100, 50): barbs at +-0.4 rad, 10 long, truncated.
      {100, 50, 200, 50, 10, {109, 53}, {100, 50}, {109, 46}},
      // Straight up; coincident points point along 0.
      {0, 0, 0, -100, 20, {7, -18}, {0, 0}, {-7, -18}},
      {5, 5, 5, 5, 10, {14, 8}, {5, 5}, {14, 1}},
  };
  for (const Head& h : heads) {
    Point32 p[3];
    ArrowHeadPoints(h.x, h.y, h.tx, h.ty, h.size, p);
    EXPECT_TRUE(p[0] == h.a) << p[0].x << "," << p[0].y;
    EXPECT_TRUE(p[1] == h.tip);
    EXPECT_TRUE(p[2] == h.b) << p[2].x << "," << p[2].y;
  }
  Point32 pts[17];
  uint8_t types[17];
  // The corner size is a full width and height, so 50 by 20 means radii 25 and 10. The curves'
  // control points sit at two fifths of the radius from the box edge: 25 * 0.4 = 10 and 10 * 0.4 =
  // 4, giving (0, 4) and (10, 0).
  RoundRectPath(Rect32{100, 60, 0, 0}, 50, -20, pts, types);  // normalised; signs dropped
  const Point32 want[17] = {{0, 50}, {0, 10}, {0, 4},  {10, 0}, {25, 0},  {75, 0},  {90, 0},  {100, 4}, {100, 10},
                            {100, 50}, {100, 56}, {90, 60}, {75, 60}, {25, 60}, {10, 60}, {0, 56}, {0, 50}};
  // One entry per point: 6 at the start, 2 at the end of each straight edge, 4 on the curve
  // points, and 5 on the last point, which returns to (0, 50).
  const uint8_t wantTypes[17] = {6, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 5};
  for (int i = 0; i < 17; ++i) {
    EXPECT_TRUE(pts[i] == want[i]) << i << ": " << pts[i].x << "," << pts[i].y;
    EXPECT_EQ(types[i], wantTypes[i]) << i;
  }
  Point32 e[13];
  // The same two fifths hold here with radii 50 and 25: the control points lie 20 and 10 from the
  // edges. The thirteenth point repeats the first.
  EllipseBezierPoints(0, 0, 100, 50, e);
  const Point32 wantE[13] = {{0, 25},   {0, 10},   {20, 0},  {50, 0},  {80, 0},  {100, 10}, {100, 25},
                             {100, 40}, {80, 50},  {50, 50}, {20, 50}, {0, 40},  {0, 25}};
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(e[i] == wantE[i]) << i;
  Rect32 b;
  PointsBounds(b, want, 17);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.bottom, 60);
}

// Pixels 0 to 3 are black, 4 is white and 5 starts the next dash. The loop stops before x = 30, so
// it says nothing of the end point.
TEST(Primitives, DashedZeroWidthLineUsesFourOnOneOff) {
  Canvas c(40, 5);
  DrawStyledLine(c.dc, 0, 2, 30, 2, kLineDash, 0, kBlack);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(c.at(x, 2), x % 5 < 4 ? kBlack : kWhite) << x;
}

TEST(Primitives, OpenPolylineGetsOneOpenHeadAtItsLastPoint) {
  Canvas c(80, 60);
  const Point32 line[2] = {{10, 30}, {60, 30}};
  DrawPolygonShape(c.dc, line, 2, kLineSolid, 0, kBlack, 0x102, 0, kFillNone, kWhite, 0, 0, 0);
  // The barbs end 10 pixels back from the tip: at (50, 33) and (50, 26).
  EXPECT_EQ(c.at(52, 32), kBlack);
  // At x = 52 the barbs are 8 of their 10 pixels long: 30 + 3 * 0.8 = 32.4 and 30 - 4 * 0.8 =
  // 26.8, hence rows 32 and 27.
  EXPECT_EQ(c.at(52, 27), kBlack);
  EXPECT_EQ(c.at(45, 35), kWhite);
  // Nothing at the first point.
  EXPECT_EQ(c.at(12, 32), kWhite);
  EXPECT_EQ(c.at(12, 27), kWhite);
}

// Each variant sets one of the two flags before the picture argument. The figure drawn with arrows
// must equal, pixel for pixel, the same figure drawn without them.
TEST(Primitives, ClosedOrSolidFiguresNeverGetHeads) {
  const Point32 tri[3] = {{10, 10}, {50, 10}, {30, 40}};
  for (int variant = 0; variant < 2; ++variant) {
    Canvas c(80, 60);
    DrawPolygonShape(c.dc, tri, 3, kLineSolid, 0, kBlack, 0x201, 0, kFillNone, kGreen, variant == 1,
                     variant == 0, 0);
    Canvas plain(80, 60);
    DrawPolygonShape(plain.dc, tri, 3, kLineSolid, 0, kBlack, 0, 0, kFillNone, kGreen, variant == 1, variant == 0, 0);
    // The images are compared directly and not through at(), so the painting has to be ended by
    // hand on both.
    DcFromHandle(c.dc)->endPainting();
    DcFromHandle(plain.dc)->endPainting();
    EXPECT_EQ(c.img, plain.img) << variant;
  }
}

// The hatch takes the line colour although no outline is drawn, and the green fill colour goes
// unused. (9, 9) lies on the falling diagonal, (10, 9) just beside it in a gap.
TEST(Primitives, HatchedRectangleInTheLineColour) {
  Canvas c(40, 40);
  DrawRectShape(c.dc, Rect32{0, 0, 32, 32}, kLineNone, 0, kRed, 1, HS_FDIAGONAL, kGreen, 0, 0);
  EXPECT_EQ(c.at(9, 9), kRed);
  EXPECT_EQ(c.at(10, 9), kWhite);
  EXPECT_EQ(c.count(kGreen), 0);
  EXPECT_GT(c.count(kRed), 100);
}

// Without an outline the right and bottom edges are exclusive, so 5 to 20 fills 15 pixels each
// way. The outline does reach (20, 20).
TEST(Primitives, FillRectColourWithoutOutline) {
  Canvas c(30, 30);
  FillRectColour(c.dc, Rect32{5, 5, 20, 20}, kGreen, 0);
  EXPECT_EQ(c.count(kBlack), 0);
  EXPECT_EQ(c.count(kGreen), 15 * 15);
  FillRectColour(c.dc, Rect32{5, 5, 20, 20}, kGreen, 1);
  EXPECT_EQ(c.at(5, 5), kBlack);
  EXPECT_EQ(c.at(20, 20), kBlack);
  EXPECT_EQ(c.at(10, 10), kGreen);
}

// Each handle is a 5 x 5 square about its corner, here 8 to 12, drawn by inverting; a second
// identical call therefore wipes it out. In a flat box the corners coincide in pairs, and
// inverting both of a pair would leave nothing, so just two are drawn.
TEST(Primitives, HandlesInvertAndRestore) {
  Canvas c(40, 40);
  DrawSelectionHandles(c.dc, 10, 10, 30, 30);
  EXPECT_EQ(c.count(kBlack), 4 * 25);
  EXPECT_EQ(c.at(8, 8), kBlack);
  EXPECT_EQ(c.at(12, 12), kBlack);
  EXPECT_EQ(c.at(13, 13), kWhite);
  DrawSelectionHandles(c.dc, 10, 10, 30, 30);
  EXPECT_EQ(c.count(kBlack), 0);
  DrawSelectionHandles(c.dc, 10, 10, 30, 10);  // flat: the two ends only
  EXPECT_EQ(c.count(kBlack), 2 * 25);
}

// Two rings lie around the box: the outer from 8 to 31 across, the inner from 9 to 30, each
// lighter at the top left than at the bottom right. Pixel (32, 22) is the first one past the
// frame.
TEST(Primitives, ThreeDFrameInSystemColours) {
  Canvas c(40, 40);
  Draw3DFrame(c.dc, 10, 10, 30, 20);
  EXPECT_EQ(c.at(31, 21), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.at(8, 8), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(c.at(9, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.at(30, 20), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(15, 15), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(c.at(32, 22), kWhite);
}

// Paints the whole device red, whatever the rectangle: what lands shows the clip.
class PaintingHost : public EngineHost {
 public:
  // Logs the arguments in the order in which the test lists them, then fills an area larger than
  // the 60 x 60 canvas, so that the clip alone limits the red.
  int32_t RenderDibRect(Handle32 window, Handle32 dc, const Rect32& rect, Handle32 dib, int32_t keep8,
                        int32_t adjust) override {
    calls.push_back({int32_t(window), rect.left, rect.top, rect.right, rect.bottom, int32_t(dib), keep8, adjust});
    const uint32_t b = CreateSolidBrush(0x0000FF);
    const DcRect all{0, 0, 100, 100};
    FillRect(dc, &all, b);
    DeleteObject(b);
    return 1;
  }
  std::vector<std::vector<int32_t>> calls;
};

TEST(Primitives, PictureFillGoesThroughTheHostClippedToTheFigure) {
  PaintingHost host;
  SetEngineHost(&host);
  Canvas c(60, 60);
  const Point32 tri[3] = {{10, 10}, {50, 10}, {10, 50}};
  DrawPolygonShape(c.dc, tri, 3, kLineNone, 0, kBlack, 0, 0, kFillNone, kWhite, 0, 0, 77);
  // The host is a local object, so it is unhooked before the ASSERT below can leave the test
  // early.
  SetEngineHost(nullptr);
  ASSERT_EQ(host.calls.size(), 1u);
  // The host gets the bounding box of the triangle. (45, 45) lies inside that box but beyond the
  // sloping side, where x + y = 60, so only the clip keeps it white.
  EXPECT_EQ(host.calls[0], (std::vector<int32_t>{0, 10, 10, 50, 50, 77, 1, 0}));
  EXPECT_EQ(c.at(15, 15), kRed);
  EXPECT_EQ(c.at(45, 45), kWhite);  // outside the triangle
  EXPECT_EQ(c.at(5, 5), kWhite);
  // The clip is gone afterwards.
  EXPECT_TRUE(PtVisible(c.dc, 55, 55));
}

}  // namespace

namespace {

// The box of the pixels that are not white: left, top, right, bottom
// (inclusive).
Rect32 InkBox(Canvas& c) {
  // Starts inside out, so the first inked pixel sets all four sides; a blank canvas returns right
  // and bottom as -1.
  Rect32 b{c.img.width(), c.img.height(), -1, -1};
  for (int y = 0; y < c.img.height(); ++y)
    for (int x = 0; x < c.img.width(); ++x)
      if (c.at(x, y) != kWhite) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// A rounded outline must touch the same four extreme rows and columns as the plain rectangle. The
// first case has corners as large as the box itself, 60 by 40, which makes it an ellipse.
TEST(PrimitivesPixelTest, ThinRoundedOutlinesReachTheEdgesTheirStraightFormReaches) {
  struct Case {
    const char* name;
    Rect32 rect;
    int32_t cw, ch;
  } cases[] = {{"full-ellipse corners", {20, 20, 80, 60}, 60, 40},
               {"rounded corners", {20, 20, 80, 60}, 20, 20},
               {"circle", {10, 5, 50, 45}, 40, 40}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas straight(100, 80), round(100, 80);
    DrawRectShape(straight.dc, k.rect, kLineSolid, 0, kBlack, 0, kFillNone, kWhite, 0, 0);
    DrawRoundRectShape(round.dc, k.rect, kLineSolid, 0, k.cw, k.ch, kBlack, 0, kFillNone, kWhite, 0, 0);
    const Rect32 a = InkBox(straight), b = InkBox(round);
    EXPECT_EQ(a.left, k.rect.left);
    EXPECT_EQ(a.right, k.rect.right);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.right, a.right);
    EXPECT_EQ(b.bottom, a.bottom);
  }
}

TEST(PrimitivesPixelTest, AFilledSlopedPolygonSitsInsideItsOutline) {
  // Solid fill and outline of the same sloped triangle: every filled pixel
  // that the outline leaves free lies inside the outline's pixels' rows.
  const Point32 tri[4] = {{10, 10}, {41, 17}, {17, 40}, {10, 10}};
  Canvas fillOnly(60, 60), both(60, 60);
  DrawPolygonShape(fillOnly.dc, tri, 4, kLineNone, 0, kBlack, 0, 0, kFillNone, kRed, 1, 1, 0);
  DrawPolygonShape(both.dc, tri, 4, kLineSolid, 0, kBlack, 0, 0, kFillNone, kRed, 1, 1, 0);
  // Nothing of the fill shows outside the outline.
  for (int y = 0; y < 60; ++y) {
    // A row without outline pixels keeps -1 for both ends, so any filled pixel in it fails the
    // second check.
    int first = -1, last = -1;
    for (int x = 0; x < 60; ++x)
      if (both.at(x, y) == kBlack) {
        if (first < 0) first = x;
        last = x;
      }
    for (int x = 0; x < 60; ++x)
      if (fillOnly.at(x, y) == kRed) {
        EXPECT_GE(x, first) << x << "," << y;
        EXPECT_LE(x, last) << x << "," << y;
      }
  }
}

}  // namespace
