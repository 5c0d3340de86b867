// Dates as the library handles them: moments in seconds since 1970 at local
// midnight, parsed from texts with or without an era, and the holiday mask
// of a year from the record database's anniversaries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvn::recordutil {

// Every date the library produces lies in these years.
constexpr int kFirstYear = 1988;
constexpr int kLastYear = 2031;

struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The number at the front of a text field as atoi reads it (blanks, a sign,
// digits), saturated far outside every valid date.
int64_t LeadingNumber(std::string_view field);

// Local midnight of a calendar day (the day may run over; mktime's rules).
int64_t LocalMidnight(int year, int month, int day);
// The local calendar day of a moment.
Ymd LocalYmd(int64_t t);
// Local midnight of today (the system's clock).
int64_t Today();
int DaysInMonth(int year, int month);

// "%Y.%#m.%#d": the normalised text of a date (CP932 = ASCII here).
std::string DateText(int64_t t);

// Parses a date text (CP932) with or without an era name or initial.
// Returns 1 for a valid date, which is stored; 0 otherwise, storing with
// clamp 1 the nearest date of the allowed years or today.
int ParseDateStr(std::string_view text, int64_t& out, int clamp);

// Holiday mask of a year: bit d-1 of month m-1 set = day d is a holiday.
using HolidayMask = std::array<uint32_t, 12>;
HolidayMask CalcHolidayMask(int year);
inline bool IsHoliday(const HolidayMask& mask, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && ((mask[month - 1] >> (day - 1)) & 1u);
}

// Day in March of the vernal equinox (vernal) or in September of the
// autumnal one, by the usual approximation valid from 1980 to 2099.
int EquinoxDay(int year, bool vernal);

}  // namespace qvn::recordutil
