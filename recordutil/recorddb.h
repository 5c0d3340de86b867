// The record database, bound at run time by ordinal (qvnutl/qvnfile.h),
// and the reads this library makes of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qvnutl/qvnfile.h"

namespace qvn::recordutil {

// The database's entry of an ordinal; nullptr when the database or the
// entry is missing. The module is loaded on first need, once per load of
// this library.
void* DatabaseProc(uint32_t ordinal);
template <class Fn>
Fn DbProc(uint32_t ordinal) {
  return reinterpret_cast<Fn>(DatabaseProc(ordinal));
}
// Frees the database module and forgets the binding (detach hook).
void UnbindDatabase();

// The records that a search returns, each of the kind's size; the block the
// database returned is freed.
std::vector<std::string> FindRecords(int32_t kind, int32_t mode, const void* search);

// The eras of the date settings block, in table order; false when the
// database gives no date settings block.
bool ReadEras(std::vector<qvnfile::EraEntry>& eras);

// The calendar colours of the settings block (COLORREF); false without one.
struct CalendarColours {
  uint32_t today = 0x00008000;
  uint32_t holiday = 0x000000FF;
  uint32_t sunday = 0x000000FF;
  uint32_t saturday = 0x00FF0000;
};
bool ReadCalendarColours(CalendarColours& colours);

}  // namespace qvn::recordutil
