// The national holidays that the record database stand-in seeds: the
// holidays whose rule is right in every year of the calendar (1988-2031) as
// anniversary records, and every other holiday of a year (moved and one-off
// days, substitute days, days between two holidays) in that year's mask.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qvnfile::seed {

constexpr int kFirstYear = 1988;
constexpr int kLastYear = 2031;

struct Anniversary {
  const char* name;  // UTF-8
  int month, day;
  uint8_t rule, firstYear, dateCode;
  uint16_t week, weekday;  // weekday 1 Sunday .. 7 Saturday
};
// Every one moves to the following Monday when it falls on a Sunday.
const std::vector<Anniversary>& Anniversaries();

// Bit d - 1 of month m - 1: day d is a holiday.
using Mask = std::array<uint32_t, 12>;
// The holidays of a year that the anniversaries do not give.
Mask YearMask(int year);

// The names and month-days of the anniversaries that earlier versions seeded
// (keys 1:1 to 16:1), so that an update replaces exactly those.
struct OldAnniversary {
  const char* name;
  int month, day;
};
const std::vector<OldAnniversary>& OldAnniversaries();

}  // namespace qvnfile::seed
