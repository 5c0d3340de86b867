// The item kinds and their dispatch: placement, hit tests, lookup, reading
// and deep copies, through the engine's own entry points.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine_file.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_read.h"
#include "item_templates.h"
#include "page_fixture.h"
#include "qvn/gdi/metafile.h"

namespace {

// The fixture puts an identity transform over the base set-up, so expected positions can be
// written as plain pixel numbers. Items from Shape and Picture are placed but not linked to the
// page. A test either hands them over with Add or deletes them itself with ItemDelete.
class ItemsTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
  }
  // A shape placed at the box (page units = pixels here).
  ShapeItem* Shape(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ShapeItem* s = ShapeItemCreate(page_, x1, y1);
    EXPECT_NE(s, nullptr);
    ItemSetRect(ctx_, &s->header, x1, y1, x2, y2);
    return s;
  }
  // The handle goes into the item as it is, with no copy made here, so afterwards the item holds
  // the caller's bitmap. Passing 0 makes a picture without a bitmap, which is enough for hit
  // tests.
  PictureItem* Picture(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t dib) {
    PictureItem* p = PictureItemCreate(page_, x1, y1);
    p->dib = dib;
    ItemSetRect(ctx_, &p->header, x1, y1, x2, y2);
    return p;
  }
};

TEST_F(ItemsTest, FirstPlacementCentresTheFrameAndAResizeScalesAboutTheCentre) {
  ShapeItem* s = Shape(100, 50, 200, 100);
  // The frame is kept about its own centre and the matrix carries the position. A box of 100 x 50
  // gives a frame of -50..50 by -25..25, and its centre (150, 75) becomes the translation.
  EXPECT_EQ(s->frame.left, -50);
  EXPECT_EQ(s->frame.bottom, 25);
  EXPECT_EQ(s->header.matrix.m[6], 150.0);
  EXPECT_EQ(s->header.matrix.m[7], 75.0);
  EXPECT_EQ(ctx_->modified, 1);
  ItemSetRect(ctx_, &s->header, 50, 50, 250, 100);  // 100 x 50 to 200 x 50 about the centre
  // The resize goes into the matrix and not into the frame: 200 / 100 = 2 across and 50 / 50 = 1
  // down. Both boxes share the centre x of 150, so the translation stays too.
  EXPECT_DOUBLE_EQ(s->header.matrix.m[0], 2.0);
  EXPECT_DOUBLE_EQ(s->header.matrix.m[4], 1.0);
  EXPECT_DOUBLE_EQ(s->header.matrix.m[6], 150.0);
  EXPECT_EQ(s->frame.left, -50);  // the frame stays
  EXPECT_EQ(s->frame.right, 50);
  // Reversed corners are normalised.
  ItemSetRect(ctx_, &s->header, 250, 100, 50, 50);
  EXPECT_EQ(s->header.box.left, 50);
  EXPECT_EQ(s->header.box.bottom, 100);
  ItemDelete(ctx_, &s->header);
}

TEST_F(ItemsTest, HandleCodesOfTheEdgesWithinThreePixels) {
  ShapeItem* s = Shape(100, 100, 200, 150);
  // The codes are bits: 1 top, 2 left, 4 bottom, 8 right, and a corner is the sum of its two
  // edges, such as 8 + 4 = 12 at the bottom right. With the right edge at 200, x = 197 and x = 203
  // still hit it, while 196 is four pixels away and gives 0.
  struct Case {
    int32_t x, y, code;
  } cases[] = {
      {197, 125, 8}, {196, 125, 0}, {203, 125, 8}, {103, 125, 2},  {150, 125, 0},
      {150, 148, 4}, {150, 102, 1}, {198, 148, 12}, {101, 101, 3}, {200, 100, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemHitHandle(ctx_, &s->header, c.x, c.y), c.code) << c.x << "," << c.y;
  PolylineItem* line = PolylineItemCreate(page_, 100, 100);
  EXPECT_EQ(ItemHitHandle(ctx_, &line->header, 100, 100), 0);  // lines have no edge handles
  ItemDelete(ctx_, &line->header);
  ItemDelete(ctx_, &s->header);
}

TEST_F(ItemsTest, FindAtPrefersOrdinaryItemsOverBackgroundPictures) {
  PictureItem* back = Add(Picture(0, 0, 300, 300, 0));
  back->flags |= kPictureBackground;
  ShapeItem* lower = Add(Shape(50, 50, 150, 150));
  ShapeItem* upper = Add(Shape(100, 100, 200, 200));
  // The points are chosen by overlap. (120, 120) lies in both shapes and the background, so it
  // tests the front-to-back order as well as the preference for ordinary items; (250, 250) is past
  // the upper shape's edge at 200 but inside the picture.
  struct Case {
    int32_t x, y;
    const void* found;
  } cases[] = {
      {120, 120, upper},  // the front-most of two shapes
      {60, 60, lower},
      {146, 60, lower},   // within the margin of 4
      {250, 250, back},   // only the background picture
      {400, 400, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemFindAt(ctx_, c.x, c.y), c.found) << c.x << "," << c.y;
}

TEST_F(ItemsTest, DraggingTheEndOfAHorizontalLineDownLaysItsPointsOnOppositeCorners) {
  PolylineItem* line = PolylineItemCreate(page_, 100, 100);
  line->pointCount = 2;
  line->points[0] = {-50, 0};
  line->points[1] = {50, 0};
  // The box is written directly so that the next ItemSetRect starts from a height of zero. There
  // is no ratio from 0 to 50 to scale by, so the points have to be laid on the corners of the new
  // frame, here at y = -25 and y = 25.
  line->header.box = Rect32{100, 100, 200, 100};  // zero height
  ItemSetRect(ctx_, &line->header, 100, 100, 200, 150);
  EXPECT_EQ(line->frame.left, -50);
  EXPECT_EQ(line->frame.bottom, 25);
  EXPECT_EQ(line->points[0].x, -50);  // the first point keeps its side
  EXPECT_EQ(line->points[0].y, -25);
  EXPECT_EQ(line->points[1].x, 50);
  EXPECT_EQ(line->points[1].y, 25);
  // Dragged up past its start: the y flag flips.
  line->header.box = Rect32{100, 100, 200, 100};
  // The call above rewrote the points, so the flat line has to be set up again. The new box runs
  // from y = 100 up to 50; once it is normalised, the starting side y = 100 is the bottom, and
  // that is where the first point must land.
  line->points[0] = {-50, 0};
  line->points[1] = {50, 0};
  ItemSetRect(ctx_, &line->header, 100, 100, 200, 50);
  EXPECT_EQ(line->points[0].y, line->frame.bottom);
  EXPECT_EQ(line->points[1].y, line->frame.top);
  ItemDelete(ctx_, &line->header);
}

TEST_F(ItemsTest, NewShapesAndLinesTakeTheCurrentDrawingStyle) {
  // New items read their style from this shared template at creation, so it must be filled in
  // before the two create calls. The closed flag set here must not reach the shape, and neither
  // closed nor solid may reach the line.
  PolylineItem* style = StyleTemplate();
  style->lineColor = 0x0000FF;
  style->lineWidth = 2;
  style->flags = kFillSolid | kFillFilled | kPolylineClosed;
  ShapeItem* s = ShapeItemCreate(page_, 10, 20);
  PolylineItem* l = PolylineItemCreate(page_, 10, 20);
  EXPECT_EQ(s->header.kind, kItemShape);
  EXPECT_EQ(s->lineColor, 0x0000FFu);
  EXPECT_EQ(s->lineWidth, 2);
  EXPECT_EQ(s->flags, kFillSolid | kFillFilled);
  EXPECT_EQ(s->header.box.left, 10);
  EXPECT_EQ(s->header.selected, 0);
  EXPECT_EQ(l->flags, kFillFilled);  // open, not solid
  EXPECT_EQ(l->header.matrix.m[6], 10.0);  // identity moved to the point
  EXPECT_EQ(l->header.matrix.m[7], 20.0);
  ItemDelete(ctx_, &s->header);
  ItemDelete(ctx_, &l->header);
}

// Records the invalidations the engine asks of the window layer.
struct InvalidationLog : EngineWindows {
  std::vector<Rect32> regions, rects;
  // The region is reduced to its bounding box during the call, so the log holds plain numbers and
  // does not depend on how long the region handle lives.
  int32_t InvalidateRgn(Handle32, Handle32 region, int32_t) override {
    qvn::DcRect b;
    qvn::GetRgnBox(region, &b);
    regions.push_back({b.left, b.top, b.right, b.bottom});
    return 1;
  }
  // The rectangle is copied, because the pointer is the caller's and may not outlast the call.
  int32_t InvalidateRect(Handle32, const Rect32* r, int32_t) override {
    rects.push_back(*r);
    return 1;
  }
};

TEST_F(ItemsTest, InvalidationCoversTheOutlineGrownByTheKindsMarginInClientPixels) {
  InvalidationLog log;
  // The engine calls the log through this pointer, and the log is a local of the test. It has to
  // be unhooked with SetEngineWindows(nullptr) before the test returns.
  SetEngineWindows(&log);
  page_->displayScale = 1.0;
  ctx_->scrollX = 10;
  ctx_->scrollY = 20;
  ShapeItem* thin = Shape(100, 100, 200, 150);
  ShapeItem* thick = Shape(100, 100, 200, 150);
  thick->lineWidth = 1;  // 10 pixels at scale 1: margin 12
  PolylineItem* line = PolylineItemCreate(page_, 0, 0);
  ItemSetRect(ctx_, &line->header, 100, 100, 200, 150);
  const struct {
    ItemHeader* item;
    int32_t margin;
  } cases[] = {{&thin->header, 4}, {&thick->header, 12}, {&line->header, 12}};
  for (const auto& c : cases) {
    // Earlier calls have already filled the log, so it is emptied to leave just what this
    // ItemInvalidate asks for.
    log.regions.clear();
    log.rects.clear();
    ItemInvalidate(ctx_, c.item);
    ASSERT_EQ(log.regions.size(), 1u);
    // Scrolling is subtracted first and the margin then grows the outline outwards: the thin shape
    // starts at 100 - 10 - 4 = 86 and the thick one at 100 - 10 - 12 = 78.
    EXPECT_EQ(log.regions[0].left, 100 - 10 - c.margin);
    EXPECT_EQ(log.regions[0].top, 100 - 20 - c.margin);
    EXPECT_EQ(log.rects.size(), 4u);  // then the frame's edge strips
  }
  SetEngineWindows(nullptr);
  ItemDelete(ctx_, &thin->header);
  ItemDelete(ctx_, &thick->header);
  ItemDelete(ctx_, &line->header);
}

TEST_F(ItemsTest, ACopiedGroupOwnsEveryMemberAndOutlivesItsSource) {
  const uint32_t dib = MakeDib(8, 4, [](int x, int) { return x < 4 ? 0x0000FFu : 0xFF0000u; });
  GroupItem* group = GroupItemCreate(page_, 0, 0);
  ShapeItem* shape = Shape(0, 0, 50, 50);
  // The shape gets a duplicate because the picture below takes the original handle. If both held
  // the same one, deleting the group would free it twice.
  shape->fillPicture = GlobalDuplicate(dib);
  PictureItem* picture = Picture(60, 0, 100, 20, dib);
  const uint32_t mf = qvn::CreateMetaFileDC(96, 96);
  qvn::Rectangle(mf, 0, 0, 10, 10);
  MetafileItem* meta = MetafileItemCreate(page_, 0, 0);
  meta->metafile = qvn::CloseMetaFile(mf);
  ItemNode* members = ListAppend(nullptr, &shape->header);
  members = ListAppend(members, &picture->header);
  members = ListAppend(members, &meta->header);
  // A group stores its members as an id, not as a pointer; ListFromId turns it back into nodes
  // when the copy is walked below.
  group->members = ListToId(members);

  // The casts from a header to the full item rely on the header standing at the start of each
  // record, so the kind has to be known before casting.
  auto* copy = reinterpret_cast<GroupItem*>(ItemCopy(&group->header));
  ASSERT_NE(copy, nullptr);
  std::vector<ItemHeader*> copied;
  for (ItemNode* n = ListFromId(copy->members); n; n = ListNext(n)) copied.push_back(ListItem(n));
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[0]->kind, kItemShape);  // in order
  EXPECT_EQ(copied[1]->kind, kItemPicture);
  EXPECT_EQ(copied[2]->kind, kItemMetafile);
  auto* pictureCopy = reinterpret_cast<PictureItem*>(copied[1]);
  // Differing handles show that the bitmap itself was duplicated. A copy that shared the handle
  // would be left with a freed bitmap once the source group is deleted.
  EXPECT_NE(pictureCopy->dib, dib);
  EXPECT_NE(reinterpret_cast<ShapeItem*>(copied[0])->fillPicture, shape->fillPicture);
  EXPECT_NE(reinterpret_cast<MetafileItem*>(copied[2])->metafile, meta->metafile);

  ItemDelete(ctx_, &group->header);  // the source goes first
  // The copy's picture still holds its own bytes: drawn, it shows them.
  Add(copy);
  ItemSetRect(ctx_, &pictureCopy->header, 0, 0, 80, 40);
  ItemSetRect(ctx_, &copy->header, 0, 0, 100, 50);
  Paint();
  EXPECT_EQ(DibWidth(pictureCopy->dib), 8);
  ItemDelete(ctx_, ItemCopy(&copy->header));  // a copy of the copy goes too
}

TEST_F(ItemsTest, CopiesOfTheOtherKindsOwnTheirBlocks) {
  EffectTextItem* effect = EffectTextItemCreate(page_, 0, 0);
  ASSERT_NE(effect, nullptr);
  std::strcpy(effect->effect.text, "abc");
  auto* effectCopy = reinterpret_cast<EffectTextItem*>(ItemCopy(&effect->header));
  ASSERT_NE(effectCopy, nullptr);
  // The effect text holds separate blocks for its work copy and its cache. Both must differ
  // between source and copy, since both items are deleted at the end.
  EXPECT_NE(effectCopy->workCopy, effect->workCopy);
  EXPECT_NE(effectCopy->textCache, effect->textCache);
  EXPECT_STREQ(effectCopy->effect.text, "abc");
  TextItem* text = TextItemCreate(page_, 0, 0);
  std::strcpy(text->text, "x");
  auto* textCopy = reinterpret_cast<TextItem*>(ItemCopy(&text->header));
  EXPECT_STREQ(textCopy->text, "x");
  for (ItemHeader* i : {&effect->header, &effectCopy->header, &text->header, &textCopy->header})
    ItemDelete(ctx_, i);
}

// Writes bytes to a temporary file and returns it open for reading.
int FileWith(const std::vector<unsigned char>& bytes) {
  char path[] = "/tmp/itemsXXXXXX";
  const int fd = mkstemp(path);
  // The name is removed at once, while the open descriptor keeps the contents alive. The file
  // disappears when the caller closes the descriptor, even if a check fails in between.
  unlink(path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // Writing left the position at the end, so without this the reader would meet the end of the
  // file straight away.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Appends the raw memory of a value in the host's layout and byte order, so T has to be a plain
// record or number without owned data.
template <class T>
void Put(std::vector<unsigned char>& out, const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

TEST_F(ItemsTest, ReadingAListKeepsFileOrderAndClearsStoredHandles) {
  ShapeItem shape{};
  shape.header.kind = kItemShape;
  shape.fillPicture = 0x12345678;  // a handle of the writing process
  shape.cornerStyle = 4;
  PictureItem picture{};
  picture.header.kind = kItemPicture;
  picture.dib = 0x2345;
  const uint32_t dib = MakeDib(2, 2, [](int, int) { return 0x00FF00u; });
  std::vector<unsigned char> bmp;
  {
    // The lock lives in a block of its own, so that it is released before the bitmap is freed
    // below.
    qvn::GlobalLockGuard lock(dib);
    bmp = qvn::DibToBmpFile(lock.data(), lock.size());
  }
  GlobalFree(dib);
  GroupItem group{};
  group.header.kind = kItemGroup;
  // A leftover id that names nothing in this process. Reading must replace it with the list built
  // from the records that follow the group.
  group.members = 77;
  std::vector<unsigned char> file;
  Put(file, group);
  // Just the leading part of the shape is stored, as long as a version 2 record, which is why
  // fileVersion is set to 2 before reading. A mismatch would shift everything after it.
  file.insert(file.end(), reinterpret_cast<unsigned char*>(&shape),
              reinterpret_cast<unsigned char*>(&shape) + kShapeItemSizeV2);
  file.insert(file.end(), reinterpret_cast<unsigned char*>(&picture),
              reinterpret_cast<unsigned char*>(&picture) + kPictureItemStoredSize);
  Put(file, uint32_t(bmp.size()));
  file.insert(file.end(), bmp.begin(), bmp.end());
  // A -1 stands where the next record would begin. The first closes the group's members and the
  // second the outer list, so nesting works without a stored count.
  Put(file, int32_t(-1));  // end of the group's members
  Put(file, int32_t(-1));  // end of the list

  const int fd = FileWith(file);
  ctx_->fileVersion = 2;
  ItemNode* list = nullptr;
  ASSERT_EQ(ItemListRead(ctx_, fd, &list), 1);
  close(fd);
  ASSERT_NE(list, nullptr);
  auto* g = reinterpret_cast<GroupItem*>(ListItem(list));
  ASSERT_EQ(g->header.kind, kItemGroup);
  ItemNode* m = ListFromId(g->members);
  ASSERT_NE(m, nullptr);
  auto* s = reinterpret_cast<ShapeItem*>(ListItem(m));
  EXPECT_EQ(s->header.kind, kItemShape);
  EXPECT_EQ(s->cornerStyle, 4);
  EXPECT_EQ(s->fillPicture, 0u);
  auto* p = reinterpret_cast<PictureItem*>(ListItem(ListNext(m)));
  EXPECT_EQ(p->header.kind, kItemPicture);
  EXPECT_EQ(DibWidth(p->dib), 2);
  page_->items = ListToId(list);

  // Cut inside the picture's bytes: nothing read stays behind.
  file.resize(file.size() - 20);
  // The 20 bytes removed are the two end marks, 8 bytes, and the last 12 bytes of the bitmap, so
  // the reader fails deep inside a group with a shape already read.
  const int cut = FileWith(file);
  ItemNode* none = nullptr;
  EXPECT_EQ(ItemListRead(ctx_, cut, &none), 0);
  EXPECT_EQ(none, nullptr);
  close(cut);
}

TEST_F(ItemsTest, DeselectingInvalidatesAndSelectionCounts) {
  ShapeItem* a = Add(Shape(0, 0, 10, 10));
  ShapeItem* b = Add(Shape(20, 20, 40, 30));
  // Null stands for the whole page here and in the ItemDeselect call below, instead of naming one
  // item.
  ItemSelect(page_, nullptr);
  EXPECT_EQ(ItemCountSelected(page_), 2);
  EXPECT_EQ(ItemFirstSelected(page_, nullptr), &a->header);
  int32_t x1, y1, x2, y2;
  // The final 1 limits the bounds to selected items. They join (0, 0, 10, 10) and (20, 20, 40,
  // 30), hence 40 and 30; with nothing selected the same call answers 0 although the page still
  // has items.
  ASSERT_EQ(ItemListBounds(ListFromId(page_->items), &x1, &y1, &x2, &y2, 1), 1);
  EXPECT_EQ(x2, 40);
  EXPECT_EQ(y2, 30);
  ItemDeselect(ctx_, &a->header);
  EXPECT_EQ(ItemFirstSelected(page_, nullptr), &b->header);
  ItemDeselect(ctx_, nullptr);
  EXPECT_EQ(ItemCountSelected(page_), 0);
  EXPECT_EQ(ItemListBounds(ListFromId(page_->items), &x1, &y1, &x2, &y2, 1), 0);
}

}  // namespace
