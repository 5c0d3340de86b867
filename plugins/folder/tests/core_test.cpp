// Album-block rules, metafile header checks and the stamps of the records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camblock.h"
#include "formats.h"
#include "listing.h"
#include "qvn/text/text.h"
#include "settings.h"
#include "testenv.h"

namespace snpfile {
namespace {

// The size is the pixel bytes, 2048 more and, up to 8 bits, four bytes for each palette colour: 64
// x 64 at 8 bits gives 4096 + 2048 + 256 * 4 = 7168. At 1 bit the palette takes 8 bytes, at 4 bits
// 64.
TEST(CamBlockRules, ThumbDataSizeFormula) {
  struct Case {
    int32_t size, bits;
    uint32_t want;
  } cases[] = {
      {64, 24, 64 * 64 * 3 + 2048},
      {64, 8, 64 * 64 + 2048 + 1024},
      {32, 1, 32 * 32 / 8 + 2048 + 8},
      {128, 4, 128 * 128 / 2 + 2048 + 64},
      {128, 32, 128 * 128 * 4 + 2048},
      // Values from the store outside the ranges fall back to 64 and 24.
      {0, 24, 64 * 64 * 3 + 2048},
      {-5, 24, 64 * 64 * 3 + 2048},
      {100000, 24, 64 * 64 * 3 + 2048},
      {64, 7, 64 * 64 * 3 + 2048},
      {64, 1 << 30, 64 * 64 * 3 + 2048},
  };
  for (const Case& c : cases) EXPECT_EQ(ThumbDataSize(c.size, c.bits), c.want) << c.size << "/" << c.bits;
}

// Only the first three letters of a name's extension are compared: "tiff" becomes TIF and matches,
// while "jpeg" becomes JPE and does not match JPG.
TEST(CamBlockRules, ExtensionsCompareByThreeUpperCaseLetters) {
  CamBlock block{};
  std::strcpy(block.Ext[0], "JPG");
  std::strcpy(block.Ext[1], "TIF");
  block.ExtNum = 3;  // slot 2 stays empty and matches nothing
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {
      {"a.jpg", true}, {"a.JPG", true}, {"a.tiff", true}, {"a.jpeg", false}, {"a.png", false},
      {"noext", false}, {"a.", false}, {"x.y.Jpg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasListedExtension(block, c.name), c.listed) << c.name;
  block.ExtNum = 1000;  // clamped to 256 slots
  EXPECT_TRUE(HasListedExtension(block, "a.tif"));
  // A negative count is treated as an empty list, so even the filled slot 0 matches nothing.
  block.ExtNum = -1;
  EXPECT_FALSE(HasListedExtension(block, "a.jpg"));
}

// A leading dot is dropped and the rest cut to three capitals, the same form in which listed
// extensions are compared. An empty result means that nothing usable was typed.
TEST(CamBlockRules, ExtensionTypedIntoTheForm) {
  EXPECT_EQ(ExtensionFromInput(".jpeg"), "JPE");
  EXPECT_EQ(ExtensionFromInput("tif"), "TIF");
  EXPECT_EQ(ExtensionFromInput(".p"), "P");
  EXPECT_EQ(ExtensionFromInput("."), "");
  EXPECT_EQ(ExtensionFromInput(""), "");
}

// A placeable metafile header with the given box and units; checksum right
// unless broken.
std::string WmfHeader(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t units, bool breakSum = false) {
  uint16_t w[11] = {0xCDD7, 0x9AC6, 0, static_cast<uint16_t>(l), static_cast<uint16_t>(t),
                    static_cast<uint16_t>(r), static_cast<uint16_t>(b), units, 0, 0, 0};
  // The last word is the XOR of the ten before it. breakSum then flips one bit, so the checksum is
  // the header's only defect.
  for (int i = 0; i < 10; ++i) w[10] ^= w[i];
  if (breakSum) w[10] ^= 1;
  return std::string(reinterpret_cast<const char*>(w), sizeof w);
}

// The box is judged by its size in inches: 8000 units at 1000 per inch are 768 pixels at 96 per
// inch. In neg.wmf the width is 43000, more than 16 signed bits hold, so the difference needs
// wider arithmetic; it comes to 4128 pixels, past the 4095 that edge.wmf still passes.
TEST(CheckWmfHeader, Table) {
  const std::string dir = qvn::test::MakeTempDir("wmf");
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"ok.wmf", WmfHeader(0, 0, 8000, 1000, 1000), kWmfOk},
      {"neg.wmf", WmfHeader(-21500, 0, 21500, 100, 1000), kWmfTooLarge},
      {"twips.wmf", WmfHeader(0, 0, 100, 100, 1440), kWmfBadUnits},
      {"sum.wmf", WmfHeader(0, 0, 100, 100, 96, true), kWmfBadChecksum},
      {"plain.wmf", std::string("\x01\x00\x09\x00", 4), kWmfNotPlaceable},
      {"empty.wmf", std::string(), kWmfNotPlaceable},
      {"edge.wmf", WmfHeader(0, 0, 4095, 4095, 96), kWmfOk},
      {"over.wmf", WmfHeader(0, 0, 4096, 10, 96), kWmfTooLarge},
  };
  for (const Case& c : cases) {
    qvn::test::WriteFile(dir + "/" + c.name, c.bytes);
    EXPECT_EQ(CheckWmfHeader(dir + "/" + c.name), c.want) << c.name;
  }
  // A file that cannot be opened has its own code, apart from the empty file, which opens but has
  // no header.
  EXPECT_EQ(CheckWmfHeader(dir + "/missing.wmf"), kWmfCannotOpen);
}

TEST(FormatNames, KnownAndUnknownCodes) {
  EXPECT_STREQ(GetFormatName(6), "Windows BMP");
  EXPECT_STREQ(GetFormatName(15), "Windows Meta File");
  // The name is kept in CP932 and is converted before it is compared with the UTF-8 literal.
  EXPECT_EQ(qvn::SjisToUtf8(GetFormatName(10)), "JPEG互換(YUV 4:4:4,4:2:2,4:1:1ｶﾗｰｽﾍﾟｰｽ)");
  // Unknown codes, negative ones included, give an empty string and not a null pointer.
  EXPECT_STREQ(GetFormatName(7), "");
  EXPECT_STREQ(GetFormatName(-1), "");
}

TEST(Stamps, FileTimeGoesThroughTheDosForm) {
  // The stamp is in local time, so the zone is fixed first; tzset makes the C library take up the
  // change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2001-02-03 04:05:07 UTC: the odd second rounds down to an even one.
  EXPECT_EQ(FileTimeToStamp(981173107), "01:02:03:04:05:06");
  setenv("QVN_FAKE_TIME", "2024-12-31 23:59:58", 1);
  EXPECT_EQ(GetNowStamp(), "24:12:31:23:59:58");
  // Removed again so that later tests in this process do not see the fixed time.
  unsetenv("QVN_FAKE_TIME");
}

// A tab separates the options. The block changes from step to step, so each check builds on the
// ones before it.
TEST(ParseCamCommand, RootAndTitleAndCuts) {
  CamBlock block{};
  ParseResult r = ParseCamCommand(block, "/root:/srv/pics\t/title:Trip");
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.refused);
  EXPECT_EQ(BlockDataPath(block), "/srv/pics");
  EXPECT_EQ(BlockTitle(block), "Trip");
  // Only the root part is kept in Option; the title goes to its own field.
  EXPECT_EQ(qvn::FieldText(block.Option, sizeof block.Option), "/root:/srv/pics");

  // A folder that would not fit the option text whole is not applied.
  r = ParseCamCommand(block, "/root:/" + std::string(300, 'a'));
  // found and refused are separate answers: the option was recognised, yet its value was turned
  // down. SetupCam needs found without refused to save.
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(BlockDataPath(block), "/srv/pics");

  // A long title is cut to its field and counts as applied.
  r = ParseCamCommand(block, "/title:" + std::string(80, 't'));
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.refused);
  // 63 characters remain of the 80, which leaves the last byte of the field for the terminator.
  EXPECT_EQ(BlockTitle(block), std::string(63, 't'));
  // Five bytes, so that the terminator is copied too and hides the rest of the long title.
  std::memcpy(block.Title, "Trip", 5);

  r = ParseCamCommand(block, "nothing here");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(BlockTitle(block), "Trip");
}

}  // namespace
}  // namespace snpfile
