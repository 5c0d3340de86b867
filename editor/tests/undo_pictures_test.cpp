// Undo steps and pictures: a new step takes over the previous step's
// picture block when the page still holds the same picture (a click does not
// copy a photograph again), makes a copy of its own when the picture
// changed, and undo brings back the picture as it was.
#include <gtest/gtest.h>

#include "edit_undo.h"
#include "frame_fixture.h"
#include "item_list.h"
#include "picture_cache.h"
#include "qvn/memory/globalmem.h"
#include "sample_items.h"

namespace {

class UndoPictures : public FrameFixture {
 protected:
  // A new picture in place of the item's (the old one freed as the editor
  // frees pictures).
  static void Replace(PictureItem* item, uint32_t dib) {
    PictureCacheForget(item->dib);
    ::GlobalFree(item->dib);
    item->dib = dib;
  }
  // The stored step's first item's picture block (the step stays stored).
  uint32_t StoredDib() {
    const UndoStep step = UndoSetAside();
    const ItemNode* n = ListFromId(step.store);
    const auto* p = n ? reinterpret_cast<const PictureItem*>(ListItem(n)) : nullptr;
    const uint32_t dib = p && p->header.kind == kItemPicture ? p->dib : 0;
    UndoPutBack(ctx_, step);
    return dib;
  }
};

TEST_F(UndoPictures, AStepTakesOverThePreviousStepsPictureOfTheSameContent) {
  PictureItem* picture = AppendItem(MakePicture(page_, 400, 300, 7), page_);
  const std::string original = GlobalBytes(picture->dib);
  ASSERT_NE(UndoBegin(ctx_, 5), 0);
  const uint32_t first = StoredDib();
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, picture->dib);  // a copy of its own
  EXPECT_EQ(GlobalBytes(first), original);
  const size_t live = qvn::GlobalLiveCount();
  ASSERT_NE(UndoBegin(ctx_, 5), 0);
  EXPECT_EQ(StoredDib(), first);  // the same block serves again
  EXPECT_EQ(qvn::GlobalLiveCount(), live);
  // The picture changes: the next step holds the new content in a new block.
  const uint32_t changed = PatternDib(400, 300, 8);
  const std::string changedBytes = GlobalBytes(changed);
  Replace(picture, changed);
  ASSERT_NE(UndoBegin(ctx_, 5), 0);
  const uint32_t second = StoredDib();
  EXPECT_NE(second, first);
  EXPECT_NE(second, changed);
  EXPECT_EQ(GlobalBytes(second), changedBytes);
  // Undo after a change brings back the picture of the step.
  Replace(picture, PatternDib(400, 300, 9));
  LayoutUndo(ctx_);
  const std::vector<ItemHeader*> items = Items(page_);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]->kind, kItemPicture);
  EXPECT_EQ(GlobalBytes(reinterpret_cast<PictureItem*>(items[0])->dib), changedBytes);
}

}  // namespace
