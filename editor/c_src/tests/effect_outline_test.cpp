// The geometry of effect text without a device: shapes, matrices, frame,
// fitting, shadows, curve flattening, glyph parsing and fill strips.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "effect_outline.h"
#include "qvn/gdi/fonts.h"

namespace {

TEST(EffectShape, OutOfRangeShapesAreReadAsTheDialogReadsThem) {
  // The expected values are those of one shift by 20, not of a full modulo. 25 - 20 gives 5 and -1
  // + 20 gives 19, but -21 + 20 is still below zero and falls back to 0. INT_MAX would give 7 by
  // modulo, yet 0 is expected.
  struct Case {
    int32_t in, out;
  } cases[] = {{0, 0}, {19, 19}, {20, 0}, {25, 5}, {39, 19}, {40, 0}, {-1, 19}, {-20, 0}, {-21, 0},
               {INT_MAX, 0}, {INT_MIN, 0}};
  for (const Case& c : cases) EXPECT_EQ(NormalWarpShape(c.in), c.out) << c.in;
}

TEST(EffectSettings, ValuesFromFilesAreClampedToTheirRanges) {
  // The record starts zeroed, so the fields not set below play no part in the result.
  TTextEffectRec r{};
  r.warpAmount = INT_MAX, r.rotation = 1000000000, r.slant = INT_MIN;
  r.shadowOffsetX = 1000000, r.shadowOffsetY = -1000000, r.shadowTransformX = 101, r.shadowTransformY = -101;
  // The shape is wrapped while the other values are clamped: 25 becomes 5, not 19.
  r.warpShape = 25;
  const EffectSettings s = EffectSettingsOf(r);
  EXPECT_EQ(s.warpAmount, 100);
  EXPECT_EQ(s.rotation, 180);
  EXPECT_EQ(s.slant, -100);
  EXPECT_EQ(s.shadowOffsetX, 100);
  EXPECT_EQ(s.shadowOffsetY, -100);
  EXPECT_EQ(s.shadowTransformX, 100);
  EXPECT_EQ(s.shadowTransformY, -100);
  EXPECT_EQ(s.warpShape, 5);
}

TEST(EffectSettings, AnUnterminatedTextIsBoundedByItsField) {
  TTextEffectRec r{};
  // No zero byte is left in the field, so a plain strlen would run on into the fields behind it.
  // The length has to stop at the field's 1024 bytes.
  std::memset(r.text, 'A', sizeof r.text);
  EXPECT_EQ(EffectTextLength(r), 1024u);
  r.text[3] = 0;
  EXPECT_EQ(EffectTextLength(r), 3u);
}

TEST(EffectShape, WithoutAmountShapes0To15TurnTheTextDown) {
  const double w = 200, h = 100;
  // Four corners and one inner point. The inner one, (50, 30), must land on (50, 70), which shows
  // that the flip holds between the corners too.
  const double pts[][2] = {{0, 0}, {200, 0}, {0, 100}, {200, 100}, {50, 30}};
  for (int shape = 0; shape < 16; ++shape)
    for (const auto& p : pts) {
      double x = 0, y = 0;
      WarpPoint(shape, 0, w, h, p[0], p[1], &x, &y);
      EXPECT_NEAR(x, p[0], 1e-9) << shape;
      EXPECT_NEAR(y, h - p[1], 1e-9) << shape;
    }
}

TEST(EffectShape, CornersOfBentShapes) {
  // Each row holds the shape, the amount k, a point in the 200 x 100 box and the place where it
  // must land. In the shape 8 row, (100, 0) would land on y 100 without an amount. Half of 0.5
  // times the height adds 25, which gives 125, while the corner at x 0 stays at 100.
  struct Case {
    int shape;
    double k, x, y, ex, ey;
  } cases[] = {
      // Shape 0 at full amount: the left edge on the bottom line, the right at full height.
      {0, 1, 0, 0, 0, 100},
      {0, 1, 0, 100, 0, 100},
      {0, 1, 200, 100, 200, 0},
      // Shape 4 at full amount: the right edge flattened onto the top.
      {4, 1, 200, 0, 200, 0},
      {4, 1, 0, 0, 0, 100},
      // Shape 8: the middle swells by half the amount at each side.
      {8, 0.5, 100, 0, 100, 125},
      {8, 0.5, 0, 0, 0, 100},
      // Half circles at no amount.
      {16, 0, 0, 0, 0, 100},
      {16, 0, 200, 0, 100, 100},
      {16, 0, 100, 100, 50, 0},
      {18, 0, 0, 100, -0.0, 0},
      {19, 0, 200, 0, 100, 100},
  };
  for (const Case& c : cases) {
    double x = 0, y = 0;
    WarpPoint(c.shape, c.k, 200, 100, c.x, c.y, &x, &y);
    EXPECT_NEAR(x, c.ex, 1e-6) << c.shape << " at " << c.x << "," << c.y;
    EXPECT_NEAR(y, c.ey, 1e-6) << c.shape << " at " << c.x << "," << c.y;
  }
}

TEST(EffectMatrix, OperationsComposeInTheirOrder) {
  EffectMatrix r = EffectMatIdentity();
  // The two indices name the axes of the turn: 90 degrees from axis 0 toward axis 1 takes (1, 0)
  // to (0, 1).
  EffectMatRotate(r, 0, 1, 90);
  const double p[3] = {1, 0, 0};
  double out[3];
  EffectMatApply(r, p, out);
  EXPECT_NEAR(out[0], 0, 1e-9);
  EXPECT_NEAR(out[1], 1, 1e-9);
  EffectMatrix t = EffectMatIdentity();
  EffectMatTranslate(t, 10, 20, 0);
  // Rotate first, then move.
  EffectMatApply(EffectMatCompose(t, r), p, out);
  // Compose(a, b) applies b first. Here (1, 0) turns to (0, 1) and then moves by (10, 20) to (10,
  // 21).
  EXPECT_NEAR(out[0], 10, 1e-9);
  EXPECT_NEAR(out[1], 21, 1e-9);
  // Move first, then rotate.
  EffectMatApply(EffectMatCompose(r, t), p, out);
  // With the arguments swapped, (1, 0) moves to (11, 20), and the turn then makes (-20, 11) of it.
  // Swapping the operands in Compose would make both pairs of checks fail.
  EXPECT_NEAR(out[0], -20, 1e-9);
  EXPECT_NEAR(out[1], 11, 1e-9);
  // A shear adds the factor times y to x: 0 + 0.5 * 10 = 5, and y stays.
  const EffectMatrix s = EffectMatShear(0.5, 0);
  const double q[3] = {0, 10, 0};
  EffectMatApply(s, q, out);
  EXPECT_NEAR(out[0], 5, 1e-9);
  EXPECT_NEAR(out[1], 10, 1e-9);
}

EffectOutline Box(int32_t w, int32_t h) {
  EffectOutline o;
  // The first point is repeated at the end because polygons are stored closed, so a rectangle has
  // five points. The box member is not filled here; a test whose call reads it has to set it.
  o.points = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
  o.sizes = {5};
  return o;
}

TEST(EffectOutline, FrameHasSeventeenPointsAndMovesToTheOrigin) {
  EffectOutline o;
  o.points = {{10, 20}, {110, 20}, {110, 60}, {10, 20}};
  o.sizes = {4};
  // The frame is appended as a second polygon behind the text. The extent is (10, 20) to (110,
  // 60), so the points move by (-10, -20) and the box becomes 100 x 40.
  ASSERT_TRUE(AddFrameOutline(o));
  ASSERT_EQ(o.sizes.size(), 2u);
  EXPECT_EQ(o.sizes[1], 17);
  // Four points of the triangle and 17 of the frame, so the frame starts at index 4.
  ASSERT_EQ(o.points.size(), 21u);
  EXPECT_EQ(o.box.right, 100);
  EXPECT_EQ(o.box.bottom, 40);
  EXPECT_EQ(o.points[0].x, 0);
  EXPECT_EQ(o.points[4].x, 0);   // frame starts at (minX, minY)
  EXPECT_EQ(o.points[4].y, 0);
  EXPECT_EQ(o.points[6].y, 20);  // (A + B) * 2 / 4 on the left side
  EffectOutline none;
  // An outline without points has no extent to put a frame around, so the call must fail instead
  // of adding an empty one.
  EXPECT_FALSE(AddFrameOutline(none));
}

TEST(EffectOutline, RotationNinetyTurnsAboutTheBoxCentre) {
  EffectOutline o = Box(200, 100);
  // The turn is about the centre of this box, so it has to match the points.
  o.box = {0, 0, 200, 100};
  EffectSettings s{};
  s.rotation = 90;
  WarpOutline(o, s);
  // (0, 0) turned down to (0, 100), then about (100, 50).
  EXPECT_EQ(o.points[0].x, 50);
  // From the centre (100, 50), the point (0, 100) lies at (-100, 50). Turned by 90 degrees that is
  // (-50, -100), which gives (50, -50). Negative coordinates are normal at this stage, because the
  // turned outline has not been fitted yet.
  EXPECT_EQ(o.points[0].y, -50);
}

TEST(EffectOutline, FitScalesIntoTheRectangle) {
  EffectOutline o = Box(200, 100);
  // One scale serves both directions: the smaller of 100/200 and 100/100. The box becomes 100 x 50
  // and keeps its proportions.
  ASSERT_TRUE(FitOutline(o, Rect32{0, 0, 100, 100}));
  EXPECT_EQ(o.box.right, 100);
  EXPECT_EQ(o.box.bottom, 50);
  EffectOutline flat;
  // Both points share y 5, so the height is zero and no scale can be derived. The call reports
  // false instead of dividing by it.
  flat.points = {{0, 5}, {10, 5}};
  flat.sizes = {2};
  EXPECT_FALSE(FitOutline(flat, Rect32{0, 0, 100, 100}));
}

TEST(EffectOutline, ShadowKindOneShrinksTowardTheLeftEdgeAndBottomLine) {
  EffectOutline o = Box(200, 100);
  EffectSettings s{};
  s.shadowStyle = 1, s.shadowTransformX = 50, s.shadowTransformY = 50;
  ShadowOutline(o, s, 200, 100);
  EXPECT_EQ(o.points[1].x, 100);  // (200, 0) -> half width
  EXPECT_EQ(o.points[1].y, 50);   //           -> half height from the bottom
  EXPECT_EQ(o.points[2].y, 100);  // the bottom line keeps its y
  EffectOutline off = Box(200, 100);
  EffectSettings k{};
  k.shadowStyle = 0, k.shadowOffsetX = 10, k.shadowOffsetY = -20;
  ShadowOutline(off, k, 200, 100);
  // Offsets are percentages of the size passed in: 10 % of 200 is 20, and -20 % of 100 is -20.
  EXPECT_EQ(off.points[0].x, 20);
  EXPECT_EQ(off.points[0].y, -20);
}

TEST(EffectOutline, TextAndShadowFitTogetherWithAMargin) {
  EffectOutline t = Box(100, 100), s = Box(100, 100);
  // The shadow now reaches from 20 to 120, so text and shadow together measure 120 x 120.
  MoveOutline(s, 20, 20);
  ASSERT_TRUE(FitOutlineWithShadow(t, s, Rect32{0, 0, 136, 136}));
  // The 136 of the rectangle leave 16 beside the joint 120, 8 on each side. The scale is 1 and
  // both outlines move by the same 8, so the shadow's far corner goes from 120 to 128 and its
  // distance to the text is kept.
  EXPECT_EQ(t.points[0].x, 8);
  EXPECT_EQ(s.points[2].x, 128);
}

TEST(EffectCurve, FlattenStopsWithinTheToleranceAndAtSixteenSegments) {
  std::vector<FixedPoint> out;
  // Coordinates are 16.16 fixed point. The largest value, 10000 * 65536, still fits into 32 bits.
  auto fx = [](int32_t v) { return v * 65536; };
  FlattenCurve({fx(0), fx(0)}, {fx(10), fx(10)}, {fx(20), fx(0)}, 3, out);
  EXPECT_TRUE(out.empty());
  FlattenCurve({fx(0), fx(0)}, {fx(5000), fx(5000)}, {fx(10000), fx(0)}, 3, out);
  // Sixteen segments have fifteen joints between them. The two ends are not put into the list, so
  // the caller has to add the end point itself.
  EXPECT_EQ(out.size(), 15u);
  // 1.5 rounds up to 2; one fraction step below it rounds down to 1.
  EXPECT_EQ(FixedToUnit(0x00018000), 2);
  EXPECT_EQ(FixedToUnit(0x00017FFF), 1);
}

// One polygon in the native outline form: a start and a line record.
std::vector<uint8_t> Glyph(const std::vector<std::pair<int, int>>& pts, int copies = 1) {
  std::vector<uint8_t> buf;
  for (int c = 0; c < copies; ++c) {
    // The size counts the header, 4 bytes for the record's type and count, and 8 bytes for each
    // point after the start. The parser steps from one polygon to the next by this value.
    const uint32_t cb = sizeof(qvn::TTPOLYGONHEADER) + 4 + 8 * uint32_t(pts.size() - 1);
    qvn::TTPOLYGONHEADER h{};
    h.cb = cb;
    h.dwType = qvn::TT_POLYGON_TYPE;
    h.pfxStart.x.value = int16_t(pts[0].first);
    h.pfxStart.y.value = int16_t(pts[0].second);
    const size_t at = buf.size();
    buf.resize(at + cb);
    std::memcpy(buf.data() + at, &h, sizeof h);
    // The count leaves out the start point, which is held in the header.
    uint16_t rec[2] = {qvn::TT_PRIM_LINE, uint16_t(pts.size() - 1)};
    std::memcpy(buf.data() + at + sizeof h, rec, 4);
    for (size_t i = 1; i < pts.size(); ++i) {
      qvn::POINTFX p{};
      p.x.value = int16_t(pts[i].first);
      p.y.value = int16_t(pts[i].second);
      std::memcpy(buf.data() + at + sizeof h + 4 + 8 * (i - 1), &p, 8);
    }
  }
  return buf;
}

TEST(EffectGlyph, PolygonsAreClosedAndConvertedToTenthsOfAMillimetre) {
  const std::vector<uint8_t> g = Glyph({{0, 0}, {96, 0}, {96, 96}});
  EffectOutline o;
  // The arguments after the size are the resolution in x and y and the pen position. With the pen
  // at 96 and 96 dots to the inch, the first point lies one inch, or 254 tenths of a millimetre,
  // to the right.
  ASSERT_EQ(ParseGlyphOutline(g.data(), uint32_t(g.size()), 96, 96, 96, 0, o), kEffectErrorNone);
  ASSERT_EQ(o.sizes.size(), 1u);
  ASSERT_GE(o.points.size(), 4u);
  EXPECT_EQ(o.points.front().x, 254);  // the pen at one inch
  EXPECT_EQ(o.points.back().x, o.points.front().x);
  EXPECT_EQ(o.points.back().y, o.points.front().y);
  // The last point closes the polygon, so the one before it is the corner (96, 96). Its y is
  // positive: glyph coordinates still count upward here, and WarpPoint turns them down later.
  EXPECT_EQ(o.points[o.points.size() - 2].y, 254);
}

TEST(EffectGlyph, ADamagedBufferEndsTheGlyphWithoutReadingBeyondIt) {
  std::vector<uint8_t> g = Glyph({{0, 0}, {10, 0}, {10, 10}});
  uint32_t huge = 0x7FFFFFFF;
  // The first four bytes are the polygon's own size. It now claims far more than the buffer holds,
  // so the parser must compare it with the bytes left before stepping or reading. The result is an
  // empty glyph, not an error.
  std::memcpy(g.data(), &huge, 4);
  EffectOutline o;
  EXPECT_EQ(ParseGlyphOutline(g.data(), uint32_t(g.size()), 96, 96, 0, 0, o), kEffectErrorNone);
  EXPECT_TRUE(o.points.empty());
}

TEST(EffectGlyph, TooManyPolygonsReportTheCapacity) {
  const std::vector<uint8_t> g = Glyph({{0, 0}, {1, 0}, {1, 1}}, 5000);
  EffectOutline o;
  EXPECT_EQ(ParseGlyphOutline(g.data(), uint32_t(g.size()), 96, 96, 0, 0, o), kEffectErrorCapacity);
  // Staying strictly below the capacity leaves room for one more polygon, such as the one
  // AddFrameOutline appends.
  EXPECT_LT(int(o.sizes.size()), kEffectPolygonCapacity);
}

TEST(EffectFill, StripsOfEveryKind) {
  // Kind 0 is a plain fill with one strip, kinds 1 to 8 are gradients of 128, and a kind outside
  // that range gives none.
  struct Case {
    int kind;
    size_t strips;
  } cases[] = {{0, 1}, {1, 128}, {2, 128}, {3, 128}, {4, 128}, {5, 128}, {6, 128}, {7, 128}, {8, 128},
               {9, 0}, {-1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(EffectFillStrips(c.kind, 256, 128, 0, 0xFFFFFF).size(), c.strips) << c.kind;
  const auto h = EffectFillStrips(1, 256, 128, 0, 0xFFFFFF);
  // 256 across 128 strips makes each 2 wide, so strip 1 runs from 2 to 4.
  EXPECT_EQ(h[1].p[0].x, 2);
  EXPECT_EQ(h[1].p[1].x, 4);
  EXPECT_EQ(h[0].color, 0u);
  // The last strip stops just short of the end colour: 127 * 255 / 128 is 253.007, cut to 253 or
  // 0xFD.
  EXPECT_EQ(h[127].color, 0xFDFDFDu);  // trunc(127 * 255 / 128)
  const auto v = EffectFillStrips(2, 256, 128, 0, 0xFFFFFF);
  EXPECT_EQ(v[1].p[0].y, 1);
  const auto d = EffectFillStrips(5, 64, 64, 0, 0xFFFFFF);
  // A diagonal crosses width plus height, 64 + 64, in 128 steps of 1. Strip 0 is therefore the
  // small corner with legs of 1, and strip 64 starts at y 64.
  EXPECT_EQ(d[0].p[1].x, 1);
  EXPECT_EQ(d[0].p[2].y, 1);
  EXPECT_EQ(d[64].p[0].y, 64);
  const auto e = EffectFillStrips(6, 64, 64, 0, 0xFFFFFF);
  // Kind 6 runs the other way and starts at the right edge, so x falls from 64 to 63.
  EXPECT_EQ(e[0].p[0].x, 64);
  EXPECT_EQ(e[0].p[1].x, 63);
}

TEST(EffectFill, ThereAndBackKindsTurnInTheMiddle) {
  for (int kind : {3, 4, 7, 8}) {
    // Strips 63 and 64 mirror each other, and so do 0 and 127, both of which have the start
    // colour.
    EXPECT_EQ(EffectStripColor(kind, 63, 0, 0xFFFFFF), EffectStripColor(kind, 64, 0, 0xFFFFFF)) << kind;
    EXPECT_EQ(EffectStripColor(kind, 0, 0x123456, 0xFFFFFF), 0x123456u);
    EXPECT_EQ(EffectStripColor(kind, 127, 0x123456, 0xFFFFFF), 0x123456u);
  }
  // Channels keep to their bytes when the end is below the start.
  EXPECT_EQ(EffectStripColor(1, 64, 0x0000FF, 0x000000), 0x00007Fu + 1);
}

}  // namespace
