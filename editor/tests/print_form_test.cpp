// The print form of the main frame: its paper page (slots, scrolling, the
// free size and its checks), its position page (offsets by typing, leaving
// and scrolling) and its keys, as a person uses them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "edit_commands.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "print_form.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// Each test drives a real, shown main frame and its print form. Paper sizes are in tenths of a
// millimetre, so 550 by 910 is 55 by 91 mm. Message boxes are caught and collected in messages_.
class PrintFormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    // The free paper's size sits in the shared PaperTable, not in the frame, so it is set before
    // the frame exists and put back in TearDown. Otherwise one test's typed size would reach the
    // next.
    SetFreePaperSize(550, 910);
    // Answering OK from the hook keeps a message box from waiting for a click that no one gives.
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      messages_.push_back(r.text);
      return qvn::IDOK;
    });
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    frame_->show();
    ctx_ = frame_->document()->context();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    // The frame goes first, while the hook still catches any message its closing may bring. The
    // hook captures this fixture, so it must be replaced before the fixture ends.
    frame_.reset();
    qvn::SetMessageBoxHook(previous_);
    SetFreePaperSize(550, 910);
  }
  void SetPaper(int index) {
    // The paper goes into the current page through a layout command, without the form. The number
    // is an index into PaperTable: 0 gives *QVN:CHANGEFORM*0.
    LayoutStringCommand(ctx_, ("*QVN:CHANGEFORM*" + std::to_string(index)).c_str());
  }
  CPropFrmFrame* Open() {
    // The command is a toggle, so the form must be hidden when this is called; a call on a visible
    // form would hide it and fail the check below.
    frame_->OnPrintForm();
    CPropFrmFrame* form = frame_->printForm();
    EXPECT_TRUE(form && form->isVisible());
    return form;
  }
  // Valid only after Open, since the form is reached through the frame's pointer to it.
  CPropFrmPage1* Paper() { return frame_->printForm()->sheet()->page1(); }
  CPropFrmPage2* Position() { return frame_->printForm()->sheet()->page2(); }
  static QString Text(QWidget* page, const char* name) {
    return page->findChild<QLabel*>(name)->text();
  }
  void Activate(CPropFrmFrame* form) {
    // Typed keys and focus changes need an active window. The ASSERT here leaves only this helper,
    // so the test itself goes on after a failure.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }
  std::string PagePaper() { return qvn::SjisToUtf8(qvn::FieldText(LayoutCurrentPage(ctx_)->paperName, 36)); }

  std::unique_ptr<CMainFrame> frame_;
  LayoutContext* ctx_ = nullptr;
  std::vector<std::string> messages_;
  qvn::MessageBoxHook previous_;
};

TEST_F(PrintFormTest, OpeningShowsThePagesPaperInItsSlotAndTheCommandIsChecked) {
  struct Case {
    int index, first;
    const char* position;
  };
  // The position text counts from 1, so index 8 reads 9/11. One frame serves all cases, and index
  // 10 comes last because the unknown paper checked after the loop must find it still selected.
  for (const Case c : {Case{8, 5, "9/11"}, Case{7, 7, "8/11"}, Case{0, 0, "1/11"}, Case{10, 7, "11/11"}}) {
    SCOPED_TRACE(c.index);
    SetPaper(c.index);
    CPropFrmFrame* form = Open();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("印刷ﾌｫｰﾑ"));
    EXPECT_TRUE(frame_->CommandAction(1215)->isChecked());
    EXPECT_EQ(Paper()->selected, c.index);
    EXPECT_EQ(Paper()->firstVisible, c.first);
    EXPECT_EQ(Text(Paper(), "PositionText"), c.position);
    EXPECT_EQ(Text(Paper(), "PaperText").toStdString(), qvn::SjisToUtf8(PaperName(c.index)));
    EXPECT_FALSE(form->sheet()->Button(qvn::ID_APPLY_NOW)->isEnabled());
    EXPECT_EQ(form->sheet()->Button(qvn::ID_APPLY_NOW)->text(), QString::fromUtf8("更新(&A)"));
    frame_->OnPrintForm();  // the command again hides it
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(frame_->CommandAction(1215)->isChecked());
  }
  // A paper the table does not know keeps the previous selection.
  std::strcpy(LayoutCurrentPage(ctx_)->paperName, "odd");
  Open();
  EXPECT_EQ(Paper()->selected, 10);
}

TEST_F(PrintFormTest, ScrollingMovesThePapersButNotTheSelection) {
  SetPaper(2);
  Open();
  const uint32_t bar = Paper()->scrollBar();
  // SB_RIGHT goes to the end, 7; SB_LINELEFT then steps back to 6, and SB_ENDSCROLL moves nothing.
  qvn::SendMessage(Paper()->Handle(), qvn::WM_HSCROLL, qvn::MAKEWPARAM(qvn::SB_RIGHT, 0), bar);
  EXPECT_EQ(Paper()->firstVisible, 7);
  qvn::SendMessage(Paper()->Handle(), qvn::WM_HSCROLL, qvn::MAKEWPARAM(qvn::SB_LINELEFT, 0), bar);
  qvn::SendMessage(Paper()->Handle(), qvn::WM_HSCROLL, qvn::MAKEWPARAM(qvn::SB_ENDSCROLL, 0), bar);
  EXPECT_EQ(Paper()->firstVisible, 6);
  EXPECT_EQ(qvn::GetScrollPos(bar, qvn::SB_CTL), 6);
  EXPECT_EQ(Paper()->selected, 2);
  EXPECT_EQ(Text(Paper(), "PositionText"), "3/11");
  // A click on the third slot chooses paper 8.
  qvn::SendMessage(Paper()->previewButton(2), qvn::BM_CLICK, 0, 0);
  // The slot counts from the first visible paper: 6 + 2 = 8.
  EXPECT_EQ(Paper()->selected, 8);
  EXPECT_TRUE(frame_->printForm()->sheet()->Button(qvn::ID_APPLY_NOW)->isEnabled());
}

TEST_F(PrintFormTest, TheFreeSizeTakesTypedNumbersAndRefusesTooLargeOnes) {
  SetPaper(0);
  CPropFrmFrame* form = Open();
  Activate(form);
  QLineEdit* width = Paper()->widthEdit();
  width->setFocus();
  width->selectAll();
  // The keys arrive one at a time, so the form handles 1, 12 and then 120. Typing a width leaves
  // the postcard for the free paper, whose own height of 91 mm stays.
  QTest::keyClicks(width, "120");
  EXPECT_EQ(Paper()->selected, kFreePaperIndex);
  EXPECT_EQ(PaperTable[kFreePaperIndex].width, 1200);
  EXPECT_EQ(Text(Paper(), "PaperText"), QString::fromUtf8(" フリー (120×91mm)"));
  // Too large: the message, and both fields back at their initial values.
  width->selectAll();
  QTest::keyClicks(width, "3500");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), "数値が大きすぎます。初期値に戻します。");
  EXPECT_EQ(width->text(), "55");
  EXPECT_EQ(Paper()->heightEdit()->text(), "91");
  // 0 becomes 1.
  width->selectAll();
  QTest::keyClicks(width, "0");
  EXPECT_EQ(width->text(), "1");
}

TEST_F(PrintFormTest, TheHeightSpinOnAStandardPaperChoosesTheFreePaper) {
  SetPaper(1);
  Open();
  ASSERT_EQ(Paper()->heightEdit()->text(), "100");
  // Only the stepped side starts from the standard paper: 100 + 1 = 101 mm, stored as 1010. The
  // width becomes the free paper's 55, not the postcard's 148.
  EXPECT_TRUE(Paper()->heightSpin()->step(1));
  EXPECT_EQ(Paper()->selected, kFreePaperIndex);
  EXPECT_EQ(PaperTable[kFreePaperIndex].height, 1010);
  EXPECT_EQ(Text(Paper(), "PaperText"), QString::fromUtf8(" フリー (55×101mm)"));
  EXPECT_EQ(Paper()->heightEdit()->text(), "101");
}

TEST_F(PrintFormTest, EnterAfterChoosingAPaperAppliesItOnceAndHidesTheForm) {
  SetPaper(0);
  CPropFrmFrame* form = Open();
  qvn::SendMessage(Paper()->previewButton(1), qvn::BM_CLICK, 0, 0);  // landscape postcard
  ASSERT_EQ(Paper()->selected, 1);
  Activate(form);
  // Only the press is sent, so the checks below show that it alone applies the paper and hides the
  // form.
  QTest::keyPress(Paper()->widthEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(PagePaper(), "はがき横(148×100mm)");
  EXPECT_EQ(LayoutCurrentPage(ctx_)->paperWidth, 1480);
  EXPECT_TRUE(frame_->document()->IsModified());
  // The release gives nothing more; the form stays hidden.
  QTest::keyRelease(Paper()->widthEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());

  // Esc leaves the paper as it is.
  Open();
  // The click changes only the form's selection; the page's paper is written on applying, so Esc
  // has nothing to undo.
  qvn::SendMessage(Paper()->previewButton(2), qvn::BM_CLICK, 0, 0);
  Activate(form);
  QTest::keyClick(Paper()->widthEdit(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(PagePaper(), "はがき横(148×100mm)");
}

TEST_F(PrintFormTest, AnEmptySizeIsRefusedAtApplyAndTheFieldsComeBack) {
  SetPaper(0);
  CPropFrmFrame* form = Open();
  Activate(form);
  QLineEdit* height = Paper()->heightEdit();
  height->setFocus();
  height->selectAll();
  QTest::keyClick(height, Qt::Key_Delete);
  EXPECT_EQ(height->text(), "");
  form->sheet()->PressApply();
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), "数値が入力されていません。初期値に戻します。");
  // 91 is the free paper's height from SetUp, not the postcard's 148.
  EXPECT_EQ(height->text(), "91");
  EXPECT_EQ(PagePaper(), "はがき縦(100×148mm)");
}

TEST_F(PrintFormTest, OffsetsAreHeldToTenMillimetresAndApplyWritesThemToTheLayout) {
  // Offsets are also kept in tenths of a millimetre, and are set before opening so that the form
  // reads them.
  ctx_->printOffsetX = 30;  // 3 mm
  CPropFrmFrame* form = Open();
  form->sheet()->SetActivePage(1);
  Activate(form);
  CPropFrmPage2* page = Position();
  EXPECT_EQ(page->rightEdit()->text(), "3");
  QLineEdit* right = page->rightEdit();
  right->setFocus();
  right->selectAll();
  QTest::keyClicks(right, "25");
  EXPECT_EQ(right->text(), "10");
  QLineEdit* down = page->downEdit();
  down->setFocus();
  down->selectAll();
  // The lone minus sign must survive as a partial entry; if it were replaced at once, 15 would end
  // at 10 instead of -10.
  QTest::keyClicks(down, "-15");
  EXPECT_EQ(down->text(), "-10");
  EXPECT_EQ(qvn::GetScrollPos(page->downScroll(), qvn::SB_CTL), -10);
  // Leaving an emptied field puts 0 there.
  down->selectAll();
  QTest::keyClick(down, Qt::Key_Delete);
  right->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(down->text(), "0");
  // The bar moves the down offset a page at a time.
  qvn::SendMessage(page->Handle(), qvn::WM_VSCROLL, qvn::MAKEWPARAM(qvn::SB_PAGEDOWN, 0), page->downScroll());
  EXPECT_EQ(down->text(), "5");
  form->sheet()->PressApply();
  EXPECT_EQ(ctx_->printOffsetX, 100);
  EXPECT_EQ(ctx_->printOffsetY, 50);
  // The reset button reads them from the layout again.
  page->findChild<QPushButton*>("Reset")->click();
  EXPECT_EQ(right->text(), "10");
  EXPECT_EQ(down->text(), "5");
}

TEST_F(PrintFormTest, TheFormHidesWhereAWindowWouldCloseAndShowsAFreePagesOwnSize) {
  SetFreePaperSize(1200, 1800);
  // The page takes 1200 by 1800 as its own size before the table returns to 550 by 910, so the 120
  // and 180 shown can only come from the page.
  SetPaper(kFreePaperIndex);
  SetFreePaperSize(550, 910);  // as a later run would have it
  CPropFrmFrame* form = Open();
  EXPECT_EQ(Paper()->widthEdit()->text(), "120");
  EXPECT_EQ(Paper()->heightEdit()->text(), "180");
  qvn::SendMessage(qvn::WindowHandleOf(form), qvn::WM_CLOSE, 0, 0);
  EXPECT_FALSE(form->isVisible());
  // Closing keeps the same form object, so the next Open shows it again.
  EXPECT_EQ(frame_->printForm(), form);
  Open();
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
