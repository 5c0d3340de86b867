// Formats read by the control's own codecs (Microsoft Paint, Photoshop),
// Photo-CD at its base size, file information that agrees with loading, and
// the codes of the library's errors.
#include <dlfcn.h>
#include <tiffio.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "picturepixels.h"
#include "../src/codec.h"
#include "qvn/imaging.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;
namespace F = qvn::imaging_format;

std::string Be16(uint16_t v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(uint32_t v) { return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v)); }
std::string Le16(uint16_t v) { return {char(v & 255), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

std::string Save(const std::string& name, const std::string& bytes) {
  const std::string path = qvn::test::MakeTempDir() + "/" + name;
  qvn::test::WriteFile(path, bytes);
  return path;
}

using imagingtest::PictureOf;
using imagingtest::Rgb;

// Loads a file and checks that its information says what the load gives.
void ExpectInfoAgrees(const std::string& path, const std::string& what, int16_t format, int w, int h, int16_t bits) {
  ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.getFileInfo(path), 0) << what;
  EXPECT_EQ(c.infoFormat(), format) << what;
  EXPECT_EQ(c.infoWidth(), float(w)) << what;
  EXPECT_EQ(c.infoHeight(), float(h)) << what;
  EXPECT_EQ(c.infoBits(), bits) << what;
  ASSERT_EQ(c.load(path), 0) << what;
  EXPECT_EQ(c.bitmapWidth(), w) << what;
  EXPECT_EQ(c.bitmapHeight(), h) << what;
  EXPECT_EQ(c.bitmapBits(), bits) << what;
}

// --- Microsoft Paint -------------------------------------------------------

// A 10 x 3 picture: row 0 black except x 0, row 1 white, row 2 alternating
// eight-pixel blocks. A set bit is white.
const uint8_t kMspRows[3][2] = {{0x80, 0x00}, {0xFF, 0xC0}, {0xFF, 0x00}};

std::string MspHeader(const char* key) {
  std::string h(key, 4);
  h += Le16(10) + Le16(3) + Le16(1) + Le16(1) + Le16(1) + Le16(1) + Le16(10) + Le16(3) + Le16(0) + Le16(0);
  h += Le16(0) + std::string(6, '\0');
  return h;
}

std::string MspVersion1() {
  std::string f = MspHeader("DanM");
  for (const auto& r : kMspRows) f += std::string(reinterpret_cast<const char*>(r), 2);
  return f;
}

std::string MspVersion2() {
  // Row 0 as literal bytes, row 1 as a run, row 2 as one literal and a run.
  const std::string rows[3] = {std::string("\x02\x80\x00", 3), std::string("\x00\x01\xFF\x01\xC0", 5),
                               std::string("\x01\xFF\x00\x01\x00", 5)};
  std::string f = MspHeader("LinS");
  for (const std::string& r : rows) f += Le16(uint16_t(r.size()));
  for (const std::string& r : rows) f += r;
  return f;
}

TEST(OwnFormats, MicrosoftPaintBothVersions) {
  for (const std::string& bytes : {MspVersion1(), MspVersion2()}) {
    const std::string path = Save("p.msp", bytes);
    ExpectInfoAgrees(path, bytes.substr(0, 4), F::Msp, 10, 3, 1);
    ImagingControl c;
    ASSERT_EQ(c.load(path), 0);
    const Rgb p = PictureOf(c);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool white = (kMspRows[y][x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(p.at(x, y), white ? 0xFFFFFFu : 0u) << bytes.substr(0, 4) << " " << x << "," << y;
      }
  }
  // Damaged: rows missing, a run past the row.
  const std::string v1 = MspVersion1(), v2 = MspVersion2();
  std::string overrun = v2;
  overrun[32 + 6 + 3 + 1] = char(0x30);  // row 1's run of 48 bytes
  for (const std::string& bad : {v1.substr(0, v1.size() - 1), v2.substr(0, 36), overrun}) {
    ImagingControl c;
    c.setEnableMethodErrors(false);
    EXPECT_EQ(c.load(Save("bad.msp", bad)), E::Corrupt);
  }
}

// --- Photoshop -------------------------------------------------------------

std::string PackBitsRow(const std::string& row) {
  // One literal record for the row (the reader takes any valid mix).
  return char(row.size() - 1) + row;
}

// A 3 x 2 Photoshop file of the given mode with planes of channel bytes.
std::string PsdFile(uint16_t mode, const std::vector<std::string>& planes, bool rle, const std::string& colourData = "") {
  std::string f = "8BPS" + Be16(1) + std::string(6, '\0') + Be16(uint16_t(planes.size())) + Be32(2) + Be32(3) +
                  Be16(8) + Be16(mode);
  f += Be32(uint32_t(colourData.size())) + colourData;
  f += Be32(4) + "8BIM";  // an image resource section with some bytes
  f += Be32(0);           // no layers
  if (!rle) {
    f += Be16(0);
    for (const std::string& p : planes) f += p;
    return f;
  }
  f += Be16(1);
  std::string counts, data;
  for (const std::string& p : planes)
    for (int y = 0; y < 2; ++y) {
      const std::string packed = PackBitsRow(p.substr(size_t(y) * 3, 3));
      counts += Be16(uint16_t(packed.size()));
      data += packed;
    }
  return f + counts + data;
}

TEST(OwnFormats, PhotoshopCompositeImages) {
  const std::string r("\xFF\x00\x00\x10\x20\x30", 6), g("\x00\xFF\x00\x40\x50\x60", 6), b("\x00\x00\xFF\x70\x80\x90", 6);
  const std::string alpha(6, '\x11');
  std::string palette(768, '\0');
  for (int i = 0; i < 256; ++i) {
    palette[size_t(i)] = char(i);
    palette[256 + size_t(i)] = char(255 - i);
    palette[512 + size_t(i)] = char(i / 2);
  }
  const std::string indices("\x00\x01\x80\xFF\x02\x03", 6);
  // CMYK is stored inverted: 255 is no ink.
  const std::string c("\xFF\x00\xFF\xFF\xFF\xFF", 6), m("\xFF\xFF\x00\xFF\xFF\xFF", 6),
      y("\xFF\xFF\xFF\xFF\xFF\xFF", 6), k("\xFF\xFF\xFF\x00\x80\xFF", 6);
  struct Case {
    const char* name;
    uint16_t mode;
    std::vector<std::string> planes;
    std::string colourData;
    int16_t bits;
    std::vector<uint32_t> want;  // six pixels, row by row
  } cases[] = {
      {"grey", 1, {r}, "", 8, {0xFFFFFF, 0, 0, 0x101010, 0x202020, 0x303030}},
      {"rgb", 3, {r, g, b}, "", 24, {0xFF0000, 0x00FF00, 0x0000FF, 0x104070, 0x205080, 0x306090}},
      {"rgb with alpha", 3, {r, g, b, alpha}, "", 24, {0xFF0000, 0x00FF00, 0x0000FF, 0x104070, 0x205080, 0x306090}},
      {"indexed", 2, {indices}, palette, 8, {0x00FF00, 0x01FE00, 0x807F40, 0xFF007F, 0x02FD01, 0x03FC01}},
      {"cmyk", 4, {c, m, y, k}, "", 24, {0xFFFFFF, 0x00FFFF, 0xFF00FF, 0, 0x808080, 0xFFFFFF}},
  };
  for (const Case& t : cases)
    for (bool rle : {false, true}) {
      const std::string what = std::string(t.name) + (rle ? " rle" : " raw");
      const std::string path = Save("p.psd", PsdFile(t.mode, t.planes, rle, t.colourData));
      ExpectInfoAgrees(path, what, F::Psd, 3, 2, t.bits);
      ImagingControl ctl;
      ASSERT_EQ(ctl.load(path), 0) << what;
      const Rgb p = PictureOf(ctl);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(p.at(i % 3, i / 3), t.want[size_t(i)]) << what << " pixel " << i;
    }
  // Damage is -10; what the codec does not read is -12 or -13, never -10.
  const std::string good = PsdFile(3, {r, g, b}, true);
  std::string lab = good, deep = good, overrun = good;
  lab[25] = 9;
  deep[23] = 16;
  overrun[good.size() - 8] = char(0x40);  // a literal longer than its row
  struct Bad {
    const char* name;
    std::string bytes;
    int16_t code;
  } bad[] = {{"cut", good.substr(0, good.size() - 3), E::Corrupt},
             {"overrun", overrun, E::Corrupt},
             {"section past the end", good.substr(0, 30), E::Corrupt},
             {"lab", lab, E::FormatNotSupported},
             {"16 bits", deep, E::BitsNotSupported}};
  for (const Bad& t : bad) {
    ImagingControl ctl;
    ctl.setEnableMethodErrors(false);
    EXPECT_EQ(ctl.load(Save("bad.psd", t.bytes)), t.code) << t.name;
  }
}

// --- The library's own formats --------------------------------------------

qvn::img::Codec* LibraryCodec() {
  const std::string path = qvn::test::BinDir() + "/qvnmagick.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<qvn::img::Codec* (*)()>(dlsym(module, QVN_MAGICK_CODEC_ENTRY));
  return entry ? entry() : nullptr;
}

TEST(LibraryFormats, PhotoCdLoadsAtTheBaseSizeOfItsInformation) {
  qvn::img::Codec* codec = LibraryCodec();
  ASSERT_NE(codec, nullptr);
  // The library writes a Photo-CD image pack from a base-size picture.
  qvn::img::Picture pic;
  ASSERT_EQ(qvn::img::Allocate(&pic, 768, 512, 24, true), 0);
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 768; ++x) pic.row(y)[x * 3 + 2] = static_cast<uint8_t>(x / 3);
  std::vector<uint8_t> bytes;
  if (codec->Encode(pic, F::PhotoCd, 0, &bytes) != 0) GTEST_SKIP() << "no Photo-CD writer in this build";
  const std::string path = Save("p.pcd", std::string(bytes.begin(), bytes.end()));
  ExpectInfoAgrees(path, "pcd", F::PhotoCd, 768, 512, 24);
}

QByteArray Png(const QImage& image) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return out;
}

// An uncompressed little-endian TIFF of 4 x 2 pixels.
std::string Tiff(uint16_t bitsPerSample, uint16_t samples, uint16_t photometric, bool extra) {
  const uint32_t rowBytes = (4u * bitsPerSample * samples + 7) / 8;
  const std::string data(rowBytes * 2, '\x5A');
  std::vector<std::pair<uint16_t, std::string>> tags;
  auto shortTag = [&](uint16_t tag, uint16_t v) { tags.push_back({tag, Le16(3) + Le32(1) + Le16(v) + Le16(0)}); };
  auto longTag = [&](uint16_t tag, uint32_t v) { tags.push_back({tag, Le16(4) + Le32(1) + Le32(v)}); };
  const uint32_t entries = 9 + (extra ? 1 : 0);
  const uint32_t bpsAt = 8 + 2 + entries * 12 + 4;
  const uint32_t dataAt = bpsAt + 2 * samples;
  longTag(256, 4);
  longTag(257, 2);
  if (samples > 2) tags.push_back({258, Le16(3) + Le32(samples) + Le32(bpsAt)});
  else tags.push_back({258, Le16(3) + Le32(samples) + Le16(bitsPerSample) + Le16(bitsPerSample)});
  shortTag(259, 1);
  shortTag(262, photometric);
  longTag(273, dataAt);
  shortTag(277, samples);
  longTag(278, 2);
  longTag(279, uint32_t(data.size()));
  if (extra) shortTag(338, 2);
  std::string f = "II*" + std::string(1, '\0') + Le32(8) + Le16(uint16_t(entries));
  for (const auto& t : tags) f += Le16(t.first) + t.second;
  f += Le32(0);
  for (int i = 0; i < samples; ++i) f += Le16(bitsPerSample);
  return f + data;
}

TEST(LibraryFormats, FileInformationSaysWhatALoadGives) {
  QImage grey8(5, 4, QImage::Format_Grayscale8), grey16(5, 4, QImage::Format_Grayscale16);
  grey8.fill(Qt::gray);
  grey16.fill(Qt::gray);
  QImage rgb(5, 4, QImage::Format_RGB888), rgba(5, 4, QImage::Format_ARGB32), mono(5, 4, QImage::Format_Mono);
  rgb.fill(Qt::red);
  rgba.fill(QColor(10, 20, 30, 128));
  mono.fill(1);
  QImage blackAndWhiteGrey = grey8;  // grey content that happens to hold two values
  blackAndWhiteGrey.fill(Qt::black);
  blackAndWhiteGrey.setPixel(1, 1, qRgb(255, 255, 255));
  QImage indexed(5, 4, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
  indexed.fill(2);
  struct Case {
    const char* name;
    QByteArray bytes;
    int16_t bits;
  } png[] = {{"grey8", Png(grey8), 8}, {"grey16", Png(grey16), 8}, {"rgb", Png(rgb), 24},
             {"rgba", Png(rgba), 32}, {"mono", Png(mono), 1}, {"black and white grey", Png(blackAndWhiteGrey), 8},
             {"indexed", Png(indexed), 8}};
  for (const Case& t : png)
    ExpectInfoAgrees(Save("p.png", t.bytes.toStdString()), std::string("png ") + t.name, F::Png, 5, 4, t.bits);
  struct TiffCase {
    const char* name;
    std::string bytes;
    int16_t bits;
  } tif[] = {{"grey16", Tiff(16, 1, 1, false), 8}, {"grey8", Tiff(8, 1, 1, false), 8},
             {"rgb", Tiff(8, 3, 2, false), 24}, {"rgba", Tiff(8, 4, 2, true), 32},
             {"rgb16", Tiff(16, 3, 2, false), 24}, {"bilevel", Tiff(1, 1, 0, false), 1}};
  for (const TiffCase& t : tif) ExpectInfoAgrees(Save("p.tif", t.bytes), std::string("tif ") + t.name, F::Tif, 4, 2, t.bits);
}

TEST(LibraryFormats, ErrorsMapByTheirKind) {
  qvn::img::Codec* codec = LibraryCodec();
  ASSERT_NE(codec, nullptr);
  // A format whose coder this library build lacks is not damaged data.
  const std::string psd = PsdFile(1, {std::string(6, 'x')}, false);
  qvn::img::Picture out;
  qvn::img::DecodeOptions opt;
  const int16_t rc = codec->Decode(reinterpret_cast<const uint8_t*>(psd.data()), psd.size(), F::Psd, opt, &out);
  EXPECT_TRUE(rc == E::FormatNotSupported || rc == 0) << rc;
  EXPECT_EQ(codec->Encode(out.empty() ? qvn::img::Picture{} : std::move(out), F::Wpg, 0, nullptr),
            E::FormatNotSupported);  // a coder that reads but does not write
  // Damaged data stays -10.
  QByteArray png = Png(QImage(5, 4, QImage::Format_RGB888));
  png.truncate(40);
  EXPECT_EQ(codec->Decode(reinterpret_cast<const uint8_t*>(png.data()), size_t(png.size()), F::Png, opt, &out),
            E::Corrupt);
}

// Formats without a signature are told apart by their headers: a TGA whose
// pixel bytes happen to spell a MacBinary wrapper's type ("PNTG" at offset
// 65) still reads as the TGA it is, and a MacPaint file in a real wrapper
// still reads as MacPaint.
TEST(LibraryFormats, ATgaIsNotTakenForAWrappedMacPaintFile) {
  ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.createBitmap(34, 18, 24), 0);
  ASSERT_EQ(c.fill(0x404040), 0);
  uint32_t tga = 0;
  int32_t written = 0;
  ASSERT_EQ(c.saveMemory(&tga, F::Tga, 0, 0, &written), 0);
  {
    qvn::GlobalLockGuard bytes(tga);
    ASSERT_GT(written, 128);
    std::memcpy(bytes.data() + 65, "PNTG", 4);  // pixel bytes 47..50 of the first stored row
  }
  ImagingControl again;
  again.setEnableMethodErrors(false);
  EXPECT_EQ(again.loadMemory(tga, 0, 0, written), 0);
  EXPECT_EQ(again.bitmapWidth(), 34);
  EXPECT_EQ(again.bitmapHeight(), 18);
  GlobalFree(tga);

  ASSERT_EQ(c.createBitmap(576, 720, 1), 0);
  uint32_t paint = 0;
  ASSERT_EQ(c.saveMemory(&paint, F::MacPaint, 0, 0, &written), 0);
  std::string wrapped(128, '\0');
  wrapped[1] = 5;
  wrapped.replace(2, 5, "paint");
  wrapped.replace(65, 8, "PNTGMPNT");
  wrapped.replace(83, 4, Be32(uint32_t(written)));
  {
    qvn::GlobalLockGuard bytes(paint);
    wrapped.append(reinterpret_cast<const char*>(bytes.data()), size_t(written));
  }
  GlobalFree(paint);
  ImagingControl wrappedPaint;
  wrappedPaint.setEnableMethodErrors(false);
  ASSERT_EQ(wrappedPaint.load(Save("wrapped.mac", wrapped)), 0);
  EXPECT_EQ(wrappedPaint.bitmapWidth(), 576);
  EXPECT_EQ(wrappedPaint.bitmapHeight(), 720);
}

}  // namespace

// --- Save rows and file information -----------------------------------------

namespace rows {

// The number of components in a JPEG's frame header.
int JpegComponents(const std::string& bytes) {
  for (size_t i = 2; i + 10 < bytes.size(); ++i)
    if (uint8_t(bytes[i]) == 0xFF && (uint8_t(bytes[i + 1]) == 0xC0 || uint8_t(bytes[i + 1]) == 0xC2))
      return uint8_t(bytes[i + 9]);
  return 0;
}

void MakeColourPicture(ImagingControl& c) {
  ASSERT_EQ(c.createBitmap(37, 23, 24), 0);
  ASSERT_EQ(c.fill(0x2080E0), 0);
}

TEST(SaveRows, GreyJpegRowsWriteOneComponent) {
  for (int16_t format : {F::Jpeg, F::Jpeg422, F::Jpeg411}) {
    ImagingControl c;
    MakeColourPicture(c);
    // As the conversion dialog does for an 8-bit row.
    ASSERT_EQ(c.colorRes(8, qvn::imaging_palette::Fixed, qvn::imaging_dither::Ordered, 0), 0);
    const std::string path = qvn::test::MakeTempDir() + "/g.jpg";
    ASSERT_EQ(c.save(path, format, 8, 20), 0);
    EXPECT_EQ(JpegComponents(qvn::test::ReadFile(path)), 1) << format;
    ASSERT_EQ(c.save(path, format, 24, 20), 0);
    EXPECT_EQ(JpegComponents(qvn::test::ReadFile(path)), 3) << format;
  }
}

// What libtiff reads from a written TIFF's first directory, and the
// sampling factors (h, v) of each component of the JPEG frame in its first
// strip.
struct TiffFacts {
  uint16_t compression = 0, photometric = 0, samples = 0, ycbcrH = 0, ycbcrV = 0;
  std::vector<std::pair<int, int>> frameSampling;
};

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The components' sampling factors of the first frame header of a JPEG
// stream, walking its segments from the start marker.
std::vector<std::pair<int, int>> FrameSampling(const std::vector<uint8_t>& j) {
  std::vector<std::pair<int, int>> out;
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return out;
  for (size_t at = 2; at + 4 <= j.size();) {
    if (j[at] != 0xFF) return out;
    const uint8_t marker = j[at + 1];
    const size_t len = (size_t(j[at + 2]) << 8) | j[at + 3];
    if (marker >= 0xC0 && marker <= 0xC3) {
      if (at + 12 > j.size()) return out;
      const int n = j[at + 9];
      for (int c = 0; c < n && at + 10 + size_t(c) * 3 + 1 < j.size(); ++c) {
        const uint8_t hv = j[at + 11 + size_t(c) * 3];
        out.push_back({hv >> 4, hv & 15});
      }
      return out;
    }
    at += 2 + len;
  }
  return out;
}

bool ReadTiffFacts(const std::string& path, TiffFacts* f) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
  TIFF* t = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (!t) return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &f->compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &f->photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f->samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &f->ycbcrH, &f->ycbcrV);
  if (f->compression == COMPRESSION_JPEG) {
    std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, 0)));
    if (!raw.empty() && TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())) > 0)
      f->frameSampling = FrameSampling(raw);
  }
  TIFFClose(t);
  return true;
}

TEST(SaveRows, TiffRowsWriteTheirSamplingAndCompression) {
  using Sampling = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    int16_t format, bits;
    uint16_t compression, photometric, samples, ycbcrH;  // ycbcrH: for YCbCr only
    Sampling frame;
    int16_t loadedBits;
  } cases[] = {
      {"jpeg 4:4:4", F::TifJpeg, 24, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 1, {{1, 1}, {1, 1}, {1, 1}}, 24},
      {"jpeg 4:2:2", F::TifJpeg422, 24, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 2, {{2, 1}, {1, 1}, {1, 1}}, 24},
      {"jpeg 4:1:1", F::TifJpeg411, 24, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 4, {{4, 1}, {1, 1}, {1, 1}}, 24},
      {"jpeg grey", F::TifJpeg411, 8, COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1, 0, {{1, 1}}, 8},
      {"ccitt", F::TifCcitt, 1, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 1, 0, {}, 1},
  };
  for (const Case& t : cases) {
    ImagingControl c;
    MakeColourPicture(c);
    const std::string path = qvn::test::MakeTempDir() + "/t.tif";
    ASSERT_EQ(c.save(path, t.format, t.bits, 20), 0) << t.name;
    TiffFacts f;
    ASSERT_TRUE(ReadTiffFacts(path, &f)) << t.name;
    EXPECT_EQ(f.compression, t.compression) << t.name;
    EXPECT_EQ(f.photometric, t.photometric) << t.name;
    EXPECT_EQ(f.samples, t.samples) << t.name;
    if (t.photometric == PHOTOMETRIC_YCBCR) {
      EXPECT_EQ(f.ycbcrH, t.ycbcrH) << t.name;
      EXPECT_EQ(f.ycbcrV, 1) << t.name;
    }
    EXPECT_EQ(f.frameSampling, t.frame) << t.name;
    // Read back through the control: the flat colour survives the colour
    // conversion and the sampling.
    ImagingControl d;
    ASSERT_EQ(d.load(path), 0) << t.name;
    EXPECT_EQ(d.bitmapBits(), t.loadedBits) << t.name;
    const Rgb p = PictureOf(d);
    ASSERT_EQ(p.w, 37) << t.name;
    ASSERT_EQ(p.h, 23) << t.name;
    // The fill colour is a COLORREF; its grey is 146, above the ink threshold.
    const uint32_t want = t.bits == 24 ? 0xE08020u : (t.bits == 8 ? 0x929292u : 0xFFFFFFu);
    for (int s = 0; s < 24; s += 8)
      EXPECT_NEAR(int((p.at(18, 11) >> s) & 255), int((want >> s) & 255), 4) << t.name << " " << std::hex << p.at(18, 11);
  }
}

TEST(SaveRows, PostScriptKeepsItsPixelSizeAndGreyRowIsGrey) {
  if (!qvn::ImagingCanRead(F::Eps)) GTEST_SKIP() << "no PostScript interpreter";
  for (int16_t bits : {int16_t(0), int16_t(8)}) {
    ImagingControl c;
    MakeColourPicture(c);
    const std::string path = qvn::test::MakeTempDir() + "/p.eps";
    ASSERT_EQ(c.save(path, F::Eps, bits, -3), 0);
    ExpectInfoAgrees(path, "eps", F::Eps, 37, 23, 24);
    ImagingControl d;
    ASSERT_EQ(d.load(path), 0);
    const Rgb p = PictureOf(d);
    const uint32_t px = p.at(18, 11);
    const bool grey = ((px >> 16) & 255) == (px & 255) && ((px >> 8) & 255) == (px & 255);
    EXPECT_EQ(grey, bits == 8) << std::hex << px;
  }
}

TEST(FileInformation, ReadsHeadersOnly) {
  // A PNG header in front of 3 GB that are never read (a sparse file).
  QImage small(7, 5, QImage::Format_RGB888);
  small.fill(Qt::blue);
  const std::string path = Save("huge.png", Png(small).toStdString());
  ASSERT_EQ(truncate(path.c_str(), 3ll << 30), 0);
  ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.getFileInfo(path), 0);
  EXPECT_EQ(c.infoWidth(), 7.f);
  EXPECT_EQ(c.infoHeight(), 5.f);
  EXPECT_EQ(c.infoFormat(), F::Png);
  // PostScript information comes from its bounding box: a program that
  // never ends is not run.
  const std::string eps = Save("loop.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n{ } loop\n");
  ASSERT_EQ(c.getFileInfo(eps), 0);
  EXPECT_EQ(c.infoFormat(), F::Eps);
  EXPECT_EQ(c.infoWidth(), 100.f);
  EXPECT_EQ(c.infoHeight(), 50.f);
}

}  // namespace rows

// --- Pages ------------------------------------------------------------------

namespace pages {

// A picture file written by the control from a picture of one colour.
std::string Written(const char* name, int16_t format, int16_t bits) {
  ImagingControl c;
  rows::MakeColourPicture(c);
  const std::string path = qvn::test::MakeTempDir() + "/" + name;
  EXPECT_EQ(c.save(path, format, bits, 0), 0) << name;
  return path;
}

// A file of a format that holds one picture has no second page: its reader
// says so without decoding (a PostScript program is not run for it), and
// the first page still loads.
TEST(Pages, AOnePictureFileHasNoSecondPage) {
  struct Case {
    std::string path;
    bool loads;  // the first page (a program that never ends does not)
  };
  const std::string r("\xFF\x00\x00\x10\x20\x30", 6), g("\x00\xFF\x00\x40\x50\x60", 6), b("\x00\x00\xFF\x70\x80\x90", 6);
  std::vector<Case> cases = {
      {Written("p.bmp", F::Bmp, 24), true},   {Written("p4.bmp", F::Bmp, 4), true},
      {Written("p.jpg", F::Jpeg, 24), true},  {Written("p.wmf", F::Wmf, 24), true},
      {Written("p.msp", F::Msp, 1), true},    {Written("p.tif", F::Tif, 24), true},
      {Written("p.png", F::Png, 24), true},   {Written("p.pcx", F::Pcx, 8), true},
      {Written("p.tga", F::Tga, 24), true},   {Save("p.psd", PsdFile(3, {r, g, b}, true)), true},
  };
  if (qvn::ImagingCanRead(F::Eps)) {
    cases.push_back({Save("loop.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n{ } loop\n"), false});
  }
  for (const Case& t : cases) {
    SCOPED_TRACE(t.path);
    ImagingControl c;
    c.setEnableMethodErrors(false);
    EXPECT_EQ(c.getFileInfo(t.path, 1), 0);
    EXPECT_EQ(c.getFileInfo(t.path, 2), E::NoPage);
    EXPECT_EQ(c.load(t.path, 0, 2), E::NoPage);
    EXPECT_FALSE(c.hasBitmap());
    if (t.loads) {
      EXPECT_EQ(c.load(t.path, 0, 1), 0);
    }
  }
}

// Each page of a TIFF file of three pages loads; a fourth does not exist.
TEST(Pages, EachPageOfATiffFileLoads) {
  const std::string path = qvn::test::MakeTempDir() + "/three.tif";
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (uint32_t colour : colours) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    const uint8_t px[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    std::vector<uint8_t> row;
    for (int x = 0; x < 5; ++x) row.insert(row.end(), px, px + 3);
    for (uint32_t y = 0; y < 4; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
  ImagingControl c;
  c.setEnableMethodErrors(false);
  for (int16_t page = 1; page <= 3; ++page) {
    EXPECT_EQ(c.getFileInfo(path, page), 0) << page;
    ASSERT_EQ(c.load(path, 0, page), 0) << page;
    EXPECT_EQ(PictureOf(c).at(2, 2), colours[page - 1]) << page;
  }
  EXPECT_EQ(c.getFileInfo(path, 4), E::NoPage);
  EXPECT_EQ(c.load(path, 0, 4), E::NoPage);
}

}  // namespace pages
