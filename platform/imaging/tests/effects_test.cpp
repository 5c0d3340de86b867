// The control's pixel effects: identities, their pixel meaning, and the
// command-line picture tool where it means the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gmtool.h"
#include "picturepixels.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

using imagingtest::PictureOf;
using imagingtest::Rgb;
namespace E = qvn::imaging_error;

// A w x h picture whose pixels all differ in their neighbourhood: red runs
// with x, green with y, blue with both.
uint8_t R(int x, int) { return static_cast<uint8_t>(x * 7); }
uint8_t G(int, int y) { return static_cast<uint8_t>(y * 11 + 3); }
// The cast wraps modulo 256. In the largest pattern used, 33 x 21, red and green stay below 256,
// but blue reaches 32 * 5 + 20 * 13 = 420 and is stored as 164.
uint8_t B(int x, int y) { return static_cast<uint8_t>(x * 5 + y * 13); }

// Builds a DIB by hand, gives it to the control and frees it again; the control's picture is used
// after that, so it can't depend on this handle. The depth must be 8, 24 or 32, because every
// depth other than 8 gets three colour bytes per pixel. A failed ASSERT leaves only this helper,
// and the calling test goes on.
void LoadPattern(qvn::ImagingControl& c, int w, int h, uint16_t bits = 24) {
  const uint32_t dib = qvn::CreateDib(w, h, bits);
  ASSERT_NE(dib, 0u);
  {
    // The guard has its own block so that the memory is unlocked before the handle goes to setDib
    // and GlobalFree.
    qvn::GlobalLockGuard lock(dib);
    auto layout = qvn::ParseDib(lock.data(), lock.size());
    ASSERT_TRUE(layout);
    uint8_t* base = static_cast<uint8_t*>(lock.data()) + layout->bitsOffset;
    // DIB rows are padded to a multiple of four bytes: 9 pixels of 24 bits take 27 bytes but
    // occupy 28. Stepping by the width alone would skew the picture.
    const uint32_t stride = qvn::DibStride(w, bits);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = base + static_cast<size_t>(h - 1 - y) * stride;  // bottom-up
      for (int x = 0; x < w; ++x) {
        if (bits == 8) {
          // The two parts don't overlap while x and y are below 16, so every pixel of the 8 x 8
          // picture gets its own level, up to 7 * 16 + 7 = 119.
          row[x] = static_cast<uint8_t>(x * 16 + y);  // a grey level
        } else {
          const int bpp = bits / 8;
          // A DIB stores its channels as blue, green, red, the reverse of the 0xRRGGBB values that
          // the tests compare.
          row[x * bpp] = B(x, y);
          row[x * bpp + 1] = G(x, y);
          row[x * bpp + 2] = R(x, y);
          if (bpp == 4) row[x * 4 + 3] = 0;
        }
      }
    }
  }
  EXPECT_EQ(c.setDib(dib), 0);
  ::GlobalFree(dib);
}

// Applies f to red, green and blue separately and puts them back in place. The result of f must
// stay in 0..255, as nothing masks it and a larger value would spill into the next channel. The
// top byte is dropped, so callers mask it off the actual pixel as well.
uint32_t Channelwise(uint32_t c, const std::function<int(int)>& f) {
  return (uint32_t(f((c >> 16) & 255)) << 16) | (uint32_t(f((c >> 8) & 255)) << 8) | uint32_t(f(c & 255));
}

}  // namespace

// Row y must come from row 5 - y, and column x from column 8 - x. At 24 bits the 9 columns leave a
// padding byte in each row, which a mirror must not move in among the pixels; at 32 bits there is
// none.
TEST(Effects, FlipTurnsTheRowsOverAndReverseTheColumns) {
  for (uint16_t bits : {24, 32}) {
    qvn::ImagingControl before, flipped, reversed;
    for (auto* c : {&before, &flipped, &reversed}) LoadPattern(*c, 9, 6, bits);
    ASSERT_EQ(flipped.flip(), 0);
    ASSERT_EQ(reversed.reverse(), 0);
    EXPECT_EQ(flipped.bitmapBits(), bits);
    const Rgb a = PictureOf(before), f = PictureOf(flipped), r = PictureOf(reversed);
    ASSERT_EQ(f.w, 9);
    ASSERT_EQ(f.h, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(f.at(x, y), a.at(x, 5 - y));
        EXPECT_EQ(r.at(x, y), a.at(8 - x, y));
      }
  }
}

TEST(Effects, TwiceIsNothingForFlipReverseAndInvert) {
  // The three methods share one signature, so a single loop over member pointers covers them. Each
  // undoes itself, and the untouched second control supplies the expected pixels.
  for (auto op : {&qvn::ImagingControl::flip, &qvn::ImagingControl::reverse, &qvn::ImagingControl::invert}) {
    qvn::ImagingControl before, twice;
    LoadPattern(before, 7, 5);
    LoadPattern(twice, 7, 5);
    ASSERT_EQ((twice.*op)(), 0);
    ASSERT_EQ((twice.*op)(), 0);
    EXPECT_EQ(PictureOf(twice).px, PictureOf(before).px);
  }
}

TEST(Effects, InvertTakesEachChannelFrom255) {
  qvn::ImagingControl c, before;
  LoadPattern(c, 5, 4);
  LoadPattern(before, 5, 4);
  ASSERT_EQ(c.invert(), 0);
  const Rgb a = PictureOf(before), n = PictureOf(c);
  for (size_t i = 0; i < a.px.size(); ++i)
    EXPECT_EQ(n.px[i] & 0xFFFFFF, Channelwise(a.px[i], [](int v) { return 255 - v; }));
}

TEST(Effects, APictureBelow24BitsIsWidenedFirst) {
  qvn::ImagingControl c;
  LoadPattern(c, 8, 8, 8);
  ASSERT_EQ(c.bitmapBits(), 8);
  ASSERT_EQ(c.invert(), 0);
  EXPECT_EQ(c.bitmapBits(), 24);
  const Rgb n = PictureOf(c);
  // The level that LoadPattern stores at (3, 2) is 3 * 16 + 2 = 50, so the inverted pixel is 255 -
  // 50 = 205 in all three channels.
  const int grey = 255 - (3 * 16 + 2);
  EXPECT_EQ(n.at(3, 2), uint32_t(grey) * 0x010101u);
}

// These are the neutral arguments: gamma 100 means the exponent 1, and 256 levels leave each of
// the 256 values its own.
TEST(Effects, Gamma100AndPosterize256ChangeNothing) {
  qvn::ImagingControl before, gamma, posterized;
  for (auto* c : {&before, &gamma, &posterized}) LoadPattern(*c, 16, 12);
  ASSERT_EQ(gamma.gammaCorrect(100), 0);
  ASSERT_EQ(posterized.posterize(256), 0);
  EXPECT_EQ(PictureOf(gamma).px, PictureOf(before).px);
  EXPECT_EQ(PictureOf(posterized).px, PictureOf(before).px);
}

TEST(Effects, GammaAbove100BrightensAndKeepsBlackAndWhite) {
  // The values 1 and 1000 are the ends of the accepted range. Those below 100 darken: 50 gives the
  // exponent 2, which takes 128 to 64. Those above 100 brighten, and 0 and 255 stay where they are
  // for every exponent.
  for (int gammaX100 : {1, 50, 220, 1000}) {
    qvn::ImagingControl before, c;
    LoadPattern(before, 16, 12);
    LoadPattern(c, 16, 12);
    ASSERT_EQ(c.gammaCorrect(gammaX100), 0);
    const Rgb a = PictureOf(before), g = PictureOf(c);
    const double exponent = 100.0 / gammaX100;
    for (size_t i = 0; i < a.px.size(); ++i) {
      const uint32_t want = Channelwise(a.px[i], [&](int v) {
        return static_cast<int>(std::lround(255.0 * std::pow(v / 255.0, exponent)));
      });
      ASSERT_EQ(g.px[i] & 0xFFFFFF, want) << gammaX100 << " at " << i;
    }
  }
}

TEST(Effects, PosterizeLeavesAsManyValuesPerChannelAsLevels) {
  // The levels lie 255 / (levels - 1) apart if spaced evenly: 255, 85 and 7.5. The last is not a
  // whole number, so it also shows that rounding doesn't merge two levels.
  for (int levels : {2, 4, 35}) {
    qvn::ImagingControl c;
    // A ramp through every value of each channel.
    const uint32_t dib = qvn::CreateDib(256, 1, 24);
    {
      qvn::GlobalLockGuard lock(dib);
      // With a single row neither the padding nor the bottom-up order matters, so the offset of
      // the pixel data is enough to find it.
      uint8_t* row = static_cast<uint8_t*>(lock.data()) + qvn::ParseDib(lock.data(), lock.size())->bitsOffset;
      for (int x = 0; x < 256; ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = static_cast<uint8_t>(x);
    }
    ASSERT_EQ(c.setDib(dib), 0);
    ::GlobalFree(dib);
    ASSERT_EQ(c.posterize(levels), 0);
    std::set<uint32_t> values;
    // Reads blue alone, which is enough because the ramp has the same value in all three channels.
    // Together with the check for 0 and 255 this fixes the number of levels and both ends, but not
    // the steps between.
    for (uint32_t p : PictureOf(c).px) values.insert(p & 255);
    EXPECT_EQ(values.size(), size_t(levels)) << levels;
    EXPECT_TRUE(values.count(0) && values.count(255)) << levels;
  }
}

// Positive intensity moves a value towards 255 by thousandths of the distance left, negative
// towards 0: at 500, 100 becomes 100 + 78 = 178, and at -250 it becomes 75. Contrast scales the
// distance from 128: at 1000 it doubles, so 200 would be 272 and is cut to 255, while -1000 leaves
// only 128.
TEST(Effects, IntensityAndContrastFollowTheirTables) {
  struct Case {
    int16_t (qvn::ImagingControl::*op)(int32_t);
    int32_t value;
    std::function<int(int)> want;
  } cases[] = {
      {&qvn::ImagingControl::intensity, 0, [](int v) { return v; }},
      {&qvn::ImagingControl::intensity, 1000, [](int) { return 255; }},
      {&qvn::ImagingControl::intensity, -1000, [](int) { return 0; }},
      {&qvn::ImagingControl::intensity, 500, [](int v) { return v + int(std::lround((255 - v) * 0.5)); }},
      {&qvn::ImagingControl::intensity, -250, [](int v) { return v - int(std::lround(v * 0.25)); }},
      {&qvn::ImagingControl::contrast, 0, [](int v) { return v; }},
      {&qvn::ImagingControl::contrast, -1000, [](int) { return 128; }},
      {&qvn::ImagingControl::contrast, 1000, [](int v) { return std::clamp(128 + 2 * (v - 128), 0, 255); }},
  };
  for (const Case& k : cases) {
    qvn::ImagingControl before, c;
    LoadPattern(before, 16, 12);
    LoadPattern(c, 16, 12);
    ASSERT_EQ((c.*k.op)(k.value), 0);
    const Rgb a = PictureOf(before), b = PictureOf(c);
    for (size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(b.px[i] & 0xFFFFFF, Channelwise(a.px[i], k.want)) << k.value;
  }
}

// A one-row picture of the given colours (0xRRGGBB).
void LoadColours(qvn::ImagingControl& c, const std::vector<uint32_t>& colours) {
  const int w = static_cast<int>(colours.size());
  const uint32_t dib = qvn::CreateDib(w, 1, 24);
  {
    qvn::GlobalLockGuard lock(dib);
    uint8_t* row = static_cast<uint8_t*>(lock.data()) + qvn::ParseDib(lock.data(), lock.size())->bitsOffset;
    for (int x = 0; x < w; ++x) {
      // The casts keep the low byte, so each shift picks one channel of 0xRRGGBB and writes it in
      // the DIB's order.
      row[x * 3] = static_cast<uint8_t>(colours[x]);
      row[x * 3 + 1] = static_cast<uint8_t>(colours[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(colours[x] >> 16);
    }
  }
  ASSERT_EQ(c.setDib(dib), 0);
  ::GlobalFree(dib);
}

// Masks off the top byte so that the result can be compared with plain 0xRRGGBB lists.
std::vector<uint32_t> ColoursOf(qvn::ImagingControl& c) {
  std::vector<uint32_t> out;
  for (uint32_t p : PictureOf(c).px) out.push_back(p & 0xFFFFFF);
  return out;
}

TEST(Effects, HueZeroOrAWholeTurnAndSaturationZeroChangeNothing) {
  for (int which = 0; which < 4; ++which) {
    qvn::ImagingControl before, c;
    LoadPattern(before, 16, 12);
    LoadPattern(c, 16, 12);
    const int16_t rc = which == 0 ? c.hue(0) : which == 1 ? c.hue(360) : which == 2 ? c.hue(-360) : c.saturation(0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(PictureOf(c).px, PictureOf(before).px) << which;
  }
}

// A turn keeps the largest and smallest channel values and changes which channels hold them.
// 0x204060 has the hue 210; 60 degrees more is 270, where blue is still the largest but green is
// now the smallest: 0x402060. Red turned by 30 gets half of 255 in green, rounded up to 0x80. A
// grey has no hue to turn.
TEST(Effects, HueTurnsTheColourWheelAndLeavesGreys) {
  struct Case {
    int degrees;
    std::vector<uint32_t> in, out;
  } cases[] = {
      {120, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}, {0x00FF00, 0x0000FF, 0xFF0000, 0x808080}},
      {-120, {0xFF0000, 0x00FF00}, {0x0000FF, 0xFF0000}},
      {60, {0xFF0000, 0x204060}, {0xFFFF00, 0x402060}},
      {180, {0xFF0000, 0xC08040}, {0x00FFFF, 0x4080C0}},
      {30, {0xFF0000}, {0xFF8000}},
  };
  for (const Case& k : cases) {
    qvn::ImagingControl c;
    LoadColours(c, k.in);
    ASSERT_EQ(c.hue(k.degrees), 0);
    EXPECT_EQ(ColoursOf(c), k.out) << k.degrees;
  }
  // A turn there and back brings every colour of the pattern home.
  qvn::ImagingControl before, c;
  LoadPattern(before, 16, 12);
  LoadPattern(c, 16, 12);
  // Turns of 120 and 240 degrees only exchange whole channels, so nothing is lost to rounding on
  // the way and the comparison can be exact.
  ASSERT_EQ(c.hue(120), 0);
  ASSERT_EQ(c.hue(240), 0);
  EXPECT_EQ(PictureOf(c).px, PictureOf(before).px);
}

// The middle is halfway between the largest and smallest channel: (0xC0 + 0x40) / 2 = 0x80. At
// -1000 all channels land on it; at 1000 their distance doubles, so 0xC0 would reach 256 and is
// cut to 255, and 0x40 falls to 0. The luminance plays no part.
TEST(Effects, SaturationMovesChannelsFromTheMiddleOfThePixel) {
  qvn::ImagingControl grey, more;
  const std::vector<uint32_t> colours{0xC08040, 0x808080, 0x102030};
  LoadColours(grey, colours);
  LoadColours(more, colours);
  ASSERT_EQ(grey.saturation(-1000), 0);
  ASSERT_EQ(more.saturation(1000), 0);
  EXPECT_EQ(ColoursOf(grey), (std::vector<uint32_t>{0x808080, 0x808080, 0x202020}));
  EXPECT_EQ(ColoursOf(more), (std::vector<uint32_t>{0xFF8000, 0x808080, 0x002040}));
}

// One range serves all three channels. Green alone runs from 0x40 to 0xA0, yet 0xA0 becomes 96 *
// 255 / 128 = 191 (0xBF) and not 255. The picture of a single value has a range of zero, which
// can't be divided by, and must stay as it is.
TEST(Effects, StretchIntensitySpreadsThePicturesRangeOverAllValues) {
  qvn::ImagingControl c, full, flat;
  LoadColours(c, {0x404040, 0x608080, 0xC0A040});
  LoadColours(full, {0x000000, 0x123456, 0xFFFFFF});
  LoadColours(flat, {0x777777, 0x777777});
  for (auto* k : {&c, &full, &flat}) ASSERT_EQ(k->stretchIntensity(), 0);
  // 0x40..0xC0 spread over 0..255: v becomes (v - 64) * 255 / 128.
  EXPECT_EQ(ColoursOf(c), (std::vector<uint32_t>{0x000000, 0x408080, 0xFFBF00}));
  EXPECT_EQ(ColoursOf(full), (std::vector<uint32_t>{0x000000, 0x123456, 0xFFFFFF}));
  EXPECT_EQ(ColoursOf(flat), (std::vector<uint32_t>{0x777777, 0x777777}));
}

// Each channel is mapped by (cdf - low) * 255 / (pixels - low), so red 20 gives (3 - 1) * 255 / (4
// - 1) = 170. A channel with one value has cdf and low both equal to the pixel count, which leaves
// nothing to divide by; it keeps its value, as green does here while red and blue change.
TEST(Effects, HistogramEqualizeSpreadsEachChannelByItsCounts) {
  qvn::ImagingControl c, flat;
  // Red: 10, 20, 20, 30; green all 50; blue 0, 0, 0, 255.
  LoadColours(c, {0x0A3200, 0x143200, 0x143200, 0x1E32FF});
  LoadColours(flat, {0x505050, 0x505050});
  ASSERT_EQ(c.histogramEqualize(), 0);
  ASSERT_EQ(flat.histogramEqualize(), 0);
  // Red cdf 1, 3, 4 (low 1): 0, 170, 255. Blue cdf 3, 4 (low 3): 0, 255.
  EXPECT_EQ(ColoursOf(c), (std::vector<uint32_t>{0x003200, 0xAA3200, 0xAA3200, 0xFF32FF}));
  EXPECT_EQ(ColoursOf(flat), (std::vector<uint32_t>{0x505050, 0x505050}));
}

TEST(Effects, MosaicGivesEachTileItsMeanColour) {
  qvn::ImagingControl c, one, before;
  // Five pixels in tiles of two: (0x10, 0x20), (0x30, 0x41), (0x90).
  LoadColours(c, {0x101010, 0x202020, 0x303030, 0x414141, 0x909090});
  LoadPattern(one, 9, 7);
  LoadPattern(before, 9, 7);
  ASSERT_EQ(c.mosaic(2), 0);
  ASSERT_EQ(one.mosaic(1), 0);
  // The mean rounds up at a half: (0x30 + 0x41) / 2 = 56.5 gives 57, or 0x39. The last tile holds
  // one pixel and is divided by one, not by the full tile size.
  EXPECT_EQ(ColoursOf(c), (std::vector<uint32_t>{0x181818, 0x181818, 0x393939, 0x393939, 0x909090}));
  // This has to come before the next call, which turns the reference picture itself into a mosaic.
  EXPECT_EQ(PictureOf(one).px, PictureOf(before).px);
  // Tiles of 4 over 9 x 7: every pixel equals the top-left pixel of its tile.
  ASSERT_EQ(before.mosaic(4), 0);
  // 9 x 7 is no multiple of 4, so the tiles at the right are one pixel wide and those at the
  // bottom three high. They must be uniform too.
  const Rgb m = PictureOf(before);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(m.at(x, y), m.at(x / 4 * 4, y / 4 * 4));
}

TEST(Effects, BadArgumentsAndAnEmptyControlFailAndKeepThePicture) {
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.flip(), E::NoBitmap);
  EXPECT_EQ(c.invert(), E::NoBitmap);
  LoadPattern(c, 4, 4);
  // The refused values lie just outside the limits: gamma 1..1000, posterize 2..256, intensity,
  // contrast and saturation up to 1000 either way, hue up to 360. One comparison at the end covers
  // all the calls.
  const Rgb before = PictureOf(c);
  EXPECT_EQ(c.gammaCorrect(0), E::InvalidArgument);
  EXPECT_EQ(c.gammaCorrect(1001), E::InvalidArgument);
  EXPECT_EQ(c.posterize(1), E::InvalidArgument);
  EXPECT_EQ(c.posterize(257), E::InvalidArgument);
  EXPECT_EQ(c.intensity(1001), E::InvalidArgument);
  EXPECT_EQ(c.contrast(-1001), E::InvalidArgument);
  EXPECT_EQ(c.hue(361), E::InvalidArgument);
  EXPECT_EQ(c.saturation(1001), E::InvalidArgument);
  EXPECT_EQ(c.mosaic(0), E::InvalidArgument);
  EXPECT_EQ(PictureOf(c).px, before.px);
}

// The same operation by the command-line tool: mean error 0.
TEST(Effects, FlipReverseInvertAndEdgeFilterMatchTheCommandLineTool) {
  // Without the tool the test fails rather than being skipped, so a machine that lacks it can't
  // pass unnoticed.
  ASSERT_FALSE(qvn::test::FindGm().empty()) << "gm (package graphicsmagick, see setup.sh) is not installed";
  const std::string dir = qvn::test::MakeTempDir("gm");
  using C = qvn::ImagingControl;
  struct Case {
    std::function<int16_t(C&)> op;
    std::vector<std::string> option;
  } cases[] = {{[](C& c) { return c.flip(); }, {"-flip"}},
               {[](C& c) { return c.reverse(); }, {"-flop"}},
               {[](C& c) { return c.invert(); }, {"-negate"}},
               // Edge enhancement: 9 v less the 8 neighbours, edges repeated.
               {[](C& c) { return c.spatialFilter(16); }, {"-convolve", "-1,-1,-1,-1,9,-1,-1,-1,-1"}}};
  for (const Case& k : cases) {
    qvn::ImagingControl ours;
    LoadPattern(ours, 33, 21);
    const std::string in = dir + "/in.bmp", out = dir + "/out.bmp";
    // The picture is saved before our own operation runs, so both sides start from the same
    // pixels. The operation is applied to it only after the tool's result has been loaded.
    ASSERT_EQ(ours.save(in, qvn::imaging_format::Bmp, 24, 0), 0);
    std::vector<std::string> args{"convert", in};
    args.insert(args.end(), k.option.begin(), k.option.end());
    args.insert(args.end(), {"-type", "TrueColor", out});
    // The same two file names serve every case. Checking the exit code keeps a result left over
    // from the case before from being taken for the new one.
    ASSERT_EQ(qvn::test::RunGm(args), 0) << k.option[0];
    qvn::ImagingControl theirs;
    ASSERT_EQ(theirs.load(out), 0) << k.option[0];
    ASSERT_EQ(k.op(ours), 0);
    const Rgb a = PictureOf(ours), b = PictureOf(theirs);
    ASSERT_EQ(a.px.size(), b.px.size());
    for (size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(a.px[i] & 0xFFFFFF, b.px[i] & 0xFFFFFF) << k.option[0] << " " << i;
  }
}
