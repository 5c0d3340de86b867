/*
 * Supplies the current time, which QVN_FAKE_TIME can replace, and converts Unix seconds to local
 * calendar time, stamp text and packed DOS date and time, and back from DOS. The calendar
 * conversions all use the process's local time zone.
 */
#include "qvn/text/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvn {

namespace {

// QVN_FAKE_TIME: seconds since the epoch, or local "YYYY-MM-DD HH:MM:SS".
bool FakeTime(int64_t& out) {
  const char* v = std::getenv("QVN_FAKE_TIME");
  if (!v || !*v) return false;
  std::tm tm{};
  int y, mo, d, h, mi, s;
  if (std::sscanf(v, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    out = static_cast<int64_t>(mktime(&tm));
    return true;
  }
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  // The whole value must be a number; otherwise the real clock is used.
  if (end && *end == 0) {
    out = n;
    return true;
  }
  return false;
}

}  // namespace

int64_t NowUnix() {
  int64_t fake;
  if (FakeTime(fake)) return fake;
  return static_cast<int64_t>(std::time(nullptr));
}

std::tm LocalTime(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string TimeStampText(int64_t unixSeconds) {
  std::tm tm = LocalTime(unixSeconds);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y:%m:%d:%H:%M:%S", &tm);
  return buf;
}

DosDateTime ToDosDateTime(int64_t unixSeconds) {
  std::tm tm = LocalTime(unixSeconds);
  int year = tm.tm_year + 1900;
  // Seven year bits hold 1980 to 2107; other years are clamped to the first or last DOS time.
  if (year < 1980) return {static_cast<uint16_t>((0 << 9) | (1 << 5) | 1), 0};
  if (year > 2107) return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  DosDateTime d;
  // 2024-05-06 07:08:09 gives date 44<<9 | 5<<5 | 6 = 22694 and time 7<<11 | 8<<5 | 4 = 14596.
  // Seconds are stored halved, so it reads back as 07:08:08.
  d.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  d.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return d;
}

int64_t FromDosDateTime(DosDateTime dos) {
  std::tm tm{};
  tm.tm_year = ((dos.date >> 9) & 0x7F) + 1980 - 1900;
  // mktime normalises odd fields: a zero date has month -1 and day 0 and becomes 1979-11-30.
  tm.tm_mon = ((dos.date >> 5) & 0x0F) - 1;
  tm.tm_mday = dos.date & 0x1F;
  tm.tm_hour = (dos.time >> 11) & 0x1F;
  tm.tm_min = (dos.time >> 5) & 0x3F;
  tm.tm_sec = (dos.time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace qvn
