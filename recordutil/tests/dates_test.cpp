// Date texts, the date and time converters, and holiday masks computed from
// the record database's seeded anniversaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dates.h"
#include "qvn/text/datetime.h"
#include "qvn/text/text.h"
#include "qvnutl.h"
#include "qvnutl/qvnfile.h"
#include "recorddb.h"

namespace {

using namespace qvn::recordutil;
using qvnutltest::Export;

using GetDateFromStrFn = int32_t (*)(const char*, int32_t*, int32_t);
using StrToDateFn = int32_t (*)(const char*, uint16_t*, int32_t);
using DateToStrFn = void (*)(const uint16_t*, char*, int32_t, uint32_t);
using StrToTimeFn = int32_t (*)(const char*, uint16_t*, int32_t);
using TimeToStrFn = void (*)(const uint16_t*, char*, int32_t);

// Preset in the output so a case can prove that nothing was stored.
constexpr int32_t kUntouched = 12345;

// Fixes the clock for one scope. The destructor removes the variable instead of restoring an
// earlier value, so these objects must not be nested.
class FakeClock {
 public:
  explicit FakeClock(const char* when) { setenv("QVN_FAKE_TIME", when, 1); }
  ~FakeClock() { unsetenv("QVN_FAKE_TIME"); }
};

TEST(GetDateFromStrTest, ReadsDatesWithAndWithoutEras) {
  FakeClock clock("2026-07-15 10:20:30");
  auto getDate = Export<GetDateFromStrFn>("GetDateFromStr");
  ASSERT_TRUE(getDate);
  const Ymd today{2026, 7, 15};
  // Era years add to a base: H12 is 1988 + 12 = 2000, S63 is 1925 + 63 = 1988. The return value
  // tells whether the text was a valid date, even when clamping stores a replacement. Out-of-range
  // dates go to the nearest limit, unreadable text to today. Day 45 of February 2000 clamps to 29,
  // yet day 30 gives today.
  const struct {
    const char* text;  // UTF-8, converted to CP932
    int32_t clamp;
    int32_t valid;
    Ymd stored;        // year 0: nothing stored
  } cases[] = {
      {"12.3.4", 1, 1, {2012, 3, 4}},
      {"98.3.4", 1, 1, {1998, 3, 4}},
      {"31.1.1", 1, 1, {2031, 1, 1}},
      {"2000/1/5", 1, 1, {2000, 1, 5}},
      {"2000 1 5", 1, 1, {2000, 1, 5}},
      {"2000.1.1.5", 1, 1, {2000, 1, 1}},
      {"1987.3.4", 1, 0, {1988, 1, 1}},
      {"1987.3.4", 0, 0, {0, 0, 0}},
      {"2032.1.1", 1, 0, {2031, 12, 31}},
      {"H12.1.1", 1, 1, {2000, 1, 1}},
      {"h12.1.1", 1, 1, {2000, 1, 1}},
      {"平成12.1.1", 1, 1, {2000, 1, 1}},
      {"平12.1.1", 1, 1, {2000, 1, 1}},
      {"R1.5.1", 1, 1, {2019, 5, 1}},
      {"令和2.1.1", 1, 1, {2020, 1, 1}},
      {"S63.1.1", 1, 1, {1988, 1, 1}},
      {"S62.1.1", 1, 0, {1988, 1, 1}},
      {"H1.1.1", 1, 0, {1989, 1, 1}},    // before the era began: era bounds are not clamped
      {"H31.5.1", 1, 1, {2019, 5, 1}},   // the next era's first day is still inside
      {"H31.5.2", 0, 0, {0, 0, 0}},
      {"2000.2.30", 1, 0, today},
      {"2000.2.30", 0, 0, {0, 0, 0}},
      {"2000.13.5", 1, 0, {2000, 12, 5}},
      {"2000.0.5", 1, 0, {2000, 1, 5}},
      {"2000.4.0", 1, 0, {2000, 4, 1}},
      {"2000.2.45", 1, 0, {2000, 2, 29}},  // a bad day clamps inside its month
      {"2001.2.45", 1, 0, {2001, 2, 28}},
      {"2000.1.123", 1, 0, {2000, 1, 31}},
      {"2000.1.123.4", 1, 0, today},
      {"H123.1.1", 1, 0, today},
      {"12345.1.1", 1, 0, today},
      {"2000.123.1", 1, 0, today},
      {"2000.1", 1, 0, today},
      {"abc", 1, 0, today},
      {"", 1, 0, today},
      // A trail byte that is a letter names no era (ゴ is 0x83 0x53, 'S').
      {"12.1.1ゴ", 1, 1, {2012, 1, 1}},
      {"12.1.1コ", 1, 1, {2012, 1, 1}},
  };
  for (const auto& c : cases) {
    int32_t out = kUntouched;
    // The text goes in as CP932, where the second byte of a character can equal an ASCII letter.
    EXPECT_EQ(getDate(qvn::Sj(c.text), &out, c.clamp), c.valid) << c.text;
    // Year 0 marks the cases where the output must keep its preset value.
    if (c.stored.year == 0) {
      EXPECT_EQ(out, kUntouched) << c.text;
    } else {
      EXPECT_EQ(out, LocalMidnight(c.stored.year, c.stored.month, c.stored.day)) << c.text;
    }
  }
}

TEST(GetDateFromStrTest, NullTextWithClampGivesToday) {
  FakeClock clock("2026-07-15 10:20:30");
  auto getDate = Export<GetDateFromStrFn>("GetDateFromStr");
  ASSERT_TRUE(getDate);
  int32_t out = 0;
  // Null counts as unreadable text: the result is 0, and today is stored.
  EXPECT_EQ(getDate(nullptr, &out, 1), 0);
  EXPECT_EQ(out, LocalMidnight(2026, 7, 15));
  // The output pointer may be null; the validity is still returned.
  EXPECT_EQ(getDate("12.3.4", nullptr, 1), 1);
}

TEST(PlainDateTest, StrToDateReadsFields) {
  auto strToDate = Export<StrToDateFn>("U_StrToDate");
  ASSERT_TRUE(strToDate);
  // Two-digit years split at 70: 69 is 2069 and 70 is 1970, while a single digit stays as it is.
  // Repeated separators count as one, and missing fields become 0.
  const struct {
    const char* text;
    uint16_t y, m, d;
  } cases[] = {
      {"2000.1.5", 2000, 1, 5}, {"99-12-31", 1999, 12, 31}, {"69/2/3", 2069, 2, 3}, {"70 2 3", 1970, 2, 3},
      {"5.6.7", 5, 6, 7},       {"2000..1//5", 2000, 1, 5}, {"2000", 2000, 0, 0},    {"", 0, 0, 0},
      {"000000000000000123.1.2", 0, 1, 2},  // only 15 characters of a field are read
  };
  for (const auto& c : cases) {
    // Presetting nines shows that missing fields are really written as 0.
    uint16_t ymd[3] = {9, 9, 9};
    // The return value is the day, not a success flag, so text without a day returns 0.
    EXPECT_EQ(strToDate(c.text, ymd, 0), c.d) << c.text;
    EXPECT_EQ(ymd[0], c.y) << c.text;
    EXPECT_EQ(ymd[1], c.m) << c.text;
    EXPECT_EQ(ymd[2], c.d) << c.text;
  }
}

TEST(PlainDateTest, DateToStrStyles) {
  auto dateToStr = Export<DateToStrFn>("U_DateToStr");
  ASSERT_TRUE(dateToStr);
  const uint16_t ymd[3] = {2000, 1, 5};
  // Styles 0 and 1 drop the separator, 2 and 4 write it, and 5 also shortens the year to two
  // digits. Months and days are not padded. The separator can pack several characters, one per
  // byte: 0x2D2D2D writes three hyphens.
  const struct {
    int32_t style;
    uint32_t separator;
    const char* expected;
  } cases[] = {
      {1, '/', "200015"}, {2, '/', "2000/1/5"}, {5, '.', "00.1.5"},
      {4, '-', "2000-1-5"}, {0, '.', "200015"}, {2, 0x2D2D2D, "2000---1---5"},
  };
  for (const auto& c : cases) {
    char out[32];
    // The filler exposes a missing terminator, which zeroed memory would hide.
    std::memset(out, 'X', sizeof out);
    dateToStr(ymd, out, c.style, c.separator);
    EXPECT_STREQ(out, c.expected) << c.style;
  }
  char out[32];
  const uint16_t big[3] = {65535, 65535, 65535};
  dateToStr(big, out, 2, 0x2F2F2F);
  // The year is cut to four characters but month and day keep all five, so this text takes 20
  // characters and a terminator.
  EXPECT_STREQ(out, "6553///65535///65535");
}

TEST(PlainTimeTest, TimesReadBackInEveryStyle) {
  auto timeToStr = Export<TimeToStrFn>("U_TimeToStr");
  auto strToTime = Export<StrToTimeFn>("U_StrToTime");
  ASSERT_TRUE(timeToStr && strToTime);
  // Style 2 writes a colon and the other styles here do not. Both fields are padded to two digits,
  // which lets "0005" be split again into 0 and 5.
  const struct {
    uint16_t h, m;
    int32_t style;
    const char* text;
  } cases[] = {
      {12, 34, 2, "12:34"}, {12, 34, 1, "1234"}, {9, 30, 2, "09:30"}, {9, 30, 1, "0930"},
      {0, 5, 2, "00:05"},   {0, 5, 0, "0005"},   {23, 59, 3, "2359"}, {7, 0, 2, "07:00"},
      {9, 5, 2, "09:05"},   {9, 5, 1, "0905"},
  };
  for (const auto& c : cases) {
    const uint16_t hm[2] = {c.h, c.m};
    char out[16];
    std::memset(out, 'X', sizeof out);
    timeToStr(hm, out, c.style);
    EXPECT_STREQ(out, c.text) << c.h << ":" << c.m << " style " << c.style;
    uint16_t back[2] = {99, 99};
    // The return value is the minute; the hour comes back through the array.
    EXPECT_EQ(strToTime(out, back, c.style), c.m) << out;
    EXPECT_EQ(back[0], c.h) << out;
    EXPECT_EQ(back[1], c.m) << out;
  }
  uint16_t hm[2];
  // An hour alone is accepted, with minute 0 as the result.
  EXPECT_EQ(strToTime("7", hm, 2), 0);
  EXPECT_EQ(hm[0], 7);
}

// Holidays ------------------------------------------------------------------

std::set<std::pair<int, int>> Holidays(int year) {
  const HolidayMask mask = CalcHolidayMask(year);
  std::set<std::pair<int, int>> days;
  // Asks for 31 days in every month, so a stray mark on a date such as February 30 would also
  // reach the set.
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= 31; ++d)
      if (IsHoliday(mask, m, d)) days.insert({m, d});
  return days;
}

TEST(HolidayMaskTest, SeededHolidaysOf2024) {
  // Compared as a whole, so an extra holiday fails too. The 11th of February, 5th of May, 11th of
  // August, 22nd of September and 3rd of November are Sundays, and each adds the Monday after it.
  const std::set<std::pair<int, int>> expected = {
      {1, 1},  {1, 8},  {2, 11}, {2, 12}, {2, 23}, {3, 20},  {4, 29},  {5, 3},  {5, 4},  {5, 5}, {5, 6},
      {7, 15}, {8, 11}, {8, 12}, {9, 16}, {9, 22}, {9, 23},  {10, 14}, {11, 3}, {11, 4}, {11, 23}};
  EXPECT_EQ(Holidays(2024), expected);
}

TEST(HolidayMaskTest, WeekdayRulesStartInTheirFirstYear) {
  const auto y1999 = Holidays(1999);
  EXPECT_TRUE(y1999.count({1, 15}));   // fixed before 2000
  EXPECT_TRUE(y1999.count({10, 10}));
  EXPECT_TRUE(y1999.count({7, 20}));
  const auto y2000 = Holidays(2000);
  // January 2000 began on a Saturday, so its Mondays are the 3rd and the 10th.
  EXPECT_TRUE(y2000.count({1, 10}));   // second Monday
  EXPECT_FALSE(y2000.count({1, 15}));
  EXPECT_TRUE(y2000.count({7, 20}));   // still fixed until 2003
  const auto y2003 = Holidays(2003);
  EXPECT_TRUE(y2003.count({7, 21}));   // third Monday
  EXPECT_TRUE(y2003.count({9, 15}));   // the third Monday happens to be the 15th
}

TEST(HolidayMaskTest, EquinoxesFollowTheSun) {
  const struct {
    int year, vernal, autumnal;
  } cases[] = {
      {1988, 20, 23}, {1990, 21, 23}, {1991, 21, 23}, {1996, 20, 23}, {1997, 20, 23}, {2012, 20, 22},
      {2016, 20, 22}, {2019, 21, 23}, {2020, 20, 22}, {2024, 20, 22}, {2026, 20, 23}, {2028, 20, 22},
      {2030, 20, 23}, {2031, 21, 23},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EquinoxDay(c.year, true), c.vernal) << c.year;
    EXPECT_EQ(EquinoxDay(c.year, false), c.autumnal) << c.year;
    const auto days = Holidays(c.year);
    EXPECT_TRUE(days.count({3, c.vernal})) << c.year;
    EXPECT_TRUE(days.count({9, c.autumnal})) << c.year;
    // Day 0 is Sunday. In 1988 the equinox, March 20, is a Sunday, so March 21 is a holiday as
    // well.
    if (qvn::DayOfWeek(c.year, 3, c.vernal) != 0) {  // else the other day is its substitute Monday
      // The vernal day here is 20 or 21, and 41 minus one gives the other.
      EXPECT_FALSE(days.count({3, 41 - c.vernal})) << c.year;
    }
  }
}

// Records written for one test and removed again.
class ScratchRecords {
 public:
  ~ScratchRecords() {
    // Runs even when an assertion ends the test early, so later tests find the database without
    // these records.
    auto del = DbProc<qvnfile::DeleteRecordFn>(qvnfile::kDeleteRecord);
    for (const auto& k : keys_) del(5, k.low, k.high);
  }
  // Taken by value because the key overwrites the first eight bytes; the record must be at least
  // that long.
  void Write(std::string record) {
    auto write = DbProc<qvnfile::WriteRecordFn>(qvnfile::kWriteRecord);
    // A failed ASSERT leaves this method only; the calling test carries on.
    ASSERT_TRUE(write);
    // The low half counts up from 0x7000 with the records written, so they do not overwrite each
    // other. Two live ScratchRecords would produce the same keys.
    const qvnfile::RecordKey key{0x7000u + static_cast<uint32_t>(keys_.size()), 0x77};
    std::memcpy(record.data(), &key, 8);
    ASSERT_EQ(write(5, record.data(), static_cast<int32_t>(record.size())), 1);
    // Remembered after a successful write, so the destructor deletes just what was stored.
    keys_.push_back(key);
  }

 private:
  std::vector<qvnfile::RecordKey> keys_;
};

// Builds a zeroed 352-byte record whose first eight bytes are left for Write() to fill with the
// key. Rule 0 uses the month and day as given; rule 1 uses the week and weekday within the month.
// Weekdays count from 1 for Sunday here, so 6 is Friday, unlike qvn::DayOfWeek, where Sunday is 0.
std::string Anniversary(int month, int day, uint8_t rule, uint16_t week, uint16_t weekday, bool enabled,
                        bool substitute) {
  namespace an = qvnfile::anniversary;
  std::string r(352, '\0');
  const uint16_t subtype = an::kSubtypeAnniversary;
  // Month in the upper 16 bits, day in the lower: June 14 is 0x6000E.
  const uint32_t md = static_cast<uint32_t>(month) << 16 | static_cast<uint32_t>(day);
  std::memcpy(&r[an::kSubtype], &subtype, 2);
  std::memcpy(&r[an::kMonthDay], &md, 4);
  r[an::kEnabled] = enabled;
  r[an::kSubstitute] = substitute;
  r[an::kRule] = static_cast<char>(rule);
  std::memcpy(&r[an::kWeek], &week, 2);
  std::memcpy(&r[an::kWeekday], &weekday, 2);
  return r;
}

TEST(HolidayMaskTest, AnniversaryRecordsOfEveryRule) {
  ScratchRecords scratch;
  scratch.Write(Anniversary(6, 14, 0, 0, 0, true, true));    // 2026-06-14 is a Sunday
  scratch.Write(Anniversary(6, 20, 0, 0, 0, false, false));  // disabled
  scratch.Write(Anniversary(6, 1, 1, 5, 6, true, false));    // fifth Friday of June: none in 2026
  scratch.Write(Anniversary(12, 1, 1, 4, 5, true, false));   // fourth Thursday of December
  scratch.Write(Anniversary(5, 31, 0, 0, 0, true, true));    // a Sunday at a month's end: June 1
  // The mask must be computed while scratch is alive, since its destructor removes the records.
  const auto days = Holidays(2026);
  EXPECT_TRUE(days.count({6, 14}));
  // The Monday that replaces Sunday the 14th.
  EXPECT_TRUE(days.count({6, 15}));
  EXPECT_FALSE(days.count({6, 20}));
  // June 26 is the fourth and last Friday; a missing fifth must not fall back to it.
  EXPECT_FALSE(days.count({6, 26}));
  // December 2026 has Thursdays on the 3rd, 10th, 17th and 24th.
  EXPECT_TRUE(days.count({12, 24}));
  EXPECT_TRUE(days.count({5, 31}));
  EXPECT_TRUE(days.count({6, 1}));
}

TEST(HolidayMaskTest, OneOffDaysFromTheYearsMaskRecord) {
  namespace an = qvnfile::anniversary;
  ScratchRecords scratch;
  std::string r(352, '\0');
  const uint16_t subtype = an::kSubtypeYearMasks;
  const uint32_t year = 2041;  // a year the database has no mask for
  std::memcpy(&r[an::kSubtype], &subtype, 2);
  // In this subtype the field that otherwise holds month and day carries the year.
  std::memcpy(&r[an::kMonthDay], &year, 4);
  // Bit 0 is the 1st of the month, so bit 29 is the 30th and bit 21 the 22nd.
  const uint32_t april = 1u << 29, may = 1u << 0 | 1u << 1, october = 1u << 21;
  // One 32-bit mask per month, January first: April is at index 3, twelve bytes in.
  std::memcpy(&r[an::kBaseMasks + 4 * 3], &april, 4);
  std::memcpy(&r[an::kBaseMasks + 4 * 4], &may, 4);
  std::memcpy(&r[an::kBaseMasks + 4 * 9], &october, 4);
  scratch.Write(r);
  const auto days = Holidays(2041);
  EXPECT_TRUE(days.count({4, 30}));
  EXPECT_TRUE(days.count({5, 1}));
  EXPECT_TRUE(days.count({5, 2}));
  EXPECT_TRUE(days.count({10, 22}));
  // Shows that the year's masks add to the anniversary rules instead of replacing them.
  EXPECT_TRUE(days.count({5, 6}));  // Children's Day on a Sunday, from the seeded records
  // The record applies to its own year, so the year before stays without October 22.
  EXPECT_FALSE(Holidays(2040).count({10, 22}));
}

}  // namespace
