/*
 * Formats dates and times from a pattern of letter runs, with Japanese names and era years, and
 * does the calendar arithmetic behind it. FormatDateTime hands the pattern to a Formatter, which
 * reads it left to right and appends to one CP932 string, calling itself for runs that stand for a
 * whole date or time format. Weekdays, eras and day addition all go through a count of days since
 * 1970-01-01, so they need no time zone; only DateTimePartsOf uses local time.
 */
#include "qvn/text/datetime.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "qvn/text/text.h"

namespace qvn {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its very end; January and
  // February therefore belong to the year before.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so yoe stays within 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * months since March + 2) / 5 gives the days before each month: 0 for March, 31 for
  // April, 61 for May, 92 for June.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. For 1970-01-01
  // era is 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365. The last term keeps day 146096,
  // the leap day closing the era, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

struct Era {
  int year, month, day;
  const char* name;
};
// Must stay in ascending order of start date, because JapaneseEraOf searches from the end and
// takes the first match.
constexpr std::array<Era, 5> kEras{{
    {1868, 1, 1, "明治"},
    {1912, 7, 30, "大正"},
    {1926, 12, 25, "昭和"},
    {1989, 1, 8, "平成"},
    {2019, 5, 1, "令和"},
}};

// The locale settings the formatter reads.
struct JapaneseSettings {
  const char* shortDateFormat = "yyyy/mm/dd";
  std::string longDateFormat = std::string("yyyy'") + Sj("年") + "'m'" + Sj("月") + "'d'" + Sj("日") + "'";
  const char* shortTimeFormat = "h:mm";
  const char* longTimeFormat = "h:mm:ss";
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string amString = Sj("午前");
  std::string pmString = Sj("午後");
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames;
  std::array<std::string, 7> longDayNames;

  JapaneseSettings() {
    // Sunday comes first, to match the index DayOfWeek returns.
    static const char* const kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
    for (int i = 0; i < 12; ++i) {
      shortMonthNames[i] = std::to_string(i + 1);
      longMonthNames[i] = std::to_string(i + 1) + Sj("月");
    }
    for (int i = 0; i < 7; ++i) {
      shortDayNames[i] = Sj(kDays[i]);
      longDayNames[i] = shortDayNames[i] + Sj("曜日");
    }
  }
};

const JapaneseSettings& Settings() {
  static const JapaneseSettings settings;
  return settings;
}

// The word must be given in upper case, since only the text is folded; at must not exceed
// s.size().
bool StartsNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// Length of the character at s[i]: 2 for a complete double-byte character.
size_t CharLen(std::string_view s, size_t i) {
  return (IsImgByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

class Formatter {
 public:
  explicit Formatter(const DateTimeParts& when) : when_(when) {}
  std::string Take() { return std::move(out_); }

  // lastToken and use12Hour belong to one call, so a nested format neither sees nor changes those
  // of the format around it.
  void Append(std::string_view format) {
    if (level_ >= 2) return;  // a nested format inside a nested format is not expanded
    ++level_;
    const JapaneseSettings& js = Settings();
    char lastToken = ' ';
    bool use12Hour = false;
    size_t p = 0;
    while (p < format.size()) {
      const char starter = format[p];
      // Double-byte characters are copied whole, because a trail byte can have the value of a
      // format letter. They also reset lastToken, so an M after one means the month.
      if (IsImgByte(starter)) {
        size_t n = CharLen(format, p);
        out_.append(format.substr(p, n));
        p += n;
        lastToken = ' ';
        continue;
      }
      ++p;
      char token = starter;
      if (token >= 'a' && token <= 'z') token = static_cast<char>(token - 32);
      if (token >= 'A' && token <= 'Z') {
        // M after an hour means minutes. Separators and quoted text leave lastToken alone, so
        // "h:mm" works, while in "yyyy/mm" the last letter was Y and M stays the month.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Runs count the same character as written (case included).
      auto count = [&]() {
        int n = 1;
        while (p < format.size() && format[p] == starter) {
          ++p;
          ++n;
        }
        return n;
      };
      switch (token) {
        case 'Y': {
          int n = count();
          if (n <= 2)
            Number(when_.year % 100, 2);
          else
            Number(when_.year, 4);
          break;
        }
        case 'G': {
          int n = count();
          std::string name;
          int eraYear;
          if (JapaneseEraOf(when_.year, when_.month, when_.day, name, eraYear)) {
            // A single G keeps only the first character of the era name, which is two bytes in
            // CP932.
            if (n == 1) name.resize(CharLen(name, 0));
            out_ += name;
          }
          break;
        }
        case 'E': {
          int n = count();
          std::string name;
          int eraYear;
          // Dates before the first era print nothing. For 2019-05-01 "e" gives 1 and "ee" gives
          // 01.
          if (JapaneseEraOf(when_.year, when_.month, when_.day, name, eraYear))
            Number(eraYear, n == 1 ? 1 : 2);
          break;
        }
        case 'M': {
          int n = count();
          if (n <= 2)
            Number(when_.month, n);
          else if (n == 3)
            out_ += js.shortMonthNames[Month0()];
          else
            out_ += js.longMonthNames[Month0()];
          break;
        }
        case 'D': {
          int n = count();
          const int dow = DayOfWeek(when_.year, when_.month, when_.day);
          if (n <= 2)
            Number(when_.day, n);
          else if (n == 3)
            out_ += js.shortDayNames[dow];
          else if (n == 4)
            out_ += js.longDayNames[dow];
          else if (n == 5)
            Append(js.shortDateFormat);
          else
            Append(js.longDateFormat);
          break;
        }
        case 'H': {
          int n = count();
          // A 12-hour clock when an am/pm form follows before the next hour.
          bool quoted = false;
          // Looks ahead without moving p. The scan ends at the next hour letter or the first
          // unquoted A, whether or not that A begins an am/pm form.
          for (size_t q = p; q < format.size(); ++q) {
            const char c = format[q];
            if (IsImgByte(c)) {
              ++q;
              continue;
            }
            if ((c == 'A' || c == 'a') && !quoted) {
              if (StartsNoCase(format, q, "AM/PM") || StartsNoCase(format, q, "A/P") ||
                  StartsNoCase(format, q, "AMPM"))
                use12Hour = true;
              break;
            }
            if (c == 'H' || c == 'h') break;
            if (c == '\'' || c == '"') quoted = !quoted;
          }
          int h = when_.hour;
          // Hour 0 becomes 12 and 13 becomes 1; 12 itself stays.
          if (use12Hour) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          Number(h, n > 2 ? 2 : n);
          break;
        }
        case 'N': {
          int n = count();
          Number(when_.minute, n > 2 ? 2 : n);
          break;
        }
        case 'S': {
          int n = count();
          Number(when_.second, n > 2 ? 2 : n);
          break;
        }
        case 'Z': {
          int n = count();
          Number(when_.millisecond, n > 3 ? 3 : n);
          break;
        }
        case 'T': {
          int n = count();
          Append(n == 1 ? js.shortTimeFormat : js.longTimeFormat);
          break;
        }
        case 'A': {
          const size_t at = p - 1;
          const bool pm = when_.hour >= 12;
          if (StartsNoCase(format, at, "AM/PM")) {
            // Copies the letters as the format spells them: at 13:00 "am/pm" gives pm and "AM/PM"
            // gives PM.
            out_.append(format.substr(pm ? at + 3 : at, 2));
            p = at + 5;
            use12Hour = true;
          } else if (StartsNoCase(format, at, "A/P")) {
            out_.append(format.substr(pm ? at + 2 : at, 1));
            p = at + 3;
            use12Hour = true;
          } else if (StartsNoCase(format, at, "AMPM")) {
            out_ += pm ? js.pmString : js.amString;
            p = at + 4;
            use12Hour = true;
          } else {
            out_ += starter;
          }
          break;
        }
        case 'C': {
          count();
          Append(js.shortDateFormat);
          // Midnight leaves the time out: 2024/01/05 alone, but 2024/01/05 9:05:00 at five past
          // nine.
          if (when_.hour != 0 || when_.minute != 0 || when_.second != 0) {
            out_ += ' ';
            Append(js.longTimeFormat);
          }
          break;
        }
        case '/':
          out_ += js.dateSeparator;
          break;
        case ':':
          out_ += js.timeSeparator;
          break;
        case '\'':
        case '"': {
          // Quoted text is copied without its quotes and without reading tokens; a missing closing
          // quote takes the rest of the format.
          const size_t from = p;
          while (p < format.size() && format[p] != starter) p += CharLen(format, p);
          out_.append(format.substr(from, p - from));
          if (p < format.size()) ++p;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
    --level_;
  }

 private:
  // An out-of-range month falls back to index 0, so the name tables are never read outside their
  // bounds.
  int Month0() const { return (when_.month >= 1 && when_.month <= 12) ? when_.month - 1 : 0; }
  void Number(int value, int digits) {
    char buf[32];
    // digits is a minimum: 7 with three digits gives 007, but 12 with one digit still gives 12.
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    out_ += buf;
  }

  // Held by reference, so the caller's parts must outlive the formatter.
  const DateTimeParts& when_;
  std::string out_;
  int level_ = 0;
};

}  // namespace

DateTimeParts DateTimePartsOf(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTimeParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = tm.tm_sec;
  p.millisecond = 0;
  return p;
}

DateTimeParts AddDays(const DateTimeParts& when, int32_t days) {
  DateTimeParts r = when;
  // Going through the day count carries over months and leap years: 2024-02-28 plus 2 is
  // 2024-03-01. The time of day is kept.
  CivilFromDays(DaysFromCivil(when.year, when.month, when.day) + days, r.year, r.month, r.day);
  return r;
}

int DayOfWeek(int year, int month, int day) {
  const int64_t d = DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday
  // Sunday is 0. Adding 7 keeps the remainder positive before 1970: day -1 gives (-1 + 7 + 4) % 7
  // = 3, a Wednesday.
  return static_cast<int>(((d % 7) + 7 + 4) % 7);
}

bool JapaneseEraOf(int year, int month, int day, std::string& eraNameSjis, int& eraYear) {
  const int64_t when = DaysFromCivil(year, month, day);
  for (size_t i = kEras.size(); i-- > 0;) {
    const Era& e = kEras[i];
    // The start day already belongs to the new era, whose first year is 1: 2019-04-30 is year 31
    // of the fourth era, 2019-05-01 year 1 of the fifth.
    if (when >= DaysFromCivil(e.year, e.month, e.day)) {
      eraNameSjis = Sj(e.name);
      eraYear = year - e.year + 1;
      return true;
    }
  }
  // Before 1868-01-01 both outputs are left untouched.
  return false;
}

std::string FormatDateTime(std::string_view formatSjis, const DateTimeParts& when) {
  Formatter f(when);
  f.Append(formatSjis);
  return f.Take();
}

}  // namespace qvn
