// The edit commands and the one-level undo, checked on the records.
#include <cstring>
#include <string>
#include <vector>

#include "edit_commands.h"
#include "edit_undo.h"
#include "item_kinds.h"
#include "page_fixture.h"
#include "qvn/text/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds item builders and snapshots to the page that PageFixture supplies as page_ in ctx_. The
// builders append to that page, so the order of calls in a test is the order of the items from
// back to front.
class EditTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
    // The recording switch is not part of a context, so it is turned on again for each test in
    // case an earlier one left it off.
    UndoSetRecording(1);
  }
  ShapeItem* Shape(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ShapeItem* s = ShapeItemCreate(page_, x1, y1);
    EXPECT_NE(s, nullptr);
    // The box is set before the item joins the page. This also moves the item's matrix to the
    // centre of the box, which the grouping and rotation tests rely on.
    ItemSetRect(ctx_, &s->header, x1, y1, x2, y2);
    return Add(s);
  }
  // Makes a zigzag: (0, 0), (10, 5), (20, 0) and so on. The points are written straight into the
  // record without a check against the array's size and without updating the box, so tests that
  // need a box set it themselves.
  PolylineItem* Line(int32_t points) {
    PolylineItem* p = PolylineItemCreate(page_, 10, 10);
    EXPECT_NE(p, nullptr);
    p->pointCount = points;
    for (int32_t i = 0; i < points; ++i) p->points[i] = Point32{10 * i, 5 * (i % 2)};
    return Add(p);
  }
  TextItem* Text() {
    TextItem* t = TextItemCreate(page_, 10, 10);
    EXPECT_NE(t, nullptr);
    return Add(t);
  }
  // List order is drawing order: the first item is the back-most and the last is in front.
  std::vector<ItemHeader*> Items() const {
    std::vector<ItemHeader*> out;
    for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n)) out.push_back(ListItem(n));
    return out;
  }
  // The page's records byte for byte, in list order.
  std::vector<Bytes> Records() const {
    // Each record is copied in the length its kind has, so a snapshot stays as it was while the
    // items change. It covers the selection flag too, so merely selecting an item makes two
    // snapshots differ.
    std::vector<Bytes> out;
    for (ItemHeader* i : Items()) {
      const auto* b = reinterpret_cast<const uint8_t*>(i);
      out.emplace_back(b, b + ItemRecordSize(i->kind));
    }
    return out;
  }
  // Reads the record as a shape without looking at its kind, so it may only be given shapes.
  static ColorRef FillOf(const ItemHeader* i) { return reinterpret_cast<const ShapeItem*>(i)->fillColor; }
};

TEST_F(EditTest, UndoRestoresThePageByteForByteAndASecondUndoRedoes) {
  ShapeItem* a = Shape(10, 10, 50, 50);
  Shape(60, 60, 90, 120);
  ItemSelect(page_, &a->header);
  const std::vector<Bytes> before = Records();
  // UndoBegin copies the page as it is now, so it has to run before the change it is meant to
  // undo. It returns the code it stored.
  ASSERT_EQ(UndoBegin(ctx_, 26), 26);
  ItemSetRect(ctx_, &a->header, 30, 40, 70, 80);
  const std::vector<Bytes> after = Records();
  ASSERT_NE(after, before);

  LayoutUndo(ctx_);
  EXPECT_EQ(Records(), before);
  // An undo swaps the stored copy with the page and adds 32 to the code, so 26 becomes 58. The
  // next undo swaps again and takes the 32 off.
  EXPECT_EQ(UndoCode(), 58);
  // The item is looked up again because the page may now hold a copy in a different block than a.
  EXPECT_EQ(page_->currentItem, EngineIdOf(Items()[0]));  // the first selected item
  LayoutUndo(ctx_);
  EXPECT_EQ(Records(), after);
  EXPECT_EQ(UndoCode(), 26);
}

TEST_F(EditTest, RecordingOffOrAnOle1ItemKeepsNothingButStillDropsTheOldCopy) {
  Shape(10, 10, 50, 50);
  ASSERT_EQ(UndoBegin(ctx_, 3), 3);
  UndoSetRecording(0);
  // Returns 0 because recording is off. The step stored under code 3 is dropped all the same,
  // since it would no longer match the page.
  EXPECT_EQ(UndoBegin(ctx_, 4), 0);
  EXPECT_EQ(UndoCode(), 0);
  UndoSetRecording(1);

  // A step is stored again first, so that the refusal below has something to drop.
  ASSERT_EQ(UndoBegin(ctx_, 3), 3);
  Ole1Item* o = Ole1ItemCreate(page_, 0, 0);
  ASSERT_NE(o, nullptr);
  Add(o);
  // A page that holds an OLE 1 item gives 1 and not 0, but here too nothing stays stored.
  EXPECT_EQ(UndoBegin(ctx_, 4), 1);
  EXPECT_EQ(UndoCode(), 0);
}

TEST_F(EditTest, ClearingTheModifiedFlagFreesTheUndoCopy) {
  Shape(10, 10, 50, 50);
  // Taken with the shape already on the page, so any growth is the undo copy alone.
  const size_t live = EngineLiveCount();
  ASSERT_EQ(UndoBegin(ctx_, 31), 31);
  EXPECT_GT(EngineLiveCount(), live);
  LayoutSetModified(ctx_, 1);
  // Setting the flag keeps the step; only clearing it frees the copy.
  EXPECT_EQ(UndoCode(), 31);
  LayoutSetModified(ctx_, 0);
  EXPECT_EQ(UndoCode(), 0);
  EXPECT_EQ(EngineLiveCount(), live);
}

TEST_F(EditTest, AStepSetAsideOutlivesAnotherLayoutsOpeningAndComesBack) {
  Shape(10, 10, 50, 50);
  ASSERT_EQ(UndoBegin(ctx_, 26), 26);
  // Added after the recording, so the stored copy has one item and the page two. That is how the
  // final count tells that the right step came back.
  Shape(60, 60, 90, 120);
  // There is one undo store for all contexts. Taking the step out leaves the store empty, so the
  // other layout can neither overwrite nor free it.
  const UndoStep kept = UndoSetAside();
  EXPECT_EQ(UndoCode(), 0);
  // Another layout opened and closed meanwhile frees whatever is stored.
  LayoutContext* other = LayoutOpen(0, 0);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(UndoBegin(other, 3), 3);
  LayoutClose(other, 0);
  // Done only after the other layout has closed, because closing would free the step along with
  // whatever else is stored.
  UndoPutBack(ctx_, kept);
  EXPECT_EQ(UndoCode(), 26);
  LayoutUndo(ctx_);
  EXPECT_EQ(Items().size(), 1u);
}

TEST_F(EditTest, UndoWithNothingStoredKeepsThePage) {
  Shape(10, 10, 50, 50);
  // Makes sure that the store is empty before the undo, which must then leave both the page and
  // the code alone.
  UndoFree(ctx_);
  LayoutUndo(ctx_);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(UndoCode(), 0);
}

TEST_F(EditTest, TheNameTableNamesEachCode) {
  // The table is indexed by undo code, and code 0, which means nothing stored, has an empty name.
  EXPECT_STREQ(UndoNameTable[0], "");
  // CP932 like every engine text: "移動" is 88 DA 93 AE.
  EXPECT_STREQ(UndoNameTable[1], "\x88\xda\x93\xae");
  EXPECT_EQ(qvn::SjisToUtf8(UndoNameTable[3]), "前面へ/背面へ");
  EXPECT_EQ(qvn::SjisToUtf8(UndoNameTable[26]), "ｱｲﾃﾑの移動");
  EXPECT_EQ(qvn::SjisToUtf8(UndoNameTable[31]), "すべて選択");
}

TEST_F(EditTest, FrontAndBackMoveTheSelectionKeepingBothOrders) {
  std::vector<ItemHeader*> s;
  for (int i = 0; i < 5; ++i) s.push_back(&Shape(10 * i, 0, 10 * i + 5, 5)->header);
  ItemSelect(page_, s[1]);
  ItemSelect(page_, s[3]);
  LayoutReorderSelection(ctx_, 1);
  // Selected items 1 and 3 go to the end of the list, which is the front, and keep their order; so
  // do 0, 2 and 4, which stay behind.
  EXPECT_EQ(Items(), (std::vector<ItemHeader*>{s[0], s[2], s[4], s[1], s[3]}));
  EXPECT_EQ(UndoCode(), kUndoFrontBack);
  LayoutReorderSelection(ctx_, 0);
  // The same selection goes to the start of the list, so 1 and 3 now come before 0, 2 and 4.
  EXPECT_EQ(Items(), (std::vector<ItemHeader*>{s[1], s[3], s[0], s[2], s[4]}));
  // Without a current item nothing happens, not even a recording.
  UndoFree(ctx_);
  // Items 1 and 3 are still selected, so this shows that the command depends on the page's current
  // item and not on the selection flags.
  page_->currentItem = 0;
  LayoutReorderSelection(ctx_, 1);
  EXPECT_EQ(Items(), (std::vector<ItemHeader*>{s[1], s[3], s[0], s[2], s[4]}));
  EXPECT_EQ(UndoCode(), 0);
}

TEST_F(EditTest, SelectAllSelectsEveryItemAndMakesTheBackMostCurrent) {
  ShapeItem* a = Shape(0, 0, 5, 5);
  ShapeItem* b = Shape(10, 0, 15, 5);
  LayoutSelectAll(ctx_);
  EXPECT_EQ(a->header.selected, 1);
  EXPECT_EQ(b->header.selected, 1);
  // The current item is the first in the list, not the last one selected.
  EXPECT_EQ(page_->currentItem, EngineIdOf(a));
  EXPECT_EQ(UndoCode(), kUndoSelectAll);
  LayoutUndo(ctx_);
  // The stored copy was made before the selection, so undo brings back unselected items.
  for (ItemHeader* i : Items()) EXPECT_EQ(i->selected, 0);
}

TEST_F(EditTest, AttributesReachEverySelectedItemByKind) {
  ShapeItem* shape = Shape(0, 0, 5, 5);
  PolylineItem* line = Line(2);
  TextItem* text = Text();
  ShapeItem* untouched = Shape(20, 0, 25, 5);
  // Selecting an item adds it to the selection and leaves the earlier ones selected.
  for (ItemHeader* i : {&shape->header, &line->header, &text->header}) ItemSelect(page_, i);

  LayoutApplyAttribute(ctx_, kAttrFillColor, 0x123456);
  EXPECT_EQ(UndoCode(), kUndoApplyAttribute);
  EXPECT_EQ(shape->fillColor, 0x123456u);
  EXPECT_EQ(line->fillColor, 0x123456u);
  // One attribute reaches a different field by kind: a text takes the fill colour as its
  // background, and the line colour as its text colour.
  EXPECT_EQ(text->backColor, 0x123456u);
  EXPECT_EQ(untouched->fillColor, 0xFFFFFFu);
  // Items are changed in list order, so the text, added after the shape and the line, is the last.
  EXPECT_EQ(page_->currentItem, EngineIdOf(text));  // the last one changed

  LayoutApplyAttribute(ctx_, kAttrLineColor, 0xFF);
  EXPECT_EQ(shape->lineColor, 0xFFu);
  EXPECT_EQ(text->textColor, 0xFFu);

  const std::string face = "ＭＳ ゴシック";
  // The value parameter is an integer, so a string travels through it as a pointer and has to stay
  // alive during the call.
  LayoutApplyAttribute(ctx_, kAttrFace, reinterpret_cast<intptr_t>(face.c_str()));
  EXPECT_STREQ(text->faceName, face.c_str());
  LayoutApplyAttribute(ctx_, kAttrPointSize, 24);
  EXPECT_EQ(text->pointSize, 24);
  LayoutApplyAttribute(ctx_, kAttrLineWidth, 3);
  EXPECT_EQ(shape->lineWidth, 3);
  EXPECT_EQ(line->lineWidth, 3);

  // Undo brings back the records as they were before the last command.
  const std::vector<Bytes> beforeType = Records();
  LayoutApplyAttribute(ctx_, kAttrLineType, 2);
  EXPECT_EQ(Items()[0]->kind, kItemShape);
  // Only one level is kept, so this takes back the line type and leaves the four earlier changes
  // in place, as the snapshot just before it expects.
  LayoutUndo(ctx_);
  EXPECT_EQ(Records(), beforeType);
}

TEST_F(EditTest, NothingSelectedRecordsNothing) {
  Shape(0, 0, 5, 5);
  LayoutApplyAttribute(ctx_, kAttrFillColor, 1);
  // The command must find a selected item before it records; otherwise an empty step would replace
  // a useful one.
  EXPECT_EQ(UndoCode(), 0);
  EXPECT_EQ(FillOf(Items()[0]), 0xFFFFFFu);
}

// One row gives the flags before a pattern is applied and the pattern and flags expected after it.
// The points count for polylines only.
struct PatternCase {
  int32_t kind;  // shape or polyline
  int32_t points;
  int32_t value;
  int32_t flagsBefore;
  int32_t wantPattern;
  int32_t wantFlags;
};

// Pattern 7 removes the fill, 6 sets the filled and solid bits and 3 sets only the filled bit. A
// polyline with three or more points also becomes closed and loses its arrow heads, whichever
// pattern it gets.
TEST_F(EditTest, FillPatternRulesOfShapesLinesAndText) {
  const PatternCase cases[] = {
      {kItemShape, 0, 7, kFillFilled | kFillSolid, 7, 0},
      {kItemShape, 0, 6, 0, 6, kFillFilled | kFillSolid},
      {kItemShape, 0, 3, 0, 3, kFillFilled},
      {kItemPolyline, 3, 6, 0, 6, kFillFilled | kFillSolid | kPolylineClosed},
      {kItemPolyline, 3, 7, kFillFilled, 7, kPolylineClosed},
      {kItemPolyline, 2, 7, kFillFilled, 6, kFillFilled},  // a two-point line has no inside
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value << " points " << c.points);
    if (c.kind == kItemShape) {
      ShapeItem* s = Shape(0, 0, 5, 5);
      s->flags = c.flagsBefore;
      // Calls the per-item function directly, so no selection is needed and no undo step is
      // recorded.
      ItemApplyAttribute(page_, &s->header, kAttrFillPattern, c.value);
      EXPECT_EQ(s->fillPattern, c.wantPattern);
      EXPECT_EQ(s->flags, c.wantFlags);
    } else {
      PolylineItem* p = Line(c.points);
      p->flags = c.flagsBefore;
      // Starts with arrow heads so that their removal can be seen.
      p->arrows = 0x0101;
      const std::vector<Bytes> before = Records();
      ItemApplyAttribute(page_, &p->header, kAttrFillPattern, c.value);
      EXPECT_EQ(p->fillPattern, c.wantPattern);
      EXPECT_EQ(p->flags, c.wantFlags);
      // A two-point line must stay as it was in every byte, which includes its arrows and its
      // default pattern 6. The items of earlier rows are still on the page and are compared as
      // well.
      if (c.points < 3) EXPECT_EQ(Records(), before);
      else EXPECT_EQ(p->arrows, 0);
    }
  }
  TextItem* t = Text();
  ItemApplyAttribute(page_, &t->header, kAttrFillPattern, 6);
  // Masked, because a text keeps other flags, such as its direction, in the same field. Any
  // pattern but 7 turns the background on here.
  EXPECT_EQ(t->flags & kTextBackFill, kTextBackFill);
  ItemApplyAttribute(page_, &t->header, kAttrFillPattern, 3);
  EXPECT_EQ(t->flags & kTextBackFill, kTextBackFill);
  ItemApplyAttribute(page_, &t->header, kAttrFillPattern, 7);
  EXPECT_EQ(t->flags & kTextBackFill, 0);
}

TEST_F(EditTest, ArrowHeadsOpenAClosedFilledPolyline) {
  PolylineItem* p = Line(4);
  p->flags = kFillFilled | kFillSolid | kPolylineClosed | kPolylineEntered;
  ItemApplyAttribute(page_, &p->header, kAttrArrows, 0x0001);
  // This arrow value leaves the polyline closed and filled; the next one, 0x0201, opens it.
  EXPECT_EQ(p->flags, kFillFilled | kFillSolid | kPolylineClosed | kPolylineEntered);
  ItemApplyAttribute(page_, &p->header, kAttrArrows, 0x0201);
  EXPECT_EQ(p->arrows, 0x0201);
  // The closed bit and both fill bits go together, and the unrelated entered bit must survive.
  EXPECT_EQ(p->flags, kPolylineEntered);
}

TEST_F(EditTest, EffectTextTakesColoursAndFaceInItsEffectRecord) {
  EffectTextItem* e = EffectTextItemCreate(page_, 0, 0);
  ASSERT_NE(e, nullptr);
  Add(e);
  ItemApplyAttribute(page_, &e->header, kAttrFillColor, 0x11);
  ItemApplyAttribute(page_, &e->header, kAttrLineColor, 0x22);
  const char* face = "ＭＳ 明朝";
  ItemApplyAttribute(page_, &e->header, kAttrFace, reinterpret_cast<intptr_t>(face));
  ItemApplyAttribute(page_, &e->header, kAttrPointSize, 40);  // not an effect text's
  const auto* rec = reinterpret_cast<const uint8_t*>(&e->effect);
  uint32_t v = 0;
  // The fields are read at fixed byte offsets within the effect record, so the test also pins the
  // record's layout: moving a field breaks it.
  std::memcpy(&v, rec + 1112, 4);
  EXPECT_EQ(v, 0x11u);
  std::memcpy(&v, rec + 1080, 4);
  EXPECT_EQ(v, 0x22u);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 1040), face);
}

TEST_F(EditTest, AWholeTextRecordReplacesTheItemsRecordAndAnOverlongFaceIsCut) {
  TextItem* t = Text();
  // A copy of the whole record, header included, so that the item keeps its own kind and box after
  // it is replaced.
  TextItem other = *t;
  std::strcpy(other.text, "abc");
  other.pointSize = 12;
  ItemApplyAttribute(page_, &t->header, kAttrTextRecord, reinterpret_cast<intptr_t>(&other));
  EXPECT_EQ(std::memcmp(t, &other, sizeof other), 0);
  const std::string longFace(60, 'x');
  ItemApplyAttribute(page_, &t->header, kAttrFace, reinterpret_cast<intptr_t>(longFace.c_str()));
  // The face field takes 31 characters and a terminating zero, so a name of 60 is cut and still
  // ends properly.
  EXPECT_EQ(std::string(t->faceName), std::string(31, 'x'));
}

}  // namespace

namespace {

// Adds nothing to its base; it only reports the grouping and rotation tests under a name of their
// own.
class ArrangeTest : public EditTest {};

TEST_F(ArrangeTest, GroupingThreeOfFiveMakesTheGroupBackMostAndKeepsTheOthersInOrder) {
  std::vector<ShapeItem*> s;
  for (int i = 0; i < 5; ++i) s.push_back(Shape(20 * i, 10, 20 * i + 10, 30));
  for (int i : {0, 2, 3}) ItemSelect(page_, &s[i]->header);
  const std::vector<Bytes> before = Records();
  LayoutGroup(ctx_);
  EXPECT_EQ(UndoCode(), kUndoGroup);
  const std::vector<ItemHeader*> items = Items();
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(items[0]->kind, kItemGroup);
  EXPECT_EQ(items[1], &s[1]->header);
  EXPECT_EQ(items[2], &s[4]->header);
  auto* g = reinterpret_cast<GroupItem*>(items[0]);
  EXPECT_EQ(g->header.selected, 1);
  EXPECT_EQ(page_->currentItem, EngineIdOf(g));
  EXPECT_EQ(g->header.box.left, 0);
  // The group's box is the union of its members' boxes: shapes 0, 2 and 3 span 0 to 10, 40 to 50
  // and 60 to 70, which gives 0 to 70.
  EXPECT_EQ(g->header.box.right, 70);
  EXPECT_EQ(g->header.box.top, 10);
  EXPECT_EQ(g->header.box.bottom, 30);
  std::vector<ItemHeader*> members;
  for (ItemNode* n = ListFromId(g->members); n; n = ListNext(n)) members.push_back(ListItem(n));
  EXPECT_EQ(members, (std::vector<ItemHeader*>{&s[0]->header, &s[2]->header, &s[3]->header}));
  // Only the group is selected afterwards; its members must not count as selected page items.
  for (ItemHeader* m : members) EXPECT_EQ(m->selected, 0);
  // The members now sit about the group's centre (35, 20).
  EXPECT_DOUBLE_EQ(s[0]->header.matrix.m[6], 5.0 - 35.0);
  EXPECT_DOUBLE_EQ(s[0]->header.matrix.m[7], 20.0 - 20.0);
  LayoutUndo(ctx_);
  EXPECT_EQ(Records(), before);
}

TEST_F(ArrangeTest, UngroupingPutsTheMembersBackWhereTheyWereOnTopAndSelected) {
  ShapeItem* a = Shape(10, 10, 50, 30);
  ShapeItem* b = Shape(60, 40, 100, 90);
  ShapeItem* other = Shape(0, 100, 10, 110);
  PolylineItem* line = Line(3);
  ItemSetRect(ctx_, &line->header, 120, 20, 160, 60);
  const Rect32 lineBox = line->header.box;
  // Copied by value, because grouping and ungrouping rewrite the records that these come from.
  const Rect32 boxA = a->header.box, boxB = b->header.box;
  for (ItemHeader* i : {&a->header, &b->header, &line->header}) ItemSelect(page_, i);
  LayoutGroup(ctx_);
  LayoutUngroup(ctx_);
  EXPECT_EQ(UndoCode(), kUndoUngroup);
  // The members return to the end of the list in their old order, so they lie in front of the
  // shape that was never grouped.
  EXPECT_EQ(Items(), (std::vector<ItemHeader*>{&other->header, &a->header, &b->header, &line->header}));
  // The members are selected but none is current, so a command that needs a current item has to
  // select one first.
  EXPECT_EQ(page_->currentItem, 0u);
  for (ItemHeader* i : {&a->header, &b->header, &line->header}) EXPECT_EQ(i->selected, 1);
  EXPECT_EQ(other->header.selected, 0);
  auto same = [](const Rect32& x, const Rect32& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  };
  EXPECT_TRUE(same(a->header.box, boxA));
  EXPECT_TRUE(same(b->header.box, boxB));
  EXPECT_TRUE(same(line->header.box, lineBox));
  // The matrices are plain moves again.
  EXPECT_DOUBLE_EQ(a->header.matrix.m[0], 1.0);
  // The box from 10 to 50 has its centre at 30, which is where the matrix must place the shape
  // again.
  EXPECT_DOUBLE_EQ(a->header.matrix.m[6], 30.0);
}

TEST_F(ArrangeTest, UngroupDoesNothingWithoutACurrentGroup) {
  ShapeItem* a = Shape(10, 10, 50, 30);
  ItemSelect(page_, &a->header);
  const std::vector<Bytes> before = Records();
  // The current item is a shape, so the command has to leave before it records anything.
  LayoutUngroup(ctx_);
  EXPECT_EQ(Records(), before);
  EXPECT_EQ(UndoCode(), 0);
}

TEST_F(ArrangeTest, AQuarterTurnMakesAWideTextBoxTallAndVertical) {
  TextItem* t = Text();
  ItemSetRect(ctx_, &t->header, 100, 100, 400, 200);
  // The text template carries the vertical flag, yet the flag is clear in this 300 x 100 box: the
  // direction follows the shape of the box.
  ASSERT_EQ(t->flags & kTextVertical, 0);
  ItemSelect(page_, &t->header);
  LayoutRotateSelection(ctx_, 90);
  EXPECT_EQ(UndoCode(), kUndoRotate);
  // The 300 x 100 box becomes 100 x 300 about the same centre, so its left is 250 - 50 and its top
  // is 150 - 150.
  EXPECT_EQ(t->header.box.right - t->header.box.left, 100);
  EXPECT_EQ(t->header.box.bottom - t->header.box.top, 300);
  EXPECT_EQ(t->header.box.left, 200);  // about the centre (250, 150)
  EXPECT_EQ(t->header.box.top, 0);
  EXPECT_EQ(t->flags & kTextVertical, kTextVertical);
  EXPECT_DOUBLE_EQ(t->header.matrix.m[1], 0.0);  // the turn became the box
}

TEST_F(ArrangeTest, ARotatedPolylineKeepsTheTurnInItsMatrixAndItsBoxFollows) {
  PolylineItem* p = Line(3);
  // Set before the points, which are then given relative to the centre of this box, (250, 150).
  ItemSetRect(ctx_, &p->header, 100, 100, 400, 200);
  // The points span the local frame (-150, -50, 150, 50).
  p->points[0] = {-150, -50};
  p->points[1] = {0, 50};
  p->points[2] = {150, -50};
  ItemSelect(page_, &p->header);
  LayoutRotateSelection(ctx_, 90);
  EXPECT_EQ(p->header.box.left, 200);
  EXPECT_EQ(p->header.box.top, 0);
  // Unlike a text, a polyline is not turned into a new upright box: the angle stays in the matrix,
  // and the box is taken from the turned points.
  EXPECT_NE(p->header.matrix.m[1], 0.0);
  EXPECT_EQ(p->header.box.right - p->header.box.left, 100);
  EXPECT_EQ(p->header.box.bottom - p->header.box.top, 300);
}

TEST_F(ArrangeTest, RotateTurnsOnlyASingleSelectedItemButAlwaysRecords) {
  ShapeItem* a = Shape(10, 10, 50, 30);
  ShapeItem* b = Shape(60, 10, 90, 30);
  ItemSelect(page_, &a->header);
  ItemSelect(page_, &b->header);
  const std::vector<Bytes> before = Records();
  LayoutRotateSelection(ctx_, 90);
  // With two items selected nothing turns, not even the current one.
  EXPECT_EQ(Records(), before);
  // The step is recorded before the selection is counted, so a rotation without effect still
  // replaces the previous undo step.
  EXPECT_EQ(UndoCode(), kUndoRotate);
}

TEST_F(ArrangeTest, AGroupTurnsItsBoxAboutItsCentreOnAQuarterTurn) {
  ShapeItem* a = Shape(0, 0, 40, 20);
  ItemSelect(page_, &a->header);
  LayoutGroup(ctx_);
  auto* g = reinterpret_cast<GroupItem*>(Items()[0]);
  LayoutRotateSelection(ctx_, 90);
  // The box is 40 x 20 about (20, 10). Turned, it is 20 x 40 about the same point, so its top is
  // 10 - 20 = -10; a negative edge is allowed.
  EXPECT_EQ(g->header.box.left, 10);
  EXPECT_EQ(g->header.box.top, -10);
  EXPECT_EQ(g->header.box.right, 30);
  EXPECT_EQ(g->header.box.bottom, 30);
  const Rect32 turned = g->header.box;
  LayoutRotateSelection(ctx_, 45);  // other angles turn only the matrix
  EXPECT_EQ(g->header.box.left, turned.left);
  EXPECT_EQ(g->header.box.bottom, turned.bottom);
}

}  // namespace

namespace {

// Grouping a group again and again: once the nesting reaches the depth the
// readers take, a further grouping says why and changes nothing.
TEST_F(EditTest, GroupingStopsAtTheDepthTheReadersTakeAndSaysSo) {
  std::vector<qvn::MessageBoxRequest> boxes;
  // The hook collects each request and answers it at once. It refers to the local list above, so
  // it must not stay installed after this test.
  const qvn::MessageBoxHook before = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r);
    return qvn::IDOK;
  });
  Shape(10, 10, 50, 50);
  // Each round wraps the page's single item in one more group, so the depth equals the number of
  // rounds.
  for (int32_t depth = 1; depth <= kMaxGroupDepth; ++depth) {
    ItemSelect(page_, Items()[0]);
    LayoutGroup(ctx_);
    ASSERT_EQ(Items().size(), 1u);
    ASSERT_EQ(ItemGroupDepth(Items()[0]), depth);
  }
  EXPECT_TRUE(boxes.empty());
  ItemHeader* deepest = Items()[0];
  const std::vector<Bytes> records = Records();
  // The last accepted grouping left its step stored, and a refused one must not replace it.
  const int32_t code = UndoCode();
  // The group made last is still selected and current, so the refusal comes from the depth and not
  // from a missing selection.
  LayoutGroup(ctx_);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0], deepest);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(ItemGroupDepth(deepest), kMaxGroupDepth);
  EXPECT_EQ(UndoCode(), code) << "a refused grouping records no undo step";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ｸﾞﾙｰﾌﾟの入れ子が深すぎるため、これ以上ｸﾞﾙｰﾌﾟ化できません。");
  EXPECT_EQ(boxes[0].caption, "警告");
  // Ungrouping the top brings grouping back.
  LayoutUngroup(ctx_);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(ItemGroupDepth(Items()[0]), kMaxGroupDepth - 1);
  // Ungrouping leaves no current item, so the item has to be selected again before it can be
  // grouped.
  ItemSelect(page_, Items()[0]);
  LayoutGroup(ctx_);
  EXPECT_EQ(ItemGroupDepth(Items()[0]), kMaxGroupDepth);
  EXPECT_EQ(boxes.size(), 1u);
  qvn::SetMessageBoxHook(before);
}

// The page's items: (id, record bytes) in list order.
std::vector<std::pair<EngineId, Bytes>> PageState(const LayoutPage* page) {
  std::vector<std::pair<EngineId, Bytes>> out;
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    const ItemHeader* i = ListItem(n);
    const auto* b = reinterpret_cast<const uint8_t*>(i);
    // The id is kept beside the bytes so that an item moved to another block with equal contents
    // counts as changed.
    out.emplace_back(EngineIdOf(i), Bytes(b, b + ItemRecordSize(i->kind)));
  }
  return out;
}

// The index and the page pointer are two records of the same fact and have to be set together. The
// slot is expected to hold a page.
void ShowSlot(LayoutContext* ctx, int32_t slot) {
  ctx->currentIndex = slot;
  ctx->currentPage = ctx->pages[slot];
}

// A shape made on the base page, then page 1 shown: undo takes the shape
// off the base page and leaves page 1's items where and as they are, also
// once the next command records a new step.
TEST_F(EditTest, AnUndoStepBelongsToThePageItWasRecordedOn) {
  LayoutPage* other = LayoutAddPage(ctx_);
  ASSERT_NE(other, nullptr);
  ShapeItem* own = ShapeItemCreate(other, 0, 0);
  ItemSetRect(ctx_, &own->header, 200, 200, 260, 240);
  Add(own, other);
  // Adding a page made it current. The base page has to be shown again before UndoBegin, because a
  // step belongs to the page shown when it is recorded.
  ShowSlot(ctx_, 0);
  ASSERT_EQ(UndoBegin(ctx_, 23), 23);
  Shape(10, 10, 50, 50);
  const auto made = PageState(page_);
  ShowSlot(ctx_, 1);
  const auto otherBefore = PageState(other);

  LayoutUndo(ctx_);
  EXPECT_EQ(page_->items, 0u) << "the base page is back to no items";
  // Compares ids as well as bytes, so page 1's items may not even be replaced by equal copies.
  EXPECT_EQ(PageState(other), otherBefore);
  EXPECT_EQ(UndoCode(), 23 + 32);
  EXPECT_EQ(LayoutCurrentPage(ctx_), other) << "the page shown stays";
  LayoutUndo(ctx_);  // redo, still on the base page
  EXPECT_EQ(PageState(page_).size(), 1u);
  // Only the bytes are compared here, as redo may put the shape back in another block.
  EXPECT_EQ(PageState(page_)[0].second, made[0].second);
  EXPECT_EQ(PageState(other), otherBefore);

  // The next command on page 1 frees the old step: page 1 keeps its items.
  ItemSelect(other, &own->header);
  LayoutSelectAll(ctx_);
  EXPECT_EQ(UndoCode(), kUndoSelectAll);
  ASSERT_EQ(PageState(other).size(), 1u);
  // Only the id is compared, because selecting has changed the selection flag in the record.
  EXPECT_EQ(PageState(other)[0].first, otherBefore[0].first);
  // The id must still lead to a live block: freeing the old step must not free an item that page 1
  // uses.
  EXPECT_NE(EngineBlock(otherBefore[0].first), nullptr);
  EXPECT_EQ(PageState(page_).size(), 1u);
}

TEST_F(EditTest, AStepWhosePageIsGoneIsDropped) {
  LayoutPage* other = LayoutAddPage(ctx_);
  ASSERT_NE(other, nullptr);
  Shape(10, 10, 50, 50);  // on the base page
  ShowSlot(ctx_, 1);
  // Recorded while page 1 is shown, so the step belongs to the page dropped next.
  ASSERT_EQ(UndoBegin(ctx_, 31), 31);
  LayoutDropPage(ctx_, other, 0);
  ASSERT_EQ(LayoutCurrentPage(ctx_), page_);
  const auto base = PageState(page_);
  LayoutUndo(ctx_);
  // The base page is current by now, but the step was not recorded on it, so undo must not put
  // page 1's copy there.
  EXPECT_EQ(PageState(page_), base);
  // A step whose page is gone can never be applied again, so it is dropped and not kept for a
  // later undo.
  EXPECT_EQ(UndoCode(), 0);
}

}  // namespace
