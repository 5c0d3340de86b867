/*
 * An editable combo box for dates whose drop-down list is replaced by a month calendar. The box's
 * text is the only store of its value: reading the box parses the text, and assigning to it writes
 * normalised text. The calendar is created on first use, takes its date from that text whenever it
 * opens and writes a clicked day straight back. Geometry comes from a CalendarLayout built afresh
 * for the current size and month, so painting and hit testing agree. Holidays are kept for one
 * year at a time and fetched again when the shown year changes.
 */
#include "qvnutl/datebox.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "calendarlayout.h"
#include "dates.h"
#include "qvn/text/datetime.h"
#include "qvn/text/text.h"
#include "recorddb.h"

using namespace qvn::recordutil;

namespace {

// The red byte is the lowest one: 0x0000FF is pure red, 0xFF0000 pure blue.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The date parser expects CP932 text, while Qt holds Unicode.
std::string SjisOf(const QString& s) { return qvn::Utf8ToSjisLossy(s.toStdString()); }

constexpr int kMinCalendarWidth = 128;
constexpr int kDroppedWidth = 84;
const char* const kWeekdayNames[7] = {"日", "月", "火", "水", "木", "金", "土"};

}  // namespace

// The month calendar that takes the place of the date box's list.
class CDateBoxCalendar : public QWidget {
 public:
  // Qt::Popup makes this a window of its own although the box is its parent; the parent still
  // destroys it.
  explicit CDateBoxCalendar(CDateBox* box) : QWidget(box, Qt::Popup), box_(box) {
    setObjectName(QStringLiteral("CDateBoxCalendar"));
    // The box keeps its pointer and shows the same calendar again, so closing must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

  // Taking over the list: the box's date and its year's holidays.
  void PreSubclassWindow() {
    int64_t t = 0;
    // Clamp 1 fills t even when the text is no valid date, with today or the nearest allowed date.
    ParseDateStr(SjisOf(box_->currentText()), t, 1);
    shown_ = LocalYmd(t);
    // No shown year is 0, so this forces UpdateMask to fetch.
    maskYear_ = 0;
    UpdateMask();
  }

  // Placed over the list's place: at least kMinCalendarWidth wide; then the
  // box's date becomes the selected and shown one, normalised in the box.
  void Place(QRect global) {
    if (global.width() < kMinCalendarWidth) global.setWidth(kMinCalendarWidth);
    setGeometry(global);
    int64_t t = 0;
    ParseDateStr(SjisOf(box_->currentText()), t, 1);
    selected_ = t;
    shown_ = LocalYmd(t);
    shown_.day = 1;
    UpdateMask();
    // Opening the calendar already rewrites the text: "24.3.5" becomes "2024.3.5", and an empty
    // box receives today.
    box_->setEditText(QString::fromStdString(DateText(t)));
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override { ButtonDown(e); }
  // Qt delivers the second of two quick presses as a double click; handled as a press, it still
  // moves the year on.
  void mouseDoubleClickEvent(QMouseEvent* e) override { ButtonDown(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The press selects and the release closes, but only over the selected day's cell, so dragging
    // off the day keeps the calendar open.
    if (selected_ != 0) {
      const Ymd sel = LocalYmd(selected_);
      if (Layout().dayRect(sel.day).contains(e->position().toPoint())) box_->hidePopup();
    }
    QWidget::mouseReleaseEvent(e);
  }

 private:
  CalendarLayout Layout() const { return CalendarLayout(width(), height(), shown_.year, shown_.month); }

  void UpdateMask() {
    if (maskYear_ == shown_.year) return;
    mask_ = CalcHolidayMask(shown_.year);
    maskYear_ = shown_.year;
  }

  void MoveYear(int delta) {
    const int year = shown_.year + delta;
    // At the first or last allowed year the arrow does nothing.
    if (year < kFirstYear || year > kLastYear) return;
    shown_ = {year, shown_.month, 1};
    UpdateMask();
    update();
  }

  void ButtonDown(QMouseEvent* e) {
    const CalendarLayout::HitResult hit = Layout().hitTest(e->position().toPoint());
    switch (hit.what) {
      case CalendarLayout::Hit::LeftArrow: MoveYear(-1); break;
      case CalendarLayout::Hit::RightArrow: MoveYear(1); break;
      case CalendarLayout::Hit::Month:
        // The year stays the same, so the holiday mask still fits; the selected date is not
        // changed by browsing.
        shown_ = {shown_.year, hit.value, 1};
        update();
        break;
      case CalendarLayout::Hit::Day: {
        selected_ = LocalMidnight(shown_.year, shown_.month, hit.value);
        box_->setEditText(QString::fromStdString(DateText(selected_)));
        // With everything selected, typing replaces the whole date.
        if (QLineEdit* edit = box_->lineEdit()) edit->selectAll();
        repaint();
        break;
      }
      // The base class closes a popup when the press falls outside it, so such presses must be
      // passed on.
      case CalendarLayout::Hit::None: QWidget::mousePressEvent(e); break;
    }
  }

  void DrawTriangle(QPainter& p, QRect cell, bool left, const QColor& colour) const {
    // A cell 30 high gives h = 10: a triangle 10 wide and 20 high around the cell's centre.
    const int h = cell.height() / 3;
    const int cx = cell.center().x(), cy = cell.center().y();
    QPolygon tri;
    if (left) tri << QPoint(cx - h / 2, cy) << QPoint(cx + h / 2, cy - h) << QPoint(cx + h / 2, cy + h);
    else tri << QPoint(cx + h / 2, cy) << QPoint(cx - h / 2, cy - h) << QPoint(cx - h / 2, cy + h);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tri);
  }

  CDateBox* box_;
  // Local midnight of the selected day; 0 while nothing is selected.
  int64_t selected_ = 0;
  // Only year and month decide what is drawn.
  Ymd shown_{kFirstYear, 1, 1};
  HolidayMask mask_{};
  // The year mask_ was computed for; 0 before the first fetch. The two change together.
  int maskYear_ = 0;
};

void CDateBoxCalendar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(box_->font());
  const QPalette& pal = palette();
  const CalendarLayout layout = Layout();
  CalendarColours colours;
  ReadCalendarColours(colours);
  p.fillRect(rect(), pal.color(QPalette::Base));

  // Row 0: the year between the two arrows.
  const QColor highlight = pal.color(QPalette::Highlight);
  const QColor highlightText = pal.color(QPalette::HighlightedText);
  p.fillRect(layout.rowRect(0), highlight);
  p.setPen(highlightText);
  p.drawText(layout.rowRect(0), Qt::AlignCenter, QString::number(shown_.year) + QStringLiteral("年"));
  DrawTriangle(p, layout.leftArrowRect(), true, highlightText);
  DrawTriangle(p, layout.rightArrowRect(), false, highlightText);

  // Rows 1 and 2: the months, the shown one highlighted, with lines between.
  for (int m = 1; m <= 12; ++m) {
    const QRect cell = layout.monthRect(m);
    if (m == shown_.month) p.fillRect(cell, highlight);
    p.setPen(m == shown_.month ? highlightText : QColor(Qt::black));
    p.drawText(cell, Qt::AlignCenter, QString::number(m));
    p.setPen(pal.color(QPalette::Mid));
    // Months 1 and 7 open a row and get no line on their left.
    if (m % 6 != 1) p.drawLine(cell.topLeft(), cell.bottomLeft());
  }
  p.setPen(pal.color(QPalette::Mid));
  for (int row : {1, 2, 3}) p.drawLine(0, layout.rowRect(row).top(), width(), layout.rowRect(row).top());
  p.drawLine(0, layout.rowRect(4).top(), width(), layout.rowRect(4).top());

  // Row 3: the weekday names.
  for (int w = 0; w < 7; ++w) {
    p.setPen(w == 0 ? FromColorRef(colours.sunday) : w == 6 ? FromColorRef(colours.saturday) : QColor(Qt::black));
    p.drawText(layout.weekdayRect(w), Qt::AlignCenter, QString::fromUtf8(kWeekdayNames[w]));
  }

  // Rows 4 to 9: the days.
  const Ymd today = LocalYmd(Today());
  // The all-zero date equals no shown day, so nothing is marked without a selection.
  const Ymd selected = selected_ != 0 ? LocalYmd(selected_) : Ymd{};
  for (int d = 1; d <= DaysInMonth(shown_.year, shown_.month); ++d) {
    const QRect cell = layout.dayRect(d);
    const int weekday = qvn::DayOfWeek(shown_.year, shown_.month, d);
    QColor colour = weekday == 0 ? FromColorRef(colours.sunday)
                    : weekday == 6 ? FromColorRef(colours.saturday)
                                   : QColor(Qt::black);
    // Later assignments win: today's colour over the holiday's, and that over the weekend's.
    if (IsHoliday(mask_, shown_.month, d)) colour = FromColorRef(colours.holiday);
    if (today.year == shown_.year && today.month == shown_.month && today.day == d)
      colour = FromColorRef(colours.today);
    p.setPen(colour);
    p.drawText(cell, Qt::AlignCenter, QString::number(d));
    if (selected.year == shown_.year && selected.month == shown_.month && selected.day == d) {
      // A difference with white inverts the cell, turning black on white into white on black. The
      // normal mode must return before the next day is drawn.
      p.setCompositionMode(QPainter::CompositionMode_Difference);
      p.fillRect(cell, Qt::white);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
}

CDateBox::CDateBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed dates are not collected as list entries.
  setInsertPolicy(QComboBox::NoInsert);
  PreSubclassWindow();
}

CDateBox::~CDateBox() = default;

// Gives 0 only for an empty box; other text that does not parse yields today or the nearest
// allowed date. The last allowed year, 2031, still fits into 32 bits of seconds.
CDateBox::operator int32_t() const {
  const QString text = currentText();
  if (text.isEmpty()) return 0;
  int64_t t = 0;
  ParseDateStr(SjisOf(text), t, 1);
  return static_cast<int32_t>(t);
}

// Zero stands for today here, not for an empty box.
CDateBox& CDateBox::operator=(int32_t t) {
  setEditText(QString::fromStdString(DateText(t != 0 ? t : Today())));
  return *this;
}

// Takes year, month and day as three values and writes them unchecked; null leaves the text alone.
CDateBox& CDateBox::operator=(const uint16_t* ymd) {
  if (!ymd) return *this;
  setEditText(QStringLiteral("%1.%2.%3").arg(ymd[0]).arg(ymd[1]).arg(ymd[2]));
  return *this;
}

// Clearing the flag makes the next OnCtlColor load the calendar's date and holidays again.
void CDateBox::PreSubclassWindow() {
  subclassed_ = 0;
  droppedWidth_ = kDroppedWidth;
}

// Must run before calendar_ is used, as it creates the calendar; further calls return at once.
void CDateBox::OnCtlColor() {
  if (subclassed_) return;
  if (!calendar_) calendar_ = new CDateBoxCalendar(this);
  calendar_->PreSubclassWindow();
  subclassed_ = 1;
}

void CDateBox::OnKillfocus() {
  const int32_t t = *this;
  // An empty box stays empty: assigning 0 would write today's date into it.
  if (t != 0) *this = t;
}

bool CDateBox::OnHelpInfo() { return false; }

void CDateBox::showPopup() {
  // The base class's showPopup is not called, so the combo box's own list stays closed.
  OnCtlColor();
  const int listWidth = width() > droppedWidth_ ? width() : droppedWidth_;
  // Ten calendar rows, each a text line plus 6 pixels: a font 15 high gives 210.
  const int listHeight = fontMetrics().height() * 10 + 60;
  const QPoint topLeft = mapToGlobal(QPoint(0, height()));
  calendar_->Place(QRect(topLeft, QSize(listWidth, listHeight)));
  calendar_->show();
  calendar_->raise();
}

void CDateBox::hidePopup() {
  // No calendar exists until the box was first opened.
  if (calendar_) calendar_->hide();
  QComboBox::hidePopup();
}

void CDateBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Losing the focus to a popup, such as the calendar, does not count as leaving the box, so the
  // text is not normalised then.
  if (event->reason() != Qt::PopupFocusReason) OnKillfocus();
}
