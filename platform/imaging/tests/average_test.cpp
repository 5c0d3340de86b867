// The control's blur: a box of size x size pixels that keeps the picture's
// size, spreads a dot evenly and keeps an even area as it is.
#include <gtest/gtest.h>

#include "picturepixels.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"

namespace {

using imagingtest::PictureOf;

TEST(ImagingAverage, ABoxSpreadsADotEvenly) {
  for (int bits : {24, 32}) {
    qvn::ImagingControl c;
    ASSERT_EQ(c.createBitmap(21, 11, int16_t(bits)), 0);
    ASSERT_EQ(c.fill(0xFFFFFF), 0);
    const uint32_t dc = c.getBitmapDc();
    ASSERT_NE(dc, 0u);
    qvn::SetPixel(dc, 10, 5, 0x000000);
    c.releaseBitmapDc();
    ASSERT_EQ(c.average(3), 0);
    const auto p = PictureOf(c);
    ASSERT_EQ(p.w, 21);
    ASSERT_EQ(p.h, 11);
    // 255 * 8 / 9 within the box, white outside it.
    for (int y = 4; y <= 6; ++y)
      for (int x = 9; x <= 11; ++x) EXPECT_EQ(p.at(x, y), 0xE3E3E3u) << bits << ": " << x << "," << y;
    EXPECT_EQ(p.at(8, 5), 0xFFFFFFu);
    EXPECT_EQ(p.at(10, 7), 0xFFFFFFu);
    EXPECT_EQ(p.at(0, 0), 0xFFFFFFu);  // the edges repeat their pixels
  }
}

// A picture below 24 bits (grey, palette, 16-bit screen captures) is widened
// to 24 bits first and blurred like any other.
TEST(ImagingAverage, WidensPicturesBelow24BitsFirst) {
  for (int bits : {1, 4, 8, 16}) {
    qvn::ImagingControl c;
    ASSERT_EQ(c.createBitmap(21, 11, int16_t(bits)), 0) << bits;
    ASSERT_EQ(c.fill(0xFFFFFF), 0) << bits;
    const uint32_t dc = c.getBitmapDc();
    ASSERT_NE(dc, 0u);
    qvn::SetPixel(dc, 10, 5, 0x000000);
    c.releaseBitmapDc();
    ASSERT_EQ(c.average(3), 0) << bits;
    EXPECT_EQ(c.bitmapBits(), 24) << bits;
    const auto p = PictureOf(c);
    ASSERT_EQ(p.w, 21);
    ASSERT_EQ(p.h, 11);
    for (int y = 4; y <= 6; ++y)
      for (int x = 9; x <= 11; ++x) EXPECT_EQ(p.at(x, y), 0xE3E3E3u) << bits << ": " << x << "," << y;
    EXPECT_EQ(p.at(8, 5), 0xFFFFFFu) << bits;
    EXPECT_EQ(p.at(0, 0), 0xFFFFFFu) << bits;
  }
}

TEST(ImagingAverage, RefusesWhatItCannotBlur) {
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_NE(c.average(3), 0);  // no picture
  ASSERT_EQ(c.createBitmap(4, 4, 24), 0);
  EXPECT_NE(c.average(0), 0);
  EXPECT_EQ(c.average(1), 0);
}

}  // namespace
