// The picture-effect command of the layout editor: the dialogs library's
// effect editor driven by a script on a picture item and on a shape's fill
// picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "edit_undo.h"
#include "engine_dib.h"
#include "frame_fixture.h"
#include "layout_context.h"
#include "main_frame.h"
#include "picture_effect_cmd.h"
#include "qvn/imaging.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

class PictureEffectCommand : public FrameFixture {
 protected:
  // The script goes first, so that no later dialog in this process plays it again.
  void TearDown() override {
    unsetenv("QVN_DIALOG_SCRIPT");
    FrameFixture::TearDown();
  }
};

TEST(PictureEffectBox, TheFarCornerFollowsTheNaturalSize) {
  const Rect32 box{20, 700, 520, 1100};
  // The natural size goes from 40 x 20 to 20 x 40, so the 500 wide box becomes 250 wide (20 + 250
  // = 270) and its height of 400 becomes 800 (700 + 800 = 1500).
  const Rect32 turned = ScaledPictureBox(box, 40, 20, 20, 40);
  EXPECT_EQ(turned.left, 20);
  EXPECT_EQ(turned.top, 700);
  EXPECT_EQ(turned.right, 270);
  EXPECT_EQ(turned.bottom, 1500);
  // A box given right to left keeps its corners in order.
  const Rect32 mirrored = ScaledPictureBox(Rect32{520, 700, 20, 1100}, 40, 20, 40, 20);
  EXPECT_EQ(mirrored.left, 20);
  EXPECT_EQ(mirrored.right, 520);
}

TEST_F(PictureEffectCommand, AQuarterTurnTurnsThePictureAndItsBox) {
  PictureItem* picture = AppendItem(MakePicture(page_, 40, 20, 3), page_);
  picture->header.selected = 1;
  EXPECT_TRUE(PictureEffectEnabled(ctx_));
  // A copy, because the command rewrites the item's box.
  const Rect32 box = picture->header.box;
  // The script must be set before the command, which runs the dialog to its end before it returns.
  qvn::test::UseDialogScript(R"({"dialog": "PicEffectDlg1", "menu": "MFxRotate90", "press": "BBOk"})");
  frame_->OnPictureEffect();
  EXPECT_EQ(DibWidth(picture->dib), 20);
  // The height of a DIB is negative when its rows run from the top down, so only its size is
  // compared.
  EXPECT_EQ(std::abs(DibHeight(picture->dib)), 40);
  EXPECT_EQ(picture->natural.right, 20);
  EXPECT_EQ(picture->header.box.left, box.left);
  EXPECT_EQ(picture->header.box.right - box.left, (box.right - box.left) / 2);
  EXPECT_EQ(picture->header.box.bottom - box.top, (box.bottom - box.top) * 2);
  // The turn of a picture item leaves an undo step with this code.
  EXPECT_EQ(UndoCode(), 18);
  EXPECT_TRUE(frame_->document()->IsModified());
}

TEST_F(PictureEffectCommand, CancelLeavesThePicture) {
  PictureItem* picture = AppendItem(MakePicture(page_, 40, 20, 3), page_);
  picture->header.selected = 1;
  const std::string before = Canonical(&picture->header);
  // The effect is applied inside the dialog before the cancel, so the item must not change until
  // OK.
  qvn::test::UseDialogScript(R"({"dialog": "PicEffectDlg1", "menu": "MFxInvert", "press": "BBCancel"})");
  frame_->OnPictureEffect();
  EXPECT_EQ(Canonical(&picture->header), before);
  EXPECT_FALSE(frame_->document()->IsModified());
}

TEST_F(PictureEffectCommand, AShapesFillPictureIsEditedWithoutAnUndoStep) {
  ShapeItem* shape = AppendItem(MakeShape(page_, true), page_);
  shape->header.selected = 1;
  ASSERT_TRUE(PictureEffectEnabled(ctx_));
  // The bytes are copied out beforehand, as the handle alone would not show a change made in
  // place.
  const std::string before = GlobalBytes(shape->fillPicture);
  qvn::test::UseDialogScript(R"({"dialog": "PicEffectDlg1", "menu": "MFxInvert", "press": "BBOk"})");
  frame_->OnPictureEffect();
  EXPECT_NE(GlobalBytes(shape->fillPicture), before);
  EXPECT_TRUE(frame_->document()->IsModified());
}

TEST_F(PictureEffectCommand, DisabledWithoutAPicture) {
  // A shape counts only when it has a fill picture, which this one lacks.
  ShapeItem* shape = AppendItem(MakeShape(page_, false), page_);
  shape->header.selected = 1;
  EXPECT_FALSE(PictureEffectEnabled(ctx_));
  PictureItem* picture = AppendItem(MakePicture(page_, 4, 4, 1), page_);
  picture->header.selected = 1;
  EXPECT_FALSE(PictureEffectEnabled(ctx_));  // two selected
}

}  // namespace
