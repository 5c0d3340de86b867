/*
 * Checks the imaging control against known pictures: saving and loading in many formats,
 * run-length decoding, depth changes, rotation, sizing, error codes, painting and the clipboard.
 * MakePicture draws predictable gradients through the control's device context, and PicturePixels
 * reads a control back as RGB pixels that MaxDiff, Colours or single lookups then judge. Files an
 * encoder would not write are built byte by byte with BmpFile and Table, or by altering saved
 * ones. A control starts out raising errors as exceptions, so tests that want the code returned
 * switch that off first. Handles from getDib are the test's to free.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qvn/gdi/dc.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "qvn/ui/clipboard.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;
namespace F = qvn::imaging_format;

// Rows run from the top down without padding, so in a picture two rows high y 1 is the bottom one,
// although a DIB usually stores its bottom row first.
struct Pixels {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  // The mask drops the unused high byte, so results compare directly with 0xRRGGBB values. There
  // is no range check: x must be below w and y below h.
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};

// The control's picture, checked as a packed DIB, as RGB pixels.
Pixels PicturePixels(ImagingControl& c) {
  Pixels p;
  const uint32_t h = c.getDib();
  EXPECT_NE(h, 0u);
  // EXPECT_NE does not end the function, so a control without a picture has to leave here with a 0
  // x 0 result before the handle is locked.
  if (!h) return p;
  {
    // The block around the guard ends the lock before the handle is freed below.
    qvn::GlobalLockGuard lock(h);
    EXPECT_TRUE(qvn::ParseDib(lock.data(), lock.size()).has_value());
    EXPECT_TRUE(qvn::DibToRgb32(lock.data(), lock.size(), &p.px, &p.w, &p.h));
  }
  GlobalFree(h);
  return p;
}

// Gives the largest difference in one channel of one pixel, so 0x102030 against 0x102830 gives 8.
// Different sizes give 1000, which is above any real channel difference and above the tolerances
// in the table of formats, and it also keeps the loop from reading past the shorter vector.
int MaxDiff(const Pixels& a, const Pixels& b) {
  if (a.w != b.w || a.h != b.h) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int((a.px[i] >> s) & 255) - int((b.px[i] >> s) & 255)));
  return worst;
}

// The high byte is masked off first, so that pixels differing only there count as one colour.
std::set<uint32_t> Colours(const Pixels& p) {
  std::set<uint32_t> s;
  for (uint32_t v : p.px) s.insert(v & 0xFFFFFF);
  return s;
}

// A 24-bit test picture: smooth gradients with a few hard edges, drawn
// through the control's own device context.
void MakePicture(ImagingControl& c, int w, int h) {
  // A failed ASSERT here leaves only this helper; the calling test runs on with whatever the
  // control holds.
  ASSERT_EQ(c.createBitmap(float(w), float(h), 24), 0);
  const uint32_t dc = c.getBitmapDc();
  ASSERT_NE(dc, 0u);
  QImage* img = qvn::DcFromHandle(dc)->image();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both sides must be at least 2, or the division is by zero. Red runs from 0 at the left
      // edge to 255 at the right, green likewise from top to bottom: with w 37, x 18 gives 18 *
      // 255 / 36 = 127. Blue switches between 40 and 200 in blocks 5 wide and 4 high, which are
      // the hard edges.
      const int r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = ((x / 5 + y / 4) % 2) ? 200 : 40;
      img->setPixel(x, y, qRgb(r, g, b));
    }
  ASSERT_EQ(c.releaseBitmapDc(), 0);
}

// Asks for a directory on each call, so a test that goes back to a file keeps the returned path
// instead of calling again with the same name.
std::string Temp(const std::string& name) { return qvn::test::MakeTempDir() + "/" + name; }

// One row of the format table. Saved and loaded depth differ where a reader widens the picture:
// tga16 is saved at 16 bits and comes back at 24. The reported format can differ too, as a file
// saved as Jpeg422 is reported as plain Jpeg.
struct RoundTrip {
  const char* name;
  int16_t format;
  int16_t bits;        // depth saved
  int16_t loadedBits;  // depth the load gives
  int tolerance;       // largest channel difference allowed
  int16_t infoFormat;  // format the file information reports
};

// Holds no state of its own; it only ties the test body to the table of parameters.
class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, SavesAndLoadsBack) {
  const RoundTrip& t = GetParam();
  // Readers can depend on what is installed, so a format that cannot be read here is skipped
  // rather than failed, before any file is written.
  if (!qvn::ImagingCanRead(t.format)) GTEST_SKIP() << "no reader for " << t.name << " here";
  ImagingControl c;
  MakePicture(c, 37, 23);
  if (t.bits != 24) {
    // MakePicture always gives 24 bits, so other depths are reached by a reduction first: 1 bit
    // with the fixed palette, 4 and 8 with an optimal one, 16 and 32 without a palette.
    const int16_t kind = t.bits == 1 ? qvn::imaging_palette::Fixed
                                     : (t.bits <= 8 ? qvn::imaging_palette::Optimal : qvn::imaging_palette::Direct);
    ASSERT_EQ(c.colorRes(t.bits, kind, qvn::imaging_dither::None, 0), 0);
  }
  ASSERT_EQ(c.bitmapBits(), t.bits);
  // Taken after the depth change, so the colours lost by that step do not count against the
  // format's tolerance.
  const Pixels before = PicturePixels(c);
  const std::string path = Temp(std::string("pic.") + qvn::ImagingFormatExtension(t.format));
  // The depth argument is 0 for all formats; the depth under test comes from the picture as
  // reduced above. Only F::Jpeg itself gets 2 as the last argument, while the other JPEG kinds go
  // with -3 like the rest.
  ASSERT_EQ(c.save(path, t.format, 0, t.format == F::Jpeg ? 2 : -3), 0) << t.name;

  ImagingControl d;
  // The information is read before the load, on a control that has no picture yet, so the values
  // can only come from the file.
  ASSERT_EQ(d.getFileInfo(path), 0) << t.name;
  EXPECT_EQ(d.infoFormat(), t.infoFormat) << t.name;
  EXPECT_EQ(d.infoWidth(), 37.f);
  EXPECT_EQ(d.infoHeight(), 23.f);
  ASSERT_EQ(d.load(path, 0, 0, -1), 0) << t.name;
  EXPECT_EQ(d.bitmapBits(), t.loadedBits) << t.name;
  EXPECT_LE(MaxDiff(before, PicturePixels(d)), t.tolerance) << t.name;

  // Loading from memory gives the same picture.
  uint32_t mem = 0;
  int32_t size = 0;
  ASSERT_EQ(c.saveMemory(&mem, t.format, 0, t.format == F::Jpeg ? 2 : -3, &size), 0);
  // The reported size must be that of the memory block itself, with no slack at its end. Both
  // sides are widened to 64 bits so that signed and unsigned values compare cleanly.
  EXPECT_EQ(int64_t(size), int64_t(GlobalSize(mem)));
  ImagingControl m;
  ASSERT_EQ(m.loadMemory(mem, 0, 0, size), 0) << t.name;
  EXPECT_LE(MaxDiff(before, PicturePixels(m)), t.tolerance) << t.name;
  GlobalFree(mem);
}

// The last argument turns the row's name into the test's name, so names must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTripTest,
    testing::Values(RoundTrip{"bmp1", F::Bmp, 1, 1, 0, F::Bmp}, RoundTrip{"bmp4", F::Bmp, 4, 4, 0, F::Bmp},
                    RoundTrip{"bmp8", F::Bmp, 8, 8, 0, F::Bmp}, RoundTrip{"bmp16", F::Bmp, 16, 16, 0, F::Bmp},
                    RoundTrip{"bmp24", F::Bmp, 24, 24, 0, F::Bmp}, RoundTrip{"bmp32", F::Bmp, 32, 32, 0, F::Bmp},
                    RoundTrip{"os2v1", F::Os2Bmp, 8, 8, 0, F::Os2Bmp},
                    RoundTrip{"os2v2", F::Os2Bmp2, 24, 24, 0, F::Os2Bmp2},
                    RoundTrip{"jpeg", F::Jpeg, 24, 24, 40, F::Jpeg},
                    RoundTrip{"jpeg422", F::Jpeg422, 24, 24, 100, F::Jpeg},
                    RoundTrip{"exif", F::ExifJpeg, 24, 24, 60, F::ExifJpeg},
                    RoundTrip{"png1", F::Png, 1, 1, 0, F::Png}, RoundTrip{"png8", F::Png, 8, 8, 0, F::Png},
                    RoundTrip{"png24", F::Png, 24, 24, 0, F::Png},
                    RoundTrip{"tif1", F::Tif, 1, 1, 0, F::Tif}, RoundTrip{"tif8", F::Tif, 8, 8, 0, F::Tif},
                    RoundTrip{"tif24", F::Tif, 24, 24, 0, F::Tif},
                    RoundTrip{"tifg4", F::TifCcittG4, 1, 1, 0, F::TifCcittG4},
                    RoundTrip{"tifg3", F::TifCcittG3_1D, 1, 1, 0, F::TifCcittG3_1D},
                    RoundTrip{"pcx1", F::Pcx, 1, 1, 0, F::Pcx}, RoundTrip{"pcx8", F::Pcx, 8, 8, 0, F::Pcx},
                    RoundTrip{"pcx24", F::Pcx, 24, 24, 0, F::Pcx},
                    RoundTrip{"tga8", F::Tga, 8, 8, 0, F::Tga}, RoundTrip{"tga16", F::Tga, 16, 24, 8, F::Tga},
                    RoundTrip{"tga24", F::Tga, 24, 24, 0, F::Tga}, RoundTrip{"tga32", F::Tga, 32, 32, 0, F::Tga},
                    RoundTrip{"gif", F::Gif, 8, 8, 0, F::Gif}, RoundTrip{"wmf", F::Wmf, 24, 24, 100, F::Wmf},
                    RoundTrip{"sun", F::SunRaster, 24, 24, 0, F::SunRaster},
                    RoundTrip{"jpeg411", F::Jpeg411, 24, 24, 100, F::Jpeg},
                    RoundTrip{"tifjpeg", F::TifJpeg, 24, 24, 100, F::TifJpeg},
                    RoundTrip{"tifjpeg422", F::TifJpeg422, 24, 24, 100, F::TifJpeg},
                    // Four pixels share their chroma: the picture's five-pixel colour
                    // blocks cost more at their edges.
                    RoundTrip{"tifjpeg411", F::TifJpeg411, 24, 24, 150, F::TifJpeg},
                    RoundTrip{"tifccitt", F::TifCcitt, 1, 1, 0, F::TifCcitt},
                    RoundTrip{"tifg3_2d", F::TifCcittG3_2D, 1, 1, 0, F::TifCcittG3_2D},
                    RoundTrip{"msp", F::Msp, 1, 1, 0, F::Msp}, RoundTrip{"cals", F::Cals, 1, 1, 0, F::Cals},
                    RoundTrip{"pict", F::Pict, 24, 24, 0, F::Pict},
                    RoundTrip{"eps", F::Eps, 24, 24, 8, F::Eps}),
    [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

// Low byte first: 0x1234 becomes the bytes 34 12. Le32 relies on this and writes its low half
// first.
std::string Le16(uint16_t v) { return std::string{char(v & 255), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// A bitmap file around a hand-made info header, colour table and bits.
std::string BmpFile(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                    const std::string& table, const std::string& data) {
  // The sizes written come from the table and data actually given, never from w, h and bits, so a
  // test can claim more pixels than it supplies. A positive height means that the rows are stored
  // from the bottom up.
  std::string dib = Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(h)) + Le16(1) + Le16(bits) +
                    Le32(compression) + Le32(uint32_t(data.size())) + Le32(0) + Le32(0) +
                    Le32(uint32_t(table.size() / 4)) + Le32(0) + table + data;
  // The bits start after the 14-byte file header, the 40-byte info header and the table: a table
  // of four colours takes 16 bytes, which puts them at offset 70.
  return "BM" + Le32(uint32_t(14 + dib.size())) + Le32(0) + Le32(uint32_t(14 + 40 + table.size())) + dib;
}

// A value written as 0xRRGGBB lands in the file as blue, green, red, zero, the order of a BMP
// colour table: 0xFF0000 becomes 00 00 FF 00.
std::string Table(std::initializer_list<uint32_t> rgbs) {
  std::string t;
  for (uint32_t c : rgbs) t += Le32(c);
  return t;
}

TEST(ImagingRle, ExpandsRle8AndRle4Files) {
  // Index 0 is black, 1 red, 2 green and 3 blue. The data strings below are given explicit lengths
  // because they contain zero bytes, at which a plain literal would end.
  const std::string pal = Table({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  // Bottom row: 2 x index 1, then absolute 1, 2, 3; top row: 5 x index 3.
  const std::string rle8("\x02\x01\x00\x03\x01\x02\x03\x00\x00\x00\x05\x03\x00\x01", 14);
  // Bottom row: 4 x (1, 2) alternating; top row: delta right by 2, then 3 x (3, 3).
  const std::string rle4("\x04\x12\x00\x00\x00\x02\x02\x00\x03\x33\x00\x01", 12);
  struct Case {
    uint16_t bits;
    uint32_t compression;
    const std::string* data;
    // Pixels that the data skips are expected as index 0, black: the fifth pixel of the 4-bit
    // bottom row, which ends after four, and the first two of its top row, which the delta jumps
    // over. In the run 04 12 the high half of the byte comes first, giving 1, 2, 1, 2.
    std::vector<uint32_t> bottom, top;
  } cases[] = {
      {8, qvn::BI_RLE8, &rle8, {0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF}, std::vector<uint32_t>(5, 0x0000FF)},
      {4, qvn::BI_RLE4, &rle4, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00, 0}, {0, 0, 0x0000FF, 0x0000FF, 0x0000FF}},
  };
  for (const Case& k : cases) {
    const std::string path = Temp("rle.bmp");
    qvn::test::WriteFile(path, BmpFile(5, 2, k.bits, k.compression, pal, *k.data));
    ImagingControl c;
    ASSERT_EQ(c.load(path), 0) << k.bits;
    EXPECT_EQ(c.bitmapBits(), k.bits);
    const Pixels p = PicturePixels(c);
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(p.at(x, 1), k.bottom[x]) << k.bits << " x " << x;
      EXPECT_EQ(p.at(x, 0), k.top[x]) << k.bits << " x " << x;
    }
  }
}

// Encoders working in 16-bit units (GraphicsMagick's BMP3 writer among
// them) run each line of an odd width on to the even padding: that one
// pixel is dropped; a line any longer is damage.
TEST(ImagingRle, AnOddWidthsLinesMayRunOnToTheEvenPaddingOnly) {
  const std::string pal = Table({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  const struct {
    const char* name;
    std::string data;
    int16_t rc;
  } cases[] = {
      // Width 3: a run of 4, then absolute 4 (one pixel of padding each).
      {"runs to the padding", std::string("\x04\x01\x00\x00\x00\x04\x02\x03\x02\x03\x00\x01", 12), 0},
      {"run past the padding", std::string("\x05\x01\x00\x00\x00\x04\x02\x03\x02\x03\x00\x01", 12), E::Corrupt},
      {"absolute past the padding", std::string("\x00\x05\x02\x03\x02\x03\x02\x00\x00\x01", 10), E::Corrupt},
  };
  for (const auto& k : cases) {
    const std::string path = Temp("odd.bmp");
    qvn::test::WriteFile(path, BmpFile(3, 2, 8, qvn::BI_RLE8, pal, k.data));
    ImagingControl c;
    c.setEnableMethodErrors(false);
    ASSERT_EQ(c.load(path), k.rc) << k.name;
    // A refused file leaves no picture to compare.
    if (k.rc) continue;
    const Pixels p = PicturePixels(c);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(p.at(x, 1), 0xFF0000u) << x;                         // bottom row
      // The absolute line holds indexes 2, 3, 2, 3; the fourth falls on the padding and is
      // dropped, which leaves green, blue, green.
      EXPECT_EQ(p.at(x, 0), x == 1 ? 0x0000FFu : 0x00FF00u) << x;    // top row
    }
  }
}

TEST(ImagingColorRes, DepthsAndPalettes) {
  ImagingControl c;
  MakePicture(c, 64, 48);
  // Kept as the 24-bit starting point and set again before each case, so that no reduction works
  // on the result of the one before. The handle stays with the test until it is freed below.
  const uint32_t original = c.getDib();
  struct Case {
    int16_t bits, palette, dither;
    // Also decides the last argument of colorRes: only the final row, 8 bits with a limit of 16,
    // passes 16. The 1-bit and 4-bit rows pass 0, as their depth alone caps the colours.
    size_t maxColours;
  } cases[] = {{1, 1, 0, 2}, {1, 2, 1, 2}, {1, 8, 7, 2}, {4, 1, 7, 16}, {4, 2, 1, 16},
               {8, 1, 1, 256}, {8, 2, 0, 256}, {8, 8, 7, 256}, {8, 2, 0, 16}};
  for (const Case& k : cases) {
    ASSERT_EQ(c.setDib(original), 0);
    ASSERT_EQ(c.colorRes(k.bits, k.palette, k.dither, k.maxColours < 256 && k.bits == 8 ? 16 : 0), 0);
    EXPECT_EQ(c.bitmapBits(), k.bits);
    const Pixels p = PicturePixels(c);
    EXPECT_LE(Colours(p).size(), k.maxColours) << k.bits << "/" << k.palette << "/" << k.dither;
    const uint32_t h = c.getDib();
    {
      qvn::GlobalLockGuard lock(h);
      const auto layout = qvn::ParseDib(lock.data(), lock.size());
      ASSERT_TRUE(layout);
      EXPECT_GE(layout->colorEntries, 1u);
      // A palette may be shorter than the depth allows but not longer: at most 2, 16 or 256
      // entries for 1, 4 or 8 bits.
      EXPECT_LE(layout->colorEntries, 1u << k.bits);
    }
    GlobalFree(h);
  }
  // 16 bits are 5-5-5: pure red is 0x7C00, and channels keep 5 bits.
  ASSERT_EQ(c.createBitmap(2, 1, 24), 0);
  // A colour reference has red in its low byte, the reverse of the 0xRRGGBB pixels, so the same
  // red reads as 0xFF0000 further down.
  ASSERT_EQ(c.fill(0x0000FF), 0);  // a colour reference: red
  ASSERT_EQ(c.colorRes(16, 4, 0, 0), 0);
  {
    const uint32_t h = c.getDib();
    qvn::GlobalLockGuard lock(h);
    const auto layout = qvn::ParseDib(lock.data(), lock.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bitCount, 16);
    EXPECT_EQ(layout->compression, qvn::BI_RGB);
    uint16_t v;
    std::memcpy(&v, lock.data() + layout->bitsOffset, 2);
    // Red fills the top five of the 15 bits used: 31 << 10 is 0x7C00.
    EXPECT_EQ(v, 0x7C00);
    GlobalFree(h);
  }
  EXPECT_EQ(c.colorRes(24, 4, 0, 0), 0);
  // Going back to 24 bits must stretch the 5-bit 31 to a full 255; a plain shift would give 248.
  EXPECT_EQ(PicturePixels(c).at(0, 0), 0xFF0000u);
  GlobalFree(original);
  c.setEnableMethodErrors(false);
  // Depth 8 and palette 1 are accepted in the table above, so the refusal is due to dither 3. In
  // the next call it is the depth of 12.
  EXPECT_EQ(c.colorRes(8, 1, 3, 0), E::InvalidArgument);
  EXPECT_EQ(c.colorRes(12, 1, 0, 0), E::BitsNotSupported);
}

TEST(ImagingRotate, SizesAndQuarterTurns) {
  struct Case {
    // In hundredths of a degree, clockwise when positive, so 9000 is a quarter turn.
    int32_t angle;
    bool resize;
    // With resize the result is the box around the turned picture, rounded up. For 3000 the width
    // is 200 * cos 30 + 100 * sin 30 = 223.2, so 224, and the height 186.6, so 187. Without resize
    // the sides stay 200 x 100 even for a quarter turn.
    int w, h;
  } cases[] = {{9000, true, 100, 200},  {27000, true, 100, 200}, {18000, true, 200, 100},
               {-9000, true, 100, 200}, {9000, false, 200, 100}, {4500, false, 200, 100},
               {4500, true, 213, 213},  {3000, true, 224, 187}};
  for (const Case& k : cases) {
    ImagingControl c;
    ASSERT_EQ(c.createBitmap(200, 100, 8), 0);
    ASSERT_EQ(c.rotate(k.angle, k.resize, 0), 0);
    EXPECT_EQ(c.bitmapWidth(), k.w) << k.angle << " " << k.resize;
    EXPECT_EQ(c.bitmapHeight(), k.h) << k.angle << " " << k.resize;
  }
  // A clockwise quarter turn takes the top-left corner to the top right.
  ImagingControl c;
  MakePicture(c, 30, 20);
  const Pixels before = PicturePixels(c);
  ASSERT_EQ(c.rotate(9000, true, 0), 0);
  const Pixels after = PicturePixels(c);
  ASSERT_EQ(after.w, 20);
  // The pixel at (x, y) moves to (19 - y, x), as the old height is 20: (0, 0) goes to (19, 0) and
  // the bottom left (0, 19) to (0, 0).
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(after.at(19 - y, x), before.at(x, y));
  // A free angle fills the uncovered corners.
  ASSERT_EQ(c.rotate(4500, true, 0x00FF00), 0);
  EXPECT_EQ(PicturePixels(c).at(0, 0), 0x00FF00u);
}

TEST(ImagingOps, ResizeCropGrayscaleFill) {
  ImagingControl c;
  MakePicture(c, 40, 30);
  ASSERT_EQ(c.colorRes(8, 2, 0, 0), 0);
  // The last argument picks the method: 0 takes existing pixels, while 1 blends them, which needs
  // colours outside the palette and so gives 24 bits below.
  ASSERT_EQ(c.size(20, 15, 0), 0);
  EXPECT_EQ(c.bitmapBits(), 8);  // nearest neighbour keeps the palette
  ASSERT_EQ(c.size(40.1f, 10.0f, 1), 0);
  EXPECT_EQ(c.bitmapWidth(), 40);
  EXPECT_EQ(c.bitmapHeight(), 10);
  EXPECT_EQ(c.bitmapBits(), 24);
  ASSERT_EQ(c.size(96, 0, 1), 0);  // a side that rounds to nothing keeps one pixel
  EXPECT_EQ(c.bitmapHeight(), 1);
  MakePicture(c, 40, 30);
  // The rectangle reaches past the picture and is cut to it: from (30, 20) only 10 x 10 of the 40
  // x 30 pixels remain.
  ASSERT_EQ(c.crop(30, 20, 50, 50), 0);
  EXPECT_EQ(c.bitmapWidth(), 10);
  EXPECT_EQ(c.bitmapHeight(), 10);
  ASSERT_EQ(c.grayscale(8), 0);
  // Compares red with blue only.
  for (uint32_t v : Colours(PicturePixels(c))) EXPECT_EQ((v >> 16) & 255, v & 255);
  ASSERT_EQ(c.fill(0x00102030), 0);
  EXPECT_EQ(Colours(PicturePixels(c)).size(), 1u);
}

TEST(ImagingLoad, JpegDecodesAtTheSmallestScaleThatReachesTheWish) {
  ImagingControl c;
  MakePicture(c, 800, 600);
  const std::string path = Temp("big.jpg");
  ASSERT_EQ(c.save(path, F::Jpeg, 24, 20), 0);
  struct Case {
    // The wish is a lower bound for the longer side, not a cap. Scales go in eighths: 100 is met
    // by 1/8 of 800, but 101 needs 2/8 and gives 200, and 700 is exactly 7/8. Zero means full
    // size, and a wish above the picture never enlarges it.
    int32_t side;
    int w, h;
  } cases[] = {{0, 800, 600}, {100, 100, 75}, {101, 200, 150}, {128, 200, 150}, {700, 700, 525}, {5000, 800, 600}};
  for (const Case& k : cases) {
    ImagingControl d;
    d.setLoadMaxSide(k.side);
    ASSERT_EQ(d.load(path), 0);
    EXPECT_EQ(d.bitmapWidth(), k.w) << k.side;
    EXPECT_EQ(d.bitmapHeight(), k.h) << k.side;
  }
}

TEST(ImagingLoad, FileInformation) {
  ImagingControl c;
  MakePicture(c, 33, 17);
  ASSERT_EQ(c.colorRes(8, 2, 0, 0), 0);
  const std::string path = Temp("info.bmp");
  ASSERT_EQ(c.save(path, F::Bmp, 0, 2), 0);
  ImagingControl d;
  ASSERT_EQ(d.getFileInfo(path, 0), 0);
  EXPECT_EQ(d.infoFormat(), F::Bmp);
  EXPECT_EQ(d.infoBits(), 8);
  // Header, full table of 256 entries and rows: 33 bytes a row are padded to 36, so the sum is 40
  // + 1024 + 612 = 1676.
  EXPECT_EQ(d.infoSizeMem(), int32_t(40 + 256 * 4 + 36 * 17));
  // Reading the information must not load the picture.
  EXPECT_FALSE(d.hasBitmap());
}

TEST(ImagingLoad, RawFaxAsksForFormatAndSize) {
  ImagingControl c;
  MakePicture(c, 64, 40);
  ASSERT_EQ(c.colorRes(1, 1, 1, 0), 0);
  const Pixels before = PicturePixels(c);
  const std::string path = Temp("page.fax");
  ASSERT_EQ(c.save(path, F::FaxG3_1D, 1, -9), 0);

  ImagingControl d;
  d.setEnableMethodErrors(false);
  // Raw fax data has no header to recognise it by, so without a handler the load cannot tell what
  // it is.
  EXPECT_EQ(d.load(path), E::UnknownFormat);
  int asked = 0;
  d.setOnLoadInfo([&](ImagingControl& ctl) {
    ++asked;
    ctl.setLoadInfoFormat(F::FaxG3_1D);
    ctl.setLoadInfoWidth(64);
    ctl.setLoadInfoHeight(40);
    ctl.setLoadInfoBits(1);
    ctl.setLoadInfoFlags(1);
  });
  ASSERT_EQ(d.load(path), 0);
  // One load asks once. The check stands before getFileInfo, which needs the handler's answers as
  // well.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(d.bitmapBits(), 1);
  // The coding is lossless, and the comparison picture was taken after the reduction to 1 bit, so
  // not a single pixel may differ.
  EXPECT_EQ(MaxDiff(before, PicturePixels(d)), 0);
  ASSERT_EQ(d.getFileInfo(path), 0);
  EXPECT_EQ(d.infoFormat(), F::FaxG3_1D);
  // A handler that gives up makes the load fail.
  d.setOnLoadInfo([](ImagingControl& ctl) { ctl.setLoadInfoFormat(-1); });
  EXPECT_EQ(d.load(path), E::LoadInfoMissing);
}

TEST(ImagingErrors, DamagedAndLyingFilesGiveTheCodeOnly) {
  ImagingControl src;
  MakePicture(src, 64, 48);
  uint32_t mem = 0;
  int32_t size = 0;
  ASSERT_EQ(src.saveMemory(&mem, F::Jpeg, 24, 20, &size), 0);
  std::string jpeg;
  {
    qvn::GlobalLockGuard lock(mem);
    jpeg.assign(reinterpret_cast<const char*>(lock.data()), size_t(size));
  }
  GlobalFree(mem);
  ASSERT_EQ(src.saveMemory(&mem, F::Png, 24, -3, &size), 0);
  std::string png;
  {
    qvn::GlobalLockGuard lock(mem);
    png.assign(reinterpret_cast<const char*>(lock.data()), size_t(size));
  }
  GlobalFree(mem);
  std::string hugeJpeg = jpeg;
  // Find the frame header and claim 60000 x 60000.
  const size_t sof = hugeJpeg.find("\xFF\xC0");
  // The writes below use this position as their base, so the test must stop if the marker was not
  // found.
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come two of length and one of precision, so the height is at offset
  // 5 and the width at 7, high byte first. 0xEA60 is 60000.
  hugeJpeg[sof + 5] = char(0xEA);
  hugeJpeg[sof + 6] = char(0x60);
  hugeJpeg[sof + 7] = char(0xEA);
  hugeJpeg[sof + 8] = char(0x60);
  // A frame header that promises 12000 x 11000 (within the pixels a load
  // takes) over a few hundred bytes of data: refused before anything of that
  // size is allocated.
  std::string lyingJpeg = jpeg;
  // 0x2AF8 is a height of 11000 and 0x2EE0 a width of 12000. That makes 132,000,000 pixels, just
  // under 2^27, so the size alone does not refuse the file and the code is Corrupt rather than
  // TooLarge.
  lyingJpeg[sof + 5] = char(0x2A);
  lyingJpeg[sof + 6] = char(0xF8);
  lyingJpeg[sof + 7] = char(0x2E);
  lyingJpeg[sof + 8] = char(0xE0);
  const std::string pal = Table({0, 0xFFFFFF});
  struct Case {
    const char* name;
    std::string bytes;
    int16_t code;
  } cases[] = {
      {"empty", "", E::UnknownFormat},
      {"noise", std::string(300, '\x37'), E::UnknownFormat},
      {"jpeg cut inside its headers", jpeg.substr(0, 100), E::Corrupt},
      {"huge jpeg", hugeJpeg, E::TooLarge},
      {"lying jpeg", lyingJpeg, E::Corrupt},
      {"truncated png", png.substr(0, png.size() / 2), E::Corrupt},
      {"bmp short bits", BmpFile(100, 100, 24, 0, "", std::string(10, 'x')), E::Corrupt},
      {"bmp huge", BmpFile(1 << 30, 1 << 30, 24, 0, "", std::string(10, 'x')), E::TooLarge},
      {"rle runs outside", BmpFile(2, 1, 8, qvn::BI_RLE8, pal, std::string("\x09\x01\x00\x01", 4)), E::Corrupt},
      {"tiff header only", std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x04\0\x01\0\0\0\xff\xff\xff\x7f", 22), E::Corrupt},
  };
  for (const Case& k : cases) {
    const std::string path = Temp("bad.bin");
    qvn::test::WriteFile(path, k.bytes);
    ImagingControl c;
    c.setEnableMethodErrors(false);
    // Gives the control a picture to lose: the failed load must leave these 3 x 3 pixels in place.
    MakePicture(c, 3, 3);
    EXPECT_EQ(c.load(path), k.code) << k.name;
    EXPECT_EQ(c.bitmapWidth(), 3) << k.name;  // the old picture stays
    // The same file is loaded again with errors raised, to show that the exception carries the
    // code returned before.
    c.setEnableMethodErrors(true);
    try {
      c.load(path);
      // Reached only when the load returns instead of throwing.
      ADD_FAILURE() << k.name << ": no error raised";
    } catch (const qvn::ImagingException& e) {
      EXPECT_EQ(e.code(), k.code) << k.name;
    }
  }
}

TEST(ImagingErrors, PostScriptWhosePageIsTooLargeIsRefusedUnrendered) {
  if (!qvn::ImagingCanRead(F::Eps)) GTEST_SKIP() << "no PostScript interpreter";
  const std::string path = Temp("huge.eps");
  // The drawing itself is tiny; only the bounding box claims 100000 x 100000, so the refusal has
  // to come from that line.
  qvn::test::WriteFile(path, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100000 100000\n"
                             "newpath 0 0 moveto 10 10 lineto stroke\nshowpage\n");
  ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.load(path), E::TooLarge);
  EXPECT_EQ(c.getFileInfo(path), E::TooLarge);
}

TEST(ImagingErrors, BothErrorModes) {
  ImagingControl c;
  EXPECT_TRUE(c.enableMethodErrors());
  EXPECT_EQ(c.getDib(), 0u);  // empty: no DIB, and no error in either mode
  // Exceptions are still on here. The same call is repeated below with them off and gives NoBitmap
  // as a code.
  EXPECT_THROW(c.rotate(9000, true, 0), qvn::ImagingException);
  try {
    c.load(Temp("missing.bmp"));
  } catch (const qvn::ImagingException& e) {
    EXPECT_EQ(e.code(), E::FileNotFound);
  }
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.getDib(), 0u);
  // The refused creation leaves the control empty, which the next line depends on.
  EXPECT_EQ(c.createBitmap(20000, 20000, 24), E::TooLarge);
  EXPECT_EQ(c.rotate(9000, true, 0), E::NoBitmap);
  // The saves below need a picture, so that they fail because of the format and not because the
  // control is empty.
  MakePicture(c, 4, 4);
  // Formats without a codec here fail cleanly.
  for (int16_t f : std::initializer_list<int16_t>{F::MakerCompressed, F::MakerCompressed2, F::MakerOneBit, F::MakerOneBitRaw,
                    F::MakerLossless, F::WinFaxG3, F::WinFaxG4, F::IocaG3_1D, F::IocaG4,
                    F::RawIcaG3_1D, F::RawIcaG4, F::Gem, F::Wpg, F::Psd, F::Avi, int16_t(999)})
    EXPECT_EQ(c.save(Temp("x.out"), f, 0, -3), E::FormatNotSupported) << f;
  // The format is supported but holds 1 bit a pixel, and the picture has 24; depth 0 does not
  // reduce it silently.
  EXPECT_EQ(c.save(Temp("x.tif"), F::TifCcittG4, 0, -9), E::BitsNotSupported);
  // A failed save leaves the existing file as it was.
  const std::string keep = Temp("keep.bmp");
  qvn::test::WriteFile(keep, "old");
  EXPECT_NE(c.save(keep, F::Gem, 24, -3), 0);
  EXPECT_EQ(qvn::test::ReadFile(keep), "old");
}

TEST(ImagingBitmap, HandlesAndCopies) {
  ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.bitmap(), 0u);
  MakePicture(c, 5, 4);
  const uint32_t own = c.bitmap();
  ASSERT_NE(own, 0u);
  // Asking again gives the same handle, not a new one.
  EXPECT_EQ(c.bitmap(), own);
  ImagingControl d;
  ASSERT_EQ(d.setBitmap(own), 0);
  EXPECT_EQ(MaxDiff(PicturePixels(c), PicturePixels(d)), 0);
  const size_t live = qvn::GlobalLiveCount();
  const uint32_t copy = d.getDib();
  // getDib makes exactly one new memory block, which the caller has to free.
  EXPECT_EQ(qvn::GlobalLiveCount(), live + 1);
  GlobalFree(copy);
  ASSERT_EQ(d.setBitmap(0), 0);
  EXPECT_FALSE(d.hasBitmap());
  d.setEnableMethodErrors(false);
  EXPECT_EQ(d.getDib(), 0u);
}

TEST(ImagingPaint, StretchesIntoADeviceContext) {
  ImagingControl c;
  ASSERT_EQ(c.createBitmap(2, 2, 24), 0);
  const uint32_t pdc = c.getBitmapDc();
  QImage* pic = qvn::DcFromHandle(pdc)->image();
  pic->setPixel(0, 0, qRgb(255, 0, 0));
  pic->setPixel(1, 0, qRgb(0, 255, 0));
  pic->setPixel(0, 1, qRgb(0, 0, 255));
  pic->setPixel(1, 1, qRgb(255, 255, 255));
  ASSERT_EQ(c.releaseBitmapDc(), 0);

  // Two pixels larger than the painted area each way, so a border of one pixel shows any painting
  // outside it.
  QImage target(6, 6, QImage::Format_RGB32);
  target.fill(Qt::black);
  // The context draws into the local image, so its handle is deleted below while that image still
  // exists.
  const uint32_t hdc = qvn::RegisterDc(std::make_unique<qvn::DeviceContext>(&target));
  ASSERT_EQ(c.paint(hdc, 1, 1, 4, 4), 0);
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0u);
  // Each source pixel covers 2 x 2 target pixels: red takes 1 to 2 both ways, green starts at x 3
  // and blue at y 3.
  EXPECT_EQ(target.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(target.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(target.pixel(3, 1) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(target.pixel(1, 4) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(target.pixel(4, 4) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(target.pixel(5, 5) & 0xFFFFFF, 0u);
  // A clip rectangle and a moved window origin.
  target.fill(Qt::black);
  qvn::DeviceContext* dc = qvn::DcFromHandle(hdc);
  // The right and bottom edges are exclusive. With the origin moved, the point (1, 1) lands on
  // target pixel (0, 0), so the white quarter would cover (2, 2) to (3, 3); the clip keeps (3, 3)
  // black.
  dc->setClipRect(qvn::DcRect{0, 0, 3, 3});
  dc->setWindowOrg({1, 1});
  ASSERT_EQ(c.paint(hdc, 1, 1, 4, 4), 0);
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(target.pixel(2, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(target.pixel(3, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(qvn::GetDeviceCaps(hdc, qvn::LOGPIXELSX), 96);
  EXPECT_EQ(qvn::GetDeviceCaps(hdc, qvn::TECHNOLOGY), qvn::DT_RASDISPLAY);
  // A rectangle that rounds to nothing paints nothing and is no error (method
  // errors are on here).
  target.fill(Qt::black);
  EXPECT_EQ(c.paint(hdc, 1, 1, 0.4f, 4), 0);
  EXPECT_EQ(c.paint(hdc, 1, 1, 4, 0), 0);
  // The origin is still moved, so this is the pixel where a painted rectangle would begin.
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_TRUE(qvn::DeleteDcHandle(hdc));
  c.setEnableMethodErrors(false);
  // The handle was deleted just above, so it no longer names a context.
  EXPECT_EQ(c.paint(hdc, 0, 0, 1, 1), E::BadDc);
}

// Operations called while the picture's device context is out work on what
// was drawn so far, and the release keeps their results.
TEST(ImagingPaint, DrawingAndOperationsComposeWhileTheContextIsOut) {
  // Looks the image up through the handle for each pixel, so no image pointer is kept across the
  // operations that run between drawings.
  auto draw = [](uint32_t dc, int x, int y, QRgb c) { qvn::DcFromHandle(dc)->image()->setPixel(x, y, c); };
  {  // a white fill after the context was taken is the background of the drawing
    ImagingControl c;
    ASSERT_EQ(c.createBitmap(4, 3, 24), 0);
    const uint32_t dc = c.getBitmapDc();
    ASSERT_EQ(c.fill(0xFFFFFF), 0);
    draw(dc, 1, 1, qRgb(255, 0, 0));
    ASSERT_EQ(c.releaseBitmapDc(), 0);
    const Pixels p = PicturePixels(c);
    EXPECT_EQ(p.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(p.at(1, 1), 0xFF0000u);
  }
  {  // a colour reduction sees the drawing and later drawing stays
    ImagingControl c;
    ASSERT_EQ(c.createBitmap(4, 3, 24), 0);
    const uint32_t dc = c.getBitmapDc();
    draw(dc, 1, 1, qRgb(255, 0, 0));
    ASSERT_EQ(c.colorRes(8, qvn::imaging_palette::Optimal, qvn::imaging_dither::None, 0), 0);
    // The picture holds only black and red at this point, so an optimal palette keeps both exactly
    // and the comparison needs no tolerance.
    EXPECT_EQ(PicturePixels(c).at(1, 1), 0xFF0000u);
    draw(dc, 2, 2, qRgb(255, 0, 0));
    ASSERT_EQ(c.releaseBitmapDc(), 0);
    // The release must keep the reduced depth and not bring back the 24 bits the context was taken
    // at. The second red pixel fits because red is already in the palette.
    EXPECT_EQ(c.bitmapBits(), 8);
    const Pixels p = PicturePixels(c);
    EXPECT_EQ(p.at(1, 1), 0xFF0000u);
    EXPECT_EQ(p.at(2, 2), 0xFF0000u);
    EXPECT_EQ(p.at(0, 0), 0u);
  }
  {  // an emptied control stays empty; a cropped picture keeps its new size
    ImagingControl c;
    ASSERT_EQ(c.createBitmap(4, 3, 24), 0);
    c.getBitmapDc();
    ASSERT_EQ(c.setBitmap(0), 0);
    // Releasing after the control was emptied is no error, and it must not restore the picture the
    // context was taken from.
    ASSERT_EQ(c.releaseBitmapDc(), 0);
    EXPECT_FALSE(c.hasBitmap());
    ASSERT_EQ(c.createBitmap(4, 3, 24), 0);
    draw(c.getBitmapDc(), 1, 1, qRgb(0, 0, 255));
    ASSERT_EQ(c.crop(1, 1, 2, 2), 0);
    ASSERT_EQ(c.releaseBitmapDc(), 0);
    EXPECT_EQ(c.bitmapWidth(), 2);
    // The crop starts at (1, 1), so the blue pixel drawn there is now at the origin.
    EXPECT_EQ(PicturePixels(c).at(0, 0), 0x0000FFu);
  }
}

TEST(ImagingClipboard, CopyAndPaste) {
  ImagingControl c;
  MakePicture(c, 9, 7);
  const Pixels before = PicturePixels(c);
  ASSERT_EQ(c.copy(3), 0);
  // A second control, so the picture can only have come through the clipboard.
  ImagingControl d;
  EXPECT_TRUE(d.canPaste());
  ASSERT_EQ(d.paste(), 0);
  EXPECT_EQ(MaxDiff(before, PicturePixels(d)), 0);
  // The picture travels as a DIB by format number; other formats are no picture.
  EXPECT_TRUE(qvn::ClipboardHasFormat(qvn::kCfDib));
  // Replaces the clipboard's contents, so the DIB copied above is no longer on offer.
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfEnhMetafile, "EMF"}}));
  EXPECT_FALSE(d.canPaste());
  // Errors are raised by default, so pasting without a picture throws instead of returning a code.
  EXPECT_THROW(d.paste(), qvn::ImagingException);
}

}  // namespace
