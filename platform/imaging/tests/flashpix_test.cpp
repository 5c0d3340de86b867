// FlashPix pictures: resolution levels of 64 x 64 tiles in a compound file.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>

#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/system/compound_file.h"
#include "testenv.h"

namespace F = qvn::imaging_format;

namespace {

// The data of the entry with that path ("" when there is none).
std::string EntryData(const std::vector<qvn::CompoundEntry>& entries, const std::string& path) {
  for (const qvn::CompoundEntry& e : entries)
    if (e.path == path) return e.data;
  // A missing entry and an empty one look alike to the caller, so sizes have to be checked before
  // anything is read from the result.
  return "";
}

// Reads four bytes in the machine's own order, at any alignment. There is no bounds check: at + 4
// must not exceed the size of the string.
uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// A 150 x 70 picture with a pattern in every pixel.
void MakePattern(qvn::ImagingControl& c) {
  ASSERT_EQ(c.createBitmap(150, 70, 24), 0);
  // Draws straight into the image behind the device context. Red is the column (at most 149) and
  // green three times the row (at most 207); neither wraps, so a stored pixel tells where it came
  // from.
  QImage* img = qvn::DcFromHandle(c.getBitmapDc())->image();
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 150; ++x) img->setPixel(x, y, qRgb(x, y * 3, (x + y) % 256));
  c.releaseBitmapDc();
}

}  // namespace

TEST(FlashPix, LevelsOfTilesDownToOneTile) {
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  MakePattern(c);
  const std::string path = qvn::test::MakeTempDir() + "/p.fpx";
  ASSERT_EQ(c.save(path, F::FlashPix, 24, 2), 0);
  const std::string file = qvn::test::ReadFile(path);
  ASSERT_TRUE(qvn::IsCompoundFile(file));
  std::string contents;
  ASSERT_EQ(qvn::ReadCompoundStream(file, "\x05Image Contents", contents), qvn::CompoundStatus::Ok);
  EXPECT_EQ(U32At(contents, 0) & 0xFFFF, 0xFFFEu);
  // 150 x 70, 75 x 35, 38 x 18: three levels, level 0 the smallest.
  struct Level {
    const char* name;
    uint32_t width, height, tiles;
  };
  // Halves are rounded up: 75 becomes 38 and 35 becomes 18. Tiles are counted the same way, so 150
  // x 70 needs 3 x 2 = 6 and 75 x 35 needs 2 x 1.
  for (const Level& k : {Level{"Resolution 0000", 38, 18, 1}, Level{"Resolution 0001", 75, 35, 2},
                         Level{"Resolution 0002", 150, 70, 6}}) {
    std::vector<qvn::CompoundEntry> entries;
    ASSERT_EQ(qvn::ReadCompoundStorage(file, k.name, entries), qvn::CompoundStatus::Ok) << k.name;
    ASSERT_EQ(entries.size(), 3u);
    const std::string header = EntryData(entries, std::string(k.name) + "/\x05Subimage 0000 Header");
    const std::string data = EntryData(entries, std::string(k.name) + "/Subimage 0000 Data");
    ASSERT_GE(header.size(), 36u);
    EXPECT_EQ(U32At(header, 4), k.width);
    EXPECT_EQ(U32At(header, 8), k.height);
    EXPECT_EQ(U32At(header, 12), k.tiles);
    EXPECT_EQ(U32At(header, 16), 64u);
    EXPECT_EQ(U32At(header, 24), 3u);
    // Tiles at the edge are stored in full: even the 38 x 18 level takes 64 * 64 * 3 = 12288
    // bytes.
    EXPECT_EQ(data.size(), k.tiles * 64 * 64 * 3);
    // The tile table starts at byte 36 with 16 bytes for each tile, so the entry of tile 2 is at
    // 68 and begins with its offset in the data.
    if (k.width == 150) {
      // The third tile of the top row: its first pixel is (128, 0); its
      // columns past the picture's edge repeat the last one.
      const uint32_t offset = U32At(header, 36 + 2 * 16);
      EXPECT_EQ(uint8_t(data[offset]), 128);
      const size_t pastEdge = offset + (5 * 64 + 40) * 3;  // (168, 5) -> (149, 5)
      EXPECT_EQ(uint8_t(data[pastEdge]), 149);
      // Green at row 5 is 5 * 3 = 15. It follows red, so the tiles hold red, green, blue, unlike a
      // DIB.
      EXPECT_EQ(uint8_t(data[pastEdge + 1]), 15);
    }
  }
}

TEST(FlashPix, GreyPicturesHaveOneChannelAndOtherDepthsAreRefused) {
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  MakePattern(c);
  const std::string dir = qvn::test::MakeTempDir();
  ASSERT_EQ(c.save(dir + "/g.fpx", F::FlashPix, 8, 2), 0);
  std::vector<qvn::CompoundEntry> entries;
  ASSERT_EQ(qvn::ReadCompoundStorage(qvn::test::ReadFile(dir + "/g.fpx"), "Resolution 0002", entries),
            qvn::CompoundStatus::Ok);
  EXPECT_EQ(U32At(EntryData(entries, "Resolution 0002/\x05Subimage 0000 Header"), 24), 1u);
  // The same control has just saved at 8 bits, so only the depth can be the reason for the
  // refusal. Nothing may be left under the file name.
  EXPECT_EQ(c.save(dir + "/x.fpx", F::FlashPix, 4, 2), qvn::imaging_error::BitsNotSupported);
  EXPECT_EQ(qvn::test::ReadFile(dir + "/x.fpx"), "");
}
