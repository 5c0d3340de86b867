#include "holidays.h"

#include <set>
#include <utility>

#include "qvn/text/datetime.h"
#include "qvnutl/equinox.h"

namespace qvnfile::seed {

namespace {

using Day = std::pair<int, int>;  // month, day

int DaysIn(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

Day Next(int year, Day d) {
  if (d.second < DaysIn(year, d.first)) return {d.first, d.second + 1};
  return {d.first + 1, 1};  // never past December 31 for these days
}
Day Previous(int year, Day d) {
  if (d.second > 1) return {d.first, d.second - 1};
  return {d.first - 1, DaysIn(year, d.first - 1)};
}

// The n-th Monday of a month.
Day NthMonday(int year, int month, int n) {
  int first = 1;
  while (qvn::DayOfWeek(year, month, first) != 1) ++first;
  return {month, first + 7 * (n - 1)};
}

bool In(int year, int from, int to) { return year >= from && year <= to; }

// The holidays named by law in a year (no substitute days yet).
std::set<Day> NamedHolidays(int y) {
  std::set<Day> days = {{1, 1}, {2, 11}, {4, 29}, {5, 3}, {5, 4}, {5, 5}, {11, 3}, {11, 23}};
  days.insert(y < 2000 ? Day{1, 15} : NthMonday(y, 1, 2));
  days.insert({3, qvnutl::EquinoxDay(y, true)});
  days.insert({9, qvnutl::EquinoxDay(y, false)});
  days.insert(y < 2003 ? Day{9, 15} : NthMonday(y, 9, 3));
  // The emperor's birthday.
  if (In(y, 1989, 2018)) days.insert({12, 23});
  if (y >= 2020) days.insert({2, 23});
  // Marine day, mountain day, sports day, and their moves for the games.
  if (In(y, 1996, 2002)) days.insert({7, 20});
  if (In(y, 2003, 2019) || y >= 2022) days.insert(NthMonday(y, 7, 3));
  if (In(y, 2016, 2019) || y >= 2022) days.insert({8, 11});
  if (y < 2000) days.insert({10, 10});
  if (In(y, 2000, 2019) || y >= 2022) days.insert(NthMonday(y, 10, 2));
  if (y == 2020) days.insert({{7, 23}, {7, 24}, {8, 10}});
  if (y == 2021) days.insert({{7, 22}, {7, 23}, {8, 8}});
  // Days of state ceremonies.
  static constexpr int kOneOff[][3] = {
      {1989, 2, 24}, {1990, 11, 12}, {1993, 6, 9}, {2019, 5, 1}, {2019, 10, 22}};
  for (const auto& d : kOneOff)
    if (d[0] == y) days.insert({d[1], d[2]});
  return days;
}

// Every holiday of a year: the named ones, a substitute for each one on a
// Sunday (the Monday up to 2006, the next day that is no holiday from 2007)
// and a day between two named holidays.
std::set<Day> AllHolidays(int y) {
  const std::set<Day> named = NamedHolidays(y);
  std::set<Day> all = named;
  for (const Day& d : named) {
    if (qvn::DayOfWeek(y, d.first, d.second) != 0) continue;
    Day sub = Next(y, d);
    if (y >= 2007)
      while (named.count(sub)) sub = Next(y, sub);
    all.insert(sub);
  }
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= DaysIn(y, m); ++d) {
      if ((m == 1 && d == 1) || (m == 12 && d == 31)) continue;  // a neighbour in another year
      if (!named.count({m, d}) && named.count(Previous(y, {m, d})) && named.count(Next(y, {m, d})))
        all.insert({m, d});
    }
  return all;
}

// The days that the anniversary records give in a year, as the library
// computes them.
std::set<Day> AnniversaryDays(int y) {
  std::set<Day> days;
  for (const Anniversary& a : Anniversaries()) {
    Day d{a.month, a.day};
    if (a.rule == 2 && y >= 2000 + a.firstYear) d = NthMonday(y, a.month, a.week);
    else if (a.dateCode == 1) d = {3, qvnutl::EquinoxDay(y, true)};
    else if (a.dateCode == 2) d = {9, qvnutl::EquinoxDay(y, false)};
    days.insert(d);
    if (qvn::DayOfWeek(y, d.first, d.second) == 0) days.insert(Next(y, d));
  }
  return days;
}

}  // namespace

const std::vector<Anniversary>& Anniversaries() {
  static const std::vector<Anniversary> kList = {
      {"元日", 1, 1, 0, 0, 0, 0, 0},
      {"成人の日", 1, 15, 2, 0, 0, 2, 2},  // January 15, the second Monday from 2000
      {"建国記念の日", 2, 11, 0, 0, 0, 0, 0},
      {"春分の日", 3, 20, 0, 0, 1, 0, 0},
      {"昭和の日", 4, 29, 0, 0, 0, 0, 0},
      {"憲法記念日", 5, 3, 0, 0, 0, 0, 0},
      {"みどりの日", 5, 4, 0, 0, 0, 0, 0},
      {"こどもの日", 5, 5, 0, 0, 0, 0, 0},
      {"敬老の日", 9, 15, 2, 3, 0, 3, 2},  // September 15, the third Monday from 2003
      {"秋分の日", 9, 23, 0, 0, 2, 0, 0},
      {"文化の日", 11, 3, 0, 0, 0, 0, 0},
      {"勤労感謝の日", 11, 23, 0, 0, 0, 0, 0},
  };
  return kList;
}

Mask YearMask(int year) {
  Mask mask{};
  const std::set<Day> given = AnniversaryDays(year);
  for (const Day& d : AllHolidays(year))
    if (!given.count(d)) mask[d.first - 1] |= 1u << (d.second - 1);
  return mask;
}

const std::vector<OldAnniversary>& OldAnniversaries() {
  static const std::vector<OldAnniversary> kList = {
      {"元日", 1, 1},      {"成人の日", 1, 15},   {"建国記念の日", 2, 11}, {"天皇誕生日", 2, 23},
      {"春分の日", 3, 20}, {"昭和の日", 4, 29},   {"憲法記念日", 5, 3},    {"みどりの日", 5, 4},
      {"こどもの日", 5, 5}, {"海の日", 7, 20},     {"山の日", 8, 11},       {"敬老の日", 9, 15},
      {"秋分の日", 9, 23}, {"スポーツの日", 10, 10}, {"文化の日", 11, 3},   {"勤労感謝の日", 11, 23},
  };
  return kList;
}

}  // namespace qvnfile::seed
