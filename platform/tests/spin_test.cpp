// Spin controls with their buddy edits, the range message of numeric
// fields, and the mini-frame tool window.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/miniframe.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"

using namespace qvn;

namespace {

// One message the parent received, kept in order of arrival so that a test can check the sequence.
struct Note {
  uint32_t msg;
  int32_t a, b;  // UDN_DELTAPOS: position and step; scroll: code and position
};

// Plays the parent of a spin control: the form's window procedure records what the control sends
// and can refuse a step. Spin controls are made by the tests as children of the form.
class SpinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    form = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(form.get());
    edit = new QLineEdit(form.get());
    layout->addWidget(edit);
    SetWindowProc(WindowHandleOf(form.get()), [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMUPDOWN*>(l);
        // `l` points to an NMUPDOWN only for this code, so the code is checked before the position
        // and step are read.
        if (nm->hdr.code == UDN_DELTAPOS) {
          notes.push_back({m, nm->iPos, nm->iDelta});
          // A nonzero answer forbids the step.
          return refuse ? 1 : 0;
        }
      }
      // The low word is the scroll code, the high word the position, cast so that it keeps its
      // sign. The message still goes on to DefWindowProc.
      if (m == WM_VSCROLL || m == WM_HSCROLL) notes.push_back({m, LOWORD(w), static_cast<int16_t>(HIWORD(w))});
      return DefWindowProc(h, m, w, l);
    });
    form->show();
  }
  // The procedure captures `this`, so it is taken off before the fixture's members are destroyed.
  void TearDown() override { SetWindowProc(WindowHandleOf(form.get()), nullptr); }

  std::unique_ptr<QWidget> form;
  QLineEdit* edit = nullptr;
  std::vector<Note> notes;
  bool refuse = false;
};

TEST_F(SpinTest, AStepAsksTheParentSetsTheBuddyAndReportsThePosition) {
  auto* spin = new SpinControl(form.get(), 1375, edit, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
  spin->setRange(2, 100);
  spin->setPos(10);
  EXPECT_EQ(edit->text(), "10");
  EXPECT_EQ(GetDlgCtrlID(WindowHandleOf(spin)), 1375);
  // A typed number counts; a step tells the parent before and after.
  edit->setText(QString::fromUtf8("４０"));
  // The step starts from the buddy's text, not from the last position set: full-width 40 plus 1
  // gives 41, not 11.
  ASSERT_TRUE(spin->step(1));
  EXPECT_EQ(edit->text(), "41");
  // Exactly three, so neither setPos nor the typed text sent the parent anything.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].msg, WM_NOTIFY);
  EXPECT_EQ(notes[0].a, 40);
  EXPECT_EQ(notes[0].b, 1);
  EXPECT_EQ(notes[1].msg, WM_VSCROLL);
  EXPECT_EQ(notes[1].a, SB_THUMBPOSITION);
  EXPECT_EQ(notes[1].b, 41);
  EXPECT_EQ(notes[2].a, SB_ENDSCROLL);
  // The parent may refuse; the ends of the range stop it.
  refuse = true;
  EXPECT_FALSE(spin->step(1));
  EXPECT_EQ(edit->text(), "41");
  refuse = false;
  spin->setPos(100);
  // 100 is the top of the range and UDS_WRAP is not set, so the step fails and the text stays.
  EXPECT_FALSE(spin->step(1));
  EXPECT_EQ(edit->text(), "100");
  // The arrow keys in the buddy step too.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(edit->text(), "99");
  // The messages of the control.
  const uint32_t h = WindowHandleOf(spin);
  EXPECT_EQ(SendMessage(h, UDM_GETPOS32, 0, 0), 99);
  // The range has to grow first: 2500 lies outside the old 2 to 100.
  SendMessage(h, UDM_SETRANGE32, 1, 3000);
  SendMessage(h, UDM_SETPOS32, 0, 2500);
  EXPECT_EQ(edit->text(), "2,500");  // thousands separated unless asked not to
  EXPECT_EQ(SendMessage(h, UDM_GETBUDDY, 0, 0), static_cast<intptr_t>(WindowHandleOf(edit)));
  // Its arrows sit inside the buddy's right end.
  form->adjustSize();
  // Lets pending layout events run, so that both geometries are final when compared.
  QApplication::processEvents();
  EXPECT_EQ(spin->geometry().right(), edit->geometry().right());
}

TEST_F(SpinTest, WrapAndNoThousandsAreHonoured) {
  auto* spin = new SpinControl(form.get(), 0, edit, UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_WRAP);
  spin->setRange(1, 1000);
  spin->setPos(1000);
  EXPECT_EQ(edit->text(), "1000");
  // One step past 1000 lands on the lower end, 1, and counts as a step made.
  EXPECT_TRUE(spin->step(1));
  EXPECT_EQ(edit->text(), "1");
}

TEST(RangeMessage, AFieldOutsideItsRangeIsRefusedWithTheFrameworksMessage) {
  ASSERT_NE(EnsureApplication(), nullptr);
  std::vector<MessageBoxRequest> boxes;
  // The hook answers in place of a real box, so nothing waits for a person. It captures `boxes` by
  // reference and must be replaced before that goes.
  MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return IDOK;
  });
  QLineEdit field;
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Both ends belong to the range, and full-width digits count. The four refused texts, 101, 1,
  // the empty one and 1x, give one box each.
  for (const Case c : {Case{"2", 2}, Case{"100", 100}, Case{"101", std::nullopt}, Case{"1", std::nullopt},
                       Case{"", std::nullopt}, Case{"1x", std::nullopt}, Case{"５０", 50}}) {
    field.setText(QString::fromUtf8(c.text));
    EXPECT_EQ(CheckIntRange(field, 2, 100, "caption"), c.value) << c.text;
  }
  SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 4u);
  // The first box comes from 101, the first refused text.
  EXPECT_EQ(boxes[0].text, "2 から 100 までの整数を入力してください。");
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
}

TEST(MiniFrame, ACloseFromAnywhereIsTheOwnersChoiceAndTheWindowStays) {
  ASSERT_NE(EnsureApplication(), nullptr);
  QWidget owner;
  owner.show();
  auto* frame = new MiniFrameWindow(&owner, QString::fromUtf8("印刷ﾌｫｰﾑ"));
  auto* content = new QWidget;
  content->setFixedSize(200, 120);
  frame->setContent(content);
  frame->centreOnOwner();
  frame->show();
  EXPECT_TRUE(frame->windowFlags() & Qt::Tool);
  EXPECT_GE(frame->width(), 200);
  int closes = 0;
  frame->onClose = [&] { ++closes; };
  // With onClose set, a close by message and one by Qt each call it once and leave the window up.
  SendMessage(WindowHandleOf(frame), WM_CLOSE, 0, 0);
  frame->close();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(frame->isVisible());
  frame->onClose = nullptr;  // without one it hides
  frame->close();
  EXPECT_FALSE(frame->isVisible());
  // Hidden, not destroyed: the handle stays valid, so the owner can show the window again.
  EXPECT_TRUE(IsWindow(WindowHandleOf(frame)));
}

}  // namespace
