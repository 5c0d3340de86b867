/*
 * Bitmap files and metafile streams are built here byte by byte, with true and with false sizes,
 * and given to the readers. The bitmap reader takes a file descriptor, so the fixture writes each
 * string to its own temporary file, while the metafile parser works on memory. A good bitmap
 * becomes a packed DIB: the file without its 14-byte file header, held in global memory that the
 * test frees. A bad input must give 0 or false, and the bitmap tests also check that no memory
 * stays behind.
 */
#include "engine_dib.h"
#include "metafile_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

// A BMP file of a w x h 8-bit picture with a 256-entry colour table.
std::string Bmp8(int32_t w, int32_t h, int32_t claimedWidth = 0) {
  qvn::BITMAPINFOHEADER ih;
  DibInitHeader(ih, w, h, 8);
  // Only the header's width is changed. The image size and the rows written below still follow w,
  // so the header promises more than the file has.
  if (claimedWidth) ih.biWidth = claimedWidth;
  const uint32_t table = 256 * 4;
  // Rows are padded to 4 bytes: 5 pixels are 40 bits, (40 + 31) / 32 is 2, so a row takes 8 bytes.
  const uint32_t stride = ((w * 8 + 31) / 32) * 4;
  qvn::BITMAPFILEHEADER fh{qvn::kBmpSignature, 0, 0, 0, 14 + 40 + table};
  fh.bfSize = fh.bfOffBits + stride * h;
  std::string s(reinterpret_cast<const char*>(&fh), sizeof fh);
  s.append(reinterpret_cast<const char*>(&ih), sizeof ih);
  s.append(table, '\x10');
  s.append(stride * h, '\x7F');
  return s;
}

class DibTest : public testing::Test {
 protected:
  // Each call writes a new file, numbered by n_. The descriptor belongs to the fixture, so callers
  // can pass the result straight on without closing it.
  int OpenWith(const std::string& bytes) {
    const std::string path = dir_ + "/f" + std::to_string(n_++) + ".bmp";
    qvn::test::WriteFile(path, bytes);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }
  std::string dir_ = qvn::test::MakeTempDir("dib");
  int n_ = 0;
  std::vector<int> fds_;
};

TEST_F(DibTest, AValidBmpFileBecomesAPackedDib) {
  const std::string bmp = Bmp8(5, 3);
  uint32_t dib = DibReadBmpFile(OpenWith(bmp));
  ASSERT_NE(dib, 0u);
  // For 5 x 3 the file is 14 + 40 + 1024 + 24 = 1102 bytes, and the DIB is 1088.
  EXPECT_EQ(GlobalSize(dib), bmp.size() - 14);
  EXPECT_EQ(DibWidth(dib), 5);
  EXPECT_EQ(DibHeight(dib), 3);
  EXPECT_EQ(DibColorCount(dib), 256u);
  EXPECT_EQ(DibColorTableSize(dib), 1024u);
  // Counted from the start of the DIB and not of the file, so the 14 bytes of file header are not
  // in it.
  EXPECT_EQ(DibBitsOffset(dib), 40u + 1024u);
  GlobalFree(dib);

  // The same image inside a larger file, read by its length.
  int fd = OpenWith("head" + bmp + "tail");
  ::lseek(fd, 4, SEEK_SET);
  // Reading starts at the descriptor's position, and the length includes the bitmap's own file
  // header.
  dib = DibReadBmp(fd, static_cast<uint32_t>(bmp.size()));
  ASSERT_NE(dib, 0u);
  // The position ends right after the image, at 4 + 1102, so a caller can go on with what follows
  // in the larger file.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(4 + bmp.size()));
  GlobalFree(dib);
}

TEST_F(DibTest, BitsOfEveryHeaderFormStartAfterItsTable) {
  // 16 bits per pixel with bit-field masks after a 40-byte header: no colour
  // table, but the rows start after the 12 bytes of masks.
  qvn::BITMAPINFOHEADER ih;
  DibInitHeader(ih, 2, 2, 24);
  // DibInitHeader would round a depth of 16 up to 24, so the depth is set afterwards by hand.
  ih.biBitCount = 16;
  ih.biCompression = qvn::BI_BITFIELDS;
  // Two pixels of 16 bits fill a 4-byte row exactly, and two rows make 8.
  ih.biSizeImage = 8;
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  qvn::BITMAPFILEHEADER fh{qvn::kBmpSignature, 14 + 40 + 12 + 8, 0, 0, 14 + 40 + 12};
  std::string bf(reinterpret_cast<const char*>(&fh), sizeof fh);
  bf.append(reinterpret_cast<const char*>(&ih), sizeof ih);
  bf.append(reinterpret_cast<const char*>(masks), sizeof masks);
  bf.append(8, '\x55');

  // A core header: 3-byte colour entries.
  qvn::BITMAPCOREHEADER ch{12, 3, 2, 1, 4};
  // Four bits per pixel give 16 entries of 3 bytes, which is 48. A row of three pixels is 12 bits,
  // padded to 4 bytes, so two rows take 8.
  qvn::BITMAPFILEHEADER cfh{qvn::kBmpSignature, 14 + 12 + 48 + 8, 0, 0, 14 + 12 + 48};
  std::string core(reinterpret_cast<const char*>(&cfh), sizeof cfh);
  core.append(reinterpret_cast<const char*>(&ch), sizeof ch);
  core.append(48 + 8, '\x01');

  struct Case {
    std::string file;
    int32_t width, height;
    uint32_t colors, table, bits;
  };
  const Case cases[] = {
      {bf, 2, 2, 0, 0, 52},
      {core, 3, 2, 16, 48, 60},
      {Bmp8(5, 3), 5, 3, 256, 1024, 1064},
  };
  for (const Case& c : cases) {
    uint32_t dib = DibReadBmpFile(OpenWith(c.file));
    // The expected offset is printed because it differs in each case and so names the one that
    // failed.
    ASSERT_NE(dib, 0u) << c.bits;
    EXPECT_EQ(DibWidth(dib), c.width);
    EXPECT_EQ(DibHeight(dib), c.height);
    EXPECT_EQ(DibColorCount(dib), c.colors);
    EXPECT_EQ(DibColorTableSize(dib), c.table);
    EXPECT_EQ(DibBitsOffset(dib), c.bits);
    GlobalFree(dib);
  }
}

TEST_F(DibTest, BadOrLyingBmpFilesGiveNoDib) {
  const std::string good = Bmp8(4, 4);
  std::string notBm = good;
  notBm[0] = 'X';
  const std::string cases[] = {
      "",
      good.substr(0, 13),      // shorter than the file header
      notBm,                   // no "BM"
      good.substr(0, 14),      // a header and nothing else
      good.substr(0, 60),      // cut inside the colour table
      Bmp8(4, 4, 100000),      // a header claiming far more pixels than there are
  };
  // Counted before the bad files, so a buffer that was allocated and then given up on would show
  // at the end.
  const size_t live = qvn::GlobalLiveCount();
  for (const std::string& c : cases) EXPECT_EQ(DibReadBmpFile(OpenWith(c)), 0u) << c.size();
  // A length inside a layout file that claims more than the file holds.
  EXPECT_EQ(DibReadBmp(OpenWith(good), static_cast<uint32_t>(good.size() + 1000)), 0u);
  // A length near 2 GiB must be refused against the real file size, like the smaller excess above.
  EXPECT_EQ(DibReadBmp(OpenWith(good), 0x7FFFFFF0u), 0u);
  // The file is good, but 10 bytes cannot hold even the 14-byte file header.
  EXPECT_EQ(DibReadBmp(OpenWith(good), 10), 0u);
  EXPECT_EQ(qvn::GlobalLiveCount(), live);  // nothing left behind
  EXPECT_EQ(DibWidth(0), 0);
}

TEST(DibHeaderTest, InitHeaderRoundsTheDepthAndSizesTheImage) {
  struct Case {
    int32_t w, h, depth;
    uint16_t bits;
    uint32_t image;
  };
  // A depth of 3 becomes 4, and 16 becomes 24. At 24 bits, ten pixels are 240 bits, padded to 32
  // bytes, so two rows are 64.
  const Case cases[] = {{10, 2, 1, 1, 8}, {10, 2, 3, 4, 16}, {10, 2, 8, 8, 24}, {10, 2, 16, 24, 64}};
  for (const Case& c : cases) {
    qvn::BITMAPINFOHEADER h;
    // The header starts full of junk, so a field that DibInitHeader forgot to set would not read
    // as zero.
    std::memset(&h, 0xAB, sizeof h);
    DibInitHeader(h, c.w, c.h, c.depth);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biSizeImage, c.image);
    EXPECT_EQ(h.biClrUsed, 0u);
  }
}

// The size in the header counts 16-bit words and is independent of the bytes really present, so
// the two can disagree. The header itself is 18 bytes, or 9 words.
std::string Metafile(uint32_t sizeWords, size_t actualBytes) {
  MetaHeader mh{1, 9, 0x300, sizeWords, 0, 3, 0};
  std::string s(reinterpret_cast<const char*>(&mh), sizeof mh);
  s.resize(actualBytes, '\0');
  return s;
}
std::string Placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch) {
  PlaceableHeader ph{kPlaceableKey, 0, l, t, r, b, inch, 0, 0};
  return std::string(reinterpret_cast<const char*>(&ph), sizeof ph);
}

TEST(MetafileHeaderTest, PlaceableBoundsAreScaledTo96PerInch) {
  const std::string bits = Placeable(0, 0, 1440, 720, 1440) + Metafile(12, 24);
  MetafileBits mb;
  ASSERT_TRUE(ParseMetafileBits(bits.data(), bits.size(), mb));
  // 1440 units at 1440 per inch are one inch, or 96; 720 units are half of that, 48.
  EXPECT_EQ(mb.bounds.right, 96);
  EXPECT_EQ(mb.bounds.bottom, 48);
  // The metafile proper starts after the 22-byte placeable header, and its 12 words are 24 bytes.
  EXPECT_EQ(mb.offset, 22u);
  EXPECT_EQ(mb.length, 24u);

  const std::string plain = Metafile(9, 18);
  ASSERT_TRUE(ParseMetafileBits(plain.data(), plain.size(), mb));
  EXPECT_EQ(mb.offset, 0u);
  // The same result struct is used again, so the zero also shows that the earlier bounds do not
  // linger.
  EXPECT_EQ(mb.bounds.right, 0);
  EXPECT_EQ(mb.length, 18u);
}

TEST(MetafileHeaderTest, HeadersThatClaimMoreThanIsThereAreRefused) {
  const std::string cases[] = {
      Placeable(0, 0, 100, 100, 0) + Metafile(9, 18),  // no units per inch
      Metafile(100, 24),                               // size beyond the data
      Placeable(0, 0, 1, 1, 96) + Metafile(100, 24),
      Metafile(2, 18),                                 // smaller than its own header
      Metafile(9, 18).substr(0, 10),
      Placeable(0, 0, 1, 1, 96),                       // a placeable header alone
  };
  // The units per inch divide the bounds, so 0 has to be refused before any scaling. A claim of
  // 100 words needs 200 bytes and 2 words are only 4, less than the 18-byte header.
  for (const std::string& c : cases) {
    MetafileBits mb;
    EXPECT_FALSE(ParseMetafileBits(c.data(), c.size(), mb)) << c.size();
  }
}

}  // namespace
