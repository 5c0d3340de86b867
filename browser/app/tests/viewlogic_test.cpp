// The main window's rules that need no window.
#include "viewlogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvn/text/text.h"

using namespace lorvex;

namespace {
// The functions under test return CP932 bytes while the literals here are UTF-8, so results
// holding Japanese text go through this before they are compared. Plain ASCII results are compared
// as they are.
std::string U8(const std::string& sjis) { return qvn::SjisToUtf8(sjis); }
}  // namespace

TEST(StartFlags, SwitchesAreFoundAsSubstrings) {
  struct Case {
    const char* line;
    bool embedding, regist, mod, modal;
  } cases[] = {
      {"", false, false, false, false},
      {"-Embedding", true, false, false, false},
      {"/regist", false, true, false, false},
      {"/modal", false, false, true, true},  // "/modal" holds "/mod"
      {"/home/u/mods/x /mod", false, false, true, false},
      {"/mnt/a/modal/x", false, false, true, true},  // anywhere in the line
      {"/REGIST -embedding", false, false, false, false},  // case-sensitive
  };
  for (const Case& c : cases) {
    StartFlags f = ParseStartFlags(c.line);
    EXPECT_EQ(f.fEmbedding, c.embedding) << c.line;
    EXPECT_EQ(f.fRegist, c.regist) << c.line;
    EXPECT_EQ(f.fMod, c.mod) << c.line;
    EXPECT_EQ(f.fModal, c.modal) << c.line;
  }
}

// The limit itself passes: 0x700000 bytes is enough and one byte less is not.
TEST(StartFlags, MemoryCheckBoundary) {
  EXPECT_TRUE(MemoryEnough(0x700000));
  EXPECT_FALSE(MemoryEnough(0x700000 - 1));
}

// A comma appears only from the fourth digit on, so 999 has none and 1000 has one. The last value
// is the largest a uint32_t can hold.
TEST(Texts, ByteSizeGroupsByThrees) {
  EXPECT_EQ(FormatByteSize(0), "0Byte");
  EXPECT_EQ(FormatByteSize(999), "999Byte");
  EXPECT_EQ(FormatByteSize(1000), "1,000Byte");
  EXPECT_EQ(FormatByteSize(1234567), "1,234,567Byte");
  EXPECT_EQ(FormatByteSize(4294967295u), "4,294,967,295Byte");
}

TEST(Texts, PictureDateTakesSlashesAndSpace) {
  char date[18];
  // The text has 17 characters, so copying 18 bytes brings the terminating zero along and fills
  // the field exactly.
  std::memcpy(date, "97:03:15:12:34:56", 18);
  EXPECT_EQ(FormatPicDate(date), "97/03/15 12:34:56");
  // Only index 2 of the separator positions lies within these five characters, so one slash is
  // written and the text does not grow.
  char shortDate[18] = "97:03";
  EXPECT_EQ(FormatPicDate(shortDate), "97/03");
  char full[18];
  std::memset(full, '1', sizeof full);  // no terminator: the field's length bounds it
  EXPECT_EQ(FormatPicDate(full).size(), 18u);
}

TEST(Texts, QualityAndShutterWords) {
  EXPECT_EQ(U8(ListQualityWord(51)), "ﾌｧｲﾝ");
  EXPECT_EQ(U8(ListQualityWord(23)), "標準");
  EXPECT_EQ(U8(ListQualityWord(8)), "ｴｺﾉﾐ");
  // The same unknown code 9 gives an empty text in the list and a word in the information view,
  // which is why both functions are checked with it.
  EXPECT_EQ(ListQualityWord(9), "");
  EXPECT_EQ(U8(InfoQualityWord(9)), "不明");
  EXPECT_EQ(ShutterText(291), "1/7.5");
  EXPECT_EQ(ShutterText(997), "1/1000");
  EXPECT_EQ(U8(ShutterText(0)), "不明");
}

TEST(Texts, InformationLinesAndStatus) {
  // The record starts zeroed, so flash stays 0 and its line below must read なし without being set
  // here.
  qvn::cam::PicInfo rec{};
  rec.protect = 1;
  rec.shutter = 591;
  rec.quality = 23;
  std::strcpy(rec.shotDate, "97:03:15:12:34:56");
  std::strcpy(rec.editDate, "98:01:02:03:04:05");
  std::strcpy(rec.name, qvn::Sj("海.jpg"));
  std::strcpy(rec.format, "JPEG");
  auto lines = InformationLines(rec, qvn::SjStr("/p/海.jpg"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(U8(lines[0]), "ﾌｧｲﾙ名     ：/p/海.jpg");
  EXPECT_EQ(U8(lines[1]), "ﾌﾟﾛﾃｸﾄ     ：あり");
  EXPECT_EQ(U8(lines[2]), "ｼｬｯﾀ-ｽﾋﾟｰﾄﾞ：1/60");
  EXPECT_EQ(U8(lines[3]), "解像度     ：標準");
  EXPECT_EQ(U8(lines[4]), "ﾌﾗｯｼｭ      ：なし");
  EXPECT_EQ(U8(lines[5]), "撮影日     ：97:03:15:12:34:56");  // as stored
  EXPECT_EQ(U8(lines[6]), "編集日     ：98:01:02:03:04:05");
  EXPECT_EQ(U8(lines[7]), "コメント   ：海.jpg");
  // 24 bits give 2^24 = 16777216 colours. The 32-bit case below gives 2^32, which needs more than
  // 32 bits to hold.
  EXPECT_EQ(U8(PictureStatusText(rec, 640, 480, 24)),
            "海.jpg  ｻｲｽﾞ: 640 x 480 dot  16777216 色 24 bit/pixel [JPEG]");
  EXPECT_EQ(U8(PictureStatusText(rec, 1, 1, 32)), "海.jpg  ｻｲｽﾞ: 1 x 1 dot  4294967296 色 32 bit/pixel [JPEG]");
  EXPECT_EQ(U8(PictureCountText(0)), "画像数：0");
}

// A cell is 64 + 12 = 76 wide and 64 + 24 = 88 high, and 425 / 76 gives 5 columns. Eleven entries
// fill 3 rows, so the height is 3 * 88 + 8 = 272. Index 6 is the second cell of the second row.
TEST(Grid, GeometryOfTheExample) {
  ThumbGrid g(64, 12, 24, 8, 425);
  EXPECT_EQ(g.cellWidth(), 76);
  EXPECT_EQ(g.cellHeight(), 88);
  EXPECT_EQ(g.columns(), 5);
  EXPECT_EQ(g.height(11), 272);
  EXPECT_EQ(g.height(0), 8);
  EXPECT_EQ(g.cellOrigin(0).x, 8);
  EXPECT_EQ(g.cellOrigin(6).x, 76 + 8);
  EXPECT_EQ(g.cellOrigin(6).y, 88 + 8);
}

// The margin of 8 is taken off first: x = 83 gives 75 / 76 = 0 and x = 84 gives 76 / 76 = 1. For
// (380, 200), 372 / 76 is column 4 and 192 / 88 is row 2, so the index is 2 * 5 + 4 = 14.
TEST(Grid, HitTestingTruncatesTowardZero) {
  ThumbGrid g(64, 12, 24, 8, 425);
  struct Case {
    int x, y, index;
  } cases[] = {
      {8, 8, 0},      {2, 2, 0},  // margin above/left counts as row/column 0
      {83, 8, 0},     {84, 8, 1},  {8, 95, 0}, {8, 96, 5}, {380, 200, 14},
      {400, 200, 15},  // right of the last column: the formula runs on, the caller checks the count
  };
  for (const Case& c : cases) EXPECT_EQ(g.indexAt(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST(Grid, ZeroSizeAndGapDoNotDivideByZero) {
  ThumbGrid g(0, 0, 0, 0, 100);
  EXPECT_EQ(g.cellWidth(), 1);
  EXPECT_EQ(g.columns(), 100);
  EXPECT_EQ(g.height(5), 0);
  // With a cell height of 0 no row can be computed, so the answer is -1 instead of a division.
  EXPECT_EQ(g.indexAt(3, 3), -1);
  ThumbGrid narrow(64, 12, 24, 8, 10);
  // 10 / 76 is 0, and the column count is raised to 1.
  EXPECT_EQ(narrow.columns(), 1);
}

// The longer side becomes 64 and the other follows in proportion: 96 * 64 / 128 = 48. For 1000 x 1
// the height is 0.064, which rounds to 0, so a side of 0 is a possible result.
TEST(Grid, ThumbnailsFitTheirSquare) {
  struct Case {
    int w, h, size, ow, oh;
  } cases[] = {{40, 30, 64, 40, 30}, {128, 96, 64, 64, 48}, {96, 128, 64, 48, 64},
               {100, 100, 64, 64, 64}, {1000, 1, 64, 64, 0}};
  for (const Case& c : cases) {
    GridPoint p = FitThumbnail(c.w, c.h, c.size);
    EXPECT_EQ(p.x, c.ow);
    EXPECT_EQ(p.y, c.oh);
  }
}

// The direction flips only when the same column is clicked twice running; a click on another
// column resets it. For sizes, not descending means larger first, the reverse of what the flag
// suggests.
TEST(ReportList, SizeColumnPutsLargerFirstThenSmaller) {
  ListRow small{"a", "", "", 10}, large{"b", "", "", 1000};
  ListSortState s;
  s.Click(0);
  EXPECT_FALSE(s.descending);
  s.Click(1);  // after another column: not descending, larger first
  EXPECT_FALSE(s.descending);
  EXPECT_LT(CompareListRows(large, small, s.column, s.descending), 0);
  s.Click(1);  // again at once: smaller first
  EXPECT_TRUE(s.descending);
  EXPECT_LT(CompareListRows(small, large, s.column, s.descending), 0);
  s.Click(1);
  EXPECT_FALSE(s.descending);
}

TEST(ReportList, TextColumnsIgnoreCase) {
  ListRow a{"apple", "JPEG", "97/01/01", 1}, b{"Banana", "bmp", "96/01/01", 1};
  EXPECT_LT(CompareListRows(a, b, 0, false), 0);
  EXPECT_GT(CompareListRows(a, b, 0, true), 0);
  // Compared byte by byte, "JPEG" would come first because capitals precede small letters in
  // ASCII.
  EXPECT_LT(CompareListRows(b, a, 2, false), 0);  // "bmp" < "JPEG" without case
  EXPECT_LT(CompareListRows(b, a, 3, false), 0);
}
