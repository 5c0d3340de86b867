/*
 * Divides a rectangle into ten rows for a one-month calendar: arrows in row 0, months in rows 1
 * and 2, weekdays in row 3, days below. Drawing rectangles and hit tests share the same cell
 * arithmetic, so they cannot disagree. Numbers out of range give an empty rectangle, which no
 * point hits.
 */
#include "calendarlayout.h"

#include "dates.h"
#include "qvn/text/datetime.h"

namespace qvn::recordutil {

CalendarLayout::CalendarLayout(int width, int height, int year, int month)
    : width_(width), height_(height), year_(year), month_(month),
      firstWeekday_(DayOfWeek(year, month, 1)), days_(DaysInMonth(year, month)) {}

QRect CalendarLayout::rowRect(int row) const {
  // Both edges are computed from the full height, so rows meet without gaps: height 25 puts row 1
  // at 2 to 5.
  const int top = height_ * row / 10;
  const int bottom = height_ * (row + 1) / 10;
  return QRect(0, top, width_, bottom - top);
}

QRect CalendarLayout::cell(int row, int column, int columns) const {
  const QRect r = rowRect(row);
  const int left = width_ * column / columns;
  const int right = width_ * (column + 1) / columns;
  return QRect(left, r.top(), right - left, r.height());
}

QRect CalendarLayout::leftArrowRect() const { return cell(0, 0, 7); }
QRect CalendarLayout::rightArrowRect() const { return cell(0, 6, 7); }

QRect CalendarLayout::monthRect(int month) const {
  if (month < 1 || month > 12) return {};
  return cell(1 + (month - 1) / 6, (month - 1) % 6, 6);
}

QRect CalendarLayout::weekdayRect(int weekday) const {
  if (weekday < 0 || weekday > 6) return {};
  return cell(3, weekday, 7);
}

QRect CalendarLayout::dayRect(int day) const {
  if (day < 1 || day > days_) return {};
  // With firstWeekday_ 6, day 31 has index 36: row 9, column 1, the last row.
  const int index = firstWeekday_ + day - 1;
  return cell(4 + index / 7, index % 7, 7);
}

CalendarLayout::HitResult CalendarLayout::hitTest(QPoint p) const {
  if (leftArrowRect().contains(p)) return {Hit::LeftArrow, 0};
  if (rightArrowRect().contains(p)) return {Hit::RightArrow, 0};
  for (int m = 1; m <= 12; ++m)
    if (monthRect(m).contains(p)) return {Hit::Month, m};
  for (int d = 1; d <= days_; ++d)
    if (dayRect(d).contains(p)) return {Hit::Day, d};
  return {};
}

}  // namespace qvn::recordutil
