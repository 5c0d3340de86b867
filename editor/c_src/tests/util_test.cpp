#include "engine_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UtilTest, ParseWideNumberReadsFullWidthDigits) {
  struct Case {
    std::string text;
    int32_t value;
  };
  const Case cases[] = {
      {"\x82\x50\x82\x51" "3", 123},               // full-width 1, 2, then ASCII 3
      {"\x82\x50\x82\xA0\x82\x51", 1},             // 1, a hiragana, 2: the kana ends it
      {"\x83\x50\x82\x51", 0},                     // a katakana whose trail looks like a digit
      {"\x81\x4F" "5", 0},                         // another lead byte with a digit's trail
      {"-\x82\x54" "0", -50},
      {"42abc", 42},
      {"7\x82", 7},                                // a lead byte without its trail
      {"", 0},
      {std::string(40, '9'), INT32_MAX},           // only 31 characters are read, then clamped
      {std::string(28, '0') + "1234567", 123},     // the 32nd and later characters are not read
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWideNumber(c.text.c_str()), c.value) << c.text;
  EXPECT_EQ(ParseWideNumber(nullptr), 0);
  // Full-width digits count as one character each, so 16 of them fill the
  // 31 bytes of the buffer: no write past it.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\x82\x51";
  EXPECT_EQ(ParseWideNumber(wide.c_str()), INT32_MAX);
}

TEST(UtilTest, FitAspectKeepsLeftTopAndTheSourceRatio) {
  struct Case {
    Rect32 src, dst, want;
  };
  const Case cases[] = {
      {{0, 0, 100, 50}, {0, 0, 200, 200}, {0, 0, 200, 100}},
      {{0, 0, 50, 100}, {10, 20, 210, 220}, {10, 20, 110, 220}},
      {{0, 0, 3, 3}, {5, 5, 12, 9}, {5, 5, 9, 9}},
      {{0, 0, 0, 50}, {1, 2, 3, 4}, {1, 2, 3, 4}},  // empty source: unchanged
  };
  for (const Case& c : cases) {
    Rect32 d = c.dst;
    FitAspect(c.src, d);
    EXPECT_EQ(d.left, c.want.left);
    EXPECT_EQ(d.top, c.want.top);
    EXPECT_EQ(d.right, c.want.right);
    EXPECT_EQ(d.bottom, c.want.bottom);
  }
}

TEST(UtilTest, RoundBitDepthSteps) {
  const std::pair<int, int> cases[] = {{0, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}, {15, 8},
                                       {16, 16}, {23, 16}, {24, 24}, {32, 24}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundBitDepth(in), out) << in;
}

TEST(UtilTest, HasExtensionComparesTheEndWithoutCase) {
  EXPECT_EQ(HasExtension("card.LAY", ".lay"), 1);
  EXPECT_EQ(HasExtension("card.lay", ".lay"), 1);
  EXPECT_EQ(HasExtension("card.lay.bak", ".lay"), 0);
  EXPECT_EQ(HasExtension(".lay", ".lay"), 1);
  EXPECT_EQ(HasExtension("ay", ".lay"), 0);
  EXPECT_EQ(HasExtension(nullptr, ".lay"), 0);
  // "表" is 0x95 0x5C: its trail byte never starts the tail.
  EXPECT_EQ(HasExtension("\x95\x5C", "\x5C"), 0);
}

}  // namespace
