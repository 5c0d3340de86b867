// JPEG reading: damaged files fail alone, every sampling that libjpeg reads
// loads, data cut short gives what is there, and read files report the codes
// of the name tables.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

#include "picturepixels.h"
#include "qvn/imaging.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;
namespace F = qvn::imaging_format;

struct Sampling {
  int h[3], v[3];
};

// A w x h test picture: red across, green down, blue checks.
uint8_t Channel(int x, int y, int c, int w, int h) {
  if (c == 0) return static_cast<uint8_t>(x * 255 / (w - 1));
  if (c == 1) return static_cast<uint8_t>(y * 255 / (h - 1));
  return ((x / 8 + y / 8) % 2) ? 200 : 40;
}

// A JPEG written by libjpeg with the given sampling factors and colour space
// (JCS_YCbCr, JCS_RGB or JCS_GRAYSCALE).
std::string MakeJpeg(int w, int h, const Sampling& s, J_COLOR_SPACE space, bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&cinfo, &buf, &len);
  const bool gray = space == JCS_GRAYSCALE;
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, space);
  jpeg_set_quality(&cinfo, 95, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = s.h[i];
    cinfo.comp_info[i].v_samp_factor = s.v[i];
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = Channel(x, y, c, w, h);
    if (gray)
      for (int x = 0; x < w; ++x) row[size_t(x)] = Channel(x, y, 0, w, h);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buf), len);
  free(buf);
  return out;
}

using imagingtest::PictureOf;
using imagingtest::Rgb;

// libjpeg's own decoding of some bytes, as the reference (fatal errors
// end the test process: only intact fixtures go here).
Rgb Reference(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Rgb p;
  p.w = static_cast<int>(cinfo.output_width);
  p.h = static_cast<int>(cinfo.output_height);
  std::vector<uint8_t> row(size_t(p.w) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (int x = 0; x < p.w; ++x)
      p.px.push_back((uint32_t(row[x * 3]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3 + 2]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return p;
}

// Largest channel difference in the rows [rowFrom, rowTo).
int Diff(const Rgb& a, const Rgb& b, int rowFrom, int rowTo) {
  if (a.w != b.w || a.h != b.h) return 1000;
  int worst = 0;
  for (int y = rowFrom; y < rowTo; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(int((a.at(x, y) >> s) & 255) - int((b.at(x, y) >> s) & 255)));
  return worst;
}

std::string Save(const std::string& name, const std::string& bytes) {
  const std::string path = qvn::test::MakeTempDir() + "/" + name;
  qvn::test::WriteFile(path, bytes);
  return path;
}

const Sampling k444{{1, 1, 1}, {1, 1, 1}};
const Sampling k420{{2, 1, 1}, {2, 1, 1}};

TEST(JpegRead, ADamagedFileFailsAloneAndLaterDecodesWork) {
  const std::string good = MakeJpeg(64, 48, k420, JCS_YCbCr);
  // Huffman table counts that add up to more than 256 codes.
  std::string badTables = good;
  const size_t dht = badTables.find("\xFF\xC4");
  ASSERT_NE(dht, std::string::npos);
  for (int i = 0; i < 16; ++i) badTables[dht + 5 + i] = char(0x7F);
  // A frame header of a frame kind that nobody decodes.
  std::string badHeader = good;
  const size_t sof = badHeader.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  badHeader[sof + 9] = 0;  // no components
  const std::string goodPath = Save("good.jpg", good);
  for (const std::string& bad : {badTables, badHeader}) {
    const std::string badPath = Save("bad.jpg", bad);
    ImagingControl c;
    c.setEnableMethodErrors(false);
    EXPECT_EQ(c.load(badPath), E::Corrupt);
    EXPECT_NE(c.getFileInfo(badPath), 0);
    ASSERT_EQ(c.load(goodPath), 0);
    EXPECT_EQ(c.bitmapWidth(), 64);
    ASSERT_EQ(c.getFileInfo(goodPath), 0);
    EXPECT_EQ(c.infoWidth(), 64.f);
    // Also after a failure inside the decode itself.
    EXPECT_NE(c.load(badPath), 0);
    c.setLoadMaxSide(16);
    ASSERT_EQ(c.load(goodPath), 0);
    EXPECT_EQ(c.bitmapWidth(), 16);
  }
}

struct SamplingCase {
  const char* name;
  Sampling s;
  J_COLOR_SPACE space;
  bool progressive;
};

void PrintTo(const SamplingCase& k, std::ostream* os) { *os << k.name; }

class JpegSampling : public testing::TestWithParam<SamplingCase> {};

TEST_P(JpegSampling, LoadsAtFullAndScaledSizeWithInformation) {
  const SamplingCase& k = GetParam();
  const bool gray = k.space == JCS_GRAYSCALE;
  const std::string bytes = MakeJpeg(80, 56, k.s, k.space, k.progressive);
  const std::string path = Save("s.jpg", bytes);
  ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.getFileInfo(path), 0) << k.name;
  EXPECT_EQ(c.infoFormat(), F::Jpeg) << k.name;
  EXPECT_EQ(c.infoWidth(), 80.f);
  EXPECT_EQ(c.infoHeight(), 56.f);
  EXPECT_EQ(c.infoBits(), gray ? 8 : 24);
  ASSERT_EQ(c.load(path), 0) << k.name;
  EXPECT_EQ(c.bitmapBits(), gray ? 8 : 24);
  const Rgb p = PictureOf(c);
  ASSERT_EQ(p.w, 80);
  ASSERT_EQ(p.h, 56);
  EXPECT_LE(Diff(p, Reference(bytes), 0, 56), 2) << k.name;
  // The same scaled decoding as every other JPEG: 1/4 reaches 20.
  c.setLoadMaxSide(20);
  ASSERT_EQ(c.load(path), 0) << k.name;
  EXPECT_EQ(c.bitmapWidth(), 20);
  EXPECT_EQ(c.bitmapHeight(), 14);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegSampling,
    testing::Values(SamplingCase{"ycc444", k444, JCS_YCbCr, false}, SamplingCase{"ycc420", k420, JCS_YCbCr, false},
                    SamplingCase{"ycc420progressive", k420, JCS_YCbCr, true},
                    SamplingCase{"grey", {{1, 1, 1}, {1, 1, 1}}, JCS_GRAYSCALE, false},
                    SamplingCase{"asymmetric", {{2, 1, 1}, {1, 2, 1}}, JCS_YCbCr, false},
                    SamplingCase{"asymmetricProgressive", {{2, 1, 1}, {1, 2, 1}}, JCS_YCbCr, true},
                    SamplingCase{"subsampledLuma", {{1, 2, 2}, {1, 2, 2}}, JCS_YCbCr, false},
                    SamplingCase{"chromaApart", {{2, 1, 2}, {2, 1, 2}}, JCS_YCbCr, false},
                    SamplingCase{"rgbOneSubsampled", {{2, 2, 1}, {2, 2, 1}}, JCS_RGB, false},
                    SamplingCase{"rgb", k444, JCS_RGB, false}),
    [](const testing::TestParamInfo<SamplingCase>& i) { return std::string(i.param.name); });

TEST(JpegRead, DataCutShortGivesWhatIsThere) {
  struct Case {
    const char* name;
    Sampling s;
  } cases[] = {{"fast path", k420}, {"libjpeg path", {{2, 1, 1}, {1, 2, 1}}}};
  for (const Case& k : cases) {
    const std::string full = MakeJpeg(64, 96, k.s, JCS_YCbCr);
    const Rgb whole = Reference(full);
    ASSERT_EQ(full.substr(full.size() - 2), "\xFF\xD9");
    struct Cut {
      const char* what;
      std::string bytes;
      int goodRows;  // rows from the top that must be the picture
    } cuts[] = {{"no end marker", full.substr(0, full.size() - 2), 96},
                {"cut at 70%", full.substr(0, full.size() * 7 / 10), 24}};
    for (const Cut& cut : cuts) {
      const std::string path = Save("cut.jpg", cut.bytes);
      ImagingControl c;
      c.setEnableMethodErrors(false);
      ASSERT_EQ(c.load(path), 0) << k.name << ", " << cut.what;
      const Rgb p = PictureOf(c);
      ASSERT_EQ(p.w, 64);
      ASSERT_EQ(p.h, 96);
      EXPECT_LE(Diff(p, whole, 0, cut.goodRows), 2) << k.name << ", " << cut.what;
      EXPECT_EQ(c.getFileInfo(path), 0);
    }
  }
}

TEST(JpegRead, ReadFilesReportPlainOrExifWhateverTheSampling) {
  ImagingControl src;
  ASSERT_EQ(src.createBitmap(40, 30, 24), 0);
  ASSERT_EQ(src.fill(0x336699), 0);
  struct Case {
    int16_t saved, reported;
  } cases[] = {{F::Jpeg, F::Jpeg}, {F::Jpeg422, F::Jpeg}, {F::Jpeg411, F::Jpeg}, {F::ExifJpeg, F::ExifJpeg}};
  for (const Case& k : cases) {
    const std::string path = qvn::test::MakeTempDir() + "/k.jpg";
    ASSERT_EQ(src.save(path, k.saved, 24, 20), 0);
    ImagingControl c;
    ASSERT_EQ(c.getFileInfo(path), 0);
    EXPECT_EQ(c.infoFormat(), k.reported) << k.saved;
  }
  const std::string progressive = Save("p.jpg", MakeJpeg(40, 30, k420, JCS_YCbCr, true));
  ImagingControl c;
  ASSERT_EQ(c.getFileInfo(progressive), 0);
  EXPECT_EQ(c.infoFormat(), F::Jpeg);
}

}  // namespace

namespace {

// A JPEG segment: marker, big-endian length and payload.
std::string Segment(uint8_t marker, const std::string& payload) {
  const size_t len = payload.size() + 2;
  return std::string{char(0xFF), char(marker), char(len >> 8), char(len & 0xFF)} + payload;
}

}  // namespace

// The information of a large file is read from its head when the headers lie
// there, and from the whole file when metadata pushes the frame header far
// in: the answer is the same either way.
TEST(JpegInformation, FrameHeadersNearAndFarFromTheStart) {
  const std::string plain = MakeJpeg(80, 56, Sampling{{2, 1, 1}, {2, 1, 1}}, JCS_YCbCr);
  const std::string exif = Segment(0xE1, std::string("Exif\0\0", 6) + std::string(40, 'e'));
  const std::string metadata = Segment(0xE2, std::string(65000, 'm'));
  struct Case {
    const char* what;
    size_t metadataSegments;  // before the frame header
    size_t trailing;          // bytes after the end marker
  };
  const Case cases[] = {
      {"headers at the start of a large file", 0, 1 << 20},
      {"frame header after 65 KB", 1, 0},
      {"frame header after 325 KB", 5, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string bytes = plain.substr(0, 2) + exif;
    for (size_t i = 0; i < k.metadataSegments; ++i) bytes += metadata;
    bytes += plain.substr(2) + std::string(k.trailing, '\0');
    const std::string path = Save("far.jpg", bytes);
    ImagingControl c;
    c.setEnableMethodErrors(false);
    ASSERT_EQ(c.getFileInfo(path), 0);
    EXPECT_EQ(c.infoFormat(), F::ExifJpeg);
    EXPECT_EQ(c.infoWidth(), 80.f);
    EXPECT_EQ(c.infoHeight(), 56.f);
    EXPECT_EQ(c.infoBits(), 24);
    // Cut inside the metadata, before any frame header: no information.
    if (k.metadataSegments > 0) {
      const std::string cut = Save("cut.jpg", bytes.substr(0, 2 + exif.size() + metadata.size() - 100));
      EXPECT_NE(c.getFileInfo(cut), 0);
    }
  }
}
