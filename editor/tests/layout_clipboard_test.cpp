// The private clipboard format: copying the selection of the current page
// and pasting it in front of a page's items, through the format-numbered
// clipboard.
#include "archive_stream.h"
#include "item_forms.h"
#include "edit_clipboard.h"
#include "layout_clipboard.h"
#include "layout_fixture.h"
#include "matrix.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"

namespace {

class LayoutClipboardTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    ASSERT_TRUE(qvn::EnsureApplication());
    qvn::ClipboardClear();
  }
  // A second document with a page of its own.
  LayoutContext* Other() {
    LayoutContext* c = Keep(LayoutOpen(0, 0));
    EXPECT_NE(c, nullptr);
    return c;
  }
};

TEST_F(LayoutClipboardTest, EveryKindRoundTripsThroughTheClipboardRecordByRecord) {
  AddEveryKind(page_);
  for (ItemHeader* item : Items(page_)) item->selected = 1;
  ASSERT_EQ(CopyToClipboard(ctx_), 1);
  ASSERT_TRUE(qvn::ClipboardHasFormat(PrivateClipboardFormat()));
  LayoutContext* other = Other();
  ASSERT_EQ(PasteFromClipboard(other), 1);
  const LayoutPage* page = LayoutCurrentPage(other);
  // The object record's key names no client item of the source: pasted, it
  // refers to nothing rather than to another document's item of that key.
  for (ItemHeader* item : Items(page_))
    if (item->kind == kItemCntr) reinterpret_cast<CntrItem*>(item)->clientKey = -1;
  EXPECT_EQ(CanonicalList(ListFromId(page->items)), CanonicalList(ListFromId(page_->items)));
  for (ItemHeader* item : Items(page)) EXPECT_EQ(item->selected, 1);
}

TEST_F(LayoutClipboardTest, TwoOfFiveSelectedItemsArePastedSelectedInFrontOfThePagesItems) {
  std::vector<ItemHeader*> five;
  for (int i = 0; i < 5; ++i) five.push_back(&Add(MakeShape(page_, false))->header);
  reinterpret_cast<ShapeItem*>(five[1])->lineColor = 0x111111;
  reinterpret_cast<ShapeItem*>(five[3])->lineColor = 0x333333;
  five[1]->selected = five[3]->selected = 1;
  ASSERT_EQ(CopyToClipboard(ctx_), 1);

  // The data: two shape forms, -1 and a client-item count of 0.
  const auto bytes = qvn::ClipboardGetFormat(PrivateClipboardFormat());
  ASSERT_TRUE(bytes);
  const size_t form = sizeof(ShapeItem) + 4;
  ASSERT_EQ(bytes->size(), 2 * form + 8);
  EXPECT_EQ(bytes->compare(0, 4, "\x01\0\0\0", 4), 0);
  EXPECT_EQ(bytes->compare(2 * form, 8, "\xff\xff\xff\xff\0\0\0\0", 8), 0);

  // Pasted into the same page: after the last item, selected, in order.
  five[1]->selected = five[3]->selected = 0;
  ASSERT_EQ(PasteFromClipboard(ctx_), 1);
  const auto items = Items(page_);
  ASSERT_EQ(items.size(), 7u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i], five[i]);
  EXPECT_EQ(reinterpret_cast<ShapeItem*>(items[5])->lineColor, 0x111111u);
  EXPECT_EQ(reinterpret_cast<ShapeItem*>(items[6])->lineColor, 0x333333u);
  EXPECT_EQ(items[5]->selected, 1);
  EXPECT_EQ(items[6]->selected, 1);
  EXPECT_EQ(ctx_->fileVersion, 3);
}

TEST_F(LayoutClipboardTest, CopyingAddsThePrivateFormatBesideWhatTheClipboardHolds) {
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfEnhMetafile, "EMF bytes"}}));
  Add(MakeText(page_, "選択"))->header.selected = 1;
  ASSERT_EQ(CopyToClipboard(ctx_), 1);
  EXPECT_EQ(qvn::ClipboardGetFormat(qvn::kCfEnhMetafile), std::optional<std::string>("EMF bytes"));
  EXPECT_TRUE(qvn::ClipboardHasFormat(PrivateClipboardFormat()));
}

TEST_F(LayoutClipboardTest, PastingWithoutThePrivateFormatDoesNothingAndSucceeds) {
  Add(MakeShape(page_, false));
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfEnhMetafile, "EMF bytes"}}));
  EXPECT_EQ(PasteFromClipboard(ctx_), 1);
  EXPECT_EQ(Items(page_).size(), 1u);
}

TEST_F(LayoutClipboardTest, DamagedDataPastesNothing) {
  ShapeItem* shape = MakeShape(page_, true);
  ArchiveWriter out;
  ASSERT_TRUE(WriteItemForm(&shape->header, out));
  out.WriteInt32(kItemListEnd);
  const std::string good = out.take() + std::string(4, '\0');
  Add(MakeText(page_, "元"));
  const std::string cases[] = {
      good.substr(0, good.size() - 1),            // the client count cut short
      good.substr(0, 100),                        // the record cut short
      good.substr(0, good.size() - 4) + "\x02\0\0\0",  // client items that are not there
      std::string("\0\0\0\0", 4),                 // kind 0 first
      std::string(),                              // nothing at all
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(ReadClipboardArchive(ctx_, bytes), 0);
    ASSERT_TRUE(qvn::ClipboardSetFormats({{PrivateClipboardFormat(), bytes}}));
    EXPECT_EQ(PasteFromClipboard(ctx_), 0);
    EXPECT_EQ(Items(page_).size(), 1u);
  }
  EXPECT_EQ(ReadClipboardArchive(ctx_, good), 1);
  EXPECT_EQ(Items(page_).size(), 2u);
  ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutClipboardTest, AFailedFormLeavesTheClipboardWithoutThePrivateFormat) {
  Ole1Item* ole = Add(Ole1ItemCreate(page_, 0, 0));
  ole->object = 0x4321;  // an object the missing OLE 1 library cannot save
  ole->header.selected = 1;
  EXPECT_EQ(CopyToClipboard(ctx_), 0);
  ole->object = 0;
  EXPECT_FALSE(qvn::ClipboardHasFormat(PrivateClipboardFormat()));
}

}  // namespace

namespace {

TEST_F(LayoutClipboardTest, AnItemAtTheEndsOfTheCoordinateRangeIsPastedWithoutOverflow) {
  ShapeItem* shape = MakeShape(page_, false);
  shape->frame = Rect32{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  shape->header.matrix = shape->header.inverse = MatIdentity();
  page_->header.matrix = page_->header.inverse = MatIdentity();
  Point32 outline[5];
  ItemOutline(page_, &shape->header, outline, 4);
  // Device points are held to the device limit; the margin goes beyond.
  EXPECT_EQ(outline[0].x, -kDeviceLimit - 4);
  EXPECT_EQ(outline[0].y, -kDeviceLimit - 4);
  EXPECT_EQ(outline[2].x, kDeviceLimit + 4);
  EXPECT_EQ(outline[2].y, kDeviceLimit + 4);
  ArchiveWriter out;
  ASSERT_TRUE(WriteItemForm(&shape->header, out));
  out.WriteInt32(kItemListEnd);
  out.WriteInt32(0);
  EXPECT_EQ(ReadClipboardArchive(ctx_, out.take()), 1);
  ItemDelete(ctx_, &shape->header);
}

}  // namespace
