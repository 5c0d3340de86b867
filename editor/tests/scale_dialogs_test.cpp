// The grid dialog and the picture-scale dialog, driven through the modal
// runner's hook as a person would fill them.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <fstream>
#include <iterator>

#include "edit_commands.h"
#include "edit_undo.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "layout_file.h"
#include "layout_fixture.h"
#include "matrix.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"
#include "scale_dialogs.h"
#include "testenv.h"

using namespace tsly;

namespace {

// Runs the grid and picture-scale dialogs to completion inside one call: each test installs a
// dialog hook that fills fields and clicks buttons by control id, then calls the Run function and
// checks the layout context or item afterwards. The fixture collects message box texts in
// messages_ and answers them with OK, so a refused entry returns control to the hook with its text
// recorded. The hook must be set before the dialog is run, and results are carried out of it
// through captured locals. Scales are stored as 254 for 100 %.
class ScaleDialogsTest : public LayoutFixture {
 protected:
  // The application has to exist before a test builds a dialog. The message hook captures this,
  // because the texts are gathered per fixture object.
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    LayoutFixture::SetUp();
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      messages_.push_back(r.text);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetDialogHook(nullptr);
    LayoutFixture::TearDown();
  }
  // The cast is unchecked, so the id must belong to a line edit that exists in this dialog.
  static QLineEdit* Field(QDialog& d, int id) { return static_cast<QLineEdit*>(qvn::FindControlById(&d, id)); }
  // click() runs the button's handler before it returns, so validation, messages and closing can
  // be checked on the next line. In these dialogs 1 is OK, 2 Cancel and 9 Help.
  static void Press(QDialog& d, int id) { static_cast<QPushButton*>(qvn::FindControlById(&d, id))->click(); }
  // A picture of 300 x 200 pixels in a local frame of 762 x 508 page units,
  // selected, without a stored scale.
  PictureItem* SelectedPicture() {
    PictureItem* p = MakePicture(page_, 300, 200, 3);
    p->header.box = Rect32{0, 0, 0, 0};
    Place(&p->header, 100, 200, 762, 508);
    // Zero means no stored scale, which makes the dialog work it out from the size: 762 / 300 and
    // 508 / 200 are both 2.54 units per pixel, that is 254 or 100 %.
    p->scaleX = p->scaleY = 0;
    p->header.selected = 1;
    Add(p);
    page_->currentItem = EngineIdOf(p);
    return p;
  }
  // Texts of the message boxes in the order shown; tests use the count to prove that one refused
  // OK gives one message.
  std::vector<std::string> messages_;
};

// Both wrong widths, 101 above and 1 below the range, are tried on the same open dialog before 2
// is accepted, so a refusal must leave it usable. Height 100 covers the upper end.
TEST_F(ScaleDialogsTest, GridOutOfRangeKeepsTheDialogWithTheRangeMessageAndTheEndsAreAccepted) {
  // Snap starts off and the grid shown, so ticking 1373 must change snapToGrid while gridShown
  // keeps its 1.
  ctx_->gridX = 10, ctx_->gridY = 10, ctx_->snapToGrid = 0, ctx_->gridShown = 1;
  struct Step {
    const char* width;
    bool open;  // still open after OK
  };
  std::vector<bool> open;
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("ｸﾞﾘｯﾄﾞの設定"));
    EXPECT_EQ(Field(d, 1371)->text(), "10");
    for (const Step s : {Step{"101", true}, Step{"1", true}, Step{"2", false}}) {
      Field(d, 1371)->setText(s.width);
      Field(d, 1372)->setText("100");
      static_cast<QCheckBox*>(qvn::FindControlById(&d, 1373))->setChecked(true);
      Press(d, 1);
      // result() is 0 for a dialog still running and also for a cancelled one, so visibility is
      // needed to tell them apart.
      open.push_back(d.result() == 0 && d.isVisible());
    }
  });
  ASSERT_TRUE(RunGridDialog(nullptr, ctx_));
  EXPECT_EQ(open, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "2 から 100 までの整数を入力してください。");
  EXPECT_EQ(ctx_->gridX, 2);
  EXPECT_EQ(ctx_->gridY, 100);
  EXPECT_EQ(ctx_->snapToGrid, 1);
  EXPECT_EQ(ctx_->gridShown, 1);
}

// Starting at 99 and 3 puts both fields one step from an end: up gives 100 and down gives 2, and a
// further step returns false and leaves the text. Cancel must then discard the changed texts.
TEST_F(ScaleDialogsTest, GridCancelLeavesEverythingAndTheSpinsStepWithinTheRange) {
  ctx_->gridX = 99, ctx_->gridY = 3, ctx_->snapToGrid = 1, ctx_->gridShown = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    auto* spin = static_cast<qvn::SpinControl*>(qvn::FindControlById(&d, 1375));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->step(1));
    EXPECT_EQ(Field(d, 1371)->text(), "100");
    EXPECT_FALSE(spin->step(1));  // the top of the range
    auto* down = static_cast<qvn::SpinControl*>(qvn::FindControlById(&d, 1376));
    EXPECT_TRUE(down->step(-1));
    EXPECT_FALSE(down->step(-1));
    EXPECT_EQ(Field(d, 1372)->text(), "2");
    Press(d, 2);
  });
  EXPECT_FALSE(RunGridDialog(nullptr, ctx_));
  EXPECT_EQ(ctx_->gridX, 99);
  EXPECT_EQ(ctx_->gridY, 3);
  EXPECT_EQ(ctx_->snapToGrid, 1);
  EXPECT_EQ(ctx_->gridShown, 0);
}

// Field 1398 is the horizontal percentage and 1395 the vertical. 50 % gives 254 * 0.5 = 127 and a
// width of 300 * 1.27 = 381; 200 % gives 508 and a height of 200 * 5.08 = 1016.
TEST_F(ScaleDialogsTest, APictureShowsItsScaleAndOkResizesItFromTheTopLeftAsOneUndoStep) {
  EXPECT_FALSE(PicScaleEnabled(ctx_));  // nothing selected
  PictureItem* p = SelectedPicture();
  ASSERT_TRUE(PicScaleEnabled(ctx_));
  const Rect32 before = p->header.box;
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(Field(d, 1398)->text(), "100");
    EXPECT_EQ(Field(d, 1395)->text(), "100");
    Field(d, 1398)->setText("1001");
    Press(d, 1);
    EXPECT_TRUE(d.isVisible());
    Field(d, 1398)->setText(QString::fromUtf8("５０"));  // full-width digits count
    Field(d, 1395)->setText("200");
    Press(d, 1);
  });
  ASSERT_TRUE(RunPicScaleDialog(nullptr, ctx_));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "1 から 1000 までの整数を入力してください。");
  // The item is fetched again from the selection, so the checks do not depend on the resize having
  // kept the same object.
  p = reinterpret_cast<PictureItem*>(ItemFirstSelected(page_, nullptr));
  EXPECT_EQ(p->scaleX, 127);
  EXPECT_EQ(p->scaleY, 508);
  EXPECT_EQ(p->header.box.left, before.left);
  EXPECT_EQ(p->header.box.top, before.top);
  EXPECT_EQ(p->header.box.right - p->header.box.left, 381);
  EXPECT_EQ(p->header.box.bottom - p->header.box.top, 1016);
  EXPECT_EQ(UndoCode(), kUndoPictureScale);
  EXPECT_EQ(ctx_->modified, 1);

  // Undo gives the picture back; a second undo redoes the step.
  LayoutUndo(ctx_);
  const PictureItem* undone = reinterpret_cast<PictureItem*>(Items(page_)[0]);
  EXPECT_EQ(undone->header.box.right - undone->header.box.left, 762);
  EXPECT_EQ(undone->header.box.bottom - undone->header.box.top, 508);
  LayoutUndo(ctx_);

  // The scales are in the saved file's picture record (204 vertical, 208
  // horizontal), and read back.
  const std::string path = qvn::test::MakeTempDir("scale") + "/scale.lay";
  ASSERT_EQ(SaveLayoutFile(ctx_, path).status, LayoutFileStatus::Ok);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Vertical comes first, so searching for the two values as one run of 8 bytes also checks their
  // order; 127 followed by 508 would not match. The search proves presence, not the offset.
  const int32_t pair[2] = {508, 127};
  EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(pair), 8)), std::string::npos);
  LayoutFileResult back = LoadLayoutFile(0, path);
  ASSERT_EQ(back.status, LayoutFileStatus::Ok) << back.error;
  Keep(back.context);
  const std::vector<ItemHeader*> items = Items(LayoutCurrentPage(back.context));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(reinterpret_cast<PictureItem*>(items[0])->scaleX, 127);
  EXPECT_EQ(reinterpret_cast<PictureItem*>(items[0])->scaleY, 508);
}

// Cancel still leaves the computed 254 in a picture that had 0, while its size is untouched. The
// percentages must come from the unturned frame: with the sides swapped, 508 / 300 would show
// about 67 instead of 100.
TEST_F(ScaleDialogsTest, ATurnedPictureKeepsItsScaleAndCancelKeepsTheOneComputed) {
  for (int32_t degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    // A picture whose own matrix turns it (as a stored layout may hold).
    PictureItem* p = SelectedPicture();
    Matrix3 m = MatIdentity();
    for (int32_t turn = 0; turn < degrees; turn += 90) MatRotate90(m);
    // Turning starts from the identity, so the picture's own translation is put back afterwards.
    // The stored inverse has to be replaced together with the matrix to stay its match.
    MatTranslate(m, p->header.matrix.m[6], p->header.matrix.m[7]);
    Matrix3 inverse;
    MatInvert(m, inverse);
    p->header.matrix = m;
    p->header.inverse = inverse;
    const Rect32 before = p->header.box;
    qvn::SetDialogHook([&](QDialog& d) {
      EXPECT_EQ(Field(d, 1398)->text(), "100");
      EXPECT_EQ(Field(d, 1395)->text(), "100");
      Press(d, 2);
    });
    EXPECT_FALSE(RunPicScaleDialog(nullptr, ctx_));
    EXPECT_EQ(p->scaleX, 254);
    EXPECT_EQ(p->scaleY, 254);
    // OK at 100 % leaves the size as it is.
    qvn::SetDialogHook([&](QDialog& d) { Press(d, 1); });
    EXPECT_TRUE(RunPicScaleDialog(nullptr, ctx_));
    p = reinterpret_cast<PictureItem*>(ItemFirstSelected(page_, nullptr));
    EXPECT_EQ(p->header.box.right - p->header.box.left, before.right - before.left);
    EXPECT_EQ(p->header.box.bottom - p->header.box.top, before.bottom - before.top);
    // The next pass adds another selected picture to the same page, and the command is refused
    // when two items are selected.
    ItemDeselect(ctx_, nullptr);
  }
}

// A non-zero scale is shown as stored, not derived from the size: 381 / 254 is 150 % and 127 / 254
// is 50 %. The unselected shape on the page does not stand in the way.
TEST_F(ScaleDialogsTest, AMetafileShowsItsStoredScaleAndOtherKindsAreNotOffered) {
  MetafileItem* m = MakeMetafile(page_);
  m->scaleX = 381;  // 150 %
  m->scaleY = 127;  // 50 %
  m->header.selected = 1;
  Add(m);
  ShapeItem* s = MakeShape(page_, false);
  Add(s);
  ASSERT_TRUE(PicScaleEnabled(ctx_));
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(Field(d, 1398)->text(), "150");
    EXPECT_EQ(Field(d, 1395)->text(), "50");
    Press(d, 2);
  });
  EXPECT_FALSE(RunPicScaleDialog(nullptr, ctx_));
  s->header.selected = 1;  // two selected
  EXPECT_FALSE(PicScaleEnabled(ctx_));
  m->header.selected = 0;  // a shape alone
  EXPECT_FALSE(PicScaleEnabled(ctx_));
}

// Help requests are read back from a log file named by an environment variable, which must be set
// before the dialog asks for help. Cancel ends the dialog, so its return value is of no interest
// here.
TEST_F(ScaleDialogsTest, HelpAnswersF1TheRightClickAndTheHelpButtonFromTheTables) {
  const std::string log = qvn::test::MakeTempDir("help") + "/help.jsonl";
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  qvn::SetDialogHook([&](QDialog& d) {
    QLineEdit* height = Field(d, 1372);
    height->setFocus();
    QTest::keyClick(height, Qt::Key_F1);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(qvn::FindControlById(&d, 1374), &menu);
    Press(d, 9);
    Press(d, 2);
  });
  RunGridDialog(nullptr, ctx_);
  // Cleared before the checks, so that later tests do not go on writing to this log.
  unsetenv("QVN_HELP_LOG");
  const std::string text = qvn::test::ReadFile(log);
  EXPECT_NE(text.find("\"command\":\"popup\",\"context\":1901"), std::string::npos) << text;
  EXPECT_NE(text.find("\"command\":\"popup\",\"context\":1903"), std::string::npos) << text;
  EXPECT_NE(text.find("\"command\":\"context\",\"context\":4000"), std::string::npos) << text;
}

}  // namespace
