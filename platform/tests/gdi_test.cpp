// The drawing layer through its handles: pixel probes on offscreen images.
#include "qvn/gdi/gdi.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/memory/globalmem.h"
#include "qvn/gdi/metafile.h"

namespace {

using namespace qvn;

// A COLORREF holds red in its low byte, so kRed is 0x0000FF, while the same red read straight from
// a QImage is 0xFFFF0000. Tests that read through Canvas::at compare with these constants; those
// that call img.pixel use the other form.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kWhite = RGB(255, 255, 255), kBlack = 0;

// An image with a context on it, deleted together.
struct Canvas {
  // The context is given a pointer to this image, so the image must stay at its address and
  // outlive the context.
  QImage img;
  uint32_t dc = 0;
  Canvas(int w, int h, COLORREF fill = kWhite) : img(w, h, QImage::Format_RGB32) {
    // The fill goes straight into the image before a context exists, so no pen, brush or mapping
    // state can affect the starting colour.
    img.fill(ColorToPixel(fill));
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
  }
  // The body runs before the members are destroyed, so the context goes while the image it draws
  // on still exists.
  ~Canvas() { DeleteDC(dc); }
  COLORREF at(int x, int y) {
    // Painting still open on the context is ended first, so that the image holds all drawing done
    // so far. A test that reads or copies img directly has to do the same.
    DcFromHandle(dc)->endPainting();
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
  }
};

// --- pure geometry ---------------------------------------------------------

TEST(GdiGeom, MappingRoundsToTheNearestPixel) {
  // The mapping is (in - windowOrg) * viewportExt / windowExt + viewportOrg, for each axis. For x
  // = 12 that is 2 * 100 / 300 = 0.67, rounded to 1, plus 5 gives 6. The negative y extent turns
  // the axis over: y = 23 gives 3 * -100 / 300 = -1, plus 5 gives 4.
  geom::Mapping m;
  m.mode = MM_ANISOTROPIC;
  m.windowOrg = {10, 20};
  m.windowExt = {300, 300};
  m.viewportOrg = {5, 5};
  m.viewportExt = {100, -100};
  struct Case {
    DcPoint in, out;
  } cases[] = {
      {{10, 20}, {5, 5}}, {{13, 20}, {6, 5}}, {{11, 20}, {5, 5}}, {{12, 20}, {6, 5}},  // 2/3 rounds up
      {{310, 320}, {105, -95}}, {{10, 23}, {5, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(geom::LpToDp(m, c.in), c.out) << c.in.x << "," << c.in.y;
  // The way back is exact here because 100 pixels stand for 300 units without a remainder: 100 * 3
  // + 10 = 310. It can't be so for each point, since x = 10 and x = 11 both land on pixel 5.
  EXPECT_EQ(geom::DpToLp(m, {105, -95}), (DcPoint{310, 320}));
}

TEST(GdiGeom, DashesRunOnAcrossVertices) {
  // The figure stays open, so its length is 5 + 5 = 10 and the pattern of 6 fits once, with an
  // on-length of 4 left over.
  geom::Figure f;
  f.points = {{0, 0}, {5, 0}, {5, 5}};
  const auto pieces = geom::DashFigure(f, {4, 2});
  ASSERT_EQ(pieces.size(), 2u);
  // 0..4 on, 4..6 off (turning the corner), 6..10 on.
  EXPECT_DOUBLE_EQ(pieces[0].back().x, 4);
  // The second piece starts at length 6, which is 1 past the corner at length 5, hence (5, 1). A
  // pattern restarted at the vertex would begin at (5, 0) instead.
  EXPECT_DOUBLE_EQ(pieces[1].front().x, 5);
  EXPECT_DOUBLE_EQ(pieces[1].front().y, 1);
  EXPECT_DOUBLE_EQ(pieces[1].back().y, 5);
}

TEST(GdiGeom, DashesAreCutOnlyWithinTheBoxAndKeepTheirPlace) {
  // A line across the box from far outside: the pieces within the box are
  // those of the whole line, cut at the box's edges.
  geom::Figure line;
  // The half pixel puts the box edges inside dashes. The pattern repeats every 8, and 1000.5
  // leaves 0.5 over, so a dash of 3 runs from -0.5 to 2.5 and must come out as 0 to 2.5. On the
  // right, the dash from 47.5 to 50.5 is cut at 50.
  line.points = {{-1000.5, 20}, {1000.5, 20}};
  const std::vector<double> pattern = {3, 2, 1, 2};
  const geom::BoxF box{0, 0, 50, 50};
  std::vector<std::pair<double, double>> want;
  for (const auto& piece : geom::DashFigure(line, pattern)) {
    const double a = std::max(piece.front().x, 0.0), b = std::min(piece.back().x, 50.0);
    // A piece wholly left of the box has b below 0 and one wholly right of it has a above 50, so
    // both fail this test and drop out.
    if (a <= b) want.push_back({a, b});
  }
  std::vector<std::pair<double, double>> got;
  // The box is an optional last argument; the call above leaves it out and gets the whole line's
  // pieces as the reference.
  for (const auto& piece : geom::DashFigure(line, pattern, &box)) got.push_back({piece.front().x, piece.back().x});
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // A small tolerance is needed because the two calls may add up the lengths in a different
    // order, which changes the last bits of a double.
    EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
  }
}

TEST(GdiGeom, AHugeDashedOutlineMakesOnlyThePiecesThatShow) {
  // Billions of pixels around with a pattern of a few: uncut, a million
  // pieces (the cap) that nobody sees.
  geom::Figure f;
  // Closing adds the edge back to the first point, so the outline has three sides of more than a
  // billion pixels each.
  f.closed = true;
  f.points = {{-1e9, 20}, {1e9, 30}, {0, 1e9}};
  const std::vector<double> pattern = {4, 1};
  // The outline is about 4.8 billion long, or nearly a billion cycles of 5, so the result stops at
  // the cap of 1048576 pieces.
  EXPECT_EQ(geom::DashFigure(f, pattern).size(), size_t(1) << 20);
  // The first edge alone crosses this box, at about y = 25 near x = 0. It is 70 wide, which holds
  // about 14 cycles of 5, hence the bounds of 10 and 20 below.
  const geom::BoxF box{-10, -10, 60, 60};
  const auto pieces = geom::DashFigure(f, pattern, &box);
  EXPECT_GT(pieces.size(), 10u);
  EXPECT_LT(pieces.size(), 20u);
  for (const auto& piece : pieces)
    for (const auto& p : piece) {
      EXPECT_GE(p.x, -10 - 1e-6);
      EXPECT_LE(p.x, 60 + 1e-6);
    }
  // The pattern keeps its place: the on-lengths start 5 apart from where
  // the edge starts (x = -1e9, so at whole multiples of about 5 along x).
  ASSERT_GE(pieces.size(), 2u);
  const double step = std::hypot(2e9, 10) / 2e9;  // length per unit of x
  // The second piece is measured because the first may have been cut at the box edge and then
  // doesn't start where a dash starts. The distance from the edge's start, taken modulo the cycle
  // of 5, should be near 0.
  const double phase = std::fmod((pieces[1].front().x + 1e9) * step, 5.0);
  // Rounding can put a start just below a multiple of 5, which gives a phase near 4.999, so the
  // distance to the nearer multiple counts.
  EXPECT_LT(std::min(phase, 5.0 - phase), 1e-3) << phase;
}

TEST(GdiGeom, HatchPatternsAndRegionTests) {
  int horizontal = 0, cross = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The set pixels of one 8 x 8 tile are added up. One full row makes 8; a row and a column
      // make 8 + 8 - 1 = 15, since they share the pixel where they cross.
      horizontal += geom::HatchBit(HS_HORIZONTAL, x, y);
      cross += geom::HatchBit(HS_CROSS, x, y);
      EXPECT_EQ(geom::HatchBit(HS_FDIAGONAL, x, y), x == y);
      EXPECT_EQ(geom::HatchBit(HS_FDIAGONAL, x + 8, y + 16), x == y);  // repeats every 8 pixels
    }
  EXPECT_EQ(horizontal, 8);
  EXPECT_EQ(cross, 15);
  // Two nested squares: the hole is out under ALTERNATE, in under WINDING.
  const std::vector<std::vector<DcPoint>> polys = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                   {{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
  // Both squares run the same way round, so the point in the inner one has a winding number of 2,
  // which is not zero and so is in. A ray from it crosses two edges, an even number, so it is out
  // under ALTERNATE. Reversing one square would change the WINDING answer.
  EXPECT_FALSE(geom::PointInPolygons(polys, ALTERNATE, {5, 5}));
  EXPECT_TRUE(geom::PointInPolygons(polys, WINDING, {5, 5}));
  EXPECT_TRUE(geom::PointInPolygons(polys, ALTERNATE, {1, 1}));
  EXPECT_FALSE(geom::PointInPolygons(polys, ALTERNATE, {10, 5}));  // right edge left out
}

TEST(GdiGeom, BezierFlatteningEndsOnItsEndPoint) {
  std::vector<geom::PointF> out;
  // The height along this curve is 150 * t * (1 - t), which gives 37.5 at t = 0.5. A flattening
  // whose points lie on the curve can't pass that, whatever number of steps it takes.
  geom::FlattenBezier({0, 0}, {0, 50}, {100, 50}, {100, 0}, out);
  ASSERT_GT(out.size(), 8u);
  // The end point must come out exact, because a following segment starts from it and a rounded
  // one would leave a gap.
  EXPECT_DOUBLE_EQ(out.back().x, 100);
  EXPECT_DOUBLE_EQ(out.back().y, 0);
  for (const auto& p : out) EXPECT_LE(p.y, 37.6);  // the curve peaks at 37.5
}

// --- drawing ----------------------------------------------------------------

TEST(Gdi, RectangleLeavesOutRightAndBottomAndLineItsEndPoint) {
  Canvas c(20, 20);
  const uint32_t brush = CreateSolidBrush(kRed);
  SelectObject(c.dc, brush);
  // The right and bottom edges are not part of the shape, so the outline lies on pixels 2 and 7
  // and the brush fills 3 to 6.
  Rectangle(c.dc, 2, 2, 8, 8);
  EXPECT_EQ(c.at(2, 2), kBlack);  // the pen's outline
  EXPECT_EQ(c.at(7, 7), kBlack);
  EXPECT_EQ(c.at(8, 8), kWhite);
  EXPECT_EQ(c.at(4, 4), kRed);
  MoveToEx(c.dc, 10, 15, nullptr);
  LineTo(c.dc, 15, 15);
  EXPECT_EQ(c.at(10, 15), kBlack);
  EXPECT_EQ(c.at(14, 15), kBlack);
  EXPECT_EQ(c.at(15, 15), kWhite);
  // A stock brush is selected first so that the test's own brush is no longer in use by the
  // context when it is deleted. The other drawing tests put stock pens and brushes back for the
  // same reason.
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

// A cosmetic line running billions of pixels beyond the device is drawn at
// once, and what shows of it (also of a dotted one, whose dots keep their
// places) is what a shorter line over the same pixels draws.
TEST(Gdi, CosmeticLinesFarBeyondTheDeviceDrawAtOnceAndKeepTheirPattern) {
  for (const uint32_t style : {uint32_t(PS_SOLID), uint32_t(PS_DOT), uint32_t(PS_DASHDOT)}) {
    SCOPED_TRACE(style);
    Canvas far(40, 10), near(40, 10);
    // Each context gets a pen of its own, so neither drawing depends on state the other left in a
    // shared pen.
    const uint32_t pen1 = CreatePen(style, 0, kBlue), pen2 = CreatePen(style, 0, kBlue);
    SelectObject(far.dc, pen1);
    SelectObject(near.dc, pen2);
    // Both start the same whole number of pattern cycles (72 pixels) left of
    // the device.
    MoveToEx(far.dc, -72 * 20000000, 5, nullptr);
    // Both ends fit in 32 bits, but the length is 3.44 billion and does not, so a difference taken
    // in 32-bit arithmetic would overflow.
    LineTo(far.dc, 2000000000, 5);
    MoveToEx(near.dc, -72, 5, nullptr);
    LineTo(near.dc, 100, 5);
    // The vertical pair repeats the check along y. Both lines start a whole number of cycles above
    // y = 5, so their dots fall on the same rows.
    MoveToEx(far.dc, 20, 5 - 72 * 20000000, nullptr);
    LineTo(far.dc, 20, 2000000000);
    MoveToEx(near.dc, 20, 5 - 72, nullptr);
    LineTo(near.dc, 20, 20);
    // The canvases are compared with each other and not with fixed colours, so the test doesn't
    // depend on how long the dots and dashes are.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(far.at(x, y), near.at(x, y)) << x << "," << y;
    SelectObject(far.dc, GetStockObject(BLACK_PEN));
    SelectObject(near.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen1);
    DeleteObject(pen2);
  }
}

TEST(Gdi, DashedGeometricPenLeavesItsGaps) {
  Canvas c(40, 10);
  const LOGBRUSH lb{BS_SOLID, kBlue, 0};
  const uint32_t dashes[] = {4, 2};
  // Flat caps matter here: a cap that reaches past the end of a dash would fill part of the
  // two-pixel gaps.
  const uint32_t pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, &lb, 2, dashes);
  ASSERT_NE(pen, 0u);
  SelectObject(c.dc, pen);
  MoveToEx(c.dc, 0, 5, nullptr);
  LineTo(c.dc, 30, 5);
  // The cycle is 4 + 2 = 6 pixels from x = 0, so 0 to 3 are blue, 4 and 5 stay white, and 6 is
  // blue again.
  for (int x = 0; x < 30; ++x) EXPECT_EQ(c.at(x, 5), x % 6 < 4 ? kBlue : kWhite) << x;
  EXPECT_EQ(c.at(3, 4), kWhite);  // one pixel wide
  EXPECT_EQ(c.at(3, 6), kWhite);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(Gdi, HatchDrawsTheLineColourOverATransparentBackground) {
  Canvas c(16, 16, kGreen);
  const uint32_t brush = CreateHatchBrush(HS_HORIZONTAL, kRed);
  SelectObject(c.dc, brush);
  // Without an outline each pixel of the square comes from the brush, so row 0 and row 15 can be
  // checked as well.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  SetBkMode(c.dc, TRANSPARENT);
  const DcPoint sq[4] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
  Polygon(c.dc, sq, 4);
  for (int y = 0; y < 16; ++y) {
    // The expected bit is taken at the device position itself, so the pattern is anchored at the
    // device's origin and not at the corner of the shape.
    EXPECT_EQ(c.at(5, y), geom::HatchBit(HS_HORIZONTAL, 5, y) ? kRed : kGreen) << y;
  }
  // Opaque: the gaps take the background colour.
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kBlue);
  Polygon(c.dc, sq, 4);
  // Row 0 is a gap and row 7 is the hatch line. Row 0 was green after the first polygon, so blue
  // proves that the gap was painted this time.
  EXPECT_EQ(c.at(5, 0), kBlue);
  EXPECT_EQ(c.at(5, 7), kRed);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST(Gdi, XorFeedbackDrawnTwiceRestoresThePicture) {
  Canvas c(40, 40);
  const uint32_t brush = CreateSolidBrush(RGB(10, 200, 30));
  SelectObject(c.dc, brush);
  Ellipse(c.dc, 5, 5, 35, 30);
  // Painting is ended before the copy is taken, so that the copy holds the finished ellipse.
  DcFromHandle(c.dc)->endPainting();
  const QImage before = c.img.copy();
  const uint32_t pen = CreatePen(PS_SOLID, 0, RGB(128, 128, 128));
  SelectObject(c.dc, pen);
  // With no interior brush, just the outlines are combined with the picture.
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  SetROP2(c.dc, R2_XORPEN);
  // Each round hits the same pixels, so over both rounds a pixel is combined an even number of
  // times and returns to its value: 0xFF xor 0x80 is 0x7F, and 0x7F xor 0x80 is 0xFF.
  for (int i = 0; i < 2; ++i) {
    Rectangle(c.dc, 2, 3, 30, 33);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 39, 25);
    // The check between the rounds makes sure that something was drawn; otherwise a mode that
    // draws nothing would pass the final comparison.
    if (i == 0) {
      DcFromHandle(c.dc)->endPainting();
      EXPECT_NE(c.img, before);
    }
  }
  // This mode inverts what is there whatever the pen's colour, so the second polygon undoes the
  // first just as with xor.
  SetROP2(c.dc, R2_NOT);
  const DcPoint sq[4] = {{10, 10}, {15, 10}, {15, 15}, {10, 15}};
  Polygon(c.dc, sq, 4);
  Polygon(c.dc, sq, 4);
  DcFromHandle(c.dc)->endPainting();
  EXPECT_EQ(c.img, before);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(Gdi, ClippingByAPath) {
  Canvas c(40, 40);
  // Between BeginPath and EndPath the polygon is collected as an outline and not painted, so the
  // canvas is still white when the fill below runs.
  BeginPath(c.dc);
  const DcPoint tri[3] = {{0, 0}, {40, 0}, {0, 40}};
  Polygon(c.dc, tri, 3);
  EndPath(c.dc);
  ASSERT_EQ(SelectClipPath(c.dc, RGN_AND), 1);
  const DcRect all{0, 0, 40, 40};
  const uint32_t brush = CreateSolidBrush(kRed);
  // The fill covers the whole canvas, but a pixel is changed only where x + y is below 40: (30, 5)
  // adds up to 35 and turns red, (5, 36) adds up to 41 and stays white.
  FillRect(c.dc, &all, brush);
  EXPECT_EQ(c.at(5, 5), kRed);
  EXPECT_EQ(c.at(35, 35), kWhite);
  EXPECT_EQ(c.at(30, 5), kRed);
  EXPECT_EQ(c.at(5, 36), kWhite);
  EXPECT_TRUE(PtVisible(c.dc, 2, 2));
  EXPECT_FALSE(PtVisible(c.dc, 30, 30));
  // Save and restore bring the unclipped state back.
  SelectClipRgn(c.dc, 0);
  // The saved state has no clipping, as the line above removed it. The level returned here names
  // that state for RestoreDC, whatever has been changed since.
  const int level = SaveDC(c.dc);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  RestoreDC(c.dc, level);
  // If the one-pixel clip were still in force, this fill would reach (0, 0) alone. Pixel (35, 35)
  // was white until now, so red shows that the restore worked.
  FillRect(c.dc, &all, brush);
  EXPECT_EQ(c.at(35, 35), kRed);
  DeleteObject(brush);
}

TEST(Gdi, PolygonRegionsAndPointTests) {
  const DcPoint pts[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const uint32_t rgn = CreatePolygonRgn(pts, 4, ALTERNATE);
  ASSERT_NE(rgn, 0u);
  struct Case {
    int x, y, in;
  } cases[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 5, 0}};
  // The region follows the rule of filled shapes: coordinates 0 to 9 are in, 10 is out on both
  // axes.
  for (const Case& k : cases) EXPECT_EQ(PtInRegion(rgn, k.x, k.y), k.in) << k.x << "," << k.y;
  DcRect box;
  EXPECT_EQ(GetRgnBox(rgn, &box), SIMPLEREGION);
  EXPECT_EQ(box, (DcRect{0, 0, 10, 10}));
  DeleteObject(rgn);
  EXPECT_EQ(PtInRegion(rgn, 1, 1), 0);  // stale handles answer nothing
}

// A 2 x 2 DIB of the given depth (and header kind) whose pixels are red,
// green / blue, white from the top-left.
std::vector<uint8_t> QuadDib(uint16_t bits, bool core) {
  const COLORREF colours[4] = {kRed, kGreen, kBlue, kWhite};
  const uint32_t headerSize = core ? 12 : 40;
  // Depths up to 8 carry a full colour table: 2, 16 or 256 entries. Deeper pixels hold their
  // colour themselves and have none.
  const uint32_t entries = bits <= 8 ? (1u << bits) : 0;
  const uint32_t entrySize = core ? 3 : 4;
  // DIB rows are padded to a multiple of 4 bytes: two 24-bit pixels take 6 bytes but a row takes
  // 8.
  const uint32_t stride = DibStride(2, bits);
  // The buffer starts as zeros. The 1-bit and 4-bit cases below depend on that, because they or
  // their bits into the row.
  std::vector<uint8_t> d(headerSize + entries * entrySize + stride * 2);
  if (core) {
    BITMAPCOREHEADER h{12, 2, 2, 1, bits};
    std::memcpy(d.data(), &h, 12);
  } else {
    // The fields left at zero mean uncompressed pixels and a colour table of full length, which
    // agrees with the entry count above.
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = bits;
    std::memcpy(d.data(), &h, 40);
  }
  uint8_t* table = d.data() + headerSize;
  // A 1-bit table has room for two entries, so the loop stops at the smaller number. Entries after
  // the fourth stay black, and no pixel uses them.
  for (uint32_t i = 0; i < std::min(entries, 4u); ++i) {
    // Table entries are stored blue, green, red, the reverse of the byte order in a COLORREF.
    table[i * entrySize] = (colours[i] >> 16) & 0xFF;
    table[i * entrySize + 1] = (colours[i] >> 8) & 0xFF;
    table[i * entrySize + 2] = colours[i] & 0xFF;
  }
  uint8_t* bitsAt = table + entries * entrySize;
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = bitsAt + (1 - y) * stride;  // bottom-up
    for (int x = 0; x < 2; ++x) {
      const int i = y * 2 + x;
      const COLORREF c = colours[i];
      const uint8_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      switch (bits) {
        // The leftmost pixel is the highest bit. One bit can't hold the indexes 2 and 3, so they
        // become 0 and 1 and the lower row repeats red and green.
        case 1: row[0] |= uint8_t((i & 1) << (7 - x)); break;
        // The left pixel is the high half of the byte: the top row becomes 0x01 and the bottom row
        // 0x23.
        case 4: row[0] |= uint8_t(i << (x ? 0 : 4)); break;
        case 8: row[x] = uint8_t(i); break;
        case 16: {
          // Each channel keeps its top 5 bits, so pure red becomes 31 << 10 = 0x7C00. The test
          // expects 31 to come back as a full 255.
          const uint16_t v = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
          std::memcpy(row + 2 * x, &v, 2);
          break;
        }
        case 24: row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r; break;
        case 32: row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r; break;
      }
    }
  }
  return d;
}

TEST(Gdi, DibOfEveryDepthStretchesIntoItsRectangle) {
  struct Case {
    uint16_t bits;
    bool core;
  } cases[] = {{1, false}, {4, false}, {8, false}, {16, false}, {24, false}, {32, false}, {8, true}, {24, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.bits << (k.core ? " core" : " info"));
    Canvas c(40, 40, kBlack);
    const std::vector<uint8_t> dib = QuadDib(k.bits, k.core);
    // The return value is the number of source lines used, which is 2, and not the 20 lines drawn.
    ASSERT_EQ(StretchDibPacked(c.dc, 10, 10, 20, 20, 0, 0, 2, 2, dib.data(), dib.size()), 2);
    const COLORREF tl = kRed, tr = k.bits == 1 ? kGreen : kGreen;
    EXPECT_EQ(c.at(10, 10), tl);
    EXPECT_EQ(c.at(29, 10), tr);
    // At depth 1 the lower row holds red and green again, so blue and white can be expected at the
    // other depths alone.
    if (k.bits != 1) {
      EXPECT_EQ(c.at(10, 29), kBlue);
      EXPECT_EQ(c.at(29, 29), kWhite);
    }
    EXPECT_EQ(c.at(9, 9), kBlack);
    EXPECT_EQ(c.at(30, 30), kBlack);
    // Each source pixel becomes a block of 10 x 10, so the colour changes sharply between 19 and
    // 20. Smoothing while stretching would fail here.
    EXPECT_EQ(c.at(19, 19), tl);
    EXPECT_EQ(c.at(20, 19), tr);
  }
}

TEST(Gdi, MemoryBitmapsBlitAndBecomeDibs) {
  const uint32_t mem = CreateCompatibleDC(0);
  const uint32_t bmp = CreateCompatibleBitmap(mem, 8, 8);
  // Drawing on a memory context lands in the bitmap selected into it, so this comes before the
  // fills. The result is the previous object, and 0 would mean failure.
  ASSERT_NE(SelectObject(mem, bmp), 0u);
  const DcRect r{0, 0, 8, 8}, half{0, 0, 4, 8};
  FillRect(mem, &r, GetStockObject(WHITE_BRUSH));
  const uint32_t red = CreateSolidBrush(kRed);
  FillRect(mem, &half, red);
  Canvas c(20, 20, kBlack);
  BitBlt(c.dc, 2, 2, 8, 8, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(2, 2), kRed);
  EXPECT_EQ(c.at(9, 9), kWhite);
  EXPECT_EQ(c.at(10, 10), kBlack);
  // The same pixels are combined by xor with what the first blit left there, so red over red gives
  // black. The source keeps its red, as the next check shows.
  BitBlt(c.dc, 2, 2, 8, 8, mem, 0, 0, SRCINVERT);
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(GetPixel(mem, 0, 0), kRed);
  // The bitmap becomes a packed DIB in a global memory block, which belongs to the caller and is
  // freed with GlobalFree below.
  const uint32_t hdib = BitmapToDib(bmp, 24);
  ASSERT_NE(hdib, 0u);
  const auto l = ParseDibHandle(hdib);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->width, 8);
  GlobalFree(hdib);
  // The context goes first, so the bitmap is no longer selected when it is deleted.
  DeleteDC(mem);
  DeleteObject(bmp);
  DeleteObject(red);
}

// --- metafiles --------------------------------------------------------------

// A metafile built record by record.
struct Wmf {
  std::vector<uint16_t> w{1, 9, 0x300, 0, 0, 4, 0, 0, 0};  // header; sizes filled by bytes()
  // Parameters are passed in file order, which is the reverse of the drawing call's order:
  // RECTANGLE takes bottom, right, top, left.
  void rec(uint16_t fn, std::vector<uint16_t> params) {
    // A record's size is counted in 16-bit words and includes its own 3 words of head, so one
    // parameter gives 4. It is stored as 32 bits, low word first.
    const uint32_t size = uint32_t(3 + params.size());
    w.push_back(uint16_t(size & 0xFFFF));
    w.push_back(uint16_t(size >> 16));
    w.push_back(fn);
    w.insert(w.end(), params.begin(), params.end());
  }
  std::vector<uint8_t> bytes(bool placeable = false, int16_t right = 0, int16_t bottom = 0) {
    // The end record and the sizes go into a copy, so bytes() can be called again and more records
    // can still be added afterwards.
    std::vector<uint16_t> all = w;
    all.push_back(3), all.push_back(0), all.push_back(0);  // end record
    // The total is in words and covers the header and the end record, but not the placeable
    // header, which stands before the metafile proper.
    all[3] = uint16_t(all.size() & 0xFFFF);
    all[4] = uint16_t(all.size() >> 16);
    std::vector<uint8_t> out;
    if (placeable) {
      // The last word, the checksum, stays 0; the test of placeable metafiles relies on the finder
      // taking that.
      const uint16_t ph[11] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(right), uint16_t(bottom), 96, 0, 0, 0};
      out.resize(22);
      std::memcpy(out.data(), ph, 22);
    }
    const size_t at = out.size();
    out.resize(at + all.size() * 2);
    std::memcpy(out.data() + at, all.data(), all.size() * 2);
    return out;
  }
};

Wmf RedSquareMetafile() {
  // Created objects are numbered in order of creation: the brush becomes 0 and the pen 1, and the
  // SELECTOBJECT records use those numbers. Adding another object before them would shift both.
  Wmf m;
  m.rec(0x020B, {0, 0});      // SETWINDOWORG
  m.rec(0x020C, {100, 100});  // SETWINDOWEXT
  m.rec(0x02FC, {BS_SOLID, 0x00FF, 0x0000, 0});  // CREATEBRUSHINDIRECT red
  m.rec(0x012D, {0});                            // SELECTOBJECT 0
  m.rec(0x02FA, {PS_NULL, 0, 0, 0, 0});          // CREATEPENINDIRECT null
  m.rec(0x012D, {1});
  m.rec(0x7777, {1, 2, 3});                      // unknown: skipped
  m.rec(0x041B, {50, 50, 0, 0});                 // RECTANGLE 0,0,50,50
  return m;
}

TEST(Metafile, HandBuiltMetafilePlaysIntoTheTargetRectangle) {
  const std::vector<uint8_t> bytes = RedSquareMetafile().bytes();
  QImage img(240, 240, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  ASSERT_TRUE(RenderMetafile(bytes.data(), bytes.size(), img, DcRect{20, 20, 220, 220}));
  // 100 units onto 200 pixels: the square covers 20..119 (with a null pen
  // the shape leaves out one more unit: up to 117).
  EXPECT_EQ(img.pixel(20, 20), 0xFFFF0000u);
  EXPECT_EQ(img.pixel(110, 110), 0xFFFF0000u);
  EXPECT_EQ(img.pixel(19, 19), 0xFFFFFFFFu);
  EXPECT_EQ(img.pixel(125, 125), 0xFFFFFFFFu);
  int32_t w = 0, h = 0;
  // These bytes have no placeable header, so the size can come from nothing but the SETWINDOWEXT
  // record.
  EXPECT_TRUE(MetafilePictureSize(bytes.data(), bytes.size(), &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
}

TEST(Metafile, AnisotropicMappingOfAPlaceableMetafile) {
  const std::vector<uint8_t> bytes = RedSquareMetafile().bytes(true, 100, 100);
  size_t off = 0, len = 0;
  DcRect bounds;
  ASSERT_TRUE(FindMetafileBits(bytes.data(), bytes.size(), &off, &len, &bounds));
  EXPECT_EQ(off, 22u);
  EXPECT_EQ(bounds, (DcRect{0, 0, 100, 100}));
  // The bits are handed over from off onwards, since a metafile handle is made from the standard
  // metafile without the 22 bytes in front.
  const uint32_t hmf = SetMetaFileBitsEx(uint32_t(len), bytes.data() + off);
  ASSERT_NE(hmf, 0u);
  Canvas c(100, 100);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  // A window of 100 units on a viewport of 50 pixels halves the picture: the square of 50 units
  // starts at 10 and ends near 35. The checks at 33 and 36 leave room for the edge that the null
  // pen drops.
  SetWindowExtEx(c.dc, 100, 100, nullptr);
  SetViewportOrgEx(c.dc, 10, 10, nullptr);
  SetViewportExtEx(c.dc, 50, 50, nullptr);
  EXPECT_EQ(PlayMetaFile(c.dc, hmf), 1);
  EXPECT_EQ(c.at(10, 10), kRed);
  EXPECT_EQ(c.at(33, 33), kRed);
  EXPECT_EQ(c.at(36, 36), kWhite);
  EXPECT_EQ(GetMapMode(c.dc), MM_ANISOTROPIC);  // the player restored the state
  // With no buffer the call just reports the size needed, which must equal the length passed in.
  EXPECT_EQ(GetMetaFileBitsEx(hmf, 0, nullptr), len);
  DeleteMetaFile(hmf);
}

TEST(Metafile, DibRecordsCountTheirSourceFromTheBottom) {
  // STRETCHDIB of the lower half of a bottom-up 2 x 2 DIB (source y 0 is its
  // bottom row: blue, white) onto 0,0-20,10; DIBBITBLT counts from the top.
  const std::vector<uint8_t> dib = QuadDib(24, false);
  // Metafile records consist of 16-bit words, so the byte count is rounded up to a whole word.
  std::vector<uint16_t> words((dib.size() + 1) / 2);
  std::memcpy(words.data(), dib.data(), dib.size());
  Wmf m;
  m.rec(0x020C, {40, 40});
  // After the two words of the raster operation and the colour usage come source height 1, width
  // 2, y 0, x 0, then target height 10, width 20, y 0, x 0.
  std::vector<uint16_t> stretch = {0x0020, 0x00CC, 0, 1, 2, 0, 0, 10, 20, 0, 0};
  stretch.insert(stretch.end(), words.begin(), words.end());
  m.rec(0x0F43, stretch);
  std::vector<uint16_t> blt = {0x0020, 0x00CC, 0, 0, 1, 2, 20, 0};
  blt.insert(blt.end(), words.begin(), words.end());
  m.rec(0x0940, blt);  // top row (red, green) at 0,20 1:1
  const std::vector<uint8_t> bytes = m.bytes();
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(0xFF000000u);
  ASSERT_TRUE(RenderMetafile(bytes.data(), bytes.size(), img, DcRect{0, 0, 40, 40}));
  // Two source pixels on 20 target pixels make blocks 10 wide: blue covers x 0 to 9 and white 10
  // to 19. Row 10 lies just below the target and stays black.
  EXPECT_EQ(img.pixel(0, 0), 0xFF0000FFu);   // blue
  EXPECT_EQ(img.pixel(19, 9), 0xFFFFFFFFu);  // white
  EXPECT_EQ(img.pixel(0, 10), 0xFF000000u);
  EXPECT_EQ(img.pixel(0, 20), 0xFFFF0000u);  // red
  EXPECT_EQ(img.pixel(1, 20), 0xFF00FF00u);  // green
  EXPECT_EQ(img.pixel(2, 20), 0xFF000000u);
}

TEST(Metafile, DamagedSizesStopPlaybackCleanly) {
  std::vector<uint8_t> bytes = RedSquareMetafile().bytes();
  // The rectangle record claims far more words than there are.
  const size_t rectAt = bytes.size() - 6 - 14;
  bytes[rectAt] = 0xFF, bytes[rectAt + 1] = 0xFF;
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  EXPECT_FALSE(RenderMetafile(bytes.data(), bytes.size(), img, DcRect{0, 0, 40, 40}));
  EXPECT_EQ(img.pixel(5, 5), 0xFFFFFFFFu);
  // Truncated bytes and a polygon whose count runs past its record.
  Wmf m;
  m.rec(0x020C, {10, 10});
  // The count says 1000 points, but the record holds two. Its own size is right, so playback can
  // go on behind it and still succeeds, unlike with a wrong record size.
  m.rec(0x0324, {1000, 1, 1, 5, 5});
  const std::vector<uint8_t> poly = m.bytes();
  EXPECT_TRUE(RenderMetafile(poly.data(), poly.size(), img, DcRect{0, 0, 40, 40}));
  // Ten bytes are fewer than the 18 of the header, so there is nothing to play.
  EXPECT_FALSE(RenderMetafile(poly.data(), 10, img, DcRect{0, 0, 40, 40}));
}

// Each blit and fill covers at most the target, but a few bytes a record
// ask for thousands of them: the playback stops (as damaged) once they pass
// a picture's worth of pixels, while the same records a few times play.
TEST(Metafile, ThousandsOfFullTargetBlitsEndPlaybackAsDamaged) {
  auto blits = [](int n) {
    Wmf m;
    m.rec(0x020C, {1000, 1000});  // SETWINDOWEXT
    // One such record takes 9 words, or 18 bytes, and inverts all 1024 x 1024 pixels. 3000 of them
    // come to about 54 KB of input but more than 3 billion pixels of work.
    for (int i = 0; i < n; ++i) m.rec(0x061D, {0x0009, 0x0055, 1000, 1000, 0, 0});  // PATBLT DSTINVERT
    return m.bytes();
  };
  QImage img(1024, 1024, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  const std::vector<uint8_t> few = blits(3), many = blits(3000);
  EXPECT_LT(many.size(), 64u * 1024);
  EXPECT_TRUE(RenderMetafile(few.data(), few.size(), img, DcRect{0, 0, 1024, 1024}));
  EXPECT_EQ(img.pixel(500, 500), 0xFF000000u);  // inverted three times
  EXPECT_FALSE(RenderMetafile(many.data(), many.size(), img, DcRect{0, 0, 1024, 1024}));
  // A blit far larger than the target costs only what lands on it.
  Wmf huge;
  huge.rec(0x020C, {100, 100});
  // Each blit runs from -10000 to 20000 units around a picture of 100 units. Counted whole, one
  // would be over 300000 pixels each way; cut to the target it counts about a million, so nine
  // stay within what is allowed.
  for (int i = 0; i < 9; ++i) huge.rec(0x061D, {0x0009, 0x0055, 30000, 30000, uint16_t(-10000), uint16_t(-10000)});
  const std::vector<uint8_t> h = huge.bytes();
  EXPECT_TRUE(RenderMetafile(h.data(), h.size(), img, DcRect{0, 0, 1024, 1024}));
}

TEST(Metafile, RecordedMetafilePlaysScaledAnywhere) {
  const uint32_t mdc = CreateMetaFileDC(96, 96);
  ASSERT_NE(mdc, 0u);
  EXPECT_EQ(GetDeviceCaps(mdc, TECHNOLOGY), DT_METAFILE);
  const uint32_t brush = CreateSolidBrush(kBlue);
  SelectObject(mdc, brush);
  SelectObject(mdc, GetStockObject(NULL_PEN));
  const DcPoint sq[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Polygon(mdc, sq, 4);
  DeleteObject(brush);  // the recording keeps what it needs
  // Closing ends the recording and uses up the context: its handle is dead afterwards, and the
  // metafile has a handle of its own.
  const uint32_t hmf = CloseMetaFile(mdc);
  ASSERT_NE(hmf, 0u);
  EXPECT_EQ(DcFromHandle(mdc), nullptr);
  DcRect b;
  ASSERT_TRUE(RecordedMetafileBounds(hmf, &b));
  EXPECT_EQ(b, (DcRect{0, 0, 10, 10}));
  Canvas c(50, 50);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  // Ten recorded units become 30 pixels from 5 on, so the square fills 5 to 34 to the last pixel.
  SetWindowExtEx(c.dc, 10, 10, nullptr);
  SetViewportOrgEx(c.dc, 5, 5, nullptr);
  SetViewportExtEx(c.dc, 30, 30, nullptr);
  EXPECT_EQ(PlayMetaFile(c.dc, hmf), 1);
  EXPECT_EQ(c.at(5, 5), kBlue);
  EXPECT_EQ(c.at(34, 34), kBlue);
  EXPECT_EQ(c.at(35, 35), kWhite);
  EXPECT_EQ(c.at(4, 4), kWhite);
  const uint32_t copy = CopyMetaFile(hmf, nullptr);
  // The original is deleted before the copy is played, which shows that the copy doesn't depend on
  // it.
  DeleteMetaFile(hmf);
  EXPECT_EQ(PlayMetaFile(c.dc, copy), 1);
  DeleteMetaFile(copy);
}

}  // namespace
