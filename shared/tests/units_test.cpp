// The shared units' pure parts: help-file selection, placement, template
// expansion and the remembered raw-FAX answer.
#include <gtest/gtest.h>

#include "askfrm.h"
#include "formatstring.h"
#include "helpfile.h"
#include "placement.h"
#include "qvn/text/text.h"

namespace {

using namespace qvn::shared;

// The whole name has to match, in any letter case and with or without .exe. A name outside the
// known set, or one with more after .exe such as tsly4.exe.bak, gives QVNHELP3.HLP.
TEST(HelpFileTest, ChosenByTheProgramNameInAnyCase) {
  const struct {
    const char* program;
    const char* help;
  } cases[] = {
      {"tsly4.exe", "TSLY4.HLP"},    {"TSLY4", "TSLY4.HLP"},       {"Lorvex4", "LORVEX4.HLP"},
      {"lorvex.exe", "LORVEX.HLP"},  {"QVNMAIL.EXE", "QVNMAIL.HLP"}, {"tsly2.exe", "TSLY2.HLP"},
      {"other.exe", "QVNHELP3.HLP"}, {"tsly4.exe.bak", "QVNHELP3.HLP"}, {"dialogs_tests", "QVNHELP3.HLP"},
  };
  for (const auto& c : cases) EXPECT_EQ(HelpFileNameFor(c.program), c.help) << c.program;
}

TEST(PlacementTest, CentreAndCornerStayOnTheScreen) {
  // Centred, truncating toward zero.
  Point p = CenterPosition({100, 100, 501, 301}, 101, 51);
  // (100 + 501) / 2 is 300.5 and drops to 300, and half of 101 drops to 50, so the left edge is
  // 250; the top is 200 - 25 = 175 in the same way.
  EXPECT_EQ(p.x, 300 - 50);
  EXPECT_EQ(p.y, 200 - 25);
  // An owner near the left edge: the dialog's left edge is clamped to 0.
  p = CenterPosition({-50, 10, 150, 110}, 400, 50);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 35);
  // The owner lies wholly above the screen: its middle is at -200, so the top would be -225
  // without the clamp.
  p = CenterPosition({0, -300, 100, -100}, 50, 50);
  EXPECT_EQ(p.y, 0);
  // At the owner's top-right corner, pulled back inside the screen.
  p = AtOwnerPosition({10, 20, 300, 200}, 100, 80, 1024, 768);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 20);
  // 1000 + 100 and 700 + 80 both pass the screen's edge, so the place becomes 1024 - 100 and 768 -
  // 80.
  p = AtOwnerPosition({10, 700, 1000, 760}, 100, 80, 1024, 768);
  EXPECT_EQ(p.x, 924);
  EXPECT_EQ(p.y, 688);
  // Pulling back a dialog wider than the screen gives 1024 - 2000 = -976, so the clamp to 0 has to
  // win over the fit at the right.
  p = AtOwnerPosition({10, -20, 1000, 760}, 2000, 80, 1024, 768);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST(FormatTemplateTest, QuotedPartsExpandAndLinesEndWithCrLf) {
  qvn::DateTimeParts now;
  now.year = 2019;
  now.month = 4;
  now.day = 30;
  now.hour = 8;
  now.minute = 7;
  const struct {
    const char* text;
    // Days added in double-quoted parts only; single-quoted parts take the date as it is. With 1
    // day, 30 April 2019 stays in 平成31 in the one and becomes 1 May, 令和1, in the other.
    int days;
    const char* expected;
  } cases[] = {
      {"", 0, ""},
      {"abc", 0, "abc\r\n"},
      {"a\rb\nc\r\n", 0, "a\r\nb\r\nc\r\n"},
      {"\r\n\r\n", 0, "\r\n\r\n"},
      {"今日は'yyyy/mm/dd'です", 0, "今日は2019/04/30です\r\n"},
      {"明日は\"m月d日(ddd)\"", 1, "明日は5月1日(水)\r\n"},
      {"'gge'年→\"gge\"年", 1, "平成31年→令和1年\r\n"},
      {"'hh:nn' \"yyyy\"\r\n\"mm/dd\"", 90, "08:07 2019\r\n07/29\r\n"},
      {"yyyy mm", 0, "yyyy mm\r\n"},
  };
  for (const auto& c : cases) {
    const std::string out = ExpandDateTemplate(qvn::Sj(c.text), now, c.days);
    EXPECT_EQ(qvn::SjisToUtf8(out), c.expected) << c.text;
  }
}

TEST(RawFaxMemoryTest, AsksOncePerFaxFile) {
  RawFaxMemory m;
  int asked = 0;
  auto ask = [&]() -> std::optional<RawFaxChoice> {
    ++asked;
    return RawFaxChoice{1, 1728, 2200};
  };
  m.setFileName("/d/a.FAX");
  auto a = m.answer(ask);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->format, kRawFaxG32d);
  EXPECT_EQ(a->width, 1728);
  EXPECT_EQ(a->height, 2200);
  EXPECT_EQ(a->bits, 1);
  EXPECT_EQ(a->flags, 1);
  // Naming the same file again has to keep the answer; forgetting it here would raise asked to 2.
  m.setFileName("/d/a.FAX");
  m.setFileName("/d/picture.bmp");  // other names change nothing
  EXPECT_TRUE(m.answer(ask));
  EXPECT_EQ(asked, 1);
  m.setFileName("/d/b.fax");
  EXPECT_TRUE(m.answer(ask));
  EXPECT_EQ(asked, 2);

  // "その他" gives up until another file is named; cancel only fails the load.
  m.setFileName("/d/c.fax");
  EXPECT_FALSE(m.answer([] { return std::optional<RawFaxChoice>(RawFaxChoice{3, 1, 1}); }));
  // The refusal is remembered as -1, so the next call fails without running ask and asked stays 2.
  EXPECT_EQ(m.format(), -1);
  EXPECT_FALSE(m.answer(ask));
  EXPECT_EQ(asked, 2);
  m.setFileName("/d/d.fax");
  EXPECT_FALSE(m.answer([] { return std::optional<RawFaxChoice>(); }));
  EXPECT_EQ(m.format(), 0);
}

}  // namespace
