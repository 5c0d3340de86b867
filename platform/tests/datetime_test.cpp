/*
 * Checks date formatting and calendar arithmetic against fixed dates. Formats are written in
 * UTF-8, turned into CP932 for FormatDateTime, and the results turned back for comparison, so the
 * formatter itself works on double-byte text.
 */
#include "qvn/text/datetime.h"

#include <gtest/gtest.h>

#include "qvn/text/text.h"

namespace {

using qvn::DateTimeParts;

DateTimeParts At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateTimeParts p;
  p.year = y;
  p.month = mo;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  return p;
}

struct Case {
  const char* format;  // UTF-8
  DateTimeParts when;
  const char* expected;  // UTF-8
};

TEST(FormatDateTimeTest, SpecifiersWithJapaneseSettings) {
  const DateTimeParts may1 = At(2019, 5, 1, 9, 5, 7);
  const DateTimeParts afternoon = At(2019, 5, 1, 15, 4, 0);
  // The mm after an hour means minutes, elsewhere the month. Era rows sit on both sides of a
  // change: 7 January 1989 is still year 64, the next day year 01. In CP932 the second bytes of ア,
  // 表 and ソ are ASCII codes (a letter and two backslashes) and must not be read as format
  // characters.
  const Case cases[] = {
      {"yyyy/mm/dd hh:nn:ss", may1, "2019/05/01 09:05:07"},
      {"y yy yyy m d h n s", may1, "19 19 2019 5 1 9 5 7"},
      {"mmm|mmmm|ddd|dddd", may1, "5|5月|水|水曜日"},
      {"ddddd", may1, "2019/05/01"},
      {"dddddd", may1, "2019年5月1日"},
      {"hh:mm h:m", may1, "09:05 9:5"},
      {"YYYY-MM-DD", may1, "2019-05-01"},
      {"h:nn am/pm", afternoon, "3:04 pm"},
      {"h:nn AM/PM", may1, "9:05 AM"},
      {"h a/p", afternoon, "3 p"},
      {"ampm h", afternoon, "午後 3"},
      {"ampm hh", At(2019, 5, 1, 0, 0, 0), "午前 12"},
      {"h 'ampm'", afternoon, "15 ampm"},
      {"t|tt|zzz", may1, "9:05|9:05:07|000"},
      {"c", At(2019, 5, 1), "2019/05/01"},
      {"c", may1, "2019/05/01 9:05:07"},
      {"gg e|g ee", may1, "令和 1|令 01"},
      {"ggee", At(2019, 4, 30), "平成31"},
      {"ggee", At(1989, 1, 7), "昭和64"},
      {"ggee", At(1989, 1, 8), "平成01"},
      {"gge", At(1912, 7, 30), "大正1"},
      {"gge", At(1868, 1, 1), "明治1"},
      {"[gg e]", At(1867, 12, 31), "[ ]"},
      {"'yyyy'yyyy\"dd\"", may1, "yyyy2019dd"},
      {"'unterminated yyyy", may1, "unterminated yyyy"},
      {"アyy表mmソdd", may1, "ア19表05ソ01"},
      {"xbq/:", may1, "xbq/:"},
  };
  for (const Case& c : cases) {
    const std::string got = qvn::FormatDateTime(qvn::Sj(c.format), c.when);
    EXPECT_EQ(qvn::SjisToUtf8(got), c.expected) << "format " << c.format;
  }
}

TEST(FormatDateTimeTest, CalendarArithmetic) {
  // Days count from Sunday as 0, so this Wednesday is 3.
  EXPECT_EQ(qvn::DayOfWeek(2019, 5, 1), 3);
  EXPECT_EQ(qvn::DayOfWeek(1970, 1, 1), 4);
  EXPECT_EQ(qvn::DayOfWeek(2000, 2, 29), 2);
  // 2024 is a leap year, and the time of day is carried over unchanged.
  DateTimeParts p = qvn::AddDays(At(2024, 2, 28, 23, 59, 59), 1);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  // 31 days reach 31 January, 29 more 29 February, and the last 30 reach 30 March.
  p = qvn::AddDays(At(2019, 12, 31), 90);
  EXPECT_EQ(p.year, 2020);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 30);
  p = qvn::AddDays(At(2019, 3, 1), -1);
  EXPECT_EQ(p.day, 28);
}

}  // namespace
