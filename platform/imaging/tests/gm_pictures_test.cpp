// Pictures written by the command-line picture tool, loaded by the control
// and compared with what the tool itself reads from them: separated (CMYK)
// pictures and PCX files without run-length coding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
namespace F = qvn::imaging_format;

// A picture with smooth changes in every channel, saved as a 24-bit BMP.
std::string SourcePicture(const std::string& dir, int w = 64, int h = 48) {
  std::vector<uint32_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1));
      const uint32_t b = uint32_t((x + 2 * y) * 255 / (w - 1 + 2 * (h - 1)));
      px.push_back(r << 16 | g << 8 | b);
    }
  qvn::ImagingControl c;
  imagingtest::LoadRgb(c, w, h, px);
  const std::string path = dir + "/source.bmp";
  EXPECT_EQ(c.save(path, F::Bmp, 24, 0), 0);
  return path;
}

// Mean absolute difference of the red, green and blue samples, in 1/255.
double MeanError(const Rgb& a, const Rgb& b) {
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.h, b.h);
  if (a.px.size() != b.px.size() || a.px.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int shift : {0, 8, 16})
      sum += std::abs(int((a.px[i] >> shift) & 255) - int((b.px[i] >> shift) & 255));
  return sum / double(a.px.size() * 3);
}

// The alpha samples of the control's 32-bit picture.
std::vector<uint8_t> AlphaOf(qvn::ImagingControl& c) {
  std::vector<uint8_t> alpha;
  const uint32_t dib = c.getDib();
  {
    qvn::GlobalLockGuard lock(dib);
    auto layout = qvn::ParseDib(lock.data(), lock.size());
    if (!layout || layout->bitCount != 32) return alpha;
    const uint8_t* bits = static_cast<const uint8_t*>(lock.data()) + layout->bitsOffset;
    for (size_t i = 0; i < size_t(layout->width) * size_t(layout->height); ++i) alpha.push_back(bits[i * 4 + 3]);
  }
  GlobalFree(dib);
  return alpha;
}

// What the tool reads from `file`, as a 24-bit BMP loaded by the control.
Rgb TheToolsReading(const std::string& file, const std::vector<std::string>& options) {
  const std::string out = file + ".reference.bmp";
  std::vector<std::string> args{"convert", file};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"+matte", "-type", "TrueColor", out});
  EXPECT_EQ(qvn::test::RunGm(args), 0) << file;
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.load(out), 0) << out;
  return PictureOf(c);
}

class GmPictures : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qvn::test::FindGm().empty()) << "gm (package graphicsmagick, see setup.sh) is not installed";
    dir_ = qvn::test::MakeTempDir("gm");
    source_ = SourcePicture(dir_);
  }
  // The tool's conversion of the source picture into `name`.
  std::string Make(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args{"convert", source_};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir_ + "/" + name);
    EXPECT_EQ(qvn::test::RunGm(args), 0) << name;
    return dir_ + "/" + name;
  }

  std::string dir_, source_;
};

// Separated pictures become light: within 2/255 of the tool's own transform.
TEST_F(GmPictures, CmykPicturesLoadAsTheToolTurnsThemIntoRgb) {
  const std::vector<std::string> cmyk{"-colorspace", "CMYK"};
  const std::vector<std::string> alpha{"-matte", "-operator", "Opacity", "Assign", "30%"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct Case {
    std::string name;
    std::vector<std::string> options;
    bool hasAlpha;
  } cases[] = {
      {"plain.tif", with(cmyk, {"-compress", "None"}), false},
      {"lzw.tif", with(cmyk, {"-compress", "LZW"}), false},
      {"zip.tif", with(cmyk, {"-compress", "Zip"}), false},
      {"alpha.tif", with(with(alpha, cmyk), {"-compress", "None"}), true},
      {"alpha-lzw.tif", with(with(alpha, cmyk), {"-compress", "LZW"}), true},
      // Read by the control's own codecs, and right before: they stay so.
      {"cmyk.jpg", with(cmyk, {"-quality", "95"}), false},
      {"cmyk.psd", cmyk, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string file = Make(k.name, k.options);
    qvn::ImagingControl c;
    c.setEnableMethodErrors(false);
    ASSERT_EQ(c.load(file), 0);
    EXPECT_EQ(c.bitmapBits(), k.hasAlpha ? 32 : 24);
    EXPECT_LE(MeanError(PictureOf(c), TheToolsReading(file, {"-colorspace", "RGB"})), 2.0);
    if (k.hasAlpha) {
      // 30 % opacity everywhere: alpha 179 of 255.
      for (uint8_t a : AlphaOf(c)) ASSERT_NEAR(a, 179, 1);
    }
  }
}

// A 16-colour PCX of four bit planes without run-length coding (the tool
// writes no 4-bit PCX): vertical bars of the 16 colours, 3 pixels wide.
std::string FourBitPcx(int w, int h) {
  auto le16 = [](int v) { return std::string{char(v & 255), char(v >> 8)}; };
  const int bytesPerPlane = ((w + 7) / 8 + 1) / 2 * 2;
  std::string f{0x0A, 5, 0, 1};
  f += le16(0) + le16(0) + le16(w - 1) + le16(h - 1) + le16(72) + le16(72);
  for (int i = 0; i < 16; ++i)
    f += std::string{char(i * 16), char(255 - i * 16), char((i * 53) & 255)};
  f += std::string(1, '\0') + std::string(1, '\x04') + le16(bytesPerPlane) + le16(1);
  f.resize(128, '\0');
  for (int y = 0; y < h; ++y)
    for (int plane = 0; plane < 4; ++plane) {
      std::string bytes(size_t(bytesPerPlane), '\0');
      for (int x = 0; x < w; ++x)
        if ((((x / 3 + y) % 16) >> plane) & 1) bytes[size_t(x / 8)] |= char(0x80 >> (x % 8));
      f += bytes;
    }
  return f;
}

TEST_F(GmPictures, PcxWithoutRunLengthCodingLoadsAtItsDepth) {
  const struct Case {
    std::string name;
    std::vector<std::string> options;  // empty: the hand-made 4-bit file
    int16_t bits;
  } cases[] = {
      {"one.pcx", {"-monochrome", "-compress", "None"}, 1},
      {"four.pcx", {}, 4},
      {"eight.pcx", {"-colors", "200", "-compress", "None"}, 8},
      {"true.pcx", {"-compress", "None"}, 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string file = dir_ + "/" + k.name;
    if (k.options.empty()) qvn::test::WriteFile(file, FourBitPcx(61, 23));
    else file = Make(k.name, k.options);
    ASSERT_EQ(qvn::test::ReadFile(file).substr(0, 3), std::string("\x0A\x05\x00", 3)) << "plain rows";
    qvn::ImagingControl c;
    c.setEnableMethodErrors(false);
    ASSERT_EQ(c.getFileInfo(file), 0);
    EXPECT_EQ(c.infoFormat(), F::Pcx);
    EXPECT_EQ(c.infoBits(), k.bits);
    ASSERT_EQ(c.load(file), 0);
    EXPECT_EQ(c.bitmapBits(), k.bits);
    EXPECT_LE(MeanError(PictureOf(c), TheToolsReading(file, {})), 0.5);
  }
}

}  // namespace
