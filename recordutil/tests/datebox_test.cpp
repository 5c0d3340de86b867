// The date box offscreen: typing, the normalised text, the calendar's
// clicks and the limits of its arrows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "calendarlayout.h"
#include "dates.h"
#include "qvn/ui/app.h"
#include "qvnutl.h"
#include "qvnutl/datebox.h"
#include <dlfcn.h>

namespace {

using namespace qvn::recordutil;

// Drives a real date box through Qt events and reads back its text. The clock is fixed at
// 2026-07-15, so "2026.7.15" in the tests below means today. Day positions come from Layout(),
// computed for the month the calendar is expected to show, and Click() or a bare press then hits
// them.
class DateBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the box is built, so construction and later fallbacks to today see the same date.
    setenv("QVN_FAKE_TIME", "2026-07-15 10:20:30", 1);
    qvn::EnsureApplication();
    box_ = new CDateBox;
    box_->resize(100, 24);
    box_->show();
  }
  void TearDown() override {
    // The calendar is found as a child of the box, so it is destroyed here too.
    delete box_;
    unsetenv("QVN_FAKE_TIME");
  }
  // Gives null while no such child exists. Layout() and Click() use the result unchecked, so open
  // the popup first.
  QWidget* Calendar() { return box_->findChild<QWidget*>(QStringLiteral("CDateBoxCalendar")); }
  void Type(const QString& text) {
    box_->lineEdit()->clear();
    // Key clicks know only ASCII keys; other text arrives as input would.
    bool ascii = true;
    // Empty text stays ASCII and types no keys, which leaves the field cleared.
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) QTest::keyClicks(box_->lineEdit(), text);
    else box_->lineEdit()->insert(text);
  }
  void FocusOut() {
    // sendEvent delivers synchronously, so the text can be compared as soon as this returns.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box_, &out);
  }
  // Clicks (press and release) in the calendar's cell.
  void Click(QRect cell) {
    QWidget* cal = Calendar();
    QTest::mousePress(cal, Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseRelease(cal, Qt::LeftButton, Qt::NoModifier, cell.center());
  }
  CalendarLayout Layout(int year, int month) {
    // Year and month must be those on display: the weekday of the 1st shifts the day cells.
    QWidget* cal = Calendar();
    return CalendarLayout(cal->width(), cal->height(), year, month);
  }
  CDateBox* box_ = nullptr;
};

TEST_F(DateBoxTest, TypedTextIsNormalisedWhenTheFocusLeaves) {
  // Two-digit 12 becomes 2012, and era year h12 is 1988 + 12 = 2000. A date before 1988 moves to
  // 1988.1.1, an impossible day becomes today, and empty text stays empty.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"12.3.4", "2012.3.4"}, {"h12.01.01", "2000.1.1"}, {"平成31.4.30", "2019.4.30"},
      {"1987.3.4", "1988.1.1"}, {"2000.2.30", "2026.7.15"}, {"", ""},
  };
  for (const auto& c : cases) {
    Type(QString::fromUtf8(c.typed));
    FocusOut();
    EXPECT_EQ(box_->currentText(), QString::fromUtf8(c.shown)) << c.typed;
  }
}

TEST_F(DateBoxTest, DateValueAndAssignments) {
  Type("");
  // Zero does not round-trip: empty text reads as 0, but assigning 0 shows today.
  EXPECT_EQ(static_cast<int32_t>(*box_), 0);
  Type("98.3.4");
  EXPECT_EQ(static_cast<int32_t>(*box_), LocalMidnight(1998, 3, 4));
  *box_ = int32_t{0};
  EXPECT_EQ(box_->currentText(), "2026.7.15");
  *box_ = static_cast<int32_t>(LocalMidnight(2001, 10, 9));
  EXPECT_EQ(box_->currentText(), "2001.10.9");
  // The array is shown field by field without a calendar check, so 31 February survives.
  const uint16_t ymd[3] = {2003, 2, 31};
  *box_ = ymd;
  EXPECT_EQ(box_->currentText(), "2003.2.31");
}

// A host finds the date conversions by their exported names, with the same
// 32-bit width as GetDateFromStr's date.
TEST(DateBoxExportsTest, DateConversionsAre32Bits) {
  void* lib = qvnutltest::Library();
  // With glibc a null handle is RTLD_DEFAULT, and the lookups would search the whole process
  // instead of the library.
  ASSERT_TRUE(lib);
  EXPECT_TRUE(dlsym(lib, "_ZNK8CDateBoxcviEv"));  // operator int() const
  EXPECT_TRUE(dlsym(lib, "_ZN8CDateBoxaSEi"));    // operator=(int)
  EXPECT_FALSE(dlsym(lib, "_ZNK8CDateBoxcvlEv"));  // no 64-bit long
  EXPECT_FALSE(dlsym(lib, "_ZN8CDateBoxaSEl"));
  static_assert(sizeof(int32_t) == sizeof(int));
}

TEST_F(DateBoxTest, CalendarTakesTheListsPlace) {
  Type("12.3.4");
  box_->showPopup();
  QWidget* cal = Calendar();
  ASSERT_TRUE(cal);
  EXPECT_TRUE(cal->isVisible());
  // FocusOut() was not called here; opening the calendar is enough to normalise the text.
  EXPECT_EQ(box_->currentText(), "2012.3.4");
  EXPECT_GE(cal->width(), 128);
  // Ten text rows plus 60 pixels; a font height of 16 gives 220.
  EXPECT_EQ(cal->height(), box_->fontMetrics().height() * 10 + 60);
  EXPECT_EQ(cal->geometry().topLeft(), box_->mapToGlobal(QPoint(0, box_->height())));
  const QImage shot = cal->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // Set QVN_DATEBOX_SHOT to a path to keep the picture for inspection.
  if (const char* path = std::getenv("QVN_DATEBOX_SHOT")) shot.save(QString::fromLocal8Bit(path));
}

TEST_F(DateBoxTest, ClickingADayChoosesItAndCloses) {
  Type("12.3.4");
  box_->showPopup();
  QWidget* cal = Calendar();
  ASSERT_TRUE(cal);
  QTest::mousePress(cal, Qt::LeftButton, Qt::NoModifier, Layout(2012, 3).dayRect(15).center());
  // The press alone sets and selects the text; the release closes the calendar.
  EXPECT_EQ(box_->currentText(), "2012.3.15");
  EXPECT_EQ(box_->lineEdit()->selectedText(), "2012.3.15");
  EXPECT_TRUE(cal->isVisible());
  QTest::mouseRelease(cal, Qt::LeftButton, Qt::NoModifier, Layout(2012, 3).dayRect(15).center());
  EXPECT_FALSE(cal->isVisible());
}

TEST_F(DateBoxTest, MonthsAndArrowsMoveTheShownMonth) {
  Type("12.3.4");
  box_->showPopup();
  ASSERT_TRUE(Calendar());
  Click(Layout(2012, 3).monthRect(7));
  // The arrows step by a year, so July 2012 becomes July 2013. March's layout still serves because
  // the arrows sit in the top row whichever month is shown.
  Click(Layout(2012, 3).rightArrowRect());
  // Pressed without a release, which would close the calendar.
  QTest::mousePress(Calendar(), Qt::LeftButton, Qt::NoModifier, Layout(2013, 7).dayRect(4).center());
  EXPECT_EQ(box_->currentText(), "2013.7.4");
  Click(Layout(2013, 7).leftArrowRect());
  Click(Layout(2013, 7).leftArrowRect());
  QTest::mousePress(Calendar(), Qt::LeftButton, Qt::NoModifier, Layout(2011, 7).dayRect(31).center());
  EXPECT_EQ(box_->currentText(), "2011.7.31");
}

TEST_F(DateBoxTest, ArrowsStopAtTheFirstAndLastYear) {
  const struct {
    const char* typed;
    bool left;
    int year, month, day;
    const char* expected;
  } cases[] = {
      {"1988.1.5", true, 1988, 1, 20, "1988.1.20"},
      {"2031.12.5", false, 2031, 12, 20, "2031.12.20"},
  };
  for (const auto& c : cases) {
    // The previous case ended on a press, so its calendar may still be open.
    box_->hidePopup();
    Type(c.typed);
    box_->showPopup();
    ASSERT_TRUE(Calendar());
    const CalendarLayout layout = Layout(c.year, c.month);
    Click(c.left ? layout.leftArrowRect() : layout.rightArrowRect());
    // If the arrow had moved past the limit, the text would show 1987 or 2032.
    QTest::mousePress(Calendar(), Qt::LeftButton, Qt::NoModifier, layout.dayRect(c.day).center());
    EXPECT_EQ(box_->currentText(), c.expected) << c.typed;
  }
}

TEST(CalendarLayoutTest, CellsOfAMonth) {
  // March 2012 begins on a Thursday and needs five rows of days.
  const CalendarLayout layout(140, 200, 2012, 3);
  EXPECT_EQ(layout.rowRect(0), QRect(0, 0, 140, 20));
  EXPECT_EQ(layout.leftArrowRect(), QRect(0, 0, 20, 20));
  EXPECT_EQ(layout.rightArrowRect(), QRect(120, 0, 20, 20));
  EXPECT_EQ(layout.monthRect(1).topLeft(), QPoint(0, 20));
  // Six months share a row, so December starts at 5 * 140 / 6 = 116; dividing first would give
  // 115.
  EXPECT_EQ(layout.monthRect(12).topLeft(), QPoint(116, 40));
  // Columns are 140 / 7 = 20 wide and start on Sunday. Thursday is column 4, x = 80, and the weeks
  // begin at row 4, y = 80.
  EXPECT_EQ(layout.dayRect(1), QRect(80, 80, 20, 20));
  EXPECT_EQ(layout.dayRect(3), QRect(120, 80, 20, 20));
  EXPECT_EQ(layout.dayRect(4), QRect(0, 100, 20, 20));
  // Four blank cells plus 30 days give index 34: week row 4, column 6.
  EXPECT_EQ(layout.dayRect(31), QRect(120, 160, 20, 20));
  EXPECT_TRUE(layout.dayRect(32).isNull());
  EXPECT_EQ(layout.hitTest(QPoint(85, 85)).what, CalendarLayout::Hit::Day);
  EXPECT_EQ(layout.hitTest(QPoint(85, 85)).value, 1);
  EXPECT_EQ(layout.hitTest(QPoint(10, 65)).what, CalendarLayout::Hit::None);  // the weekday names
  EXPECT_EQ(layout.hitTest(QPoint(10, 190)).what, CalendarLayout::Hit::None);  // below the last week
}

}  // namespace
