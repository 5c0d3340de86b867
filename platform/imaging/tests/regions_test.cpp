// The control's region, floater, display rectangles and combine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picturepixels.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"

namespace {

using imagingtest::LoadRgb;
using imagingtest::PictureOf;
using imagingtest::Rgb;
namespace E = qvn::imaging_error;
namespace M = qvn::imaging_region;

// A w x h picture whose pixels all differ.
std::vector<uint32_t> Distinct(int w, int h) {
  // Red grows by 20 per column and green by 20 per row, both from 10, so pixel (2, 1) is 0x321E40.
  // Sides up to 13 keep each channel in its byte (12 * 20 + 10 = 250); a larger y would spill
  // green into red.
  std::vector<uint32_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back(uint32_t(x * 20 + 10) << 16 | uint32_t(y * 20 + 10) << 8 | 0x40);
  return px;
}

// The region's pixels over a rectangle as rows of '#' and '.'.
std::string Mask(const qvn::ImagingControl& c, int w, int h) {
  // Asks the control point by point, so a mask taken wider than the shape also shows that nothing
  // outside it counts as inside.
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += c.isPtInRgn(float(x), float(y)) ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(Regions, RectangleEllipseAndPolygonHoldTheirPixels) {
  qvn::ImagingControl c;
  ASSERT_FALSE(c.hasRgn());
  ASSERT_EQ(c.setRgnRect(1, 1, 3, 2, M::Set), 0);
  EXPECT_TRUE(c.hasRgn());
  EXPECT_EQ(Mask(c, 5, 4), ".....\n.###.\n.###.\n.....\n");
  ASSERT_EQ(c.setRgnEllipse(0, 0, 5, 5, M::Set), 0);
  // In a 5 x 5 box the ellipse loses just the four corner pixels.
  EXPECT_EQ(Mask(c, 5, 5), ".###.\n#####\n#####\n#####\n.###.\n");
  EXPECT_EQ(c.rgnLeft(), 0.f);
  EXPECT_EQ(c.rgnWidth(), 5.f);
  // A free-hand triangle, by the drawing layer's rule (left and top edges in).
  ASSERT_EQ(c.setRgnPolygon({{0, 0}, {4, 0}, {0, 4}}, M::Set), 0);
  // Row y holds the pixels with x < 4 - y: four in row 0, one in row 3 and none in row 4, as the
  // slanted edge itself is out.
  EXPECT_EQ(Mask(c, 5, 5), "####.\n###..\n##...\n#....\n.....\n");
  ASSERT_EQ(c.freeRgn(), 0);
  EXPECT_FALSE(c.hasRgn());
  EXPECT_EQ(c.rgnWidth(), 0.f);
  EXPECT_EQ(c.getRgnHandle(), 0u);
}

// Two 4 x 4 squares, at (0, 0) and (2, 2), share the 2 x 2 block from (2, 2) to (3, 3). Each mode
// treats that block and the two remainders differently, so every mode gives its own mask on the 6
// x 6 grid.
TEST(Regions, CombineModesJoinTheNewShape) {
  struct Case {
    int32_t mode;
    const char* mask;
  } cases[] = {
      {M::Set, "......\n......\n..####\n..####\n..####\n..####\n"},
      {M::And, "......\n......\n..##..\n..##..\n......\n......\n"},
      {M::Or, "####..\n####..\n######\n######\n..####\n..####\n"},
      {M::Xor, "####..\n####..\n##..##\n##..##\n..####\n..####\n"},
      {M::Diff, "####..\n####..\n##....\n##....\n......\n......\n"},
  };
  for (const Case& k : cases) {
    // A fresh control for each mode, so that no result builds on the region left by the mode
    // before.
    qvn::ImagingControl c;
    ASSERT_EQ(c.setRgnRect(0, 0, 4, 4, M::Set), 0);
    ASSERT_EQ(c.setRgnRect(2, 2, 4, 4, k.mode), 0);
    EXPECT_EQ(Mask(c, 6, 6), k.mask) << k.mode;
  }
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.setRgnRect(0, 0, 2, 2, M::Set), 0);
  EXPECT_EQ(c.setRgnRect(0, 0, 1, 1, 0), E::InvalidArgument);
  EXPECT_EQ(c.setRgnRect(0, 0, 1, 1, 6), E::InvalidArgument);
  EXPECT_EQ(c.setRgnRect(0, 0, -1, 1, M::Set), E::InvalidArgument);
  EXPECT_EQ(c.setRgnHandle(0, 0, 0, M::Set), E::InvalidArgument);
  EXPECT_EQ(c.setRgnMarkingMode(2), E::InvalidArgument);
  EXPECT_EQ(c.setRgnFrameType(1), E::InvalidArgument);
  // The refused calls must leave the earlier 2 x 2 region as it was, not cleared or half changed.
  EXPECT_EQ(Mask(c, 3, 3), "##.\n##.\n...\n");
}

TEST(Regions, AHandleGoesOutAndComesBackWithTheSamePixels) {
  qvn::ImagingControl a, b;
  ASSERT_EQ(a.setRgnEllipse(2, 1, 9, 6, M::Set), 0);
  ASSERT_EQ(a.setRgnRect(5, 3, 8, 2, M::Xor), 0);
  // The handle is a GDI region of the caller's own: it is deleted below while both controls go on
  // answering for their regions, so neither may depend on it.
  const uint32_t h = a.getRgnHandle();
  ASSERT_NE(h, 0u);
  // The shapes reach to column 12 and row 6, so 15 x 10 points take in the whole region and a
  // margin around it.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(qvn::PtInRegion(h, x, y) != 0, a.isPtInRgn(float(x), float(y))) << x << "," << y;
  // Placed at an offset, as a region is carried between controls.
  ASSERT_EQ(b.setRgnHandle(h, 3, -1, M::Set), 0);
  qvn::DeleteObject(h);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(b.isPtInRgn(float(x + 3), float(y - 1)), a.isPtInRgn(float(x), float(y)));
  // Undoes the (3, -1) offset of the placement. The region had been moved partly towards negative
  // rows, and coming back with the same mask shows that the move cut nothing off.
  ASSERT_EQ(b.offsetRgn(-3, 1), 0);
  EXPECT_EQ(Mask(b, 15, 10), Mask(a, 15, 10));
}

// A region larger than one painted band of rows keeps every row.
TEST(Regions, ALargeHandleIsReadWhole) {
  const qvn::DcPoint tri[] = {{0, 0}, {3000, 0}, {0, 3000}};
  const uint32_t h = qvn::CreatePolygonRgn(tri, 3, qvn::ALTERNATE);
  qvn::ImagingControl c;
  ASSERT_EQ(c.setRgnHandle(h, 0, 0, M::Set), 0);
  EXPECT_EQ(c.rgnHeight(), 3000.f);
  // Row y of the triangle holds x < 3000 - y, so 2999 - y is the last pixel in and 3000 - y the
  // first one out. The rows lie around 1398 and its double, 2796, and at both ends, where a lost
  // or repeated row would show.
  for (int y : {0, 1397, 1398, 1399, 2796, 2797, 2999})
    for (int x : {0, 2998 - y, 2999 - y, 3000 - y})
      EXPECT_EQ(c.isPtInRgn(float(x), float(y)), qvn::PtInRegion(h, x, y) != 0) << x << "," << y;
  qvn::DeleteObject(h);
}

TEST(Regions, PixelEffectsChangeOnlyTheRegion) {
  // The second control gets the same picture and no effect, and serves as the reference for the
  // pixels that must not change.
  qvn::ImagingControl c, before;
  LoadRgb(c, 5, 5, Distinct(5, 5));
  LoadRgb(before, 5, 5, Distinct(5, 5));
  ASSERT_EQ(c.setRgnPolygon({{0, 0}, {4, 0}, {0, 4}}, M::Set), 0);
  ASSERT_EQ(c.invert(), 0);
  const Rgb a = PictureOf(before), n = PictureOf(c);
  // Inside the region each channel becomes 255 minus its value, so 0x0A0A40 turns into 0xF5F5BF;
  // the mask to 24 bits drops the top byte that the complement also sets.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(n.at(x, y), c.isPtInRgn(float(x), float(y)) ? (~a.at(x, y) & 0xFFFFFF) : a.at(x, y)) << x << "," << y;
  // A shallower picture keeps its outside pixels at the wider depth.
  qvn::ImagingControl grey;
  LoadRgb(grey, 3, 1, {0x404040, 0x808080, 0xC0C0C0});
  // The region is set after the change to 8 bits, so only the effect that follows is limited to
  // the middle pixel. Its two neighbours must come back as exactly the greys that went in.
  ASSERT_EQ(grey.colorRes(8, qvn::imaging_palette::Optimal, 0, 0), 0);
  ASSERT_EQ(grey.setRgnRect(1, 0, 1, 1, M::Set), 0);
  ASSERT_EQ(grey.intensityDetect(0, 10), 0);
  const Rgb g = PictureOf(grey);
  EXPECT_EQ(g.at(0, 0), 0x404040u);
  EXPECT_EQ(g.at(1, 0), 0xFFFFFFu);
  EXPECT_EQ(g.at(2, 0), 0xC0C0C0u);
}

// One marked pixel is followed through the whole chain, each step starting from the last one's
// result. Starting at (0, 0) of a 3 x 2 picture, it goes to (0, 1) by the flip and to (2, 1) by
// the reverse.
TEST(Regions, GeometricOperationsCarryTheRegion) {
  qvn::ImagingControl c;
  LoadRgb(c, 3, 2, Distinct(3, 2));
  ASSERT_EQ(c.setRgnRect(0, 0, 1, 1, M::Set), 0);
  ASSERT_EQ(c.flip(), 0);
  EXPECT_EQ(Mask(c, 3, 2), "...\n#..\n");
  ASSERT_EQ(c.reverse(), 0);
  EXPECT_EQ(Mask(c, 3, 2), "...\n..#\n");
  // Angles are in hundredths of a degree. A quarter turn clockwise takes (x, y) to (1 - y, x)
  // here, so the pixel at (2, 1) lands at (0, 2); the crop from row 1 then moves it up to (0, 1).
  ASSERT_EQ(c.rotate(9000, true, 0xFFFFFF), 0);  // 2 x 3 now
  EXPECT_EQ(Mask(c, 2, 3), "..\n..\n#.\n");
  ASSERT_EQ(c.crop(0, 1, 2, 2), 0);
  EXPECT_EQ(Mask(c, 2, 2), "..\n#.\n");
  // A sheared whole picture leaves the parallelogram as its region.
  qvn::ImagingControl s;
  LoadRgb(s, 3, 3, Distinct(3, 3));
  ASSERT_EQ(s.setRgnRect(0, 0, 3, 3, M::Set), 0);
  // At 45 degrees each row moves right by its own number, so the last of three rows moves by 2 and
  // the picture becomes 3 + 2 = 5 wide.
  ASSERT_EQ(s.shear(4500, 1, 0xFFFFFF), 0);
  EXPECT_EQ(s.rgnWidth(), 5.f);
  EXPECT_EQ(Mask(s, 5, 3), "###..\n.###.\n..###\n");
}

TEST(Combine, CopyMultiplyAndCopyThroughTheRegion) {
  const std::vector<uint32_t> src = {0x808080, 0xFF0000, 0x00FF00, 0x0000FF};
  qvn::ImagingControl source;
  LoadRgb(source, 2, 2, src);
  // One DIB is the source of all the combines below and is freed at the end, so a combine must
  // leave it usable.
  const uint32_t dib = source.getDib();
  ASSERT_NE(dib, 0u);
  // Multiply takes the product of each channel pair over 255: 0x80 with 0x80 gives 128 * 128 / 255
  // = 64, or 0x40. A source channel of 0xFF therefore keeps the destination's value and one of 0
  // clears it.
  struct Case {
    int32_t flags;
    std::vector<uint32_t> out;  // of a 3 x 3 picture of 0x804020, the source at (1, 1)
  } cases[] = {
      {qvn::imaging_combine::Copy, {0x804020, 0x804020, 0x804020, 0x804020, 0x808080, 0xFF0000, 0x804020,
                                    0x00FF00, 0x0000FF}},
      {qvn::imaging_combine::Multiply, {0x804020, 0x804020, 0x804020, 0x804020, 0x402010, 0x800000, 0x804020,
                                        0x004000, 0x000020}},
  };
  for (const Case& k : cases) {
    qvn::ImagingControl c;
    LoadRgb(c, 3, 3, std::vector<uint32_t>(9, 0x804020));
    ASSERT_EQ(c.setRgnRect(0, 0, 1, 1, M::Set), 0);  // a region changes nothing here
    ASSERT_EQ(c.combine(1, 1, 2, 2, dib, 0, 0, k.flags), 0);
    const Rgb out = PictureOf(c);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.px[size_t(i)] & 0xFFFFFF, k.out[size_t(i)]) << k.flags << " " << i;
  }
  // Cut at the picture's edges: from (-1, -1) only the source's last pixel lands.
  qvn::ImagingControl edge;
  LoadRgb(edge, 2, 2, std::vector<uint32_t>(4, 0));
  ASSERT_EQ(edge.combine(-1, -1, 2, 2, dib, 0, 0, qvn::imaging_combine::Copy), 0);
  EXPECT_EQ(PictureOf(edge).px[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(PictureOf(edge).px[1] & 0xFFFFFF, 0u);
  ::GlobalFree(dib);
}

TEST(Combine, CopyThroughTheRegionLeavesPixelsOutsideAFreeHandRegion) {
  qvn::ImagingControl white, c;
  LoadRgb(white, 5, 5, std::vector<uint32_t>(25, 0xFFFFFF));
  LoadRgb(c, 5, 5, Distinct(5, 5));
  const Rgb before = PictureOf(c);
  const uint32_t dib = white.getDib();
  // The destination's region.
  ASSERT_EQ(c.setRgnPolygon({{1, 0}, {5, 2}, {2, 5}}, M::Set), 0);
  ASSERT_EQ(c.combine(0, 0, 5, 5, dib, 0, 0, qvn::imaging_combine::CopyThroughRegion), 0);
  const Rgb after = PictureOf(c);
  // Counted so that the loop cannot pass on an empty region or on one that covers the whole
  // picture, either of which would prove nothing about the edge.
  int inside = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool in = c.isPtInRgn(float(x), float(y));
      inside += in;
      EXPECT_EQ(after.at(x, y), in ? 0xFFFFFFu : before.at(x, y)) << x << "," << y;
    }
  EXPECT_GT(inside, 3);
  EXPECT_LT(inside, 25);
  ::GlobalFree(dib);
  // The source's region, when the source is a control's own Bitmap.
  qvn::ImagingControl target, source;
  LoadRgb(target, 3, 3, std::vector<uint32_t>(9, 0));
  LoadRgb(source, 3, 3, std::vector<uint32_t>(9, 0xFFFFFF));
  ASSERT_EQ(source.setRgnRect(1, 0, 1, 3, M::Set), 0);
  // The target has no region of its own. The source's bitmap handle is passed, not a DIB copied
  // out of it, and the source's region, column 1, decides which pixels land.
  ASSERT_EQ(target.combine(0, 0, 3, 3, source.bitmap(), 0, 0, qvn::imaging_combine::CopyThroughRegion), 0);
  const Rgb t = PictureOf(target);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.at(x, y), x == 1 ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST(Combine, BadArgumentsFail) {
  qvn::ImagingControl c, s;
  c.setEnableMethodErrors(false);
  LoadRgb(s, 1, 1, {0});
  const uint32_t dib = s.getDib();
  // Must come before the picture is loaded: the arguments are good, and the missing destination
  // alone makes the call fail.
  EXPECT_EQ(c.combine(0, 0, 1, 1, dib, 0, 0, qvn::imaging_combine::Copy), E::NoBitmap);
  LoadRgb(c, 2, 2, std::vector<uint32_t>(4, 0x123456));
  EXPECT_EQ(c.combine(0, 0, 1, 1, dib, 0, 0, 0x100), E::InvalidArgument);
  EXPECT_EQ(c.combine(0, 0, 1, 1, 0, 0, 0, qvn::imaging_combine::Copy), E::InvalidArgument);
  EXPECT_EQ(c.combine(0, 0, -1, 1, dib, 0, 0, qvn::imaging_combine::Copy), E::InvalidArgument);
  // A refused combine must not have written anything, not even part of its rectangle.
  for (uint32_t px : PictureOf(c).px) EXPECT_EQ(px & 0xFFFFFF, 0x123456u);
  ::GlobalFree(dib);
}

// The editor's pick-up and paste: the region's pixels float and are written
// back elsewhere through the moved region.
TEST(Floater, PickedUpMovedAndPastedBack) {
  qvn::ImagingControl c;
  LoadRgb(c, 6, 4, Distinct(6, 4));
  const Rgb before = PictureOf(c);
  ASSERT_EQ(c.floater(), 0u);
  ASSERT_EQ(c.setRgnRect(1, 1, 2, 2, M::Set), 0);
  // Taking (2, 1) out of the 2 x 2 square leaves (1, 1), (1, 2) and (2, 2). The floater is still
  // the full 2 x 2 box around them, so only the region can keep the fourth pixel out of the paste.
  ASSERT_EQ(c.setRgnRect(2, 1, 1, 1, M::Diff), 0);  // an L-shaped selection
  ASSERT_EQ(c.setFloater(c.bitmap()), 0);
  EXPECT_EQ(c.floaterWidth(), 2);
  EXPECT_EQ(c.floaterHeight(), 2);
  EXPECT_EQ(c.floaterDstWidth(), 2.f);
  ASSERT_EQ(c.setFloaterDstRect(3, 1, 2, 2), 0);
  c.setFloaterVisible(true);
  EXPECT_TRUE(c.floaterVisible());
  // The floater covers columns 3 and 4; its right edge, 3 + 2 = 5, is already outside.
  EXPECT_TRUE(c.isPtInFloater(3, 1));
  EXPECT_FALSE(c.isPtInFloater(5, 1));
  ASSERT_EQ(c.setFloaterDstClipRect(0, 0, 4, 4), 0);
  // Column 4 is still inside the floater's rectangle, but the clip rectangle ends before it, and a
  // point has to be in both.
  EXPECT_FALSE(c.isPtInFloater(4, 1));
  // Paste: a copy of the floater goes in through the region moved there.
  qvn::ImagingControl temp;
  ASSERT_EQ(temp.setDib(c.floater()), 0);
  // Moves the region by where the floater now stands less where the region was: 3 - 1 = 2 columns
  // and 1 - 1 = 0 rows. Without this the paste would go through the old place of the selection.
  ASSERT_EQ(c.offsetRgn(c.floaterDstLeft() - c.rgnLeft(), c.floaterDstTop() - c.rgnTop()), 0);
  ASSERT_EQ(c.combine(3, 1, 2, 2, temp.bitmap(), 0, 0, qvn::imaging_combine::CopyThroughRegion), 0);
  ASSERT_EQ(c.setFloater(0), 0);
  EXPECT_EQ(c.floater(), 0u);
  const Rgb after = PictureOf(c);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint32_t want = before.at(x, y);
      // The three pixels of the L now appear two columns further right. Pixel (4, 1) belongs to
      // the pasted box but not to the region, so it keeps its old colour, and the pixels picked up
      // stay in place as well.
      if ((x == 3 && y == 1) || (x == 3 && y == 2) || (x == 4 && y == 2)) want = before.at(x - 2, y);
      EXPECT_EQ(after.at(x, y), want) << x << "," << y;
    }
  // A DIB of another picture floats whole.
  qvn::ImagingControl other;
  LoadRgb(other, 3, 2, Distinct(3, 2));
  ASSERT_EQ(c.setFloater(other.bitmap()), 0);
  EXPECT_EQ(c.floaterWidth(), 3);
  ASSERT_EQ(c.setFloaterDstLeft(7), 0);
  EXPECT_EQ(c.floaterDstLeft(), 7.f);
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.setFloaterDstHeight(-1), E::InvalidArgument);
  EXPECT_EQ(c.setFloater(12345), E::InvalidArgument);
  // The refused handle has not replaced or dropped the floater of the other picture, which is 3
  // wide.
  EXPECT_EQ(c.floaterWidth(), 3);
}

TEST(Display, RectanglesFollowThePictureAndTakeWhatIsSet) {
  qvn::ImagingControl c;
  LoadRgb(c, 10, 8, Distinct(10, 8));
  // As long as nothing has been set, source, destination and clip rectangles all have the size of
  // the picture.
  EXPECT_EQ(c.srcWidth(), 10.f);
  EXPECT_EQ(c.srcHeight(), 8.f);
  EXPECT_EQ(c.dstWidth(), 10.f);
  EXPECT_EQ(c.dstClipHeight(), 8.f);
  ASSERT_EQ(c.setDstRect(5, 6, 40, 32), 0);
  ASSERT_EQ(c.setDstClipRect(0, 0, 20, 20), 0);
  EXPECT_EQ(c.dstLeft(), 5.f);
  EXPECT_EQ(c.dstHeight(), 32.f);
  EXPECT_EQ(c.dstClipWidth(), 20.f);
  ASSERT_EQ(c.invert(), 0);  // the same size keeps them
  EXPECT_EQ(c.dstWidth(), 40.f);
  // A floater at four times the zoom.
  ASSERT_EQ(c.setFloater(c.bitmap()), 0);
  // The display shows 10 columns over 40, so a floater 10 wide takes 10 * 40 / 10 = 40 as well.
  EXPECT_EQ(c.floaterDstWidth(), 40.f);
  c.setPaintZoomFactor(200);
  // A picture of another size resets the rectangles' sizes: at a zoom of 200 percent, 5 columns
  // take 10 on the display. The left edge set earlier, 5, stays.
  LoadRgb(c, 5, 5, Distinct(5, 5));
  EXPECT_EQ(c.dstLeft(), 5.f);
  EXPECT_EQ(c.dstWidth(), 10.f);
  EXPECT_EQ(c.srcWidth(), 5.f);
  c.setBitmapLeft(3);
  EXPECT_EQ(c.bitmapLeft(), 3.f);
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.setDstRect(0, 0, -1, 1), E::InvalidArgument);
  // NaN compares false with everything, so a plain test for a negative side would let it through.
  EXPECT_EQ(c.setDstClipRect(0, 0, 1, std::nanf("")), E::InvalidArgument);
  EXPECT_EQ(c.setSrcWidth(-2), E::InvalidArgument);
  EXPECT_EQ(c.dstWidth(), 10.f);
  // One side at a time, as a caller restores the display's place.
  ASSERT_EQ(c.setDstLeft(-7), 0);
  ASSERT_EQ(c.setDstTop(9), 0);
  ASSERT_EQ(c.setSrcHeight(3), 0);
  ASSERT_EQ(c.setDstClipWidth(4), 0);
  EXPECT_EQ(c.dstLeft(), -7.f);
  EXPECT_EQ(c.dstTop(), 9.f);
  EXPECT_EQ(c.srcHeight(), 3.f);
  EXPECT_EQ(c.dstClipWidth(), 4.f);
}

TEST(Display, RepaintOfAnAreaReachesTheView) {
  qvn::ImagingControl c;
  std::vector<int32_t> got;
  // Without a handler the call still succeeds, as a control that nobody displays is no error.
  ASSERT_EQ(c.repaintRect(1, 2, 3, 4, false), 0);  // nobody shows it
  c.setOnRepaint([&got](qvn::ImagingControl&, int32_t l, int32_t t, int32_t w, int32_t h, bool erase) {
    got = {l, t, w, h, erase ? 1 : 0};
  });
  ASSERT_EQ(c.repaintRect(10, 20, 32, 32, true), 0);
  EXPECT_EQ(got, (std::vector<int32_t>{10, 20, 32, 32, 1}));
}

// The editor's effect frame as its commands call the control: a free-hand
// selection floats, the work control inverts it (with a region over the
// whole of it), it floats back and is pasted through the region.
TEST(EditorFlow, AnEffectOnAFreeHandSelectionChangesOnlyTheSelection) {
  {
    qvn::ImagingControl cur, work;
    LoadRgb(cur, 8, 6, Distinct(8, 6));
    const Rgb before = PictureOf(cur);
    // Marking, then the pick-up.
    ASSERT_EQ(cur.setRgnPolygon({{1, 1}, {7, 2}, {3, 6}}, M::Set), 0);
    ASSERT_EQ(cur.setRgnMarkingMode(0), 0);
    ASSERT_EQ(cur.setFloater(cur.bitmap()), 0);
    ASSERT_EQ(cur.setFloaterDstRect(cur.rgnLeft(), cur.rgnTop(), cur.rgnWidth(), cur.rgnHeight()), 0);
    cur.setFloaterVisible(true);
    // PrepareWork.
    ASSERT_EQ(work.setBitmap(cur.floater()), 0);
    ASSERT_EQ(work.setRgnRect(0, 0, float(work.bitmapWidth()), float(work.bitmapHeight()), M::Set), 0);
    ASSERT_EQ(work.invert(), 0);
    // MergeWork(1, without keeping the work region).
    cur.setFloaterVisible(false);
    const float w = work.rgnWidth(), hgt = work.rgnHeight();
    // The work region's corner counts from the floater's corner, so the two are added to get the
    // place in the picture. Here the region starts at (0, 0) of the work picture and the floater
    // stays where it was.
    const float l = cur.floaterDstLeft() + work.rgnLeft(), t = cur.floaterDstTop() + work.rgnTop();
    ASSERT_EQ(cur.setFloater(work.bitmap()), 0);
    ASSERT_EQ(cur.setFloaterDstRect(l, t, w, hgt), 0);
    cur.setFloaterVisible(true);
    // The floater was set from this control's bitmap and is read again below, so it has to outlive
    // the emptying of the work control.
    ASSERT_EQ(work.setBitmap(0), 0);
    // PasteFloater.
    qvn::ImagingControl temp;
    // The picture and the position of the floater are both taken before the floater is dropped, as
    // the combine still needs them.
    ASSERT_EQ(temp.setBitmap(cur.floater()), 0);
    const float pl = cur.floaterDstLeft(), pt = cur.floaterDstTop();
    ASSERT_EQ(cur.setFloater(0), 0);
    // The floater has not moved since the pick-up, so this shift comes to zero; the paste makes it
    // all the same, for the case of a dragged floater.
    ASSERT_EQ(cur.offsetRgn(pl - cur.rgnLeft(), pt - cur.rgnTop()), 0);
    ASSERT_EQ(cur.combine(pl, pt, float(temp.bitmapWidth()), float(temp.bitmapHeight()), temp.bitmap(), 0, 0,
                          qvn::imaging_combine::CopyThroughRegion),
              0);
    const Rgb after = PictureOf(cur);
    int changed = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool in = cur.isPtInRgn(float(x), float(y));
        changed += in;
        EXPECT_EQ(after.at(x, y), in ? (~before.at(x, y) & 0xFFFFFF) : before.at(x, y)) << x << "," << y;
      }
    // Makes sure that the selection held pixels at all, as the loop would also pass on an empty
    // one.
    EXPECT_GT(changed, 5);
  }
}

// The shear keeps its sheared shape as the region (keep region), so the
// paste leaves the corners beside the parallelogram as they were.
TEST(EditorFlow, AShearedSelectionPastesOnlyTheParallelogram) {
  qvn::ImagingControl cur, work;
  LoadRgb(cur, 8, 4, Distinct(8, 4));
  const Rgb before = PictureOf(cur);
  ASSERT_EQ(cur.setRgnRect(1, 1, 3, 3, M::Set), 0);
  ASSERT_EQ(cur.setFloater(cur.bitmap()), 0);
  ASSERT_EQ(cur.setFloaterDstRect(1, 1, 3, 3), 0);
  ASSERT_EQ(work.setBitmap(cur.floater()), 0);
  ASSERT_EQ(work.setRgnRect(0, 0, 3, 3, M::Set), 0);
  ASSERT_EQ(work.shear(4500, 1, 0xFFFFFF), 0);
  const uint32_t h = work.getRgnHandle();
  // The parallelogram counts from the work picture's corner and is placed at (1, 1), where the
  // selection began. It has to replace the square region: through the square, columns 4 and 5 of
  // the sheared rows would be lost and white corners would land.
  ASSERT_EQ(cur.setRgnHandle(h, 1, 1, M::Set), 0);
  qvn::DeleteObject(h);
  ASSERT_EQ(cur.setFloater(work.bitmap()), 0);
  EXPECT_EQ(cur.floaterWidth(), 5);
  qvn::ImagingControl temp;
  ASSERT_EQ(temp.setBitmap(cur.floater()), 0);
  ASSERT_EQ(cur.combine(1, 1, 5, 3, temp.bitmap(), 0, 0, qvn::imaging_combine::CopyThroughRegion), 0);
  const Rgb after = PictureOf(cur);
  // Row r of the selection moved right by r; the white corners never land.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const int r = y - 1;
      // Row r holds the three columns from 1 + r to 3 + r. In the last row, y = 3 and r = 2, so
      // columns 3 to 5 show what stood in columns 1 to 3.
      const bool in = r >= 0 && x >= 1 + r && x < 4 + r;
      EXPECT_EQ(after.at(x, y), in ? before.at(x - r, y) : before.at(x, y)) << x << "," << y;
    }
}

// The capture window's pointer stamp: the cell under the stamp is saved
// from the picture's device context and put back by a plain copy.
TEST(EditorFlow, AStampIsTakenBackByAPlainCopy) {
  qvn::ImagingControl shot, saved;
  LoadRgb(shot, 40, 40, std::vector<uint32_t>(1600, 0x336699));
  ASSERT_EQ(shot.setRgnRect(0, 0, 5, 5, M::Set), 0);  // a marked rectangle does not hinder it
  const Rgb before = PictureOf(shot);
  const uint32_t dc = shot.getBitmapDc();
  ASSERT_NE(dc, 0u);
  // Saved before the stamp is drawn, straight from the device context that the stamp then goes
  // into.
  ASSERT_EQ(saved.capture(dc, 4, 6, 32, 32), 0);
  // GDI colours keep red in the low byte, so 0x0000FF is red and reads back as 0xFF0000 from the
  // picture.
  const uint32_t brush = qvn::CreateSolidBrush(0x0000FF);
  // Right and bottom are exclusive: 4 + 32 = 36 and 6 + 32 = 38, the same cell that was saved.
  const qvn::DcRect cell{4, 6, 36, 38};
  qvn::FillRect(dc, &cell, brush);
  qvn::DeleteObject(brush);
  ASSERT_EQ(shot.releaseBitmapDc(), 0);
  EXPECT_EQ(PictureOf(shot).at(10, 10), 0xFF0000u);
  // The marked rectangle ends above row 6, where the cell starts, so a copy through the region
  // would put nothing back.
  ASSERT_EQ(shot.combine(4, 6, 32, 32, saved.bitmap(), 0, 0, qvn::imaging_combine::Copy), 0);
  // Compares every pixel of the picture, so a stamp or a restored cell that is off by one row or
  // column would show.
  EXPECT_EQ(PictureOf(shot).px, before.px);
}

}  // namespace
