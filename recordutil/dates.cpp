/*
 * Converts between date texts, calendar days and moments at local midnight, and works out a year's
 * holidays. ParseDateStr takes the eras from the record database, strips an era mark, reads the
 * three numbers and checks them, first as a comparable key and then by a round trip through the
 * local calendar. What happens to a bad date is decided by the clamp argument alone.
 * CalcHolidayMask starts from the stored month masks and adds the days that the anniversary
 * records yield. Both depend on database reads, so callers that need a mask often should keep it.
 */
#include "dates.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "qvn/text/clock.h"
#include "qvn/text/datetime.h"
#include "qvn/text/text.h"
#include "qvnutl/equinox.h"
#include "recorddb.h"

namespace qvn::recordutil {

namespace {

// Puts a date into one number that sorts by time: 2024, 3, 5 gives 20240305. LeadingNumber can
// return nine digits for a year, hence 64 bits.
int64_t DateKey(int64_t y, int64_t m, int64_t d) { return y * 10000 + m * 100 + d; }

// First date separator at or after `from`, never inside a double-byte
// character; npos when none.
size_t FindDateSeparator(std::string_view s, size_t from) {
  // npos is the largest size_t, so the first hit replaces it and the smallest position wins.
  size_t best = std::string_view::npos;
  for (char c : {'.', '/', ' '}) {
    const size_t p = FindByte(s, c, from);
    if (p < best) best = p;
  }
  return best;
}

// Position of needle in s, matched only where a character starts.
size_t FindAtCharStart(std::string_view s, std::string_view needle) {
  if (needle.empty()) return std::string_view::npos;
  // Stepping over both bytes of a double-byte character matters because its second byte can equal
  // an ASCII letter, which would pass for an era initial.
  for (size_t i = 0; i < s.size(); i += IsImgByte(s[i]) ? 2 : 1)
    if (s.compare(i, needle.size(), needle) == 0) return i;
  return std::string_view::npos;
}

char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the era mark found in the text (initial in lower then upper
// case, full name, the name's first two bytes); 0 when the era is not named.
size_t EraMatchLength(std::string_view text, const qvnfile::EraEntry& era) {
  // An era without an initial is recognised by its name only.
  if (era.initial != '\0') {
    const char lower[2] = {AsciiLowerChar(era.initial), '\0'};
    const char upper[2] = {AsciiUpperChar(era.initial), '\0'};
    if (FindAtCharStart(text, std::string_view(lower, 1)) != std::string_view::npos) return 1;
    if (FindAtCharStart(text, std::string_view(upper, 1)) != std::string_view::npos) return 1;
  }
  const std::string name = FieldText(era.name, sizeof era.name);
  if (name.empty()) return 0;
  if (FindAtCharStart(text, name) != std::string_view::npos) return name.size();
  if (name.size() >= 2 && FindAtCharStart(text, std::string_view(name).substr(0, 2)) != std::string_view::npos)
    return 2;
  return 0;
}

// Shared exit for texts that cannot be read as a date: the result is 0, and out changes only with
// clamp 1.
int StoreToday(int64_t& out, int clamp) {
  if (clamp == 1) out = Today();
  return 0;
}

// Clamps an out-of-range date into the allowed years, month and the
// month's days (era bounds are not applied).
Ymd ClampDate(int64_t y, int64_t m, int64_t d) {
  if (y < kFirstYear) return {kFirstYear, 1, 1};
  if (y > kLastYear) return {kLastYear, 12, 31};
  Ymd r{static_cast<int>(y), static_cast<int>(m < 1 ? 1 : m > 12 ? 12 : m), 0};
  // The day is limited after the month, as the limit depends on it: 2024.13.40 becomes 2024.12.31
  // and 2024.2.32 becomes 2024.2.29.
  const int last = DaysInMonth(r.year, r.month);
  r.day = static_cast<int>(d < 1 ? 1 : d > last ? last : d);
  return r;
}

}  // namespace

int64_t LeadingNumber(std::string_view f) {
  size_t i = 0;
  while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) negative = f[i++] == '-';
  int64_t v = 0;
  // Once nine digits are reached the rest are skipped, so the value stays below 1000000000 and
  // DateKey cannot overflow.
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
    if (v < 100000000) v = v * 10 + (f[i] - '0');
  return negative ? -v : v;
}

int64_t LocalMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // Lets mktime find out whether summer time applies; a fixed value could shift the result by an
  // hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

Ymd LocalYmd(int64_t t) {
  const std::tm tm = LocalTime(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Goes through the calendar day, because local midnight is in general no multiple of 86400
// seconds.
int64_t Today() {
  const Ymd d = LocalYmd(NowUnix());
  return LocalMidnight(d.year, d.month, d.day);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for an impossible month makes callers' day loops and range checks fail without a
  // test of their own.
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string DateText(int64_t t) {
  const Ymd d = LocalYmd(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d", d.year, d.month, d.day);
  return buf;
}

int ParseDateStr(std::string_view text, int64_t& out, int clamp) {
  std::vector<qvnfile::EraEntry> eras;
  // Without the era table even a plain date is refused.
  if (!ReadEras(eras)) return StoreToday(out, clamp);
  // Without an era mark, dates before the first listed era are out of range.
  int64_t lower = eras.empty() ? DateKey(kFirstYear, 1, 1)
                               : DateKey(eras[0].year, eras[0].month, eras[0].day);
  int64_t upper = DateKey(kLastYear, 12, 31);
  bool haveEra = false;
  int64_t eraOffset = 0;
  for (size_t i = 0; i < eras.size(); ++i) {
    const size_t matched = EraMatchLength(text, eras[i]);
    if (matched == 0) continue;
    text.remove_prefix(matched < text.size() ? matched : text.size());
    haveEra = true;
    // Year 1 is the era's first year: for an era starting in 2019, year 5 is 2018 + 5 = 2023.
    eraOffset = eras[i].year - 1;
    lower = DateKey(eras[i].year, eras[i].month, eras[i].day);
    // The next era's first day is still accepted under the old era, since only a larger key is
    // refused.
    if (i + 1 < eras.size()) upper = DateKey(eras[i + 1].year, eras[i + 1].month, eras[i + 1].day);
    break;
  }

  const size_t yearEnd = FindDateSeparator(text, 0);
  if (yearEnd == std::string_view::npos) return StoreToday(out, clamp);
  // The year takes one to four characters, or one or two after an era mark; a date without
  // separators is refused.
  if (yearEnd < 1 || yearEnd > (haveEra ? 2u : 4u)) return StoreToday(out, clamp);
  int64_t year = LeadingNumber(text.substr(0, yearEnd)) + eraOffset;
  // Short years up to 31 belong to 2000, matching the last allowed year: 31 is 2031, while 32
  // becomes 1932 and is out of range.
  if (!haveEra && year < 100) year += year <= 31 ? 2000 : 1900;

  const size_t monthStart = yearEnd + 1;
  const size_t monthEnd = FindDateSeparator(text, monthStart);
  // Unlike the day, the month must be followed by a separator.
  if (monthEnd == std::string_view::npos || monthEnd - monthStart < 1 || monthEnd - monthStart > 2)
    return StoreToday(out, clamp);
  const int64_t month = LeadingNumber(text.substr(monthStart, monthEnd - monthStart));

  const size_t dayStart = monthEnd + 1;
  const size_t dayEnd = FindDateSeparator(text, dayStart);
  // The day may run to the end of the text; what follows a separator after it is ignored.
  if (dayEnd != std::string_view::npos && dayEnd - dayStart > 2) return StoreToday(out, clamp);
  const int64_t day = LeadingNumber(text.substr(dayStart, dayEnd == std::string_view::npos ? text.npos
                                                                                          : dayEnd - dayStart));

  const int64_t key = DateKey(year, month, day);
  // Only coarse limits: 31 passes for every month here, and the round trip below catches the short
  // ones.
  const bool outOfRange = key < lower || key > upper || year < kFirstYear || year > kLastYear || month < 1 ||
                          month > 12 || day < 1 || day > 31;
  if (outOfRange) {
    if (clamp == 1) {
      // 2035.1.1 is moved to 2031.12.31, whereas a text that cannot be split gives today.
      const Ymd c = ClampDate(year, month, day);
      out = LocalMidnight(c.year, c.month, c.day);
    }
    return 0;
  }
  const int64_t t = LocalMidnight(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  const Ymd back = LocalYmd(t);
  // mktime turns 2023.2.30 into 2 March, so the day read back differs. Such a date gives today
  // with clamp 1, not the month's last day.
  if (back.year != year || back.month != month || back.day != day) return StoreToday(out, clamp);
  out = t;
  return 1;
}

int EquinoxDay(int year, bool vernal) { return qvnutl::EquinoxDay(year, vernal); }

HolidayMask CalcHolidayMask(int year) {
  namespace an = qvnfile::anniversary;
  HolidayMask mask{};
  auto setDay = [&](int month, int day) {
    if (month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month))
      mask[month - 1] |= 1u << (day - 1);
  };
  auto word = [](const std::string& r, size_t at) {
    // Low byte first; the casts to uint8_t keep bytes from 0x80 up from being sign-extended.
    return static_cast<uint16_t>(static_cast<uint8_t>(r[at]) | static_cast<uint8_t>(r[at + 1]) << 8);
  };
  auto dword = [&](const std::string& r, size_t at) {
    return static_cast<uint32_t>(word(r, at)) | static_cast<uint32_t>(word(r, at + 2)) << 16;
  };

  const qvnfile::YearSearch masks{0, static_cast<uint32_t>(year)};
  const std::vector<std::string> base = FindRecords(5, qvnfile::kSearchHolidayMasks, &masks);
  // This overwrites whole months, so it must come before the anniversaries add their bits.
  if (!base.empty())
    for (size_t m = 0; m < 12; ++m) mask[m] = dword(base[0], an::kBaseMasks + 4 * m);

  const qvnfile::YearSearch all{1, 0};
  for (const std::string& r : FindRecords(5, qvnfile::kSearchAnniversaries, &all)) {
    if (r[an::kEnabled] == 0) continue;
    const uint32_t monthDay = dword(r, an::kMonthDay);
    // The month is in the high half and the day in the low half: 0x00050003 is 3 May.
    const int month = static_cast<int>(monthDay >> 16);
    const int fixedDay = static_cast<int>(monthDay & 0xFFFF);
    const uint8_t rule = static_cast<uint8_t>(r[an::kRule]);
    // Rule 2 changes over by year: with a first year of 3 it uses the weekday from 2003 on and the
    // other date forms before.
    const bool weekdayRule =
        rule == 1 || (rule == 2 && year >= 2000 + static_cast<uint8_t>(r[an::kRuleFirstYear]));
    int day = 0;
    int dateMonth = month;
    if (weekdayRule) {
      // The n-th given weekday: the day d of that weekday with ceil(d / 7) = n.
      const int week = word(r, an::kWeek);
      // Stored weekdays count from 1 for Sunday, DayOfWeek from 0.
      const int weekday = word(r, an::kWeekday) - 1;
      // Days 8 to 14 give (d + 6) / 7 = 2. If the month has no such weekday, day stays 0 and the
      // record is skipped below.
      for (int d = 1; d <= DaysInMonth(year, month); ++d)
        if (DayOfWeek(year, month, d) == weekday && (d + 6) / 7 == week) day = d;
    } else if (r[an::kDateCode] == 1) {
      // The equinox fixes the month itself; the stored month is not used.
      dateMonth = 3;
      day = EquinoxDay(year, true);
    } else if (r[an::kDateCode] == 2) {
      dateMonth = 9;
      day = EquinoxDay(year, false);
    } else {
      day = fixedDay;
    }
    // Also drops 29 February in common years and records with an impossible month, before
    // DayOfWeek sees them.
    if (day < 1 || day > DaysInMonth(year, dateMonth)) continue;
    setDay(dateMonth, day);
    // A Sunday 31 May marks 1 June as well. If that Monday is already a holiday, the bit is simply
    // set again and no later day is added.
    if (r[an::kSubstitute] != 0 && DayOfWeek(year, dateMonth, day) == 0) {
      // The following Monday, which may open the next month (not the next year).
      if (day < DaysInMonth(year, dateMonth)) setDay(dateMonth, day + 1);
      else if (dateMonth < 12) setDay(dateMonth + 1, 1);
    }
  }
  return mask;
}

}  // namespace qvn::recordutil
