// Mouse editing driven through the engine's mouse entry points with event
// sequences (press, moves, release); the records are checked afterwards.
#include <QImage>
#include <vector>

#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "item_common.h"
#include "item_kinds.h"
#include "page_fixture.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

namespace {

// The fixture adds undo recording to an identity page transform, so tests can check through
// UndoCode which kind of step a gesture recorded.
class MouseTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
    UndoSetRecording(1);
  }
  // A page transform of a zoom: device = page x scale.
  void Zoom(double scale) {
    // The inverse is stored beside the matrix and does not follow it by itself. It has to be
    // recomputed after the scale, or points from the mouse would be converted back with the old
    // zoom.
    page_->header.matrix = MatIdentity();
    MatScale(page_->header.matrix, scale, scale);
    MatInvert(page_->header.matrix, page_->header.inverse);
  }
  // Plays a whole gesture: press, two moves, release. The ASSERT macros return from Drag alone, so
  // the calling test goes on after a failure here. Window 0 runs the gesture without a view to
  // draw into.
  void Drag(Point32 from, Point32 to, uint32_t keys = 0, Handle32 window = 0) {
    ASSERT_EQ(LayoutOnMouseDown(window, keys, from.x, from.y, ctx_), 0);
    // Halfway first, so the feedback is drawn, erased and drawn again.
    ASSERT_EQ(LayoutOnMouseMove(window, keys, Point32{(from.x + to.x) / 2, (from.y + to.y) / 2}, ctx_), 0);
    ASSERT_EQ(LayoutOnMouseMove(window, keys, to, ctx_), 0);
    // 1 when the release also ended vertex editing.
    ASSERT_LE(LayoutOnMouseUp(window, keys, to.x, to.y, ctx_), 1);
  }
  // Here the shape also goes onto the page, since the mouse code looks for items there. It is
  // placed first, so it is added with its final box.
  ShapeItem* Shape(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ShapeItem* s = ShapeItemCreate(page_, x1, y1);
    EXPECT_NE(s, nullptr);
    ItemSetRect(ctx_, &s->header, x1, y1, x2, y2);
    return Add(s);
  }
  static Rect32 Box(const ShapeItem* s) { return s->header.box; }
  // An offscreen view window of 300 x 200 pixels that the context draws into.
  uint32_t OpenView() {
    qvn::EnsureApplication();
    qvn::WindowClass cls;
    // The window needs no behaviour of its own, so its messages go to the default procedure. The
    // lambda captures nothing, which lets it serve as a plain callback.
    cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return qvn::DefWindowProc(h, m, w, l); };
    qvn::RegisterWindowClass("MouseEditTest", cls);
    // The handle stays in the context after this returns. A test that opens a view sets
    // ctx_->window back to 0 and destroys the window at its end.
    ctx_->window = qvn::CreateWindowExA(0, "MouseEditTest", "", qvn::WS_VISIBLE, 0, 0, 300, 200, 0, 0);
    return ctx_->window;
  }
};

bool Same(const Rect32& a, const Rect32& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The expected box is passed as four loose numbers. The macro is variadic and wraps the braces in
// parentheses, because their commas would otherwise split the arguments.
#define EXPECT_RECT(actual, ...) EXPECT_PRED2(Same, actual, (Rect32{__VA_ARGS__}))

TEST_F(MouseTest, APlainClickWithTheRectangleToolMakesA50By30MmShapeAtTheSnappedPoint) {
  ctx_->snapToGrid = 1;  // 10 mm grid, origin 0
  PageSetTool(page_, kToolRectangle);
  ASSERT_EQ(LayoutOnMouseDown(0, 0, 1234, 1266, ctx_), 0);
  ASSERT_EQ(LayoutOnMouseUp(0, 0, 1234, 1266, ctx_), 0);
  ItemHeader* item = ListItem(ListFromId(page_->items));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, kItemShape);
  // One page unit is a tenth of a millimetre, so the 10 mm grid has a line every 100 units. The
  // press at (1234, 1266) goes to the nearest crossing, (1200, 1300), and 50 x 30 mm adds 500 and
  // 300.
  EXPECT_RECT(item->box, 1200, 1300, 1700, 1600);
  EXPECT_EQ(item->selected, 1);
  EXPECT_EQ(page_->tool, kToolSelect);
  EXPECT_EQ(page_->dragMode, kDragNone);
  EXPECT_EQ(UndoCode(), kUndoNewItem);
  LayoutUndo(ctx_);
  EXPECT_EQ(page_->items, 0u);
  LayoutUndo(ctx_);  // the item comes back
  EXPECT_NE(page_->items, 0u);
}

TEST_F(MouseTest, DraggingWithAShapeToolSpansTheItemAndTheRoundToolBecomesTheRectangleTool) {
  PageSetTool(page_, kToolEllipse);
  Drag({100, 100}, {150, 130});
  auto* s = reinterpret_cast<ShapeItem*>(ListItem(ListFromId(page_->items)));
  ASSERT_NE(s, nullptr);
  EXPECT_RECT(s->header.box, 100, 100, 150, 130);
  // The round tool leaves its mark in the corner style of an ordinary shape record, which is why
  // the item is read as a ShapeItem.
  EXPECT_EQ(s->cornerStyle, 4);
  EXPECT_EQ(page_->tool, kToolSelect);
}

TEST_F(MouseTest, ARubberBandSelectsExactlyTheItemsItTouches) {
  ShapeItem* inside = Shape(10, 10, 20, 20);
  ShapeItem* edge = Shape(50, 50, 60, 60);
  ShapeItem* outside = Shape(200, 200, 210, 210);
  // Cleared by hand, so that the check below can pass only if the rubber band set the flag.
  inside->header.selected = 0;
  // The band becomes (5, 5) to (80, 50). The second shape begins at (50, 50), so it meets the band
  // just along its lower border, and that counts as touched.
  Drag({80, 5}, {5, 50});  // drawn up and to the left: normalised
  EXPECT_EQ(inside->header.selected, 1);
  EXPECT_EQ(edge->header.selected, 1);
  EXPECT_EQ(outside->header.selected, 0);
}

TEST_F(MouseTest, MovingTheSelectionMovesByThePageUnitDeltaAtEachZoom) {
  for (double scale : {1.0, 0.5, 2.0}) {
    SCOPED_TRACE(scale);
    // The round before left its own zoom behind, so the shapes are placed at scale 1 before the
    // zoom under test is set.
    Zoom(1.0);
    ShapeItem* s = Shape(100, 100, 200, 160);
    ShapeItem* other = Shape(300, 300, 320, 320);
    Zoom(scale);
    // Turns a page coordinate into the device pixel to press: at scale 0.5, page x = 150 is pixel
    // 75.
    const auto at = [&](int32_t v) { return static_cast<int32_t>(v * scale); };
    // An unselected item: selected and moved in one gesture.
    Drag({at(150), at(130)}, {at(150) + 20, at(130) + 10});
    // The drag is 20 by 10 pixels whatever the zoom, so the distance in page units is divided by
    // the scale: 40 by 20 at 0.5, and 10 by 5 at 2.0.
    EXPECT_RECT(Box(s), 100 + int32_t(20 / scale), 100 + int32_t(10 / scale), 200 + int32_t(20 / scale),
                160 + int32_t(10 / scale));
    EXPECT_EQ(UndoCode(), kUndoSelectAndMove);
    EXPECT_RECT(Box(other), 300, 300, 320, 320);
    // Undo puts it back; redo moves it again.
    LayoutUndo(ctx_);
    // The item is fetched from the list again because undo need not keep the same block; the old
    // pointer should not be used after it.
    s = reinterpret_cast<ShapeItem*>(ListItem(ListFromId(page_->items)));
    EXPECT_RECT(Box(s), 100, 100, 200, 160);
    // After an undo the recorded code is raised by the redo offset, which marks that the next
    // LayoutUndo will redo the step.
    EXPECT_EQ(UndoCode(), kUndoSelectAndMove + kUndoRedoOffset);
    LayoutUndo(ctx_);
    // Deleting the list does not clear the ids that the page holds. Both fields are set to 0 so
    // that the next round starts empty and does not look up a freed item.
    ItemListDelete(ctx_, page_->items);
    page_->items = 0;
    page_->currentItem = 0;
  }
}

TEST_F(MouseTest, ASelectedItemMovesAsTheSelection) {
  ShapeItem* a = Shape(100, 100, 200, 160);
  ShapeItem* b = Shape(300, 100, 400, 160);
  ItemSelect(page_, &a->header);
  ItemSelect(page_, &b->header);
  Drag({150, 130}, {160, 150});
  // Pressing an item that is already selected records a plain move, unlike the press on an
  // unselected one, which records selecting and moving as one step. Both shapes shift by (10, 20)
  // although the pointer touched just the first.
  EXPECT_EQ(UndoCode(), kUndoMoveSelection);
  EXPECT_RECT(Box(a), 110, 120, 210, 180);
  EXPECT_RECT(Box(b), 310, 120, 410, 180);
}

// Pairs the point where a handle is pressed with the box expected after a drag of ten pixels along
// both axes.
struct HandleCase {
  Point32 press;
  Rect32 want;
};

TEST_F(MouseTest, EachHandleResizesItsEdges) {
  const HandleCase cases[] = {
      {{100, 130}, {90, 100, 200, 160}},   // left
      {{200, 130}, {100, 100, 210, 160}},  // right
      {{150, 100}, {100, 90, 200, 160}},   // top
      {{150, 160}, {100, 100, 200, 170}},  // bottom
      {{100, 100}, {90, 90, 200, 160}},    // top-left
      {{200, 160}, {100, 100, 210, 170}},  // bottom-right
      {{200, 100}, {100, 90, 210, 160}},   // top-right
      {{100, 160}, {90, 100, 200, 170}},   // bottom-left
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.press.x << ", " << c.press.y);
    ShapeItem* s = Shape(100, 100, 200, 160);
    ItemSelect(page_, &s->header);
    // The direction is read from the expected box: outwards to the left or top if that edge should
    // move, otherwise to the right or down. An edge handle is therefore also dragged sideways,
    // such as (10, -10) on the top edge, and must ignore the part along the edge.
    const int32_t dx = c.want.left != 100 ? -10 : 10;
    const int32_t dy = c.want.top != 100 ? -10 : 10;
    Drag(c.press, {c.press.x + dx, c.press.y + dy});
    EXPECT_EQ(UndoCode(), kUndoResize);
    EXPECT_PRED2(Same, Box(s), c.want);
    ItemListDelete(ctx_, page_->items);
    page_->items = 0;
    page_->currentItem = 0;
  }
}

TEST_F(MouseTest, CtrlResizesAboutTheCentre) {
  ShapeItem* s = Shape(100, 100, 200, 160);
  ItemSelect(page_, &s->header);
  Drag({200, 130}, {220, 130}, qvn::MK_CONTROL);
  // The right edge moves out by 20 and the left edge mirrors it from 100 to 80, which keeps the
  // centre at x = 150.
  EXPECT_RECT(Box(s), 80, 100, 220, 160);
}

TEST_F(MouseTest, ClickingABackgroundPictureSelectsItWithoutMovingIt) {
  PictureItem* p = PictureItemCreate(page_, 0, 0);
  ASSERT_NE(p, nullptr);
  p->flags = kPictureBackground;
  ItemSetRect(ctx_, &p->header, 100, 100, 200, 200);
  Add(p);
  // Drops the steps recorded so far, so that a code of 0 after the drag means the drag itself
  // recorded nothing.
  UndoFree(ctx_);
  Drag({150, 150}, {170, 170});
  EXPECT_EQ(p->header.selected, 1);
  EXPECT_RECT(p->header.box, 100, 100, 200, 200);
  EXPECT_EQ(UndoCode(), 0);
  Drag({150, 150}, {170, 170});  // selected: still nothing
  EXPECT_RECT(p->header.box, 100, 100, 200, 200);
}

// The rule works on bare numbers and needs no page, so this test has no fixture. When one part
// clearly outweighs the other, the smaller is dropped, as with (100, 20). When they are close,
// both take the mean length and keep their signs: (-80, 70) gives (80 + 70) / 2 = 75 and so (-75,
// 75).
TEST(MouseRules, ShiftKeepsADeltaToAnAxisOrTheDiagonal) {
  struct {
    int32_t dx, dy, wx, wy;
  } const cases[] = {{100, 20, 100, 0}, {30, 100, 0, 100}, {80, 70, 75, 75}, {-80, 70, -75, 75}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    int32_t dx = c.dx, dy = c.dy;
    ShiftConstrain(qvn::MK_SHIFT, &dx, &dy);
    EXPECT_EQ(dx, c.wx) << c.dx << ", " << c.dy;
    EXPECT_EQ(dy, c.wy) << c.dx << ", " << c.dy;
    // The function changes its arguments in place, so the original delta is put back before the
    // call without the Shift key.
    dx = c.dx, dy = c.dy;
    ShiftConstrain(0, &dx, &dy);
    EXPECT_EQ(dx, c.dx);
  }
}

TEST_F(MouseTest, GridSnapUsesTheOriginAndSpacing) {
  int32_t x = 1234, y = 1266;
  GridSnap(ctx_, &x, &y);  // snapping off
  EXPECT_EQ(x, 1234);
  ctx_->snapToGrid = 1;
  ctx_->gridOriginX = 30;
  ctx_->gridY = 5;
  GridSnap(ctx_, &x, &y);
  // Snapping measures from the origin: 1234 - 30 = 1204 rounds to 1200, and adding the origin back
  // gives 1230. Down the page the spacing is 5 mm, or 50 units, so 1266 goes to 1250.
  EXPECT_EQ(x, 1230);
  EXPECT_EQ(y, 1250);
}

// On a real window: the XOR feedback shows during the drag and is gone,
// pixel for pixel, once the drag is over.
TEST_F(MouseTest, TheFeedbackLeavesNothingBehindInTheBackBuffer) {
  const uint32_t view = OpenView();
  ASSERT_NE(view, 0u);
  const QImage* buffer = qvn::WindowBackBuffer(view);
  ASSERT_NE(buffer, nullptr);
  // The pointer shows the live buffer, which the drag will draw into, so a separate copy is kept
  // for the comparison.
  const QImage before = buffer->copy();
  ASSERT_EQ(LayoutOnMouseDown(view, 0, 20, 20, ctx_), 0);
  ASSERT_EQ(LayoutOnMouseMove(view, 0, Point32{60, 50}, ctx_), 0);
  ASSERT_EQ(LayoutOnMouseMove(view, 0, Point32{120, 90}, ctx_), 0);
  EXPECT_NE(qvn::WindowBackBuffer(view)->copy(), before);
  ASSERT_EQ(LayoutOnMouseUp(view, 0, 120, 90, ctx_), 0);
  EXPECT_EQ(qvn::WindowBackBuffer(view)->copy(), before);
  // The context lets go of the window before it is destroyed, so no later drawing or clean-up is
  // sent to a dead handle.
  ctx_->window = 0;
  qvn::DestroyWindow(view);
}

}  // namespace

namespace {

// A picture frame of 96 x 48 pixels shown over 200 x 50 units and then
// resized by its right edge: the percentages follow the frame.
TEST_F(MouseTest, ResizingAPictureRecomputesItsScalePercentages) {
  PictureItem* p = PictureItemCreate(page_, 0, 0);
  ASSERT_NE(p, nullptr);
  p->dib = MakeDib(96, 48, [](int, int) { return 0u; });
  // The box is 96 x 48, the bitmap's own size, so the picture starts out at 100 percent both ways.
  ItemSetRect(ctx_, &p->header, 100, 100, 196, 148);
  Add(p);
  ItemSelect(page_, &p->header);
  Drag({196, 120}, {292, 120});  // right edge: twice as wide
  // The width grows from 96 to 192, which is 200 percent, while the height stays at 48.
  // PictureDibRect below still gives 96 x 48, since it reports the bitmap and not the frame.
  EXPECT_EQ(p->scaleX, 200);
  EXPECT_EQ(p->scaleY, 100);
  Rect32 r{};
  ASSERT_EQ(PictureDibRect(p, &r), 1);
  EXPECT_EQ(r.right, 96);
  EXPECT_EQ(r.bottom, 48);
}

struct ScaleCase {
  int32_t naturalW, naturalH;
  Rect32 box;
  int32_t wantX, wantY;
};

// The raw values are far outside the limits: 1 unit over 10000 is 0.01 percent and is raised to 5,
// and 400 over 1 is 40000 percent and is cut to 32767. A natural size of zero cannot be divided by
// and falls back to 100.
TEST_F(MouseTest, MetafileScalesAreLimitedTo5Through32767) {
  const ScaleCase cases[] = {
      {100, 50, {0, 0, 100, 50}, 100, 100},
      {0, 0, {0, 0, 100, 50}, 100, 100},      // no natural size
      {10000, 10000, {0, 0, 1, 1}, 5, 5},      // too small to show
      {1, 1, {0, 0, 400, 400}, 32767, 32767},  // too large
  };
  for (const ScaleCase& c : cases) {
    MetafileItem* m = MetafileItemCreate(page_, 0, 0);
    ASSERT_NE(m, nullptr);
    m->natural = Rect32{0, 0, c.naturalW, c.naturalH};
    ItemSetRect(ctx_, &m->header, c.box.left, c.box.top, c.box.right, c.box.bottom);
    Add(m);
    // ItemUpdateScalePercent is given no item and finds its target through the context, so the
    // metafile must be on the page and selected before the call.
    ItemSelect(page_, &m->header);
    ItemUpdateScalePercent(ctx_);
    EXPECT_EQ(m->scaleX, c.wantX) << c.naturalW;
    EXPECT_EQ(m->scaleY, c.wantY) << c.naturalW;
    ItemListDelete(ctx_, page_->items);
    page_->items = 0;
    page_->currentItem = 0;
  }
}

}  // namespace

namespace {

// A press and a release at the same point, with 0 expected from both. A release that also ends
// vertex editing answers 1, so such a click has to be sent by hand instead.
void Click(LayoutContext* ctx, Point32 p, uint32_t keys = 0) {
  ASSERT_EQ(LayoutOnMouseDown(0, keys, p.x, p.y, ctx), 0);
  ASSERT_EQ(LayoutOnMouseUp(0, keys, p.x, p.y, ctx), 0);
}

TEST_F(MouseTest, TheSecondClickOfTheLineToolEndsTheLine) {
  PageSetTool(page_, kToolArrow);
  Click(ctx_, {100, 100});
  EXPECT_EQ(page_->dragMode, kDragPolyline);
  // The arrow tool turns into the polyline tool after the first point, so from then on the entry
  // runs through the same mode as a polyline.
  EXPECT_EQ(page_->tool, kToolPolyline);
  Click(ctx_, {200, 150});
  EXPECT_EQ(page_->dragMode, kDragNone);
  EXPECT_EQ(page_->tool, kToolSelect);
  auto* p = reinterpret_cast<PolylineItem*>(ListItem(ListFromId(page_->items)));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->pointCount, 2);
  EXPECT_RECT(p->header.box, 100, 100, 200, 150);
  // A drawn line keeps its points relative to the first one, and the matrix moves them to (100,
  // 100). The frame therefore starts at 0 and is not centred as the frame of a placed shape is.
  EXPECT_RECT(p->frame, 0, 0, 100, 50);
  EXPECT_EQ(p->points[1].x, 100);
  EXPECT_EQ(p->points[1].y, 50);
  EXPECT_DOUBLE_EQ(p->header.matrix.m[6], 100.0);
  EXPECT_DOUBLE_EQ(p->header.matrix.m[7], 100.0);
  EXPECT_EQ(p->arrows, 0x102);
  EXPECT_EQ(UndoCode(), kUndoNewItem);
}

TEST_F(MouseTest, ThePolylineToolTakesPointsUntilADoubleClickAndShiftKeepsThemStraight) {
  PageSetTool(page_, kToolPolyline);
  Click(ctx_, {100, 100});
  // The constraint moves the stored point to (200, 100). The next click is measured from there and
  // not from where the pointer was, so (230, 200) becomes (200, 200).
  Click(ctx_, {200, 120}, qvn::MK_SHIFT);  // (100, 20): horizontal
  Click(ctx_, {230, 200}, qvn::MK_SHIFT);  // (30, 100) from there: vertical
  EXPECT_EQ(page_->dragMode, kDragPolyline);
  // The double click ends the entry without adding a point of its own; the count below stays at
  // the three clicks.
  EXPECT_EQ(LayoutOnDoubleClick(0, 0, 230, 200, ctx_), 1);
  EXPECT_EQ(page_->dragMode, kDragNone);
  auto* p = reinterpret_cast<PolylineItem*>(ListItem(ListFromId(page_->items)));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->pointCount, 3);
  EXPECT_RECT(p->header.box, 100, 100, 200, 200);
  EXPECT_EQ(p->points[1].x, 100);
  EXPECT_EQ(p->points[1].y, 0);
  EXPECT_EQ(p->points[2].x, 100);
  EXPECT_EQ(p->points[2].y, 100);
  EXPECT_EQ(LayoutFinishPolyline(ctx_), 0);  // nothing under way
}

TEST_F(MouseTest, ClicksBeyondThePointArrayAddNothing) {
  PageSetTool(page_, kToolPolyline);
  // The points step right and wobble in y, so neighbouring clicks differ and none could be taken
  // for a repeat of the one before. The last 20 clicks find the array full and must leave both the
  // count and the entry intact.
  for (int i = 0; i < kPolylineMaxPoints + 20; ++i) Click(ctx_, {10 + i, 10 + (i % 7)});
  EXPECT_EQ(LayoutFinishPolyline(ctx_), 1);
  auto* p = reinterpret_cast<PolylineItem*>(ListItem(ListFromId(page_->items)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pointCount, kPolylineMaxPoints);
}

}  // namespace

namespace {

class VertexTest : public MouseTest {
 protected:
  // Draws the line with two real clicks, so the vertex tests begin with the selection and tool
  // that drawing leaves behind. New items go to the end of the list, so the last one is taken in
  // case the page already has others.
  PolylineItem* Line(Point32 a, Point32 b) {
    PageSetTool(page_, kToolLine);
    Click(ctx_, a);
    Click(ctx_, b);
    return reinterpret_cast<PolylineItem*>(ListItem(ListLast(ListFromId(page_->items))));
  }
};

TEST_F(VertexTest, DraggingAVertexMovesItAndTheBoxFollowsAndUndoRestoresTheRecord) {
  PolylineItem* p = Line({100, 100}, {200, 150});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->header.selected, 1);
  // The whole record is kept as bytes, so the comparison after undo covers the matrix, the flags
  // and the other fields as well as the points.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + sizeof *p);
  // The press is one pixel off the vertex at (200, 150). The vertex moves by the drag's distance,
  // (20, 30), and so reaches (220, 180); jumping to the pointer would have put it at (221, 179).
  Drag({201, 149}, {221, 179});
  EXPECT_EQ(UndoCode(), kUndoVertexDrag);
  EXPECT_EQ(page_->tool, kToolSelect);
  EXPECT_EQ(p->points[0].x, 0);
  EXPECT_EQ(p->points[1].x, 120);
  EXPECT_EQ(p->points[1].y, 80);
  EXPECT_RECT(p->header.box, 100, 100, 220, 180);
  EXPECT_RECT(p->frame, 0, 0, 120, 80);
  LayoutUndo(ctx_);
  auto* restored = reinterpret_cast<const uint8_t*>(ListItem(ListFromId(page_->items)));
  EXPECT_EQ(std::vector<uint8_t>(restored, restored + sizeof *p), before);
}

TEST_F(VertexTest, EnteringVertexEditingKeepsOnlyThePolylineSelected) {
  ShapeItem* s = Shape(10, 10, 20, 20);
  PolylineItem* p = Line({100, 100}, {200, 150});
  ItemSelect(page_, &s->header);
  ItemSelect(page_, &p->header);
  // The answer is the kind of the first selected item in list order, so a shape in front of the
  // polyline in the list keeps editing from starting. The caller has to compare the result with
  // kItemPolyline.
  EXPECT_EQ(LayoutEnterPolyEdit(ctx_), kItemShape);  // the first selected is the shape
  s->header.selected = 0;
  EXPECT_EQ(LayoutEnterPolyEdit(ctx_), kItemPolyline);
  EXPECT_EQ(page_->tool, kToolVertexEdit);
  EXPECT_EQ(page_->currentItem, EngineIdOf(p));
  // The call that finishes an entry also leaves vertex editing and brings back the selection tool.
  EXPECT_EQ(LayoutFinishPolyline(ctx_), 1);
  EXPECT_EQ(page_->tool, kToolSelect);
}

TEST_F(VertexTest, TheVertexFeedbackLeavesNothingBehindInTheBackBuffer) {
  // The line is drawn before the view opens, with window 0, so the later difference in the back
  // buffer comes from the vertex drag.
  PolylineItem* p = Line({50, 50}, {150, 100});
  ASSERT_NE(p, nullptr);
  const uint32_t view = OpenView();
  ASSERT_NE(view, 0u);
  const QImage before = qvn::WindowBackBuffer(view)->copy();
  ASSERT_EQ(LayoutOnMouseDown(view, 0, 150, 100, ctx_), 0);
  ASSERT_EQ(page_->dragMode, kDragVertex);
  ASSERT_EQ(LayoutOnMouseMove(view, 0, Point32{170, 130}, ctx_), 0);
  ASSERT_EQ(LayoutOnMouseMove(view, 0, Point32{190, 160}, ctx_), 0);
  EXPECT_NE(qvn::WindowBackBuffer(view)->copy(), before);
  ASSERT_EQ(LayoutOnMouseUp(view, 0, 190, 160, ctx_), 1);  // vertex editing ended too
  EXPECT_EQ(qvn::WindowBackBuffer(view)->copy(), before);
  ctx_->window = 0;
  qvn::DestroyWindow(view);
}

}  // namespace

namespace {

TEST_F(MouseTest, DraggingOutOfTheRulerCornerMovesTheGridOrigin) {
  Paint();  // the rulers, and with them the corner, of a paint
  // Set again after the paint, so that the release point can be compared directly with the grid
  // origin in page units.
  IdentityTransform();
  const Rect32 corner = RulerCornerRect();
  const Point32 inside{corner.left + 3, corner.top + 3};
  ASSERT_EQ(LayoutInRulerCorner(ctx_, inside), 1);
  ASSERT_EQ(LayoutInRulerCorner(ctx_, Point32{corner.right + 5, corner.top + 3}), 0);
  Drag(inside, {inside.x + 50, inside.y + 30});
  // The origin goes to the point of release itself, not to the distance dragged from the corner.
  EXPECT_EQ(ctx_->gridOriginX, inside.x + 50);
  EXPECT_EQ(ctx_->gridOriginY, inside.y + 30);
  EXPECT_EQ(page_->dragMode, kDragNone);
  // Without rulers the corner is just the page.
  ctx_->rulersShown = 0;
  EXPECT_EQ(LayoutInRulerCorner(ctx_, inside), 0);
}

TEST_F(MouseTest, TheGridOriginFeedbackLeavesNothingBehind) {
  Paint();
  IdentityTransform();
  const uint32_t view = OpenView();
  ASSERT_NE(view, 0u);
  // The corner is known from the paint above, so Paint has to come before this call.
  const Rect32 corner = RulerCornerRect();
  const QImage before = qvn::WindowBackBuffer(view)->copy();
  ASSERT_EQ(LayoutOnMouseDown(view, 0, corner.left + 3, corner.top + 3, ctx_), 0);
  ASSERT_EQ(page_->dragMode, kDragGridOrigin);
  ASSERT_EQ(LayoutOnMouseMove(view, 0, Point32{60, 40}, ctx_), 0);
  EXPECT_NE(qvn::WindowBackBuffer(view)->copy(), before);
  ASSERT_EQ(LayoutOnMouseUp(view, 0, 60, 40, ctx_), 0);
  EXPECT_EQ(qvn::WindowBackBuffer(view)->copy(), before);
  ctx_->window = 0;
  qvn::DestroyWindow(view);
}

}  // namespace

namespace {

// The record without its selected flag.
std::string Unselected(const PolylineItem* p) {
  // Works on a copy, so the item on the page keeps its flag. Selecting everything changes that
  // flag on the older polyline too, and a comparison of full records would fail for that reason
  // alone.
  PolylineItem r = *p;
  r.header.selected = 0;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Two clicks of the polyline tool, Ctrl+A, a click and a double click: the
// entry ends with the select-all, the older polyline is untouched and the
// new one keeps its two points.
TEST_F(MouseTest, SelectAllDuringPolylineEntryEndsTheEntryAndTouchesNoOtherPolyline) {
  PageSetTool(page_, kToolPolyline);
  Click(ctx_, {10, 10});
  Click(ctx_, {60, 10});
  Click(ctx_, {60, 60});
  ASSERT_EQ(LayoutOnDoubleClick(0, 0, 60, 60, ctx_), 1);
  auto* older = reinterpret_cast<PolylineItem*>(ListItem(ListFromId(page_->items)));
  ASSERT_NE(older, nullptr);
  const std::string olderRecord = Unselected(older);

  PageSetTool(page_, kToolPolyline);
  Click(ctx_, {100, 100});
  Click(ctx_, {200, 120});
  LayoutSelectAll(ctx_);
  EXPECT_EQ(page_->dragMode, kDragNone);
  EXPECT_EQ(page_->tool, kToolSelect);
  // The entry is over by now. If the click still reached the new line, its count would rise to 3
  // and its box would stretch to (250, 200).
  Click(ctx_, {250, 200});
  LayoutOnDoubleClick(0, 0, 250, 200, ctx_);

  std::vector<PolylineItem*> lines;
  for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n))
    lines.push_back(reinterpret_cast<PolylineItem*>(ListItem(n)));
  ASSERT_EQ(lines.size(), 2u);
  // The older polyline must still be the same block in the same place, and not an equal copy.
  EXPECT_EQ(lines[0], older);
  EXPECT_EQ(Unselected(older), olderRecord);
  EXPECT_EQ(lines[1]->pointCount, 2);
  EXPECT_RECT(lines[1]->header.box, 100, 100, 200, 120);
  EXPECT_EQ(page_->dragMode, kDragNone);
}

// The commands that change the selection or the items end an entry first.
TEST_F(MouseTest, EveryCommandOnTheSelectionEndsPolylineEntryFirst) {
  // The lambdas capture nothing and so fit a plain function pointer, which lets commands with
  // different arguments share one table.
  const struct {
    const char* what;
    void (*run)(LayoutContext*);
  } commands[] = {
      {"select all", [](LayoutContext* c) { LayoutSelectAll(c); }},
      {"group", [](LayoutContext* c) { LayoutGroup(c); }},
      {"ungroup", [](LayoutContext* c) { LayoutUngroup(c); }},
      {"front", [](LayoutContext* c) { LayoutReorderSelection(c, 1); }},
      {"rotate", [](LayoutContext* c) { LayoutRotateSelection(c, 90); }},
      {"attribute", [](LayoutContext* c) { LayoutApplyAttribute(c, 1401, 0xFF); }},
      {"undo", [](LayoutContext* c) { LayoutUndo(c); }},
      {"vertex editing", [](LayoutContext* c) { LayoutEnterPolyEdit(c); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    PageSetTool(page_, kToolPolyline);
    Click(ctx_, {100, 100});
    Click(ctx_, {150, 130});
    ASSERT_EQ(page_->dragMode, kDragPolyline);
    c.run(ctx_);
    EXPECT_EQ(page_->dragMode, kDragNone);
    EXPECT_EQ(page_->enteredPolyline, 0u);
    // A click afterwards adds a point to no polyline.
    std::vector<int32_t> counts;
    // Point counts are compared rather than pointers, because a command such as undo or group may
    // take the new polyline out of the page's top-level list. The list before and after the click
    // must match whatever the command did.
    for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n))
      if (ListItem(n)->kind == kItemPolyline) counts.push_back(reinterpret_cast<PolylineItem*>(ListItem(n))->pointCount);
    // (After vertex editing the release ends it: answered 1.)
    ASSERT_EQ(LayoutOnMouseDown(0, 0, 300, 300, ctx_), 0);
    LayoutOnMouseUp(0, 0, 300, 300, ctx_);
    std::vector<int32_t> after;
    for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n))
      if (ListItem(n)->kind == kItemPolyline) after.push_back(reinterpret_cast<PolylineItem*>(ListItem(n))->pointCount);
    EXPECT_EQ(after, counts);
    // Ends whatever mode the command or the click may have left, before the items it refers to are
    // deleted.
    LayoutFinishPolyline(ctx_);
    ItemListDelete(ctx_, page_->items);
    page_->items = 0;
    page_->currentItem = 0;
    // The undo steps of this round refer to items that are gone, so they are dropped before the
    // next command runs.
    UndoFree(ctx_);
  }
}

// A press on nothing clears the selection but not the current item, and the
// items a rubber band takes reach the commands on the current item.
TEST_F(MouseTest, AnEmptyPressKeepsTheCurrentItemAndRubberBandsFeedTheCommandsOnIt) {
  ShapeItem* a = Shape(10, 10, 50, 50);
  ShapeItem* b = Shape(60, 10, 100, 50);
  ShapeItem* c = Shape(200, 200, 240, 240);
  Click(ctx_, {30, 30});
  ASSERT_EQ(page_->currentItem, EngineIdOf(a));
  Click(ctx_, {150, 150});  // nothing there
  EXPECT_EQ(page_->currentItem, EngineIdOf(a));
  EXPECT_EQ(a->header.selected, 0);

  // The band takes a and b; front and back reach them. (Pressed away from
  // the ruler corner, where a press drags the grid origin.)
  Drag({130, 70}, {5, 5});
  // The band covers 5 to 130 across and 5 to 70 down, which takes in a and b but stays clear of c
  // at 200.
  ASSERT_EQ(ItemCountSelected(page_), 2);
  LayoutReorderSelection(ctx_, 0);  // to the back: c stays in front
  ASSERT_EQ(ListItem(ListLast(ListFromId(page_->items))), &c->header);
  LayoutGroup(ctx_);
  ItemHeader* group = ListItem(ListFromId(page_->items));
  ASSERT_EQ(group->kind, kItemGroup);

  // Another item current, then a band over the group alone: ungroup works.
  Click(ctx_, {220, 220});
  ASSERT_EQ(page_->currentItem, EngineIdOf(c));
  // This click clears the selection yet leaves c as the current item. The band that follows must
  // therefore make the group current itself, or ungroup would act on c.
  Click(ctx_, {150, 150});
  Drag({130, 70}, {5, 5});
  ASSERT_EQ(ItemCountSelected(page_), 1);
  EXPECT_EQ(page_->currentItem, EngineIdOf(group));
  LayoutUngroup(ctx_);
  int count = 0;
  for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n)) ++count;
  EXPECT_EQ(count, 3);
  // The id of a freed block is 0 and resolves to null, so this shows that ungrouping put b back
  // and did not delete it.
  EXPECT_NE(EngineBlock(EngineIdOf(b)), nullptr);
}

// A picture taken by a rubber band and resized by its edge gets its scale
// percentages.
TEST_F(MouseTest, APictureSelectedByARubberBandGetsItsScaleWhenResized) {
  ShapeItem* s = Shape(300, 10, 340, 50);
  PictureItem* p = PictureItemCreate(page_, 0, 0);
  ASSERT_NE(p, nullptr);
  p->dib = MakeDib(96, 48, [](int, int) { return 0u; });
  ItemSetRect(ctx_, &p->header, 100, 100, 196, 148);
  Add(p);
  // Another item is made current first. The scale update after the resize would miss the picture
  // if the band selected it without making it current.
  Click(ctx_, {320, 30});
  ASSERT_EQ(page_->currentItem, EngineIdOf(s));
  Drag({90, 90}, {200, 160});
  ASSERT_EQ(ItemCountSelected(page_), 1);
  Drag({196, 120}, {292, 120});  // right edge: twice as wide
  EXPECT_EQ(p->scaleX, 200);
  EXPECT_EQ(p->scaleY, 100);
}

}  // namespace
