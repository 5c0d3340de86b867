// The day of an equinox, shared by the library's holiday masks and the
// record database stand-in's seeded holidays so that both name one day.
#pragma once

#include <cstdint>

namespace qvnutl {

// Day in March of the vernal equinox (vernal) or in September of the
// autumnal one, by the usual approximation valid from 1980 to 2099:
// floor(base + 0.242194 (y - 1980) - floor((y - 1980) / 4)), in millionths
// so that no rounding of doubles moves a day.
constexpr int EquinoxDay(int year, bool vernal) {
  const int64_t dy = year - 1980;
  const int64_t leaps = dy >= 0 ? dy / 4 : -((-dy + 3) / 4);
  const int64_t micro = (vernal ? 20843100 : 23248800) + 242194 * dy - 1000000 * leaps;
  return static_cast<int>(micro >= 0 ? micro / 1000000 : -((-micro + 999999) / 1000000));
}

}  // namespace qvnutl
