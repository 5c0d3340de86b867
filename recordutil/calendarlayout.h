// Where things are in the date box's month calendar: ten rows (the year with
// its arrows, two rows of months, the weekday names, six rows of days).
#pragma once

#include <QRect>

namespace qvn::recordutil {

class CalendarLayout {
 public:
  // The calendar's client size and the month it shows.
  CalendarLayout(int width, int height, int year, int month);

  QRect rowRect(int row) const;         // 0..9
  QRect leftArrowRect() const;          // first of 7 columns of row 0
  QRect rightArrowRect() const;         // last of 7 columns of row 0
  QRect monthRect(int month) const;     // 1..12: rows 1 and 2, 6 columns
  QRect weekdayRect(int weekday) const; // 0 Sunday .. 6 Saturday, row 3
  QRect dayRect(int day) const;         // 1..days of the month, rows 4..9; empty when none

  enum class Hit { None, LeftArrow, RightArrow, Month, Day };
  struct HitResult {
    Hit what = Hit::None;
    int value = 0;  // the month or the day
  };
  HitResult hitTest(QPoint p) const;

 private:
  QRect cell(int row, int column, int columns) const;
  int width_, height_, year_, month_, firstWeekday_, days_;
};

}  // namespace qvn::recordutil
