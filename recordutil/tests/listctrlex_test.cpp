// The extended list control driven offscreen: header clicks sort by the
// column's attribute, the class-wide sort state, shortened texts on
// double-byte boundaries, whole-row owner drawing.
#include "qvnutl/listctrlex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

namespace {

using namespace qvn;

// Gives each test a parent window that notes the notification codes reaching it, so a test can
// tell which ones the list kept to itself. The lists are children of that parent and must be
// destroyed before it.
class ListCtrlExTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    // The class procedure captures the fixture, so a registration left from another test must not
    // be used again.
    UnregisterWindowClass("ExParent");
    WindowClass cls;
    cls.background = COLOR_WINDOW + 1;
    cls.proc = [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == WM_NOTIFY) parentNotices.push_back(reinterpret_cast<const NMHDR*>(l)->code);
      return DefWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(RegisterWindowClass("ExParent", cls));
    parent = CreateWindowExA(0, "ExParent", "", WS_VISIBLE, 0, 0, 420, 300, 0, 0);
    ASSERT_NE(parent, 0u);
  }
  void TearDown() override {
    ReleaseCapture();
    // The lists go while their parent still exists. The deferred deletions are then carried out
    // before the class is unregistered, so no widget is left that could call into a fixture that
    // is gone.
    lists.clear();
    DestroyWindow(parent);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UnregisterWindowClass("ExParent");
  }
  // A list as the hosts make it: report view, owner drawn, two columns.
  CListCtrlEx& MakeList(uint32_t extraStyle = 0) {
    // The vector holds pointers, so a reference returned earlier stays valid when another list is
    // added.
    lists.push_back(std::make_unique<CListCtrlEx>());
    CListCtrlEx& list = *lists.back();
    EXPECT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | extraStyle, {0, 0, 400, 260}, parent,
                            100 + static_cast<uint32_t>(lists.size())));
    list.InsertColumn(0, Sj("名前"), LVCFMT_LEFT, 150);
    list.InsertColumn(1, Sj("読み"), LVCFMT_RIGHT, 150);
    return list;
  }
  static void Fill(CListCtrlEx& list, const std::vector<std::pair<const char*, const char*>>& rows,
                   std::vector<intptr_t> data = {}) {
    // Without data of its own a row gets its index as item data. If data is given, it needs one
    // value for each row.
    for (size_t i = 0; i < rows.size(); ++i) {
      const int32_t at = list.InsertItem(static_cast<int32_t>(i), Sj(rows[i].first));
      list.SetItemText(at, 1, Sj(rows[i].second));
      list.SetItemData(at, data.empty() ? static_cast<intptr_t>(i) : data[i]);
    }
  }
  // Each text is followed by a space, the last one too, so the expected strings end in a space.
  static std::string Column(const CListCtrlEx& list, int32_t column) {
    std::string out;
    for (int32_t i = 0; i < list.GetItemCount(); ++i) out += SjisToUtf8(list.GetItemText(i, column)) + " ";
    return out;
  }
  static void ClickHeader(const CListCtrlEx& list, int32_t column) {
    // Both columns are 150 wide, so column 1 is clicked at x = 190, well inside 150 to 300. This
    // needs the widths of MakeList and a list that is not scrolled sideways.
    QTest::mouseClick(WidgetFromHandle(list.m_hWnd), Qt::LeftButton, {}, QPoint(150 * column + 40, 8));
  }

  uint32_t parent = 0;
  std::vector<std::unique_ptr<CListCtrlEx>> lists;
  std::vector<uint32_t> parentNotices;
};

// The attribute holds the current order and a click reverses it before sorting, so a column set to
// ascending first sorts descending. Each column keeps its own order: the first click on column 0
// descends again although column 1 was just sorted ascending.
TEST_F(ListCtrlExTest, AHeaderClickedTwiceSortsDescendingThenAscending) {
  CListCtrlEx& list = MakeList();
  Fill(list, {{"b", "いち"}, {"a", "さん"}, {"c", "に"}});
  list.SetSortAttribute(0, CListCtrlEx::kAscending);
  list.SetSortAttribute(1, CListCtrlEx::kAscending);
  ClickHeader(list, 1);
  EXPECT_EQ(Column(list, 1), "に さん いち ");
  EXPECT_EQ(Column(list, 0), "c a b ");
  ClickHeader(list, 1);
  EXPECT_EQ(Column(list, 1), "いち さん に ");
  ClickHeader(list, 0);
  EXPECT_EQ(Column(list, 0), "c b a ");
  // The list took its own header clicks.
  for (uint32_t code : parentNotices) EXPECT_NE(code, LVN_COLUMNCLICK);
}

TEST_F(ListCtrlExTest, ColumnsWithoutAttributeDoNotSortAndOddAttributesStartAscending) {
  CListCtrlEx& list = MakeList();
  Fill(list, {{"b", "2"}, {"a", "3"}, {"c", "1"}});
  // 7 is neither of the two orders. The first click turns it into ascending and the next one into
  // descending.
  list.SetSortAttribute(0, 7);
  ClickHeader(list, 1);  // index 1 is past the attributes
  EXPECT_EQ(Column(list, 0), "b a c ");
  ClickHeader(list, 0);
  EXPECT_EQ(Column(list, 0), "a b c ");
  ClickHeader(list, 0);
  EXPECT_EQ(Column(list, 0), "c b a ");
}

TEST_F(ListCtrlExTest, SortStateIsSharedAndEmptiedByEveryNewList) {
  CListCtrlEx& first = MakeList();
  Fill(first, {{"b", "x"}, {"a", "y"}});
  first.SetSortAttribute(0, CListCtrlEx::kAscending);
  first.SetSortAttribute(1, CListCtrlEx::kAscending);
  // Column 0 appends: a third entry, column 0 unchanged.
  first.SetSortAttribute(0, CListCtrlEx::kDescending);
  // No window is created for this list; constructing it is the whole step.
  CListCtrlEx second;
  // The second list emptied the attributes of both.
  ClickHeader(first, 0);
  EXPECT_EQ(Column(first, 0), "b a ");
}

TEST_F(ListCtrlExTest, AppendedAttributesLeaveColumnZeroAlone) {
  CListCtrlEx& list = MakeList();
  Fill(list, {{"b", "x"}, {"a", "y"}, {"c", "z"}});
  list.SetSortAttribute(0, CListCtrlEx::kAscending);
  list.SetSortAttribute(1, CListCtrlEx::kAscending);
  list.SetSortAttribute(0, CListCtrlEx::kAscending);  // index 2
  ClickHeader(list, 0);  // 16 -> 32
  EXPECT_EQ(Column(list, 0), "c b a ");
  // A direct call sorts in the order it is given, whatever the last click on the header did.
  list.DoSortFunc(0, CListCtrlEx::kAscending);
  EXPECT_EQ(Column(list, 0), "a b c ");
}

TEST_F(ListCtrlExTest, ItemDataIsAKeyNotAnIndex) {
  CListCtrlEx& list = MakeList();
  // Pointer-sized data and equal data: the later item's text serves both.
  const intptr_t big = static_cast<intptr_t>(0x7FFFFFFFFFF0);
  // The first two values do not fit in 32 bits and cannot be row numbers. The items a and b share
  // the value 5, so both are compared by the text b: they come before m and z, but their order
  // between themselves is open.
  Fill(list, {{"m", ""}, {"z", ""}, {"a", ""}, {"b", ""}}, {big, big + 8, 5, 5});
  list.DoSortFunc(0, CListCtrlEx::kAscending);
  const std::string order = Column(list, 0);
  EXPECT_EQ(order.substr(4), "m z ");
  EXPECT_TRUE(order.substr(0, 4) == "a b " || order.substr(0, 4) == "b a ") << order;
  list.DoSortFunc(0, CListCtrlEx::kDescending);
  EXPECT_EQ(Column(list, 0).substr(0, 4), "z m ");
}

TEST_F(ListCtrlExTest, ShortTextsEndWithAWholeCharacterBeforeTheDots) {
  CListCtrlEx& list = MakeList();
  const uint32_t hdc = GetDC(list.m_hWnd);
  // The texts are measured here with the same DC and font that MakeShortString is given, so the
  // widths can be compared to the pixel.
  SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
  auto extent = [&](const std::string& s) {
    SIZE size{};
    GetTextExtentPoint32A(hdc, s.c_str(), static_cast<int32_t>(s.size()), &size);
    return size.cx;
  };
  const std::string texts[] = {Sj("あいうえおかきくけこ"), Sj("aあbいcう表示ソフト"), Sj("ｱｲｳｴｵ漢字ｶｷｸ")};
  for (const std::string& text : texts) {
    // The last argument is a margin added to the text width: full + 4 is the smallest width that
    // keeps the whole text, and each smaller width in the loop must give dots.
    const int32_t full = extent(text);
    // The text itself when it fits.
    EXPECT_EQ(list.MakeShortString(hdc, text.c_str(), full + 4, 4), text.c_str());
    for (int32_t width = 0; width < full + 4; ++width) {
      const std::string shortText = list.MakeShortString(hdc, text.c_str(), width, 4);
      // Checked first, because the position of the dots is calculated from the size and would wrap
      // around for a shorter text.
      ASSERT_GE(shortText.size(), 3u);
      ASSERT_EQ(shortText.substr(shortText.size() - 3), "...") << width;
      const std::string kept = shortText.substr(0, shortText.size() - 3);
      ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << width;
      // Never a lead byte without its trail byte at the cut.
      ASSERT_FALSE(kept.size() < text.size() && IsTrailPosition(text, kept.size())) << SjisToUtf8(shortText);
    }
    // Too narrow for one character: the dots alone.
    EXPECT_STREQ(list.MakeShortString(hdc, text.c_str(), 1, 4), "...");
  }
  // The dots are measured with their terminating zero.
  SIZE dots{};
  GetTextExtentPoint32A(hdc, "...", 4, &dots);
  const std::string kana = Sj("あいうえお");
  // Exactly enough room for two characters, the margin and the dots. One pixel less costs a whole
  // character, not half of one.
  const int32_t two = extent(Sj("あい")) + 4 + dots.cx;
  EXPECT_EQ(SjisToUtf8(list.MakeShortString(hdc, kana.c_str(), two, 4)), "あい...");
  EXPECT_EQ(SjisToUtf8(list.MakeShortString(hdc, kana.c_str(), two - 1, 4)), "あ...");
  // A text of the buffer's whole length keeps the shortened text and its
  // dots inside the buffer.
  const std::string longText = std::string(255, 'i') + Sj("漢字");
  // The text has 255 + 4 = 259 bytes. The widths run from 40 pixels below its extent up to the
  // last one that still shortens it, where the most text is kept in front of the dots.
  for (int32_t width = extent(longText) - 40; width < extent(longText) + 4; ++width) {
    const std::string shortText = list.MakeShortString(hdc, longText.c_str(), width, 4);
    ASSERT_LE(shortText.size(), 259u);
  }
  ReleaseDC(list.m_hWnd, hdc);
}

TEST_F(ListCtrlExTest, DrawsWholeRowsWithTheSelectionAndFocusRepaints) {
  CListCtrlEx& list = MakeList();
  Fill(list, {{"選択された行", "右"}, {"ふつうの行", ""}});
  list.SetBkColor(RGB(255, 255, 224));
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // UpdateWindow paints at once, so the back buffer read next already shows the selection and the
  // new background.
  InvalidateRect(list.m_hWnd, nullptr, false);
  UpdateWindow(list.m_hWnd);
  const QImage* buffer = WindowBackBuffer(list.m_hWnd);
  ASSERT_TRUE(buffer);
  const QRgb highlight = ColorToPixel(GetSysColor(COLOR_HIGHLIGHT));
  DcRect row0{}, row1{};
  ASSERT_TRUE(list.GetItemRect(0, &row0, LVIR_BOUNDS));
  ASSERT_TRUE(list.GetItemRect(1, &row1, LVIR_BOUNDS));
  // The selected row is highlighted across every column.
  EXPECT_EQ(buffer->pixel(row0.right - 2, row0.top + 1) | 0xFF000000u, highlight);
  EXPECT_EQ(buffer->pixel(row1.right - 2, row1.top + 1) | 0xFF000000u, ColorToPixel(RGB(255, 255, 224)));
  // Some text was drawn in the second row's first column.
  bool ink = false;
  // Looks for a pixel that differs from the background, starting a little inside the row and
  // staying within the first column, which is 150 wide.
  for (int x = row1.left + 2; x < 100 && !ink; ++x)
    for (int y = row1.top; y < row1.bottom && !ink; ++y)
      ink = (buffer->pixel(x, y) | 0xFF000000u) != ColorToPixel(RGB(255, 255, 224));
  EXPECT_TRUE(ink);

  // Focus changes repaint the selected row and stay with the list.
  parentNotices.clear();
  // Focus moves to the list and away again, which gives it one gain and one loss to handle.
  SetFocus(list.m_hWnd);
  SetFocus(parent);
  for (uint32_t code : parentNotices) {
    EXPECT_NE(code, NM_SETFOCUS);
    EXPECT_NE(code, NM_KILLFOCUS);
  }
}

}  // namespace
