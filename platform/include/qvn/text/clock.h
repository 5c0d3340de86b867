// The one clock of the system: time stamps and default names all read it.
// QVN_FAKE_TIME fixes it for tests: either seconds since the epoch, or a
// local time "YYYY-MM-DD HH:MM:SS".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qvn/export.h"

namespace qvn {

// Seconds since the epoch.
QVN_EXPORT int64_t NowUnix();
// Local broken-down time of a moment (the process's time zone).
QVN_EXPORT std::tm LocalTime(int64_t unixSeconds);
inline std::tm LocalNow() { return LocalTime(NowUnix()); }

// Local time as "%y:%m:%d:%H:%M:%S" (the picture-source records' stamps).
QVN_EXPORT std::string TimeStampText(int64_t unixSeconds);

// A file time through its MS-DOS form (local time, even seconds, years
// 1980-2107): the date and time words, and the moment they stand for.
struct DosDateTime {
  uint16_t date;  // bits 15-9 year-1980, 8-5 month, 4-0 day
  uint16_t time;  // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
};
QVN_EXPORT DosDateTime ToDosDateTime(int64_t unixSeconds);
QVN_EXPORT int64_t FromDosDateTime(DosDateTime dos);

}  // namespace qvn
