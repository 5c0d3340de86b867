// The neighbourhood, noise, screen, shear and underlay effects: their pixel
// meaning on small pictures, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picturepixels.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"

namespace {

using imagingtest::LoadRgb;
using imagingtest::PictureOf;
namespace E = qvn::imaging_error;
using Op = std::function<int16_t(qvn::ImagingControl&)>;

// Copies one level into all three channels: 100 is 0x64 and gives 0x646464. The level must lie in
// 0..255, since 256 would carry into the next channel.
constexpr uint32_t Grey(int v) { return uint32_t(v) * 0x010101u; }
constexpr uint32_t F = 0x0000FF;  // the fill colour of the shear cases (blue, as 0x00BBGGRR red)

// Grey 100 with a grey 190 in the middle.
const std::vector<uint32_t> kDot = {Grey(100), Grey(100), Grey(100), Grey(100), Grey(190),
                                    Grey(100), Grey(100), Grey(100), Grey(100)};
// Nine different colours.
const std::vector<uint32_t> kNine = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F,
                                     0x101112, 0x131415, 0x161718, 0x191A1B};

// One table row: op runs on a w x h picture made from in, and must leave outW x outH pixels equal
// to out. Both lists run row by row from the top. The two sizes are kept apart because a shear
// makes the picture grow.
struct Case {
  const char* name;
  int w, h;
  std::vector<uint32_t> in;
  Op op;
  int outW, outH;
  std::vector<uint32_t> out;
};

// In kDot every 3 x 3 box, with edge pixels repeated, holds the 190 exactly once, even at a
// corner. So the mean is (8 * 100 + 190) / 9 = 110 everywhere, which makes the sharpen and edge
// filter results the same for all eight outer pixels.
std::vector<Case> Cases() {
  using C = qvn::ImagingControl;
  // The letters name the colours of kNine in reading order, so that the shear results can be read
  // as pictures. They repeat its values and must change with them.
  const uint32_t a = 0x010203, b = 0x040506, c = 0x070809, d = 0x0A0B0C, e = 0x0D0E0F, f = 0x101112, g = 0x131415,
                 h = 0x161718, i = 0x191A1B;
  // Sharpen 1000 moves a pixel four times its distance from the mean: 100 - 4 * 10 = 60, and 190 +
  // 4 * 80 is cut to 255. Emboss right gives 128 + left - right: the middle row starts with 128 +
  // 100 - 190 = 38, and depth 500 doubles the difference. Intensity detect turns pixels outside
  // the range white, and pure red counts as inside 70..100. Shear 4500 moves each row one pixel
  // further than the one above, so three rows need 3 + 2 = 5 columns.
  return {
      {"sharpen 1000", 3, 3, kDot, [](C& x) { return x.sharpen(1000); }, 3, 3,
       {Grey(60), Grey(60), Grey(60), Grey(60), Grey(255), Grey(60), Grey(60), Grey(60), Grey(60)}},
      {"sharpen 500", 3, 3, kDot, [](C& x) { return x.sharpen(500); }, 3, 3,
       {Grey(80), Grey(80), Grey(80), Grey(80), Grey(255), Grey(80), Grey(80), Grey(80), Grey(80)}},
      {"sharpen -1000 is the 3 x 3 mean", 3, 3, kDot, [](C& x) { return x.sharpen(-1000); }, 3, 3,
       std::vector<uint32_t>(9, Grey(110))},
      {"sharpen 0", 3, 3, kNine, [](C& x) { return x.sharpen(0); }, 3, 3, kNine},
      {"edge filter 16", 3, 3, kDot, [](C& x) { return x.spatialFilter(16); }, 3, 3,
       {Grey(10), Grey(10), Grey(10), Grey(10), Grey(255), Grey(10), Grey(10), Grey(10), Grey(10)}},
      {"emboss right", 3, 3, kDot, [](C& x) { return x.emboss(2, 250); }, 3, 3,
       {Grey(128), Grey(128), Grey(128), Grey(38), Grey(128), Grey(218), Grey(128), Grey(128), Grey(128)}},
      {"emboss down, deeper", 3, 3, kDot, [](C& x) { return x.emboss(4, 500); }, 3, 3,
       {Grey(128), Grey(0), Grey(128), Grey(128), Grey(128), Grey(128), Grey(128), Grey(255), Grey(128)}},
      {"emboss depth 0", 3, 3, kDot, [](C& x) { return x.emboss(7, 0); }, 3, 3, std::vector<uint32_t>(9, Grey(128))},
      {"intensity detect keeps the range", 3, 1, {0xFF0000, Grey(100), Grey(190)},
       [](C& x) { return x.intensityDetect(70, 100); }, 3, 1, {0xFF0000, Grey(100), Grey(255)}},
      {"noise level 0", 3, 3, kNine, [](C& x) { return x.addNoise(0, 0); }, 3, 3, kNine},
      {"shear rows right", 3, 3, kNine, [](C& x) { return x.shear(4500, 1, 0xFF0000); }, 5, 3,
       {a, b, c, F, F, F, d, e, f, F, F, F, g, h, i}},
      {"shear rows left", 3, 3, kNine, [](C& x) { return x.shear(-4500, 1, 0xFF0000); }, 5, 3,
       {F, F, a, b, c, F, d, e, f, F, g, h, i, F, F}},
      {"shear columns down", 3, 3, kNine, [](C& x) { return x.shear(4500, 0, 0xFF0000); }, 3, 5,
       {a, F, F, d, b, F, g, e, c, F, h, f, F, F, i}},
      {"shear 0", 3, 3, kNine, [](C& x) { return x.shear(0, 1, 0); }, 3, 3, kNine},
      {"halftone screen of uniform grey", 4, 4, std::vector<uint32_t>(16, Grey(128)),
       [](C& x) { return x.halftone(1, 0); }, 4, 4,
       // White where the ordered matrix is 7 or below.
       {Grey(255), Grey(0), Grey(255), Grey(0), Grey(0), Grey(255), Grey(0), Grey(255), Grey(255), Grey(0),
        Grey(255), Grey(0), Grey(0), Grey(255), Grey(0), Grey(255)}},
  };
}

// Each case gets its own control, so no effect works on the result of another. The sizes are
// asserted before the pixels are read, because the loops take their bounds and the row length of
// the expected list from outW and outH.
TEST(EffectsMore, EachEffectGivesItsPixels) {
  for (const Case& k : Cases()) {
    qvn::ImagingControl c;
    LoadRgb(c, k.w, k.h, k.in);
    ASSERT_EQ(k.op(c), 0) << k.name;
    const imagingtest::Rgb out = PictureOf(c);
    ASSERT_EQ(out.w, k.outW) << k.name;
    ASSERT_EQ(out.h, k.outH) << k.name;
    for (int y = 0; y < k.outH; ++y)
      for (int x = 0; x < k.outW; ++x)
        EXPECT_EQ(out.at(x, y), k.out[size_t(y) * k.outW + x]) << k.name << " at " << x << "," << y;
  }
}

// With the untilted screen the result of each pixel is known: grey 128 turns white where it lies
// above the threshold and black elsewhere. The thresholds 127 and 191 lie on either side of 128,
// so they test the comparison itself and not only the extremes.
TEST(EffectsMore, ClusteredHalftoneFollowsItsDotScreen) {
  qvn::ImagingControl c;
  LoadRgb(c, 8, 8, std::vector<uint32_t>(64, Grey(128)));
  ASSERT_EQ(c.halftone(0, 0), 0);
  const imagingtest::Rgb out = PictureOf(c);
  EXPECT_EQ(out.at(0, 0), Grey(0));    // threshold 254
  EXPECT_EQ(out.at(4, 4), Grey(255));  // threshold 0
  EXPECT_EQ(out.at(2, 2), Grey(255));  // threshold 127
  EXPECT_EQ(out.at(2, 0), Grey(0));    // threshold 191
  // White and black stay; a turned screen still gives only black and white.
  for (int v : {0, 255}) {
    // Plain black and plain white must survive at every position of the screen. White 255 beats
    // even the threshold 254, and black stays black at a threshold of 0 only if a pixel has to be
    // strictly above it.
    qvn::ImagingControl u;
    LoadRgb(u, 5, 5, std::vector<uint32_t>(25, Grey(v)));
    ASSERT_EQ(u.halftone(0, 3000), 0);
    for (uint32_t px : PictureOf(u).px) EXPECT_EQ(px & 0xFFFFFF, Grey(v));
  }
  // For a turned screen the places of the dots are left open. The test asks only that no grey in
  // between appears, as blending while turning the screen would produce.
  qvn::ImagingControl t;
  LoadRgb(t, 9, 9, std::vector<uint32_t>(81, Grey(90)));
  ASSERT_EQ(t.halftone(1, -4500), 0);
  for (uint32_t px : PictureOf(t).px) EXPECT_TRUE((px & 0xFFFFFF) == 0 || (px & 0xFFFFFF) == 0xFFFFFF);
}

TEST(EffectsMore, NoiseStaysWithinItsLevelAndChannelAndRepeats) {
  std::vector<uint32_t> mid(64, Grey(128));
  // Two controls get the same call so that their noise can be compared. It must come out
  // identical, so a generator that carried its state on from one call to the next would fail here.
  qvn::ImagingControl one, two, red;
  for (auto* c : {&one, &two, &red}) LoadRgb(*c, 8, 8, mid);
  ASSERT_EQ(one.addNoise(100, 0), 0);
  ASSERT_EQ(two.addNoise(100, 0), 0);
  ASSERT_EQ(red.addNoise(1000, 1), 0);
  const imagingtest::Rgb a = PictureOf(one), b = PictureOf(two), r = PictureOf(red);
  EXPECT_EQ(a.px, b.px);
  bool changed = false;
  for (uint32_t px : a.px)
    for (int shift : {0, 8, 16}) {
      const int v = int((px >> shift) & 255);
      EXPECT_LE(std::abs(v - 128), 26);  // round(100 * 255 / 1000)
      // The limit alone would also hold for an effect that does nothing, so at least one channel
      // value has to move.
      changed |= v != 128;
    }
  EXPECT_TRUE(changed);
  bool redChanged = false;
  for (uint32_t px : r.px) {
    // Channel 1 is red, in bits 16 to 23, and the mask keeps the two channels below it. The
    // highest level, 1000, is used so that noise leaking into them would hardly go unnoticed.
    EXPECT_EQ(px & 0xFFFF, 0x8080u);  // green and blue untouched
    redChanged |= ((px >> 16) & 255) != 128;
  }
  EXPECT_TRUE(redChanged);
}

// Makes a picture into a DIB handle by way of a temporary control. The handle outlives that
// control, and the caller must release it with GlobalFree.
uint32_t DibOf(int w, int h, const std::vector<uint32_t>& px) {
  qvn::ImagingControl c;
  LoadRgb(c, w, h, px);
  return c.getDib();
}

// Flag 0 repeats the two stripes, so columns 0 and 2 are multiplied by 0 and columns 1 and 3 by
// 128 / 255. Flag 1 stretches the other picture over the whole width; as it has a single pixel,
// the expected values don't depend on how the stretching interpolates.
TEST(EffectsMore, UnderlayMultipliesByTheTiledOrStretchedPicture) {
  const uint32_t stripes = DibOf(2, 1, {Grey(0), Grey(128)});
  const uint32_t half = DibOf(1, 1, {Grey(128)});
  ASSERT_NE(stripes, 0u);
  qvn::ImagingControl tiled, stretched;
  LoadRgb(tiled, 4, 1, {0xC86432, 0xC86432, 0xFFFFFF, 0xFFFFFF});
  LoadRgb(stretched, 2, 1, {0xC86432, 0xFFFFFF});
  ASSERT_EQ(tiled.underlay(stripes, 0), 0);
  ASSERT_EQ(stretched.underlay(half, 1), 0);
  // round(200 * 128 / 255) = 100, round(100 * 128 / 255) = 50, round(50 * 128 / 255) = 25.
  const imagingtest::Rgb t = PictureOf(tiled), s = PictureOf(stretched);
  EXPECT_EQ(t.at(0, 0), 0u);
  EXPECT_EQ(t.at(1, 0), 0x643219u);
  EXPECT_EQ(t.at(2, 0), 0u);
  EXPECT_EQ(t.at(3, 0), Grey(128));
  EXPECT_EQ(s.at(0, 0), 0x643219u);
  EXPECT_EQ(s.at(1, 0), Grey(128));
  ::GlobalFree(stripes);
  ::GlobalFree(half);
}

TEST(EffectsMore, BadArgumentsFailAndKeepThePicture) {
  using C = qvn::ImagingControl;
  qvn::ImagingControl c;
  // With method errors off, a failure comes back as a return code that can be compared. With them
  // on, the same kind of failure throws, as the end of the test shows.
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.sharpen(0), E::NoBitmap);
  EXPECT_EQ(c.shear(100, 1, 0), E::NoBitmap);
  LoadRgb(c, 3, 3, kNine);
  // The lambda below captures only the handle's value, so the memory must stay allocated until the
  // loop has run and is freed after it.
  const uint32_t under = DibOf(1, 1, {0});
  // Several entries lie one step past a value that another test here accepts: 1000 for sharpen and
  // for the noise level, 4500 for shear.
  const std::vector<std::pair<const char*, Op>> bad = {
      {"sharpen 1001", [](C& x) { return x.sharpen(1001); }},
      {"filter 15", [](C& x) { return x.spatialFilter(15); }},
      {"emboss direction 8", [](C& x) { return x.emboss(8, 10); }},
      {"emboss depth -1", [](C& x) { return x.emboss(0, -1); }},
      {"noise level 1001", [](C& x) { return x.addNoise(1001, 0); }},
      {"noise channel 4", [](C& x) { return x.addNoise(10, 4); }},
      {"detect low above high", [](C& x) { return x.intensityDetect(20, 10); }},
      {"detect high 256", [](C& x) { return x.intensityDetect(0, 256); }},
      {"shear 4501", [](C& x) { return x.shear(4501, 0, 0); }},
      {"shear direction 2", [](C& x) { return x.shear(100, 2, 0); }},
      {"halftone type 2", [](C& x) { return x.halftone(2, 0); }},
      {"halftone angle", [](C& x) { return x.halftone(0, 18001); }},
      {"underlay flags 2", [under](C& x) { return x.underlay(under, 2); }},
      {"underlay no handle", [](C& x) { return x.underlay(0, 0); }},
  };
  // All the calls share one control. The picture is compared after each of them, so a refused call
  // that still changed something is reported under its own name.
  for (const auto& [name, op] : bad) {
    EXPECT_EQ(op(c), E::InvalidArgument) << name;
    EXPECT_EQ(PictureOf(c).px.size(), 9u) << name;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(PictureOf(c).px[size_t(i)] & 0xFFFFFF, kNine[size_t(i)]) << name;
  }
  ::GlobalFree(under);
  c.setEnableMethodErrors(true);
  EXPECT_THROW(c.emboss(9, 0), qvn::ImagingException);
}

// kDot has only two colours, so an 8-bit palette can hold it without loss. The corner must then
// give the same 9 * 100 - (7 * 100 + 190) = 10 as at 24 bits, and the factor 9 would make even a
// small palette error visible.
TEST(EffectsMore, APictureBelow24BitsIsWidenedFirst) {
  qvn::ImagingControl c;
  LoadRgb(c, 3, 3, kDot);
  ASSERT_EQ(c.colorRes(8, qvn::imaging_palette::Optimal, 0, 0), 0);
  ASSERT_EQ(c.bitmapBits(), 8);
  ASSERT_EQ(c.spatialFilter(16), 0);
  EXPECT_EQ(c.bitmapBits(), 24);
  EXPECT_EQ(PictureOf(c).at(0, 0), Grey(10));
}

}  // namespace
