// The page dialogs driven through the modal runner's hook as a person would
// use them: names under a fixed clock, deleting, renaming, dragging rows,
// cancelling a new page, the base-page flag, and undo across page changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "edit_commands.h"
#include "edit_fields.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "item_list.h"
#include "layout_context.h"
#include "main_frame.h"
#include "page_dialogs.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/input.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// 2023-11-14 22:13:20 UTC: 07:13 on the 15th in Japan time, which names
// pages when no TZ is set.
constexpr const char* kFixedClock = "1700000000";
constexpr const char* kFixedName = "新規ﾍﾟｰｼﾞ(23/11/15 07:13 作成)";

// Each test gets a document of its own, a clock that stands still, and message boxes that are
// recorded and answered instead of shown, so that no test waits for a person.
class PageDialogsTest : public testing::Test {
 protected:
  // The application must exist before the document and the dialogs' widgets are made.
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    unsetenv("TZ");
    setenv("QVN_FAKE_TIME", kFixedClock, 1);
    // Every box is kept as "caption|text" and answered with OK. The hook found here goes back in
    // TearDown.
    previousBox_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.caption + "|" + r.text);
      return qvn::IDOK;
    });
    doc_ = std::make_unique<CTsy2Doc>(0, true);
    // Borrowed from the document: the pointer is good only until doc_ is reset.
    ctx_ = doc_->context();
    ASSERT_NE(ctx_, nullptr);
  }
  // The dialog hook goes first, since the tests' lambdas hold references to locals that are gone
  // by now. The document is destroyed while the box hook still stands, so a box raised on closing
  // would be recorded too.
  void TearDown() override {
    qvn::SetDialogHook(nullptr);
    doc_.reset();
    qvn::SetMessageBoxHook(previousBox_);
    unsetenv("QVN_FAKE_TIME");
  }
  // Pages in slots 0 .. n - 1 named "P0" ... with one shape each; saved and
  // unmodified as a fresh document.
  void MakePages(int n) {
    // Counts from 1 because a new document already has its base page in slot 0: MakePages(3) adds
    // two.
    for (int i = 1; i < n; ++i) ASSERT_NE(LayoutAddPage(ctx_), nullptr);
    for (int i = 0; i < n; ++i) {
      LayoutPage* p = LayoutPageAt(ctx_, i);
      SetPageName(p, "P" + std::to_string(i));
      ShapeItem* s = MakeShape(p, false);
      s->lineColor = static_cast<uint32_t>(i);
      AppendItem(s, p);
    }
    // The flag is cleared last, so that the pages, names and shapes made above don't count as
    // changes in the test itself.
    MakePageCurrent(ctx_, 0);
    LayoutSetModified(ctx_, 0);
  }
  // An empty slot gives "(none)", so a wrong page count fails a comparison instead of reading
  // through null.
  std::string NameAt(int slot) {
    const LayoutPage* p = LayoutPageAt(ctx_, slot);
    return p ? qvn::SjisToUtf8(qvn::FieldText(p->name, sizeof p->name)) : "(none)";
  }
  // Each name is followed by a space, the last one too: "P0 P2 ".
  std::string Names() {
    std::string out;
    for (int i = 0; i < PageRowCount(ctx_); ++i) out += NameAt(i) + " ";
    return out;
  }
  // The rows as the list shows them, each ended by "|", so one comparison checks text, order and
  // count.
  static std::string Rows(CPagesDlg& d) {
    std::string out;
    for (int32_t i = 0; i < d.list().GetItemCount(); ++i) out += qvn::SjisToUtf8(d.list().GetItemText(i, 0)) + "|";
    return out;
  }
  // Gives -1 when no row is selected, as the search starts before the first row.
  static int32_t SelectedRow(CPagesDlg& d) { return d.list().GetNextItem(-1, qvn::LVNI_SELECTED); }
  static void Select(CPagesDlg& d, int32_t row) {
    d.list().SetItemState(row, qvn::LVIS_SELECTED | qvn::LVIS_FOCUSED, qvn::LVIS_SELECTED | qvn::LVIS_FOCUSED);
  }
  // The cast is unchecked: the id must belong to a line edit. It is 1213 in the pages dialog and
  // 1208 in the new-page dialog.
  static QLineEdit* Field(QDialog& d, int id) { return static_cast<QLineEdit*>(qvn::FindControlById(&d, id)); }
  // click() runs the button's handler before it returns, so the next line of a test can already
  // check the result. A disabled button would ignore it.
  static void Press(QDialog& d, int id) { static_cast<QPushButton*>(qvn::FindControlById(&d, id))->click(); }
  // The centre of a row in the list's client coordinates.
  static qvn::DcPoint RowPoint(CPagesDlg& d, int32_t row) {
    qvn::DcRect r{};
    d.list().GetItemRect(row, &r, qvn::LVIR_BOUNDS);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The line colour of the shape of a page marks where it came from.
  int32_t MarkOf(int slot) {
    const LayoutPage* p = LayoutPageAt(ctx_, slot);
    const ItemNode* list = p ? ListFromId(p->items) : nullptr;
    if (!list || ListNext(list)) return -1;
    return static_cast<int32_t>(reinterpret_cast<const ShapeItem*>(ListItem(list))->lineColor);
  }

  std::unique_ptr<CTsy2Doc> doc_;
  LayoutContext* ctx_ = nullptr;
  std::vector<std::string> boxes_;
  qvn::MessageBoxHook previousBox_;
};

TEST_F(PageDialogsTest, RowsNameTheBasePageAndNumberTheOthers) {
  LayoutPage page{};
  SetPageName(&page, qvn::Sj("春の便り"));
  struct Case {
    int32_t slot;
    const char* row;
  };
  // The number is padded to three columns, so one and two digits line up, and slot 0 has "B" in
  // place of a number.
  for (const Case c : {Case{0, "  B) 春の便り"}, Case{1, "  1) 春の便り"}, Case{9, "  9) 春の便り"},
                       Case{10, " 10) 春の便り"}, Case{99, " 99) 春の便り"}})
    EXPECT_EQ(qvn::SjisToUtf8(PageRowText(c.slot, page)), c.row) << c.slot;
}

TEST_F(PageDialogsTest, NewPagesAreNamedByTheFixedClockOrByTheTypedName) {
  EXPECT_EQ(qvn::SjisToUtf8(PageNameOrNow("")), kFixedName);
  // The pages dialog's "新規追加(&A)": an empty field gives the date name,
  // a typed one its own.
  qvn::SetDialogHook([&](QDialog& d) {
    // RunPagesDialog opens a CPagesDlg, which makes this downcast valid here and in the other
    // tests that run it.
    auto& pages = static_cast<CPagesDlg&>(d);
    Field(d, 1213)->clear();
    Press(d, 1210);
    Field(d, 1213)->setText(QString::fromUtf8("年賀状"));
    Press(d, 1210);
    // The first date name is the base page's own, given when the document was made under the same
    // clock.
    EXPECT_EQ(Rows(pages), std::string("  B) ") + kFixedName + "|  1) " + kFixedName + "|  2) 年賀状|");
    EXPECT_EQ(SelectedRow(pages), 2);
    // Id 1 is "閉じる" in the pages dialog but OK in the new-page dialog, where "閉じる" has id 2.
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(PageRowCount(ctx_), 3);
  EXPECT_TRUE(doc_->IsModified());
  // The document's answer and the context's own flag must agree.
  EXPECT_EQ(ctx_->modified, 1);
  // The new-page dialog shows the date name at once and keeps it on OK.
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(Field(d, 1208)->text(), QString::fromUtf8(kFixedName));
    Press(d, 1);
  });
  RunNewPageDialog(nullptr, *doc_);
  EXPECT_EQ(NameAt(3), kFixedName);
  // An emptied field is named by the time of the OK.
  setenv("QVN_FAKE_TIME", "1700003600", 1);
  qvn::SetDialogHook([&](QDialog& d) {
    Field(d, 1208)->clear();
    Press(d, 1);
  });
  RunNewPageDialog(nullptr, *doc_);
  // The clock was set 3600 seconds on, so 07:13 becomes 08:13.
  EXPECT_EQ(NameAt(4), "新規ﾍﾟｰｼﾞ(23/11/15 08:13 作成)");
  // A page accepted with OK becomes the current one.
  EXPECT_EQ(ctx_->currentIndex, 4);
}

TEST_F(PageDialogsTest, DeletingPageTwoOfThreeRenumbersTheRestAndKeepsEveryOtherItem) {
  MakePages(3);
  // Both lists are written out before the deletion, because the third page is found in another
  // slot afterwards.
  const std::vector<std::string> base = CanonicalList(ListFromId(LayoutPageAt(ctx_, 0)->items));
  const std::vector<std::string> third = CanonicalList(ListFromId(LayoutPageAt(ctx_, 2)->items));
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    EXPECT_EQ(Rows(pages), "  B) P0|  1) P1|  2) P2|");
    Select(pages, 1);  // the second page (slot 1)
    // Selecting a row puts its name into the field, without the row's number.
    EXPECT_EQ(Field(d, 1213)->text(), "P1");
    Press(d, 1211);
    EXPECT_EQ(Rows(pages), "  B) P0|  1) P2|");
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(PageRowCount(ctx_), 2);
  EXPECT_EQ(Names(), "P0 P2 ");
  EXPECT_EQ(CanonicalList(ListFromId(LayoutPageAt(ctx_, 0)->items)), base);
  EXPECT_EQ(CanonicalList(ListFromId(LayoutPageAt(ctx_, 1)->items)), third);
  // The shape marked 2 is now in slot 1: the page moved up together with its items.
  EXPECT_EQ(MarkOf(1), 2);
  EXPECT_TRUE(doc_->IsModified());
  // The deletion asks nothing.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PageDialogsTest, TheBasePageIsNeverDeletedAndNoSelectionDeletesNothing) {
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    EXPECT_EQ(Rows(pages), std::string("  B) ") + kFixedName + "|");
    Press(d, 1211);
    // State 0 under the selected mask clears the selection, so the second press finds no row to
    // delete.
    pages.list().SetItemState(0, 0, qvn::LVIS_SELECTED);
    Press(d, 1211);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(PageRowCount(ctx_), 1);
  // Two presses but one box: the base page is refused with a message, while a press without a
  // selection passes silently.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "ﾍﾟｰｼﾞの削除|ﾍﾞｰｽﾍﾟｰｼﾞは削除できません。");
  EXPECT_FALSE(doc_->IsModified());
}

TEST_F(PageDialogsTest, RenamingTakesTheFieldAndAnEmptyNameAndCountsBytes) {
  MakePages(2);
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    Select(pages, 1);
    // Forty kanji are 80 bytes: the field keeps 31 of them (62 bytes).
    Field(d, 1213)->setText(QString(40, QChar(0x5B57)));
    // The cut falls between characters: 31 take 62 bytes, and a 32nd would make 64.
    EXPECT_EQ(FieldTextSjis(Field(d, 1213)).size(), 62u);
    Press(d, 1214);
    Select(pages, 0);
    Field(d, 1213)->clear();
    // Renaming keeps an empty name as it is, while adding a page would put the date name in its
    // place.
    Press(d, 1214);
    EXPECT_EQ(SelectedRow(pages), 0);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  std::string kanji;
  for (int i = 0; i < 31; ++i) kanji += "字";
  EXPECT_EQ(NameAt(1), kanji);
  EXPECT_EQ(NameAt(0), "");
  EXPECT_TRUE(doc_->IsModified());
}

TEST_F(PageDialogsTest, DraggingRowFiveOntoRowTwoShiftsTheRowsBetweenAndFreesTheirUndo) {
  MakePages(7);
  // An undo step on page 5.
  MakePageCurrent(ctx_, 5);
  // The step belongs to the page that is current at this moment, so page 5 had to be made current
  // first.
  ASSERT_NE(UndoBegin(ctx_, 1), 0);
  // Another page is current when the dialog opens, so the index 2 checked at the end must come
  // from the dialog.
  MakePageCurrent(ctx_, 6);
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    pages.OnBeginDrag(5);
    EXPECT_EQ(pages.dragging(), 1);
    // The dialog holds the capture, not the list inside it.
    EXPECT_EQ(qvn::GetCapture(), qvn::WindowHandleOf(&d));
    // The rows change during the move, not at the release: P5 goes to row 2, and P2, P3 and P4
    // each go down by one.
    pages.OnDragMove(RowPoint(pages, 2), true);
    EXPECT_EQ(Rows(pages), "  B) P0|  1) P1|  2) P5|  3) P2|  4) P3|  5) P4|  6) P6|");
    EXPECT_EQ(SelectedRow(pages), 2);
    EXPECT_EQ(pages.pageWorkedOn(), 2);
    // A move with the button up ends the capture; the release ends the drag.
    pages.OnDragMove(RowPoint(pages, 0), false);
    EXPECT_EQ(qvn::GetCapture(), 0u);
    EXPECT_EQ(Rows(pages), "  B) P0|  1) P1|  2) P5|  3) P2|  4) P3|  5) P4|  6) P6|");
    pages.OnEndDrag();
    EXPECT_EQ(pages.dragging(), 0);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(Names(), "P0 P1 P5 P2 P3 P4 P6 ");
  // Name and mark were both made from the first slot, so they still match only if the items moved
  // with the name.
  for (int slot = 0; slot < 7; ++slot)
    EXPECT_EQ(NameAt(slot), "P" + std::to_string(MarkOf(slot))) << "the items went with their page";
  // "閉じる" made the selected row's page current.
  EXPECT_EQ(ctx_->currentIndex, 2);
  EXPECT_EQ(LayoutCurrentPage(ctx_), LayoutPageAt(ctx_, 2));
  // Moving page 5 dropped its undo step, so none is left.
  EXPECT_EQ(UndoCode(), 0);
  EXPECT_TRUE(doc_->IsModified());
}

TEST_F(PageDialogsTest, DraggingMovesIntoTheBaseSlotAndTheCurrentPageFollowsItsPage) {
  MakePages(4);
  MakePageCurrent(ctx_, 3);
  std::vector<int32_t> steps;
  ASSERT_TRUE(MovePage(ctx_, 3, 0, [&](int32_t slot) { steps.push_back(slot); }));
  // The page goes one slot at a time and the callback gets each slot it reaches, the last one
  // included.
  EXPECT_EQ(steps, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(Names(), "P3 P0 P1 P2 ");
  // P3 was current in slot 3 and stays current in slot 0: the index follows the page, not the
  // slot.
  EXPECT_EQ(ctx_->currentIndex, 0);
  EXPECT_EQ(LayoutCurrentPage(ctx_), LayoutPageAt(ctx_, 0));
  // With four pages the slots are 0 to 3, so 4 and -1 are refused.
  EXPECT_FALSE(MovePage(ctx_, 1, 4));
  EXPECT_FALSE(MovePage(ctx_, -1, 0));
}

TEST_F(PageDialogsTest, ARealDragWithTheMouseReordersTheRows) {
  MakePages(5);
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    QWidget* list = qvn::WidgetFromHandle(pages.list().m_hWnd);
    ASSERT_NE(list, nullptr);
    const qvn::DcPoint from = RowPoint(pages, 4), to = RowPoint(pages, 1);
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(from.x, from.y));
    // The press alone is not yet a drag; this move of 8 pixels starts it.
    QTest::mouseMove(list, QPoint(from.x, from.y - 8));
    EXPECT_EQ(pages.dragging(), 1);
    QTest::mouseMove(list, QPoint(to.x, to.y));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(to.x, to.y));
    EXPECT_EQ(pages.dragging(), 0);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(Names(), "P0 P4 P1 P2 P3 ");
}

TEST_F(PageDialogsTest, AutoScrollGoesOneRowAtMostEveryHalfSecond) {
  MakePages(40);
  int64_t now = 10000;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& pages = static_cast<CPagesDlg&>(d);
    // The dialog reads the test's variable as its clock, so the half seconds pass without waiting.
    pages.clockMs = [&] { return now; };
    pages.list().EnsureVisible(0, false);
    ASSERT_EQ(pages.list().GetTopIndex(), 0);
    const int32_t perPage = pages.list().GetCountPerPage();
    ASSERT_GT(perPage, 2);
    pages.OnBeginDrag(1);
    // The row right after the last fully visible one scrolls down by one.
    pages.OnDragMove(RowPoint(pages, perPage), true);
    EXPECT_EQ(pages.list().GetTopIndex(), 1);
    EXPECT_EQ(pages.pageWorkedOn(), perPage);
    // Within half a second nothing more scrolls.
    now += 499;
    // Row 1 is on top now, so the row after the last fully visible one is 1 + perPage. Only 499 ms
    // have passed since the scroll.
    pages.OnDragMove(RowPoint(pages, 1 + perPage), true);
    EXPECT_EQ(pages.list().GetTopIndex(), 1);
    // 499 + 1 makes the full 500 ms, which is enough.
    now += 1;
    pages.OnDragMove(RowPoint(pages, 1 + perPage), true);
    EXPECT_EQ(pages.list().GetTopIndex(), 2);
    // The first visible row scrolls up.
    now += 500;
    // Row 2 is on top after the second scroll, so it is the first visible row here.
    pages.OnDragMove(RowPoint(pages, 2), true);
    EXPECT_EQ(pages.list().GetTopIndex(), 1);
    pages.OnEndDrag();
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  // P1 was carried down to row 1 + perPage and back up to row 2, its last target.
  EXPECT_EQ(NameAt(2), "P1");
}

TEST_F(PageDialogsTest, CancellingTheNewPageLeavesTheCountAndTheFlagsAndTheFirstPageCurrent) {
  MakePages(3);
  MakePageCurrent(ctx_, 2);
  // Set by hand, to show that removing the cancelled page does not clear a flag that earlier work
  // had set.
  ctx_->modified = 1;
  struct Case {
    const char* how;
    std::function<void(QDialog&)> end;
  };
  // Enter counts as a cancel too: only a press of OK keeps the page.
  for (const Case& c : {Case{"閉じる", [](QDialog& d) { Press(d, 2); }}, Case{"Escape", [](QDialog& d) {
                                                                            QTest::keyClick(&d, Qt::Key_Escape);
                                                                          }},
                        Case{"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }}}) {
    size_t pagesWhileOpen = 0;
    qvn::SetDialogHook([&](QDialog& d) {
      // The page is added before the dialog opens, so four are counted here, and cancelling has to
      // take the fourth away again.
      pagesWhileOpen = static_cast<size_t>(PageRowCount(ctx_));
      c.end(d);
      EXPECT_EQ(d.result(), QDialog::Rejected) << c.how;
    });
    RunNewPageDialog(nullptr, *doc_);
    EXPECT_EQ(pagesWhileOpen, 4u) << c.how;
    EXPECT_EQ(PageRowCount(ctx_), 3) << c.how;
    EXPECT_EQ(ctx_->currentIndex, 0) << c.how;
    EXPECT_EQ(ctx_->modified, 1) << c.how << ": unsaved work stays unsaved";
    EXPECT_EQ(Names(), "P0 P1 P2 ") << c.how;
  }
}

TEST_F(PageDialogsTest, NoFreeSlotSaysSoAndChangesNothing) {
  // Fills slots 0 to 99, which is all there are.
  MakePages(100);
  bool ran = false;
  qvn::SetDialogHook([&](QDialog&) { ran = true; });
  RunNewPageDialog(nullptr, *doc_);
  EXPECT_FALSE(ran);
  qvn::SetDialogHook([&](QDialog& d) {
    Press(d, 1210);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(PageRowCount(ctx_), 100);
  // One box from each way of adding: the new-page command, which opens no dialog, and the button
  // in the pages dialog.
  ASSERT_EQ(boxes_.size(), 2u);
  for (const std::string& b : boxes_) EXPECT_EQ(b, "ﾍﾟｰｼﾞの追加|ﾍﾟｰｼﾞを新規に作成出来ませんでした。");
  EXPECT_FALSE(doc_->IsModified());
}

TEST_F(PageDialogsTest, TheBasePageFlagIsStoredByCloseAndKeptByEscape) {
  struct Case {
    uint8_t before;
    bool check;
    bool close;  // "閉じる", else Escape
    uint8_t after;
  };
  // Each case turns the box over, so storing and keeping give different results: 0 with the box
  // ticked becomes 1 on "閉じる" and stays 0 on Escape.
  for (const Case c : {Case{0, true, true, 1}, Case{1, false, true, 0}, Case{0, true, false, 0},
                       Case{1, false, false, 1}}) {
    ctx_->basePageNotPrinted = c.before;
    qvn::SetDialogHook([&](QDialog& d) {
      auto* box = static_cast<QCheckBox*>(qvn::FindControlById(&d, 1423));
      EXPECT_EQ(box->isChecked(), c.before != 0);
      box->setChecked(c.check);
      // Another button and a drag in between change neither the box nor
      // what Escape keeps.
      Press(d, 1214);
      auto& pages = static_cast<CPagesDlg&>(d);
      pages.OnBeginDrag(0);
      pages.OnDragMove(RowPoint(pages, 0), true);
      pages.OnEndDrag();
      EXPECT_EQ(box->isChecked(), c.check);
      if (c.close)
        Press(d, 1);
      else
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    RunPagesDialog(nullptr, *doc_);
    EXPECT_EQ(ctx_->basePageNotPrinted, c.after) << int(c.before) << c.check << c.close;
  }
}

TEST_F(PageDialogsTest, UndoAfterDeletingItsPageTouchesNoOtherPage) {
  MakePages(3);
  // A step on page 2 (slot 1): its shape deleted.
  MakePageCurrent(ctx_, 1);
  ASSERT_NE(UndoBegin(ctx_, 2), 0);
  LayoutPage* second = LayoutPageAt(ctx_, 1);
  ItemListDelete(ctx_, second->items);
  // The list was freed just above, so its id must not stay on the page; 0 stands for an empty
  // list.
  second->items = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    Select(static_cast<CPagesDlg&>(d), 1);
    Press(d, 1211);
    Press(d, 1);
  });
  RunPagesDialog(nullptr, *doc_);
  EXPECT_EQ(UndoCode(), 0) << "the step went with its page";
  const std::vector<std::string> before = CanonicalList(ListFromId(LayoutCurrentPage(ctx_)->items));
  // No step is left, so this undo must do nothing. A step that outlived its page could have put
  // the old shape onto another one.
  LayoutUndo(ctx_);
  EXPECT_EQ(CanonicalList(ListFromId(LayoutCurrentPage(ctx_)->items)), before);
  EXPECT_EQ(MarkOf(0), 0);
  // The former third page, now in slot 1, still has its own shape.
  EXPECT_EQ(MarkOf(1), 2);
}

TEST_F(PageDialogsTest, LongNamesAreShortenedByWholeCharacters) {
  // The dialog is never run here; constructing it is enough to give the list a window to measure
  // text in.
  CPagesDlg d(nullptr, *doc_);
  const uint32_t hdc = qvn::GetDC(d.list().m_hWnd);
  const std::string text = qvn::Sj("あいうえおかきくけこさしすせそ");
  qvn::SIZE whole{};
  qvn::GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int32_t>(text.size()), &whole);
  // The last argument of MakeShortString, 4, is taken off the width: below whole.cx + 4 the text
  // must be cut, and at exactly that width it comes back whole.
  for (int width = 10; width < whole.cx + 4; width += 7) {
    const std::string shown = d.list().MakeShortString(hdc, text.c_str(), width, 4);
    // The substr calls below need at least the three dots; a shorter text would wrap the position
    // round and throw.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string kept = shown.substr(0, shown.size() - 3);
    // Every character of this text takes two bytes, so an odd count would mean one cut in half.
    EXPECT_EQ(kept.size() % 2, 0u) << width;
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << width;
  }
  EXPECT_EQ(d.list().MakeShortString(hdc, text.c_str(), whole.cx + 4, 4), text);
  qvn::ReleaseDC(d.list().m_hWnd, hdc);
}

TEST_F(PageDialogsTest, TheFrameRunsThePageCommandsAndAnEmptyTabAddsAPage) {
  CMainFrame frame(WindowPlacement{});
  frame.resize(700, 500);
  frame.show();
  QApplication::processEvents();
  // The frame has a document of its own, so the fixture's ctx_ is not the one to look at.
  LayoutContext* ctx = frame.document()->context();
  int runs = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    ++runs;
    // The order of the two commands decides this: 1207 opens the new-page dialog first, then 1209
    // the pages dialog.
    EXPECT_EQ(d.objectName(), runs == 1 ? "CNewPageDlg" : "CPagesDlg");
    Press(d, 1);
  });
  ASSERT_NE(frame.CommandAction(1207), nullptr);
  frame.CommandAction(1207)->trigger();
  EXPECT_EQ(UsedPageCount(ctx), 2);
  // The base page has no label here: the first label belongs to slot 1.
  EXPECT_EQ(frame.pageTabs().labels[0], "1");
  frame.CommandAction(1209)->trigger();
  // The other pages: only while an eleventh slot is used.
  EXPECT_FALSE(frame.RunCommand(1206));
  // The refused command opened no dialog.
  EXPECT_EQ(runs, 2);
  // The second tab is empty: a click opens the new-page dialog.
  QWidget* tabs = frame.statusBar()->findChild<QWidget*>("PageTabs");
  ASSERT_NE(tabs, nullptr);
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "CNewPageDlg");
    Press(d, 1);
  });
  // The sum is x = 57, which falls on the second tab.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(19 + 11 + 19 + 8, 9));
  EXPECT_EQ(UsedPageCount(ctx), 3);
  EXPECT_EQ(frame.pageTabs().labels[1], "2");
}

}  // namespace
