/*
 * Tests the camera-file conversion through its C++ functions and through the ConvQV10 entry of
 * qv10.so. A generated JPEG is split into tables and scans, wrapped again as typed blocks of a
 * camera file, and the result is compared byte by byte or as decoded pixels. Tests that need files
 * work in temporary folders of their own.
 */
#include "camerafile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "camfixture.h"
#include "fifowatch.h"
#include "qvn/text/text.h"
#include "testenv.h"

namespace {

namespace cf = qvn::camerafile;
namespace fx = qvn::camerafile::test;
using Blocks = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// Split once and shared by the tests. The parts come from the same generated picture that the
// tests decode for comparison, so both sides must keep using TestPixel.
const fx::ScanParts& Parts() {
  static const fx::ScanParts parts = fx::SplitJpeg(fx::MakeCameraJpeg(fx::TestPixel));
  return parts;
}

cf::Conversion Convert(const std::vector<uint8_t>& file) { return cf::ConvertCameraFile(file.data(), file.size()); }

TEST(CameraFileTest, ScanBlockBecomesTheSameJpegPicture) {
  const std::vector<uint8_t> original = fx::MakeCameraJpeg(fx::TestPixel);
  // The block of type 1 holds no picture and must be passed over without disturbing the scan block
  // after it.
  const cf::Conversion c = Convert(fx::CameraFile({{1, {1, 2, 3}}, {cf::kBlockScan, fx::ScanBlock(Parts())}}));
  ASSERT_EQ(c.result, cf::kJfif);
  // The frame: SOI, then APP0 "JFIF" 1.01 at 300 dpi, the two tables as stored.
  ASSERT_GT(c.bytes.size(), 200u);
  EXPECT_EQ(c.bytes[0], 0xFF);
  EXPECT_EQ(c.bytes[1], 0xD8);
  // The segment length 16 counts itself but not the marker, so APP0 takes 18 bytes. Each density
  // is 0x012C, 1 * 256 + 44 = 300, and the 1 before them sets the unit to dots per inch.
  const uint8_t app0[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 1, 0x2C, 1, 0x2C, 0, 0};
  EXPECT_EQ(std::memcmp(&c.bytes[2], app0, sizeof app0), 0);
  // SOI takes 2 bytes and APP0 18; a quantisation segment has 5 bytes before its 64 values. The
  // first table's values therefore start at 25 and the second's, 69 bytes on, at 94.
  EXPECT_EQ(std::memcmp(&c.bytes[2 + 18 + 5], Parts().luminance.data(), 64), 0);
  EXPECT_EQ(std::memcmp(&c.bytes[2 + 18 + 69 + 5], Parts().chrominance.data(), 64), 0);
  // The Huffman tables are the standard ones, one segment each.
  const std::vector<uint8_t>& dht = Parts().huffmanSegments;
  int tables = 0;
  for (size_t p = 0; p + 4 <= dht.size(); ++tables) {
    // The big-endian length leaves out the two marker bytes, so a stored 31 means a segment of 33
    // bytes.
    const size_t len = 2 + ((static_cast<size_t>(dht[p + 2]) << 8) | dht[p + 3]);
    auto seg = dht.begin() + static_cast<std::ptrdiff_t>(p);
    EXPECT_NE(std::search(c.bytes.begin(), c.bytes.end(), seg, seg + static_cast<std::ptrdiff_t>(len)),
              c.bytes.end())
        << "Huffman table " << tables;
    p += len;
  }
  // A DC and an AC table for each of luminance and chrominance. The count also keeps the loop from
  // passing on an empty list.
  EXPECT_EQ(tables, 4);
  EXPECT_EQ(c.bytes[c.bytes.size() - 2], 0xFF);
  EXPECT_EQ(c.bytes[c.bytes.size() - 1], 0xD9);

  int w1, h1, w2, h2;
  std::vector<uint8_t> p1, p2;
  ASSERT_TRUE(fx::DecodeJpeg(original, w1, h1, p1));
  ASSERT_TRUE(fx::DecodeJpeg(c.bytes, w2, h2, p2));
  EXPECT_EQ(w2, 480);
  EXPECT_EQ(h2, 240);
  // Exact equality can be asked of a lossy format because the same coded scans and tables must
  // give the same pixels; encoding again would shift some values.
  EXPECT_EQ(p1, p2);
}

TEST(CameraFileTest, LastPictureBlockWins) {
  const std::vector<uint8_t> raw = {'B', 'M', 9, 9};
  // The copy block comes back unchanged, and the type 7 block after it does not replace the
  // result. The reversed order below shows that position decides, not the kind of block.
  cf::Conversion c = Convert(fx::CameraFile({{cf::kBlockScan, fx::ScanBlock(Parts())}, {cf::kBlockCopy, raw}, {7, {0}}}));
  EXPECT_EQ(c.result, cf::kCopied);
  EXPECT_EQ(c.bytes, raw);
  c = Convert(fx::CameraFile({{cf::kBlockCopy, raw}, {cf::kBlockScan, fx::ScanBlock(Parts())}}));
  EXPECT_EQ(c.result, cf::kJfif);
}

TEST(CameraFileTest, DamagedFilesConvertNothing) {
  const std::vector<uint8_t> good = fx::CameraFile({{cf::kBlockScan, fx::ScanBlock(Parts())}});
  std::vector<uint8_t> badSignature = good;
  // Spoils the last byte of the signature 07 20 4D 4D, which the "no entries" case spells out.
  badSignature[3] = 0x49;
  // A single missing byte is enough, since the last block then ends past the file.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> directoryCut(good.begin(), good.begin() + 12);
  std::vector<uint8_t> hugeBlock = good;
  hugeBlock[8] = 0xFF;  // block size 0xFF...
  std::vector<uint8_t> shortBlock = fx::ScanBlock(Parts());
  // Keeps 108 bytes of the block, fewer than its scans need. The block itself still fits the file,
  // so only a check inside the block can notice it.
  shortBlock.resize(2 + 6 + 100);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"bad signature", badSignature},
      {"no entries", {0x07, 0x20, 0x4D, 0x4D, 0, 0}},
      {"directory past the end", directoryCut},
      {"block past the end", truncated},
      {"block size overflows", hugeBlock},
      {"only other blocks", fx::CameraFile({{1, {1, 2}}, {5, {3}}})},
      {"two scans only", fx::CameraFile({{cf::kBlockScan, fx::ScanBlock(Parts(), 2)}})},
      {"scans past the block", fx::CameraFile({{cf::kBlockScan, shortBlock}})},
      {"damaged scan after a good copy", fx::CameraFile({{cf::kBlockCopy, {1}}, {cf::kBlockScan, shortBlock}})},
  };
  for (const auto& c : cases) {
    const cf::Conversion r = Convert(c.file);
    // Failure is total: in the last case the damaged scan block also discards the good copy before
    // it, and no bytes are returned.
    EXPECT_EQ(r.result, cf::kNothing) << c.name;
    EXPECT_TRUE(r.bytes.empty()) << c.name;
  }
}

TEST(CameraFileTest, FileConversionWritesOnlyOnSuccess) {
  const std::string dir = qvn::test::MakeTempDir();
  const std::string cam = dir + "/a.cam", bad = dir + "/b.cam", out = dir + "/out.jpg";
  const std::vector<uint8_t> good = fx::CameraFile({{cf::kBlockScan, fx::ScanBlock(Parts())}});
  qvn::test::WriteFile(cam, std::string(good.begin(), good.end()));
  qvn::test::WriteFile(bad, "not a camera file");
  // The bad file goes first, while the output does not exist yet, so its absence afterwards proves
  // that nothing was written.
  EXPECT_EQ(cf::CamFileToJpeg(bad, out), cf::kNothing);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(cf::CamFileToJpeg(dir + "/missing.cam", out), cf::kNothing);
  EXPECT_EQ(cf::CamFileToJpeg(cam, out), cf::kJfif);
  EXPECT_TRUE(std::filesystem::exists(out));
  // The three entries are a.cam, b.cam and out.jpg; a leftover temporary file would make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3) << "no temporary left";
}

// The converter stand-in, as the picture loader binds it.
using ConvFn = int32_t (*)(uint32_t, const char*, const char*, int32_t);
ConvFn Converter() {
  // The handle is never closed, which keeps the returned function pointer valid. A missing library
  // or symbol gives null, so callers assert on the result before using it.
  void* lib = dlopen((qvn::test::BinDir() + "/qv10.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  return lib ? reinterpret_cast<ConvFn>(dlsym(lib, "ConvQV10")) : nullptr;
}

TEST(CameraFileTest, ConverterWritesA24BitBitmap) {
  const ConvFn conv = Converter();
  ASSERT_NE(conv, nullptr);
  const std::string dir = qvn::test::MakeTempDir();
  const std::string cam = dir + "/pic.cam", bmp = dir + "/tmp00000.bmp";
  const std::vector<uint8_t> good = fx::CameraFile({{cf::kBlockScan, fx::ScanBlock(Parts())}});
  qvn::test::WriteFile(cam, std::string(good.begin(), good.end()));
  qvn::test::WriteFile(dir + "/bad.cam", std::string(good.begin(), good.begin() + 40));

  EXPECT_EQ(conv(0, (dir + "/bad.cam").c_str(), bmp.c_str(), 1), 0);
  EXPECT_FALSE(std::filesystem::exists(bmp));
  ASSERT_EQ(conv(0, cam.c_str(), bmp.c_str(), 1), 1);
  const std::string file = qvn::test::ReadFile(bmp);
  // The headers take 14 + 40 = 54 bytes. A row is 480 * 3 = 1440 bytes, already a multiple of 4,
  // so no padding is added, and the file has 54 + 345600 = 345654 bytes.
  ASSERT_EQ(file.size(), 54u + 480u * 3u * 240u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  int32_t width, height;
  uint16_t bits;
  // Copied out with memcpy because offsets 18 and 22 are not aligned for a 32-bit read.
  std::memcpy(&width, &file[18], 4);
  std::memcpy(&height, &file[22], 4);
  std::memcpy(&bits, &file[28], 2);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(bits, 24);
  // The top-left pixel (last row of the file) is near the picture's colour.
  int w, h;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(fx::DecodeJpeg(fx::MakeCameraJpeg(fx::TestPixel), w, h, rgb));
  // A positive height means rows stored bottom-up, so the top row is the last one: 54 + 239 * 1440
  // = 344214.
  const size_t topLeft = 54 + static_cast<size_t>(239) * 480 * 3;
  // The bitmap stores blue, green, red and the decoder gives red first, hence the crossed indices.
  EXPECT_EQ(static_cast<uint8_t>(file[topLeft + 2]), rgb[0]);
  EXPECT_EQ(static_cast<uint8_t>(file[topLeft + 1]), rgb[1]);
  EXPECT_EQ(static_cast<uint8_t>(file[topLeft + 0]), rgb[2]);
}

// A pipe (which would hold the caller until a writer came), a folder and a
// file larger than any camera makes (refused unread; sparse here) give 0 at
// once from the conversion and from the converter, which writes nothing.
TEST(CameraFileTest, PipesFoldersAndHugeFilesAreRefusedAtOnce) {
  const ConvFn conv = Converter();
  ASSERT_NE(conv, nullptr);
  const std::string dir = qvn::test::MakeTempDir("カメラ");
  const std::string bmp = dir + "/出力.bmp";
  ASSERT_EQ(mkfifo((dir + "/管.cam").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "/フォルダ.cam");
  const std::vector<uint8_t> jpeg = fx::MakeCameraJpeg(fx::TestPixel);
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir + "/巨大.cam", uint64_t{1} << 30, jpeg));
  // One byte over the limit must be refused and exactly the limit accepted, which pins the
  // comparison at its boundary.
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir + "/超過.cam", cf::kMaxFileBytes + 1, jpeg));
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir + "/上限.cam", cf::kMaxFileBytes, jpeg));
  for (const char* name : {"管.cam", "フォルダ.cam", "巨大.cam", "超過.cam"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    {
      // The inner scope ends this watch before the converter gets its own, so a failure tells
      // which of the two calls waited.
      qvn::test::FifoWatch watch(path);
      EXPECT_EQ(cf::ConvertCameraFileAt(path).result, cf::kNothing);
      EXPECT_FALSE(watch.Stop()) << "the conversion waited on the pipe";
    }
    qvn::test::FifoWatch watch(path);
    // The converter takes CP932 paths while the C++ function takes UTF-8, so the Japanese names
    // also exercise the path conversion.
    EXPECT_EQ(conv(0, qvn::Utf8ToSjisLossy(path).c_str(), qvn::Utf8ToSjisLossy(bmp).c_str(), 1), 0);
    EXPECT_FALSE(watch.Stop()) << "the converter waited on the pipe";
    EXPECT_FALSE(std::filesystem::exists(bmp));
  }
  // The largest size is still read: its JPEG becomes the bitmap.
  EXPECT_EQ(cf::ConvertCameraFileAt(dir + "/上限.cam").result, cf::kCopied);
  // The conversion only hands the stored JPEG over; the converter must still decode it, giving the
  // same 345654 bytes as a scan block does.
  ASSERT_EQ(conv(0, qvn::Utf8ToSjisLossy(dir + "/上限.cam").c_str(), qvn::Utf8ToSjisLossy(bmp).c_str(), 1), 1);
  EXPECT_EQ(qvn::test::ReadFile(bmp).size(), 54u + 480u * 3u * 240u);
}

}  // namespace
