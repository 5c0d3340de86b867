// The date and time exports: a date text with or without an era, and the
// plain date and time converters.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dates.h"
#include "qvn/export.h"
#include "qvnutl/guard.h"

using namespace qvn::recordutil;
using qvnutl::Guarded;
using qvnutl::GuardedVoid;

namespace {

// Fields of U_StrToDate are read up to this many characters.
constexpr size_t kMaxFieldChars = 15;

bool IsPlainDateSeparator(char c) { return c == '.' || c == '-' || c == '/' || c == ' '; }

// Returns at most kMaxFieldChars characters but moves pos past the whole field, so the rest of an
// overlong field is not taken for the next one. At the end of the text the field is empty and
// reads as 0.
std::string_view NextField(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && !IsPlainDateSeparator(text[pos])) ++pos;
  std::string_view field = text.substr(start, pos - start);
  return field.substr(0, kMaxFieldChars);
}

// A run of separators counts as one: "2024. 3" reads like "2024.3".
void SkipSeparators(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsPlainDateSeparator(text[pos])) ++pos;
}

std::string Decimal(unsigned v) { return std::to_string(v); }

}  // namespace

QVN_API int32_t GetDateFromStr(const char* text, int32_t* out, int32_t clamp) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    int64_t t = 0;
    // A null text is parsed as an empty one, which is invalid.
    const int32_t valid = ParseDateStr(text ? std::string_view(text) : std::string_view(), t, clamp);
    // With any clamp but 1, an invalid text leaves the caller's value untouched.
    if (out && (valid || clamp == 1)) *out = static_cast<int32_t>(t);
    return valid;
  });
}

// Splits without checking ranges: the numbers are stored cut to 16 bits, and the day is also the
// result. The third parameter is ignored.
QVN_API int32_t U_StrToDate(const char* text, uint16_t* ymd, int32_t) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!text) return 0;
    const std::string_view s(text);
    size_t pos = 0;
    const std::string_view yearField = NextField(s, pos);
    int64_t year = LeadingNumber(yearField);
    // The century depends on the field's length: "69" gives 2069, "70" gives 1970, but "5" stays
    // 5. The limit differs from ParseDateStr's.
    if (yearField.size() == 2) year += year < 70 ? 2000 : 1900;
    SkipSeparators(s, pos);
    const int64_t month = LeadingNumber(NextField(s, pos));
    SkipSeparators(s, pos);
    const int64_t day = LeadingNumber(NextField(s, pos));
    if (ymd) {
      ymd[0] = static_cast<uint16_t>(year);
      ymd[1] = static_cast<uint16_t>(month);
      ymd[2] = static_cast<uint16_t>(day);
    }
    return static_cast<int32_t>(day);
  });
}

QVN_API void U_DateToStr(const uint16_t* ymd, char* out, int32_t style, uint32_t separator) {
  GuardedVoid([&] {
    if (!out) return;
    if (!ymd) {
      *out = '\0';
      return;
    }
    // Up to three separator bytes, the lowest first; a zero byte ends the separator early.
    char sep[4] = {static_cast<char>(separator & 0xFF), static_cast<char>((separator >> 8) & 0xFF),
                   static_cast<char>((separator >> 16) & 0xFF), '\0'};
    const std::string year = Decimal(ymd[0]);
    // For 2024, 3, 5 and a dot, style 1 gives "202435", style 2 "2024.3.5" and style 5 "24.3.5".
    // Month and day are never padded.
    std::string text = style < 5 ? year.substr(0, 4) : (year.size() > 2 ? year.substr(2, 2) : std::string());
    if (style > 1) text += sep;
    text += Decimal(ymd[1]);
    if (style > 1) text += sep;
    text += Decimal(ymd[2]);
    std::memcpy(out, text.c_str(), text.size() + 1);  // at most 20 characters and the zero
  });
}

QVN_API int32_t U_StrToTime(const char* text, uint16_t* hm, int32_t style) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!text) return 0;
    const std::string_view s(text);
    // Style 2 has a separator between hour and minutes: "09:30", otherwise "0930". The positions
    // are fixed, so the hour needs both digits.
    const size_t minuteAt = style == 2 ? 3 : 2;
    const int64_t hour = LeadingNumber(s.substr(0, 2));
    // The length test comes first because substr throws when it starts beyond the end.
    const int64_t minute = s.size() > minuteAt ? LeadingNumber(s.substr(minuteAt, 2)) : 0;
    if (hm) {
      hm[0] = static_cast<uint16_t>(hour);
      hm[1] = static_cast<uint16_t>(minute);
    }
    return static_cast<int32_t>(minute);
  });
}

QVN_API void U_TimeToStr(const uint16_t* hm, char* out, int32_t style) {
  GuardedVoid([&] {
    if (!out) return;
    if (!hm) {
      *out = '\0';
      return;
    }
    // Hour and minutes always take two digits each, so that the text reads
    // as a time and back.
    char hour[8], minute[8];
    std::snprintf(hour, sizeof hour, "%02u", static_cast<unsigned>(hm[0]));
    std::snprintf(minute, sizeof minute, "%02u", static_cast<unsigned>(hm[1]));
    // Only two digits of the hour are kept, so that the minutes stay at their fixed position.
    std::string text(hour, 2);
    if (style == 2) text += ':';
    text += minute;
    // Bounds what is written to the caller's buffer: 5 characters for style 2, else 4, plus the
    // zero.
    text.resize(std::min<size_t>(text.size(), style == 2 ? 5 : 4));
    std::memcpy(out, text.c_str(), text.size() + 1);
  });
}
