/*
 * Checks how device-independent bitmaps are parsed, created and converted to and from BMP files.
 * Build turns a Dib description into raw bytes with its own arithmetic, so ParseDib is measured
 * against offsets that do not come from the code under test. DibParse runs each row of kCases,
 * honest or lying, along that path and repeats the accepted ones through a memory handle. The
 * later tests start mostly from CreateDib, whose small sample goes to file bytes and back, with a
 * gap or damage put in between.
 */
#include "qvn/memory/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>

#include "qvn/memory/globalmem.h"

namespace {

using qvn::BI_BITFIELDS;
using qvn::BI_JPEG;
using qvn::BI_RGB;
using qvn::BI_RLE4;
using qvn::BI_RLE8;

// What a test DIB claims. The builder writes the fields as given, lies
// included, and sizes the block from its own plain arithmetic.
constexpr uint32_t kUsual = 0xFFFFFFFFu;  // the usual bit-field mask for the depth

// The defaults describe a valid 3 by 2 bitmap of 8 bits with a 40-byte header, so a case names
// only what it changes. A headerSize of 12 selects the older core header.
struct Dib {
  uint32_t headerSize = 40;
  int32_t width = 3;
  int32_t height = 2;
  uint16_t planes = 1;
  uint16_t bits = 8;
  uint32_t compression = BI_RGB;
  uint32_t clrUsed = 0;
  uint32_t sizeImage = 0;
  uint32_t masks[3] = {kUsual, kUsual, kUsual};
};

struct Built {
  std::vector<uint8_t> bytes;
  uint64_t bitsOffset = 0;  // where the builder put the bits
};

// Writes a value at a byte offset, growing the block with zeros when it is too short. The copy
// goes through memcpy because the offsets need not be aligned for T.
template <class T>
void Put(std::vector<uint8_t>& v, size_t at, T value) {
  if (v.size() < at + sizeof value) v.resize(at + sizeof value);
  std::memcpy(v.data() + at, &value, sizeof value);
}

Built Build(const Dib& d) {
  Built b;
  std::vector<uint8_t>& v = b.bytes;
  const bool core = d.headerSize == 12;
  // The block starts at the claimed header size, even a wrong one; Put extends it when a field
  // lies beyond, as with a claimed size of 0.
  v.assign(d.headerSize, 0);
  Put(v, 0, d.headerSize);
  if (core) {
    // A core header keeps width and height in 16 bits and has no compression, image size or colour
    // count.
    Put(v, 4, static_cast<uint16_t>(d.width));
    Put(v, 6, static_cast<uint16_t>(d.height));
    Put(v, 8, d.planes);
    Put(v, 10, d.bits);
  } else {
    Put(v, 4, d.width);
    Put(v, 8, d.height);
    Put(v, 12, d.planes);
    Put(v, 14, d.bits);
    Put(v, 16, d.compression);
    Put(v, 20, d.sizeImage);
    Put(v, 32, d.clrUsed);
  }
  // The masks go to offset 40 whatever the header size. After a 40-byte header they add 12 bytes
  // to the block; in headers of 52 bytes and more they fall inside the header and add nothing.
  if (d.compression == BI_BITFIELDS) {
    const uint32_t def16[3] = {0x7C00, 0x03E0, 0x001F}, def32[3] = {0xFF0000, 0xFF00, 0xFF};
    for (int i = 0; i < 3; ++i)
      Put(v, 40 + 4 * i, d.masks[i] != kUsual ? d.masks[i] : (d.bits == 16 ? def16[i] : def32[i]));
  }
  // Without clrUsed a depth of up to 8 bits gets its full table, 256 entries for 8 bits, and
  // deeper ones get none. A core header has no clrUsed, and its entries take 3 bytes instead of 4.
  uint64_t entries = !core && d.clrUsed ? d.clrUsed : (d.bits <= 8 ? 1u << d.bits : 0);
  if (entries <= 4096) v.resize(v.size() + entries * (core ? 3 : 4), 0x11);  // lies get none
  b.bitsOffset = v.size();
  const bool rle = d.compression == BI_RLE8 || d.compression == BI_RLE4;
  // Widened before the sign is changed, since the lowest 32-bit height has no positive counterpart
  // in 32 bits.
  const int64_t rows = d.height < 0 ? -int64_t{d.height} : d.height;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes,
  // and two rows make 24. Run-length data has no computable size, so the claimed sizeImage is
  // used.
  const uint64_t image = rle ? d.sizeImage : (uint64_t(d.width) * d.bits + 31) / 32 * 4 * rows;
  if (image <= (1u << 20)) v.resize(v.size() + image, 0x22);  // lies need no real bits
  return b;
}

struct Case {
  const char* name;
  Dib dib;
  bool valid;
  int trim = 0;          // bytes cut from the end of the block
  // For the 8-bit default this leaves 40 + 1024 bytes, and a trim of 1 then takes the table's last
  // byte. With 24 bits there is no table, so the same cut shortens the header.
  bool cutBits = false;  // drop the bits first (trim then bites the table)
};

// Takes the description by value and returns the changed copy, so each row starts from fresh
// defaults. The plain function pointer accepts only lambdas without captures.
Dib With(Dib d, void (*f)(Dib&)) {
  f(d);
  return d;
}

// Valid rows come first, then the refused ones. Several claims are chosen to come out small in
// 32-bit arithmetic: 65536 rows of 65536 * 4 bytes make 2^34, whose low 32 bits are zero, and a
// table of 0x40000000 entries of 4 bytes makes 2^32. Row names become test names, so they must be
// unique and hold only letters, digits and underscores.
const Case kCases[] = {
    {"core1", With({}, [](Dib& d) { d.headerSize = 12; d.bits = 1; }), true},
    {"core4", With({}, [](Dib& d) { d.headerSize = 12; d.bits = 4; }), true},
    {"core8", With({}, [](Dib& d) { d.headerSize = 12; }), true},
    {"core24", With({}, [](Dib& d) { d.headerSize = 12; d.bits = 24; }), true},
    {"info1", With({}, [](Dib& d) { d.bits = 1; d.width = 33; }), true},
    {"info4", With({}, [](Dib& d) { d.bits = 4; }), true},
    {"info8", {}, true},
    {"info16", With({}, [](Dib& d) { d.bits = 16; }), true},
    {"info24", With({}, [](Dib& d) { d.bits = 24; }), true},
    {"info32", With({}, [](Dib& d) { d.bits = 32; }), true},
    {"info8_clrUsed", With({}, [](Dib& d) { d.clrUsed = 100; }), true},
    {"info24_table", With({}, [](Dib& d) { d.bits = 24; d.clrUsed = 16; }), true},
    {"topdown24", With({}, [](Dib& d) { d.bits = 24; d.height = -5; }), true},
    {"bitfields16", With({}, [](Dib& d) { d.bits = 16; d.compression = BI_BITFIELDS; }), true},
    {"bitfields32", With({}, [](Dib& d) { d.bits = 32; d.compression = BI_BITFIELDS; }), true},
    {"v3_52", With({}, [](Dib& d) { d.headerSize = 52; d.bits = 16; d.compression = BI_BITFIELDS; }), true},
    {"v3_56", With({}, [](Dib& d) { d.headerSize = 56; d.bits = 32; d.compression = BI_BITFIELDS; }), true},
    {"v4_108", With({}, [](Dib& d) { d.headerSize = 108; d.bits = 24; }), true},
    {"v5_124", With({}, [](Dib& d) { d.headerSize = 124; d.bits = 32; d.compression = BI_BITFIELDS; }), true},
    {"v5_124_8", With({}, [](Dib& d) { d.headerSize = 124; }), true},
    {"rle8", With({}, [](Dib& d) { d.compression = BI_RLE8; d.sizeImage = 10; }), true},
    {"rle4", With({}, [](Dib& d) { d.bits = 4; d.compression = BI_RLE4; d.sizeImage = 7; }), true},

    {"bits_one_short", {}, false, 1},
    {"table_one_short", {}, false, 1, true},
    {"core_table_one_short", With({}, [](Dib& d) { d.headerSize = 12; }), false, 1, true},
    {"masks_one_short", With({}, [](Dib& d) { d.bits = 16; d.compression = BI_BITFIELDS; }), false, 1, true},
    {"header_one_short", With({}, [](Dib& d) { d.bits = 24; }), false, 1, true},
    {"huge_width", With({}, [](Dib& d) { d.width = 0x7FFFFFFF; d.height = 1; }), false},
    {"pixel_limit", With({}, [](Dib& d) { d.width = 16385; d.height = 16384; d.bits = 1; }), false},
    {"big_claim_small_block", With({}, [](Dib& d) { d.width = 16384; d.height = 16384; d.bits = 32; }), false},
    {"wraps_in_32_bits", With({}, [](Dib& d) { d.width = 65536; d.height = 65536; d.bits = 32; }), false},
    {"top_down_wraps", With({}, [](Dib& d) { d.height = std::numeric_limits<int32_t>::min(); }), false},
    {"clrUsed_257_for_8", With({}, [](Dib& d) { d.clrUsed = 257; }), false},
    {"clrUsed_3_for_1", With({}, [](Dib& d) { d.bits = 1; d.clrUsed = 3; }), false},
    {"clrUsed_huge", With({}, [](Dib& d) { d.bits = 24; d.clrUsed = 0x40000000; }), false},
    {"negative_width", With({}, [](Dib& d) { d.width = -3; }), false},
    {"zero_width", With({}, [](Dib& d) { d.width = 0; }), false},
    {"zero_height", With({}, [](Dib& d) { d.height = 0; }), false},
    {"core_zero_height", With({}, [](Dib& d) { d.headerSize = 12; d.height = 0; }), false},
    {"planes_2", With({}, [](Dib& d) { d.planes = 2; }), false},
    {"planes_0", With({}, [](Dib& d) { d.planes = 0; }), false},
    {"bits_2", With({}, [](Dib& d) { d.bits = 2; }), false},
    {"bits_0", With({}, [](Dib& d) { d.bits = 0; }), false},
    {"bits_64", With({}, [](Dib& d) { d.bits = 64; }), false},
    {"core16", With({}, [](Dib& d) { d.headerSize = 12; d.bits = 16; }), false},
    {"header_64", With({}, [](Dib& d) { d.headerSize = 64; }), false},
    {"header_41", With({}, [](Dib& d) { d.headerSize = 41; }), false},
    {"header_0", With({}, [](Dib& d) { d.headerSize = 0; }), false},
    {"rle8_topdown", With({}, [](Dib& d) { d.compression = BI_RLE8; d.sizeImage = 10; d.height = -2; }), false},
    {"rle4_topdown", With({}, [](Dib& d) { d.bits = 4; d.compression = BI_RLE4; d.sizeImage = 7; d.height = -2; }), false},
    {"rle8_on_4", With({}, [](Dib& d) { d.bits = 4; d.compression = BI_RLE8; d.sizeImage = 10; }), false},
    {"rle4_on_8", With({}, [](Dib& d) { d.compression = BI_RLE4; d.sizeImage = 10; }), false},
    {"rle_no_size", With({}, [](Dib& d) { d.compression = BI_RLE8; }), false},
    {"rle_short", With({}, [](Dib& d) { d.compression = BI_RLE8; d.sizeImage = 10; }), false, 1},
    {"rle_size_huge", With({}, [](Dib& d) { d.compression = BI_RLE8; d.sizeImage = 0xFFFFFFF0u; }), false},
    {"bitfields_24", With({}, [](Dib& d) { d.bits = 24; d.compression = BI_BITFIELDS; }), false},
    {"bitfields_zero_mask", With({}, [](Dib& d) { d.bits = 16; d.compression = BI_BITFIELDS; d.masks[1] = 0; }), false},
    {"bitfields_overlap", With({}, [](Dib& d) { d.bits = 32; d.compression = BI_BITFIELDS; d.masks[0] = 0xFFFF00; }), false},
    {"bitfields_past_pixel", With({}, [](Dib& d) { d.bits = 16; d.compression = BI_BITFIELDS; d.masks[0] = 0x10000; }), false},
    {"jpeg", With({}, [](Dib& d) { d.bits = 24; d.compression = BI_JPEG; }), false},
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of Case. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DibParse : public testing::TestWithParam<Case> {};

TEST_P(DibParse, AcceptsExactlyTheHonestBlocks) {
  const Case& c = GetParam();
  Built b = Build(c.dib);
  // Must come before the trim, which is meant to bite into what precedes the bits.
  if (c.cutBits) b.bytes.resize(b.bitsOffset);
  // Guards the subtraction below, which is unsigned and would wrap to an enormous size.
  ASSERT_GE(b.bytes.size(), size_t(c.trim));
  b.bytes.resize(b.bytes.size() - c.trim);
  const auto layout = qvn::ParseDib(b.bytes.data(), b.bytes.size());
  // Has to be an ASSERT: a block refused by mistake would otherwise have its empty layout read
  // below.
  ASSERT_EQ(layout.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(layout->bitsOffset, b.bitsOffset);
  // Valid rows have no trim, so the layout must account for the whole block to the byte.
  EXPECT_EQ(layout->totalBytes, b.bytes.size());
  EXPECT_EQ(layout->totalBytes, layout->bitsOffset + layout->imageBytes);
  EXPECT_EQ(layout->headerSize, c.dib.headerSize);
  EXPECT_EQ(layout->colorTableOffset, c.dib.headerSize);
  // Masks that follow a 40-byte header count as part of the colour table: for bitfields16 the
  // table starts at 40, takes 12 bytes and the bits begin at 52.
  EXPECT_EQ(layout->colorTableOffset + layout->colorTableBytes, layout->bitsOffset);
  EXPECT_EQ(layout->kind, c.dib.headerSize == 12 ? qvn::DibHeaderKind::Core : qvn::DibHeaderKind::Info);
  EXPECT_EQ(layout->width, c.dib.width);
  EXPECT_EQ(layout->height, c.dib.height < 0 ? -c.dib.height : c.dib.height);
  EXPECT_EQ(layout->topDown, c.dib.height < 0);
  EXPECT_EQ(layout->bitCount, c.dib.bits);
  EXPECT_EQ(layout->stride % 4, 0u);
  // The same bytes through a handle.
  const uint32_t h = qvn::GlobalFromBytes(b.bytes.data(), b.bytes.size());
  EXPECT_TRUE(qvn::ParseDibHandle(h).has_value());
  GlobalFree(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, DibParse, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Dib, NullAndDeadInputs) {
  EXPECT_FALSE(qvn::ParseDib(nullptr, 100).has_value());
  const uint32_t four = 40;
  // The block claims a 40-byte header but ends after the size field, so nothing past the first 4
  // bytes may be read.
  EXPECT_FALSE(qvn::ParseDib(&four, sizeof four).has_value());
  EXPECT_FALSE(qvn::ParseDibHandle(0).has_value());
  const uint32_t h = qvn::CreateDib(2, 2, 24);
  GlobalFree(h);
  // A handle that was valid until it was freed must fail like a null one.
  EXPECT_FALSE(qvn::ParseDibHandle(h).has_value());
  EXPECT_TRUE(qvn::DibToBmpFile(nullptr, 0).empty());
  EXPECT_EQ(qvn::BmpFileToDibHandle(nullptr, 100), 0u);
}

TEST(Dib, StrideAndColourEntries) {
  // 33 pixels of 1 bit need a second group of 4 bytes, hence 8. 0x3FFFFFFF pixels of 32 bits give
  // 0xFFFFFFFC, the largest multiple of 4 that fits in 32 bits; one pixel more gives 0, the answer
  // for overflow as for a zero or negative width.
  struct { int32_t w; uint16_t bits; uint32_t stride; } strides[] = {
      {1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {3, 4, 4}, {9, 4, 8}, {3, 8, 4}, {5, 8, 8},
      {3, 16, 8}, {3, 24, 12}, {1, 24, 4}, {3, 32, 12}, {0, 8, 0}, {-1, 8, 0},
      {0x3FFFFFFF, 32, 0xFFFFFFFCu}, {0x40000000, 32, 0}, {0x7FFFFFFF, 16, 0} /* overflow */};
  for (const auto& s : strides) EXPECT_EQ(qvn::DibStride(s.w, s.bits), s.stride) << s.w << "x" << s.bits;

  // Up to 8 bits a count beyond the depth is cut to the full table, so 300 becomes 256, although
  // ParseDib refuses a block claiming 257. For 32 bits 256 entries are kept, while 257 yields
  // none.
  struct { uint16_t bits; uint32_t used; uint32_t entries; } colours[] = {
      {1, 0, 2}, {1, 1, 1}, {1, 3, 2}, {4, 0, 16}, {4, 16, 16}, {8, 0, 256}, {8, 12, 12},
      {8, 300, 256}, {16, 0, 0}, {24, 0, 0}, {24, 20, 20}, {32, 256, 256}, {32, 257, 0}};
  for (const auto& c : colours) {
    qvn::BITMAPINFOHEADER bih{};
    bih.biBitCount = c.bits;
    bih.biClrUsed = c.used;
    EXPECT_EQ(qvn::DibColorEntries(bih), c.entries) << c.bits << "/" << c.used;
  }
}

TEST(Dib, CreateMakesValidZeroedDibs) {
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const uint32_t h = qvn::CreateDib(5, 3, bits);
    ASSERT_NE(h, 0u);
    const auto l = qvn::ParseDibHandle(h);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->width, 5);
    EXPECT_EQ(l->height, 3);
    EXPECT_FALSE(l->topDown);
    EXPECT_EQ(l->compression, BI_RGB);
    // This is the full table for the depth, 2, 16 or 256 entries, and none above 8 bits.
    EXPECT_EQ(l->colorEntries, bits <= 8 ? 1u << bits : 0u);
    EXPECT_EQ(GlobalSize(h), l->totalBytes);
    qvn::GlobalLockGuard g(h);
    if (l->colorEntries) {
      // A grey ramp from black to white.
      qvn::RGBQUAD first, last;
      std::memcpy(&first, g.data() + l->colorTableOffset, 4);
      // The table ends where the bits begin, so its last entry lies 4 bytes before them.
      std::memcpy(&last, g.data() + l->bitsOffset - 4, 4);
      // The OR is 0 only if the three channels are 0, and the AND below is 255 only if the three
      // are 255.
      EXPECT_EQ(first.rgbRed | first.rgbGreen | first.rgbBlue, 0);
      EXPECT_EQ(last.rgbRed & last.rgbGreen & last.rgbBlue, 255);
    }
    for (uint32_t i = l->bitsOffset; i < l->totalBytes; ++i) ASSERT_EQ(g.data()[i], 0);
    GlobalFree(h);
  }
  EXPECT_EQ(qvn::CreateDib(0, 3, 8), 0u);
  EXPECT_EQ(qvn::CreateDib(3, 0, 8), 0u);
  // A negative height is accepted when parsing but not when creating.
  EXPECT_EQ(qvn::CreateDib(3, -3, 8), 0u);
  EXPECT_EQ(qvn::CreateDib(3, 3, 2), 0u);
  // One column more than 16384 by 16384 is refused although at 1 bit it would take only about 33
  // MB, so the limit counts pixels and not bytes.
  EXPECT_EQ(qvn::CreateDib(16385, 16384, 1), 0u);
}

// A small 8-bit DIB with recognisable bits.
std::vector<uint8_t> SampleDib() {
  const uint32_t h = qvn::CreateDib(3, 2, 8);
  qvn::GlobalLockGuard g(h);
  std::vector<uint8_t> v(g.data(), g.data() + g.size());
  GlobalFree(h);
  // The bits start at 40 + 1024 = 1064 and fill two rows of 4 bytes, padding included. Each byte
  // takes the low part of its offset, 0x28 to 0x2F, so a shift by even one byte shows up in a
  // comparison.
  for (size_t i = 40 + 1024; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

std::vector<uint8_t> HandleBytes(uint32_t h) {
  qvn::GlobalLockGuard g(h);
  // A handle that cannot be locked gives an empty vector, which then fails the comparison with the
  // sample.
  return g ? std::vector<uint8_t>(g.data(), g.data() + g.size()) : std::vector<uint8_t>{};
}

TEST(Dib, BmpFileRoundTrip) {
  const std::vector<uint8_t> dib = SampleDib();
  const std::vector<uint8_t> file = qvn::DibToBmpFile(dib.data(), dib.size());
  ASSERT_EQ(file.size(), 14 + dib.size());
  qvn::BITMAPFILEHEADER fh;
  std::memcpy(&fh, file.data(), sizeof fh);
  EXPECT_EQ(std::memcmp(file.data(), "BM", 2), 0);
  EXPECT_EQ(uint32_t{fh.bfSize}, file.size());  // copies: no references into packed records
  // File header, info header and full colour table, 1078 bytes in all, with the bits right behind
  // them.
  EXPECT_EQ(uint32_t{fh.bfOffBits}, 14u + 40u + 1024u);
  EXPECT_EQ(fh.bfReserved1 | fh.bfReserved2, 0);
  const uint32_t h = qvn::BmpFileToDibHandle(file.data(), file.size());
  ASSERT_NE(h, 0u);
  // The whole block is compared, so header and colour table must survive as well as the bits.
  EXPECT_EQ(HandleBytes(h), dib);
  GlobalFree(h);
}

TEST(Dib, BmpFileWithGapIsMadeContiguous) {
  const std::vector<uint8_t> dib = SampleDib();
  std::vector<uint8_t> file = qvn::DibToBmpFile(dib.data(), dib.size());
  const size_t bitsAt = 14 + 40 + 1024;
  // Ten filler bytes between table and bits move the bits from 1078 to 1088. A reader that ignored
  // the offset field would take the filler for pixels.
  file.insert(file.begin() + bitsAt, 10, 0xEE);
  uint32_t off = bitsAt + 10;
  // Byte 10 is where the file header keeps the offset of the bits. The size field still holds the
  // old 1086 for a file of 1096 bytes, and the file must be accepted all the same.
  std::memcpy(file.data() + 10, &off, 4);
  const uint32_t h = qvn::BmpFileToDibHandle(file.data(), file.size());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(HandleBytes(h), dib);
  GlobalFree(h);
}

TEST(Dib, BadBmpFilesAreRefused) {
  const std::vector<uint8_t> dib = SampleDib();
  const std::vector<uint8_t> good = qvn::DibToBmpFile(dib.data(), dib.size());
  struct Bad { const char* name; size_t at; uint32_t value; size_t width; size_t trim; };
  // Each row overwrites width bytes at position at, then cuts trim bytes from the end.
  // bits_one_short writes the correct signature back, so the cut is its only damage.
  // offset_inside_table points to 1054, before the table ends at 1078.
  const Bad bads[] = {
      {"signature", 0, 0x4D42 ^ 0xFFFF, 2, 0},
      {"offset_inside_table", 10, 14 + 40 + 1000, 4, 0},
      {"offset_zero", 10, 0, 4, 0},
      {"offset_past_end", 10, uint32_t(good.size()), 4, 0},
      {"offset_huge", 10, 0xFFFFFFFF, 4, 0},
      {"bits_one_short", 0, 0x4D42, 2, 1},
      {"bad_header", 14 + 12, 2, 2, 0},  // planes
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    // A fresh copy for each row keeps one row's damage out of the next.
    std::vector<uint8_t> file = good;
    std::memcpy(file.data() + b.at, &b.value, b.width);
    file.resize(file.size() - b.trim);
    EXPECT_EQ(qvn::BmpFileToDibHandle(file.data(), file.size()), 0u);
  }
  // 13 bytes are less than the file header itself; 14 hold that header but no bitmap after it.
  EXPECT_EQ(qvn::BmpFileToDibHandle(good.data(), 13), 0u);
  EXPECT_EQ(qvn::BmpFileToDibHandle(good.data(), 14), 0u);
}

}  // namespace
