// The report list driven offscreen: columns, items, texts, data and states
// through its messages, sorting, hit tests, header clicks and drag starts
// from real mouse input, owner drawing, reflection to a subclassing
// wrapper, and image lists.
#include "qvn/ui/listview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "qvn/gdi/gdi.h"
#include "qvn/gdi/imagelist.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

namespace {

using namespace qvn;

// One WM_NOTIFY copied out by value, because the structure behind lParam is only good while the
// message is being handled. The item and subItem fields are -1 and the point is zero for codes the
// parent does not read as list notifications.
struct Notice {
  uint32_t code;
  int32_t item, subItem;
  DcPoint at;
};

// Puts each list under a parent window whose procedure records what the list sends it, so a test
// acts on the list and then reads notices and drawn. The procedure captures this, so the window
// must be gone before the fixture is.
class ListViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    // Clears a registration of the same name that may remain from an earlier test. The result is
    // ignored, since having nothing to remove is fine.
    UnregisterWindowClass("ListParent");
    WindowClass cls;
    cls.background = COLOR_WINDOW + 1;
    cls.proc = [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(l);
        // Every WM_NOTIFY begins with the common header, but the row, column and point exist only
        // in the longer list structure, so they are read only for accepted codes. Win32 numbers
        // these codes downwards from zero, so as unsigned values LVN_ITEMCHANGED and
        // LVN_COLUMNCLICK lie above LVN_BEGINDRAG and pass.
        const bool listCode = nm->hdr.code >= LVN_BEGINDRAG || nm->hdr.code == NM_CLICK || nm->hdr.code == NM_DBLCLK;
        notices.push_back({nm->hdr.code, listCode ? nm->iItem : -1, listCode ? nm->iSubItem : -1,
                           listCode ? nm->ptAction : DcPoint{}});
      }
      if (m == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        // Copied whole, since the structure belongs to the sender and the tests look at it after
        // painting is over.
        drawn.push_back(*dis);
        // Black for a selected row and grey for the others lets a test read the row's state back
        // from the pixels.
        FillRect(dis->hDC, &dis->rcItem, GetStockObject((dis->itemState & ODS_SELECTED) ? BLACK_BRUSH : GRAY_BRUSH));
        return 1;
      }
      // A notification that has been recorded still gets the default handling, as nothing above
      // returns for WM_NOTIFY.
      return DefWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(RegisterWindowClass("ListParent", cls));
    parent = CreateWindowExA(0, "ListParent", "", WS_VISIBLE, 0, 0, 320, 240, 0, 0);
    ASSERT_NE(parent, 0u);
  }
  void TearDown() override {
    // Tests press the mouse, and one that stops half way could leave the capture set for the next.
    // After that the order matters: the window goes first, then its deferred deletions are run,
    // and the class with its procedure is removed last. DeferredDelete is sent by name because
    // processEvents alone does not deliver it outside a running event loop.
    ReleaseCapture();
    DestroyWindow(parent);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    UnregisterWindowClass("ListParent");
  }
  uint32_t MakeList(uint32_t style = 0) {
    // The last argument is the control id; the owner-draw test expects this 7 back as CtlID.
    const uint32_t list =
        CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 300, 200, parent, 7);
    EXPECT_NE(list, 0u);
    return list;
  }
  // Needs a void return because it uses ASSERT_EQ. A failure there leaves only this helper, and
  // the calling test goes on.
  static void AddColumn(uint32_t list, int32_t at, const char* utf8, int32_t width, int32_t fmt = LVCFMT_LEFT) {
    LVCOLUMNA c{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, fmt, width, const_cast<char*>(Sj(utf8)), 0, 0};
    ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMNA, static_cast<uintptr_t>(at), reinterpret_cast<intptr_t>(&c)), at);
  }
  // Returns the index the list really gave the row, which can differ from the one asked for:
  // asking for 5 in a list of one row gives 1.
  static int32_t AddItem(uint32_t list, int32_t at, const char* utf8, intptr_t data) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<char*>(Sj(utf8));
    it.lParam = data;
    return static_cast<int32_t>(SendMessage(list, LVM_INSERTITEMA, 0, reinterpret_cast<intptr_t>(&it)));
  }
  // The row travels in wParam and only the column, buffer and size in the structure, so iItem and
  // mask stay zero. The buffer starts zeroed, so a call that writes nothing reads as an empty
  // string; at most 63 bytes of text fit before the terminator.
  static std::string Text(uint32_t list, int32_t item, int32_t sub = 0) {
    char buffer[64] = {};
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = buffer;
    it.cchTextMax = sizeof buffer;
    SendMessage(list, LVM_GETITEMTEXTA, static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(&it));
    return SjisToUtf8(buffer);
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> out;
    for (const Notice& n : notices) out.push_back(n.code);
    return out;
  }
  // Gives the first match in order of arrival, or null. The pointer aims into notices, so it must
  // not be kept across anything that may record another notification or clear the vector.
  const Notice* Find(uint32_t code) const {
    for (const Notice& n : notices)
      if (n.code == code) return &n;
    return nullptr;
  }

  uint32_t parent = 0;
  std::vector<Notice> notices;
  std::vector<DRAWITEMSTRUCT> drawn;
};

TEST_F(ListViewTest, KeepsColumnsItemsTextsDataAndStates) {
  const uint32_t list = MakeList();
  AddColumn(list, 0, "名前", 120);
  AddColumn(list, 1, "数", 60, LVCFMT_RIGHT);
  EXPECT_EQ(AddItem(list, 0, "一", 11), 0);
  EXPECT_EQ(AddItem(list, 5, "二", 22), 1);  // past the end: appended
  // Inserting at 0 pushes the others down, so the rows are now 零, 一, 二 with data 0, 11, 22. The
  // checks below count on this order.
  EXPECT_EQ(AddItem(list, 0, "零", 0), 0);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
  LVITEMA sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<char*>("42");
  EXPECT_EQ(SendMessage(list, LVM_SETITEMTEXTA, 1, reinterpret_cast<intptr_t>(&sub)), 1);
  sub.iSubItem = 5;  // no such column
  EXPECT_EQ(SendMessage(list, LVM_SETITEMTEXTA, 1, reinterpret_cast<intptr_t>(&sub)), 0);
  EXPECT_EQ(Text(list, 0), "零");
  EXPECT_EQ(Text(list, 1), "一");
  EXPECT_EQ(Text(list, 1, 1), "42");
  // A column that was never given a text reads as empty.
  EXPECT_EQ(Text(list, 2, 1), "");

  // A text cut to the caller's buffer never ends inside a character.
  char small[4] = {};
  // Four bytes leave room for three bytes of text and the terminator.
  LVITEMA get{};
  get.pszText = small;
  get.cchTextMax = sizeof small;
  SendMessage(list, LVM_GETITEMTEXTA, 0, reinterpret_cast<intptr_t>(&get));
  AddItem(list, 3, "日本語", 3);
  // 日本語 is six bytes in Shift-JIS, two for each character. Three would fit, but the third is the
  // first half of 本, so the copy stops after 日 and the result is 2.
  EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTA, 3, reinterpret_cast<intptr_t>(&get)), 2);
  EXPECT_EQ(SjisToUtf8(small), "日");

  // The text is left out of the mask, so a null text pointer is fine here.
  LVCOLUMNA col{LVCF_FMT | LVCF_WIDTH, 0, 0, nullptr, 0, 0};
  ASSERT_EQ(SendMessage(list, LVM_GETCOLUMNA, 1, reinterpret_cast<intptr_t>(&col)), 1);
  EXPECT_EQ(col.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(col.cx, 60);
  // With two columns the highest index is 1, so asking for 2 fails.
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNA, 2, reinterpret_cast<intptr_t>(&col)), 0);

  LVITEMA data{};
  data.mask = LVIF_PARAM;
  // LVM_GETITEMA takes the row from the structure, unlike the text messages above. Row 2 is 二, and
  // its 22 has moved with it from row 1.
  data.iItem = 2;
  ASSERT_EQ(SendMessage(list, LVM_GETITEMA, 0, reinterpret_cast<intptr_t>(&data)), 1);
  EXPECT_EQ(data.lParam, 22);

  LVITEMA st{};
  st.state = LVIS_SELECTED | LVIS_FOCUSED;
  // Only the bits named in stateMask are changed; state gives their new values.
  st.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<intptr_t>(&st));
  // Selection adds up while focus moves: rows 1 and 2 are now both selected, but only row 2 has
  // the focus.
  SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<intptr_t>(&st));
  // The search begins after the given row, so -1 covers the list from row 0, and starting at 1
  // below finds 2 and not 1 itself.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<uintptr_t>(-1), LVNI_FOCUSED), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<uintptr_t>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 1, LVIS_FOCUSED), 0) << "one focused row at most";

  EXPECT_EQ(SendMessage(list, LVM_DELETEITEM, 0, 0), 1);
  // With 零 gone the rows behind it move up by one.
  EXPECT_EQ(Text(list, 0), "一");
  EXPECT_EQ(SendMessage(list, LVM_DELETEITEM, 9, 0), 0);
  EXPECT_EQ(SendMessage(list, LVM_DELETEALLITEMS, 0, 0), 1);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Receives the data values of two rows, not their indexes, and the wParam of the sort message as
// the third argument. Comparing instead of subtracting avoids overflow when the difference is cut
// to 32 bits. For 3 and 9 the answer is -1, or 1 when descending is not zero.
int32_t ByData(intptr_t a, intptr_t b, intptr_t descending) {
  const int32_t c = a < b ? -1 : a > b ? 1 : 0;
  return descending ? -c : c;
}
// Claims both a before b and b before a, which is no valid ordering; std::sort has undefined
// behaviour with such a comparison. The list must still return with its rows in place.
int32_t Liar(intptr_t, intptr_t, intptr_t) { return -1; }  // says "first" whatever it is asked

TEST_F(ListViewTest, SortsByTheCallersComparisonAndSurvivesALiar) {
  const uint32_t list = MakeList();
  AddColumn(list, 0, "x", 100);
  const intptr_t data[] = {5, 3, 9, 1, 7, 3};
  // Each text is the single digit of its data value, so joining the texts after a sort shows the
  // order as one string.
  for (int i = 0; i < 6; ++i) AddItem(list, i, std::to_string(data[i]).c_str(), data[i]);
  SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<intptr_t>(&ByData));
  std::string order;
  for (int i = 0; i < 6; ++i) order += Text(list, i);
  EXPECT_EQ(order, "133579");
  // The 1 in wParam reaches ByData as descending and turns the order round.
  SendMessage(list, LVM_SORTITEMS, 1, reinterpret_cast<intptr_t>(&ByData));
  order.clear();
  for (int i = 0; i < 6; ++i) order += Text(list, i);
  EXPECT_EQ(order, "975331");
  for (int n = 0; n < 50; ++n) AddItem(list, 0, "z", n);
  EXPECT_EQ(SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<intptr_t>(&Liar)), 1);
  // The six rows from before plus the fifty added; the order is not checked, as no order would be
  // right.
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 56);
}

TEST_F(ListViewTest, HeaderClicksRowPressesAndDragsNotifyTheParent) {
  const uint32_t list = MakeList();
  AddColumn(list, 0, "名前", 100);
  AddColumn(list, 1, "読み", 100);
  for (int i = 0; i < 4; ++i) AddItem(list, i, "行", i);
  QWidget* w = WidgetFromHandle(list);
  ASSERT_TRUE(w);
  UpdateWindow(list);

  // With two columns of 100 pixels, x = 150 falls in column 1, and y = 10 is inside the header.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(150, 10));  // the second header
  const Notice* click = Find(LVN_COLUMNCLICK);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->subItem, 1);
  EXPECT_EQ(click->item, -1);

  // Rows lie under the 20-pixel header, 18 pixels each.
  LVHITTESTINFO hit{{30, 20 + 18 * 2 + 5}, 0, -1, 0};
  // The point's y is 61, and row 2 covers 56 up to 74.
  EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<intptr_t>(&hit)), 2);
  EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
  // This y is 146, while the four rows end at 20 + 4 * 18 = 92.
  hit.pt = {30, 20 + 18 * 7};
  EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<intptr_t>(&hit)), -1);
  EXPECT_EQ(hit.flags, LVHT_BELOW);
  // On the way in, the left field says which part of the row is wanted; the message then
  // overwrites all four fields with the rectangle.
  DcRect r{LVIR_BOUNDS, 0, 0, 0};
  ASSERT_EQ(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&r)), 1);
  // Row 1 starts at 20 + 18 = 38 and is as wide as both columns together.
  EXPECT_EQ(r, (DcRect{0, 38, 200, 56}));

  notices.clear();
  // At y = 43 this lies in row 1, which should become both selected and focused.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(30, 20 + 18 + 5));
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<uintptr_t>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<uintptr_t>(-1), LVNI_FOCUSED), 1);
  ASSERT_TRUE(Find(NM_CLICK));
  EXPECT_EQ(Find(NM_CLICK)->item, 1);
  ASSERT_TRUE(Find(LVN_ITEMCHANGED));
  EXPECT_FALSE(Find(LVN_BEGINDRAG));

  // A press that moves on starts a drag once, from where it began.
  notices.clear();
  // At y = 79 this lies in row 3, which covers 74 up to 92.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(30, 20 + 18 * 3 + 5));
  // Built by hand so that the event reports the left button as held, which is what tells a drag
  // from a plain move. The point is 10 pixels below the press.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 20 + 18 * 3 + 15), w->mapToGlobal(QPointF(30, 20 + 18 * 3 + 15)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  // The same move again must not start a second drag.
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(30, 20 + 18 * 3 + 15));
  int drags = 0;
  for (const Notice& n : notices) drags += n.code == LVN_BEGINDRAG;
  EXPECT_EQ(drags, 1);
  ASSERT_TRUE(Find(LVN_BEGINDRAG));
  EXPECT_EQ(Find(LVN_BEGINDRAG)->item, 3);
  // The point reported is that of the press, y = 79, not that of the move, y = 89.
  EXPECT_EQ(Find(LVN_BEGINDRAG)->at, (DcPoint{30, 20 + 18 * 3 + 5}));
  EXPECT_FALSE(Find(NM_CLICK)) << "a drag is no click";

  // Keys move the focused row.
  SetFocus(list);
  // The press on row 3 gave it the focus, so Up leads to row 2.
  QTest::keyClick(w, Qt::Key_Up);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<uintptr_t>(-1), LVNI_FOCUSED), 2);
}

TEST_F(ListViewTest, OwnerDrawnRowsAreDrawnByTheParent) {
  const uint32_t list = MakeList(LVS_OWNERDRAWFIXED);
  AddColumn(list, 0, "a", 100);
  AddItem(list, 0, "one", 101);
  AddItem(list, 1, "two", 202);
  LVITEMA st{};
  st.state = st.stateMask = LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<intptr_t>(&st));
  // Drops whatever was drawn during the setup, so that the repaint forced below is counted alone:
  // one entry for each of the two rows, in row order.
  drawn.clear();
  InvalidateRect(list, nullptr, false);
  UpdateWindow(list);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].CtlType, ODT_LISTVIEW);
  EXPECT_EQ(drawn[0].CtlID, 7u);
  EXPECT_EQ(drawn[1].itemID, 1u);
  EXPECT_EQ(drawn[1].itemData, 202u);
  EXPECT_TRUE(drawn[1].itemState & ODS_SELECTED);
  // The rectangle is only as wide as the single column, 100 pixels.
  EXPECT_EQ(drawn[1].rcItem, (DcRect{0, 38, 100, 56}));
  const QImage* buffer = WindowBackBuffer(list);
  ASSERT_TRUE(buffer);
  // The mask removes the alpha byte. Row 1 is selected and covers y = 45, row 0 is not and covers
  // y = 25.
  EXPECT_EQ(buffer->pixel(50, 45) & 0xFFFFFF, 0u);           // the parent's black
  EXPECT_EQ(buffer->pixel(50, 25) & 0xFFFFFF, 0x808080u);    // and grey
}

// A wrapper that takes its own notifications and draws its own rows.
class Taker : public CListCtrl {
 public:
  std::vector<uint32_t> taken;
  int drawnRows = 0;

 protected:
  // Returning true claims the notification, which then stops here instead of going on to the
  // parent. Everything else must go to the base class, or its own handling of child messages would
  // be lost.
  bool OnChildNotify(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override {
    if (msg == OCM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_COLUMNCLICK) {
      taken.push_back(LVN_COLUMNCLICK);
      return true;
    }
    return CListCtrl::OnChildNotify(msg, wParam, lParam, result);
  }
  // Overriding this takes the place of the parent's WM_DRAWITEM handling; it only counts calls.
  void DrawItem(DRAWITEMSTRUCT*) override { ++drawnRows; }
};

TEST_F(ListViewTest, AWrapperTakesItsReflectedNotificationsAndTheParentNeverSeesThem) {
  {
    // The inner scope matters: leaving it runs the wrapper's destructor while the parent still
    // exists.
    Taker list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, {0, 0, 300, 200}, parent, 9));
    EXPECT_EQ(list.InsertColumn(0, "a", LVCFMT_LEFT, 100), 0);
    EXPECT_EQ(list.InsertItem(0, "x"), 0);
    EXPECT_TRUE(list.SetItemData(0, 77));
    EXPECT_EQ(list.GetItemData(0), 77);
    EXPECT_EQ(list.GetItemText(0, 0), "x");
    UpdateWindow(list.m_hWnd);
    EXPECT_EQ(list.drawnRows, 1);
    EXPECT_TRUE(drawn.empty());
    // At y = 5 this hits the header, over column 0.
    QTest::mouseClick(WidgetFromHandle(list.m_hWnd), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(list.taken.size(), 1u);
    EXPECT_FALSE(Find(LVN_COLUMNCLICK));
    EXPECT_TRUE(list.SetBkColor(RGB(1, 2, 3)));
    EXPECT_EQ(list.GetBkColor(), RGB(1, 2, 3));
    EXPECT_TRUE(IsWindow(list.m_hWnd));
  }
  // The window it made went with it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The child id 9 given to Create no longer finds a window.
  EXPECT_EQ(GetDlgItem(parent, 9), 0u);
}

TEST(ImageListTest, DrawsMaskedAndBlendedImages) {
  ASSERT_NE(EnsureApplication(), nullptr);
  const uint32_t dc = CreateCompatibleDC(0);
  const uint32_t canvas = CreateCompatibleBitmap(dc, 40, 20);
  // The previous bitmap is kept so that the canvas can be taken out of the context again before it
  // is deleted.
  const uint32_t old = SelectObject(dc, canvas);
  const DcRect all{0, 0, 40, 20};
  const uint32_t green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, green);

  // Two 4 x 4 images side by side: red with a magenta corner, blue.
  const uint32_t strip = CreateCompatibleBitmap(dc, 8, 4);
  const uint32_t sdc = CreateCompatibleDC(0);
  const uint32_t sold = SelectObject(sdc, strip);
  const uint32_t red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  const DcRect left{0, 0, 4, 4}, right{4, 0, 8, 4};
  FillRect(sdc, &left, red);
  FillRect(sdc, &right, blue);
  // Only the first image gets a pixel in the mask colour, so the second one stays fully opaque.
  SetPixel(sdc, 0, 0, RGB(255, 0, 255));
  // The strip has to leave its device context before the image list reads it, since GDI does not
  // allow a bitmap selected in a context to be used there.
  SelectObject(sdc, sold);
  DeleteDC(sdc);

  const uint32_t list = ImageList_Create(4, 4, ILC_MASK | ILC_COLOR24, 2, 2);
  ASSERT_NE(list, 0u);
  // The result is the index of the first image added. A strip 8 pixels wide cut into images of 4
  // gives two.
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  EXPECT_EQ(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT), 1);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0)) << "masked: left alone";
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(ImageList_DrawEx(list, 1, dc, 10, 0, 0, 0, CLR_NONE, RGB(255, 255, 255), ILD_BLEND50), 1);
  // Half blue and half white: (0 + 255) / 2 is 127 for red and green, and blue stays at 255.
  EXPECT_EQ(GetPixel(dc, 11, 1), RGB(127, 127, 255));
  // With a background colour given instead of CLR_NONE, masked pixels are painted rather than
  // skipped.
  EXPECT_EQ(ImageList_DrawEx(list, 0, dc, 20, 0, 0, 0, RGB(0, 0, 0), CLR_NONE, ILD_NORMAL), 1);
  EXPECT_EQ(GetPixel(dc, 20, 0), RGB(0, 0, 0)) << "masked: the background colour";
  // Two images have the indexes 0 and 1, so 2 draws nothing and reports failure.
  EXPECT_EQ(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL), 0);
  EXPECT_EQ(ImageList_Destroy(list), 1);
  // The handle died with the first call, so a second one fails.
  EXPECT_EQ(ImageList_Destroy(list), 0);
  for (uint32_t o : {green, red, blue, strip}) DeleteObject(o);
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

}  // namespace
