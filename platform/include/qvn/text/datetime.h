// Date-time formatting of the class library (FormatDateTime) with Japanese
// locale settings, for every deliverable that formats dates from templates.
// Format and result are CP932.
//
// Specifiers (letters in any case; runs of the same character count):
//   y yy        year, two digits        yyy yyyy  year, four digits
//   m mm        month (minute right after an h)
//   mmm         short month name ("1")  mmmm      long month name ("1月")
//   d dd        day                     ddd dddd  short / long day name ("日" / "日曜日")
//   ddddd       short date format        dddddd    long date format
//   h hh        hour (12-hour when an am/pm form follows)
//   n nn        minute                  s ss      second        z zzz  millisecond
//   t tt        short / long time format
//   c           short date, and the long time unless it is midnight
//   am/pm a/p   the letters as written; ampm  "午前" / "午後"
//   g gg        era: first character / full name ("平" / "平成")
//   e ee        year of the era, without / with leading zero
//   /  :        date and time separators ("/" and ":")
//   '...' "..." literal text
// Any other character is copied. Eras: 明治 from 1868-01-01, 大正 1912-07-30,
// 昭和 1926-12-25, 平成 1989-01-08, 令和 2019-05-01; before 1868 g and e give
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

// A local calendar moment (month 1-12, day 1-31).
struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The local moment of a time since the epoch (the process's time zone).
QVN_EXPORT DateTimeParts DateTimePartsOf(int64_t unixSeconds);
// The same time of day `days` calendar days later (earlier when negative).
QVN_EXPORT DateTimeParts AddDays(const DateTimeParts& when, int32_t days);
// Day of the week, 0 Sunday .. 6 Saturday.
QVN_EXPORT int DayOfWeek(int year, int month, int day);

// Japanese era of a date: its full name (CP932) and the year within it.
// False before the first era.
QVN_EXPORT bool JapaneseEraOf(int year, int month, int day, std::string& eraNameSjis, int& eraYear);

QVN_EXPORT std::string FormatDateTime(std::string_view formatSjis, const DateTimeParts& when);

}  // namespace qvn
