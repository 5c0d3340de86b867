// The national holidays of the seeded record database against a table made
// here from the holiday law year by year (its own weekday arithmetic and the
// almanac's equinox days), for every year the calendar shows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dates.h"

namespace {

using namespace qvn::recordutil;

// 0 = Sunday.
int Weekday(int y, int m, int d) {
  static constexpr int kT[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + kT[m - 1] + d) % 7;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int MonthLength(int y, int m) {
  static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kLen[m - 1] + (m == 2 && Leap(y));
}

// A holiday of the law: a fixed day or the n-th Monday, in years from..to.
struct Rule {
  int from, to, month, day, nthMonday;
};
constexpr Rule kRules[] = {
    {1988, 2031, 1, 1, 0},   {1988, 1999, 1, 15, 0},  {2000, 2031, 1, 0, 2},   {1988, 2031, 2, 11, 0},
    {2020, 2031, 2, 23, 0},  {1988, 2031, 4, 29, 0},  {1988, 2031, 5, 3, 0},   {1988, 2031, 5, 4, 0},
    {1988, 2031, 5, 5, 0},   {1996, 2002, 7, 20, 0},  {2003, 2019, 7, 0, 3},   {2022, 2031, 7, 0, 3},
    {2016, 2019, 8, 11, 0},  {2022, 2031, 8, 11, 0},  {1988, 2002, 9, 15, 0},  {2003, 2031, 9, 0, 3},
    {1988, 1999, 10, 10, 0}, {2000, 2019, 10, 0, 2},  {2022, 2031, 10, 0, 2},  {1988, 2031, 11, 3, 0},
    {1988, 2031, 11, 23, 0}, {1989, 2018, 12, 23, 0},
    // The games of 2020, held in 2021.
    {2020, 2020, 7, 23, 0},  {2020, 2020, 7, 24, 0},  {2020, 2020, 8, 10, 0},
    {2021, 2021, 7, 22, 0},  {2021, 2021, 7, 23, 0},  {2021, 2021, 8, 8, 0},
    // Days of state ceremonies.
    {1989, 1989, 2, 24, 0},  {1990, 1990, 11, 12, 0}, {1993, 1993, 6, 9, 0},
    {2019, 2019, 5, 1, 0},   {2019, 2019, 10, 22, 0},
};

// The almanac's equinox days, 1988 to 2031.
constexpr char kVernal[] = "01110011001100110011001100110011001100010001";  // 1 = March 21, else 20
int VernalDay(int y) { return kVernal[y - 1988] == '1' ? 21 : 20; }
int AutumnalDay(int y) { return y >= 2012 && y % 4 == 0 ? 22 : 23; }

// The holidays of a year as "M-D" texts, in calendar order.
std::vector<std::string> LawHolidays(int y) {
  // Day index of the year: (month - 1) * 32 + day.
  std::array<bool, 12 * 32 + 2> named{}, holiday{};
  auto at = [](int m, int d) { return (m - 1) * 32 + d; };
  for (const Rule& r : kRules) {
    if (y < r.from || y > r.to) continue;
    int d = r.day;
    if (r.nthMonday) {
      d = 1;
      while (Weekday(y, r.month, d) != 1) ++d;
      d += 7 * (r.nthMonday - 1);
    }
    named[at(r.month, d)] = true;
  }
  named[at(3, VernalDay(y))] = true;
  named[at(9, AutumnalDay(y))] = true;
  holiday = named;
  // Walks the days of the year in order.
  std::vector<std::pair<int, int>> days;
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= MonthLength(y, m); ++d) days.push_back({m, d});
  for (size_t i = 0; i < days.size(); ++i) {
    const auto [m, d] = days[i];
    if (!named[at(m, d)] || Weekday(y, m, d) != 0) continue;
    size_t j = i + 1;  // the substitute: Monday, or from 2007 the first day that is no holiday
    while (y >= 2007 && j < days.size() && named[at(days[j].first, days[j].second)]) ++j;
    if (j < days.size()) holiday[at(days[j].first, days[j].second)] = true;
  }
  for (size_t i = 1; i + 1 < days.size(); ++i) {
    const auto [pm, pd] = days[i - 1];
    const auto [nm, nd] = days[i + 1];
    if (named[at(pm, pd)] && named[at(nm, nd)]) holiday[at(days[i].first, days[i].second)] = true;
  }
  std::vector<std::string> out;
  for (const auto& [m, d] : days)
    if (holiday[at(m, d)]) out.push_back(std::to_string(m) + "-" + std::to_string(d));
  return out;
}

std::vector<std::string> MaskHolidays(int y) {
  const HolidayMask mask = CalcHolidayMask(y);
  std::vector<std::string> out;
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= MonthLength(y, m); ++d)
      if (IsHoliday(mask, m, d)) out.push_back(std::to_string(m) + "-" + std::to_string(d));
  return out;
}

TEST(SeededHolidaysTest, EveryYearMatchesTheLaw) {
  for (int y = 1988; y <= 2031; ++y) EXPECT_EQ(MaskHolidays(y), LawHolidays(y)) << y;
}

bool Marked(int y, int m, int d) { return IsHoliday(CalcHolidayMask(y), m, d); }

// Days that the first seeding got wrong, each named once more.
TEST(SeededHolidaysTest, DaysOfPastYears) {
  const struct {
    int y, m, d;
    bool holiday;
  } cases[] = {
      {2019, 2, 23, false}, {1995, 7, 20, false}, {2015, 8, 11, false}, {2020, 7, 20, false},
      {2020, 10, 12, false}, {1992, 2, 24, false}, {1991, 8, 12, false}, {1989, 12, 23, true},
      {2018, 12, 24, true}, {1990, 12, 24, true},  {1989, 2, 24, true},   {1990, 11, 12, true},
      {1993, 6, 9, true},   {2019, 5, 1, true},    {2019, 10, 22, true},  {2020, 7, 24, true},
      {2021, 8, 9, true},   {2019, 4, 30, true},   {2019, 5, 2, true},    {2009, 9, 22, true},
      {2015, 9, 22, true},  {2026, 9, 22, true},   {2008, 5, 6, true},    {2031, 5, 6, true},
      {2020, 2, 24, true},  {2024, 8, 12, true},   {2019, 12, 23, false}, {1988, 12, 23, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Marked(c.y, c.m, c.d), c.holiday) << c.y << "-" << c.m << "-" << c.d;
}

}  // namespace
