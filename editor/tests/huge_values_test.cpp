// Layout files whose numbers lie at the ends of their range (boxes, frames,
// points, matrices, point sizes, line widths, grid settings): read, painted,
// edited with the mouse and the commands, copied and saved again. Nothing
// may overflow (the sanitizer build checks), hang or crash.
#include <QImage>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "cntr_item.h"
#include "archive_stream.h"
#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "layout_archive.h"
#include "layout_clipboard.h"
#include "layout_file.h"
#include "layout_fixture.h"
#include "layout_paint.h"
#include "item_forms.h"
#include "matrix.h"
#include "qvn/ui/messages.h"
#include "qvn/gdi/gdi.h"

namespace {

// Their difference is 4294967295, which no int32_t holds, and kLow has no positive counterpart.
// Plain 32-bit widths, centres and negations of these values therefore overflow.
constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX;

// Applies `change` to the header, the frame and the kind's numbers of every
// item, group members included.
void ForEachItem(ItemNode* list, const std::function<void(ItemHeader*)>& change) {
  // A group is changed before its members. ListNext runs after the change, so `change` may alter
  // numbers but must not unlink or free the item.
  for (ItemNode* n = list; n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    change(item);
    if (item->kind == kItemGroup) ForEachItem(ListFromId(reinterpret_cast<GroupItem*>(item)->members), change);
  }
}

// Writes through ItemBase whatever the kind, so it relies on every kind keeping its frame at the
// same place.
void SetFrame(ItemHeader* item, const Rect32& r) { reinterpret_cast<ItemBase*>(item)->frame = r; }

// Uses `a` for the low corner and `b` for the high one, but does not order them: a > b gives
// inverted rectangles, and a negative `b` also gives negative line widths and point sizes.
void Extremes(ItemHeader* item, int32_t a, int32_t b) {
  item->box = Rect32{a, a, b, b};
  SetFrame(item, Rect32{a, a, b, b});
  switch (item->kind) {
    case kItemShape: reinterpret_cast<ShapeItem*>(item)->lineWidth = b; break;
    case kItemPolyline: {
      auto* p = reinterpret_cast<PolylineItem*>(item);
      p->lineWidth = b;
      // Neighbouring points lie at opposite corners. With kLow and kHigh, point 0 is (kHigh, kLow)
      // and point 1 is (kLow, kHigh), so every segment spans the whole range on both axes.
      for (int i = 0; i < p->pointCount; ++i) p->points[i] = i % 2 ? Point32{a, b} : Point32{b, a};
      break;
    }
    case kItemText: reinterpret_cast<TextItem*>(item)->pointSize = b; break;
    case kItemPicture: reinterpret_cast<PictureItem*>(item)->natural = Rect32{0, 0, b, b}; break;
    case kItemMetafile: reinterpret_cast<MetafileItem*>(item)->natural = Rect32{a, a, b, b}; break;
    default: break;
  }
}

// Keeps matrix and inverse as a pair. With 1e300 the product of the two scale factors is beyond
// the range of a double, and with 1e-300 it underflows to zero, so the inverse is extreme too.
void ScaleMatrix(ItemHeader* item, double by) {
  Matrix3 m = MatIdentity();
  MatScale(m, by, by);
  MatTranslate(m, by, -by);
  item->matrix = m;
  MatInvert(m, item->inverse);
}

// Either function may be empty (the nullptr entries), so it has to be tested before it is called.
struct HugeCase {
  const char* what;
  std::function<void(ItemHeader*)> item;
  std::function<void(LayoutContext*)> context;
};

class HugeValuesTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    image_ = QImage(320, 240, QImage::Format_RGB32);
    dc_ = qvn::CreateImageDC(&image_, 96, 96, qvn::DT_RASDISPLAY);
    UndoSetRecording(1);
  }
  void TearDown() override {
    // The undo data goes first, while its context still exists; the fixture's own teardown comes
    // last.
    UndoFree(ctx_);
    qvn::DeleteDC(dc_);
    LayoutFixture::TearDown();
  }
  void Paint(LayoutContext* c) {
    const Rect32 r{0, 0, image_.width(), image_.height()};
    // The window origin follows the scroll position, which a loaded layout may also hold at
    // extreme values.
    qvn::SetWindowOrgEx(dc_, c->scrollX, c->scrollY, nullptr);
    LayoutPaint(0, dc_, c, &r);
    qvn::DcFromHandle(dc_)->endPainting();
  }
  // Every gesture and command once over the read layout.
  void Exercise(LayoutContext* c) {
    Paint(c);
    LayoutPage* page = LayoutCurrentPage(c);
    const Point32 points[] = {{0, 0}, {5, 5}, {160, 120}, {319, 239}, {-100, -100}};
    // Each gesture starts at p, moves once with Ctrl and once with Shift, and ends at (p.x + 300,
    // p.y - 200). The last point starts outside the 320 x 240 image, and several gestures end
    // outside it.
    for (Point32 p : points) {
      LayoutOnMouseDown(0, 0, p.x, p.y, c);
      LayoutOnMouseMove(0, qvn::MK_CONTROL, Point32{p.x + 37, p.y + 11}, c);
      LayoutOnMouseMove(0, qvn::MK_SHIFT, Point32{p.x + 300, p.y - 200}, c);
      LayoutOnMouseUp(0, 0, p.x + 300, p.y - 200, c);
      Paint(c);
    }
    LayoutSelectAll(c);
    Paint(c);
    // Moving and resizing everything selected.
    LayoutOnMouseDown(0, 0, 160, 120, c);
    LayoutOnMouseMove(0, 0, Point32{200, 90}, c);
    LayoutOnMouseUp(0, 0, 200, 90, c);
    ItemUpdateScalePercent(c);
    for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
      ItemHeader* item = ListItem(n);
      page->currentItem = EngineIdOf(item);
      ItemSelect(page, item);
      ItemUpdateScalePercent(c);
      ItemHitHandle(c, item, 10, 10);
      Rect32 r{};
      ItemScreenRect(c, item, &r);
      // The full range is given in both corner orders, so the second call asks for a rectangle
      // turned inside out.
      ItemSetRect(c, item, kLow, kLow, kHigh, kHigh);
      ItemSetRect(c, item, kHigh, kHigh, kLow, kLow);
    }
    Paint(c);
    LayoutSelectAll(c);
    LayoutRotateSelection(c, 90);
    LayoutGroup(c);
    LayoutRotateSelection(c, 90);
    LayoutRotateSelection(c, 45);
    Paint(c);
    LayoutUngroup(c);
    LayoutSelectAll(c);
    LayoutApplyAttribute(c, kAttrPointSize, kHigh);
    LayoutApplyAttribute(c, kAttrLineWidth, kHigh);
    Paint(c);
    LayoutUndo(c);
    Paint(c);
    // A polyline entered at the far ends of the device.
    PageSetTool(page, kToolPolyline);
    // The points stay one short of the limits. The button-up between clicks leaves the polyline
    // open, so LayoutFinishPolyline has to end it before the painting and copying below.
    for (Point32 p : {Point32{kLow + 1, kLow + 1}, Point32{kHigh - 1, kHigh - 1}, Point32{0, kHigh - 1}}) {
      LayoutOnMouseDown(0, qvn::MK_SHIFT, p.x, p.y, c);
      LayoutOnMouseUp(0, 0, p.x, p.y, c);
    }
    LayoutFinishPolyline(c);
    Paint(c);
    LayoutSelectAll(c);
    // Copying may yield nothing, and then there is nothing to paste. No result is compared here:
    // the steps only have to finish.
    if (std::optional<std::string> clip = WriteClipboardArchive(c)) ReadClipboardArchive(c, *clip);
    ArchiveWriter out;
    WriteLayout(c, out);
  }
  QImage image_;
  uint32_t dc_ = 0;
};

TEST_F(HugeValuesTest, LayoutsAtTheEndsOfTheRangeAreReadPaintedAndEdited) {
  const HugeCase cases[] = {
      {"widest boxes", [](ItemHeader* i) { Extremes(i, kLow, kHigh); }, nullptr},
      {"boxes at the top end", [](ItemHeader* i) { Extremes(i, kHigh - 1, kHigh); }, nullptr},
      {"boxes at the bottom end", [](ItemHeader* i) { Extremes(i, kLow, kLow + 1); }, nullptr},
      {"inverted boxes", [](ItemHeader* i) { Extremes(i, kHigh, kLow); }, nullptr},
      {"huge matrices",
       [](ItemHeader* i) {
         // Ordinary boxes, so that the matrix is the only extreme value in this case.
         Extremes(i, -1000, 1000);
         ScaleMatrix(i, 1e300);
       },
       nullptr},
      {"tiny matrices",
       [](ItemHeader* i) {
         Extremes(i, -1000, 1000);
         ScaleMatrix(i, 1e-300);
       },
       nullptr},
      {"negative sizes and widths", [](ItemHeader* i) { Extremes(i, 5, kLow); }, nullptr},
      {"grid and offsets at the ends",
       nullptr,
       [](LayoutContext* c) {
         c->gridX = kHigh, c->gridY = kLow, c->gridOriginX = kLow, c->gridOriginY = kHigh;
         c->snapToGrid = 1, c->printOffsetX = kHigh, c->printOffsetY = kLow;
       }},
      {"grid of one and origins at the ends",
       nullptr,
       [](LayoutContext* c) {
         // With steps of one, nothing is rounded away, and the distance from 0 to an origin at
         // kLow is 2147483648, one more than kHigh.
         c->gridX = 1, c->gridY = -1, c->gridOriginX = kHigh, c->gridOriginY = kLow, c->snapToGrid = 1;
       }},
      {"paper at the ends under a fine grid",
       nullptr,
       [](LayoutContext* c) {
         // Work done once per grid line would run to some two billion steps on such a paper.
         c->gridX = c->gridY = 1;
         for (int slot = 0; slot < kPageSlots; ++slot)
           if (LayoutPage* p = LayoutPageAt(c, slot)) p->paperWidth = kHigh, p->paperHeight = kHigh;
       }},
      {"zoom at the ends", nullptr, [](LayoutContext* c) { c->zoom = kHigh; }},
      {"zoom below zero", nullptr, [](LayoutContext* c) { c->zoom = kLow; }},
  };
  for (const HugeCase& hc : cases) {
    SCOPED_TRACE(hc.what);
    LayoutContext* source = Keep(LayoutOpen(0, 0));
    LayoutPage* page = LayoutCurrentPage(source);
    AddEveryKind(page);
    // The values are set before writing, so they reach the exercised layout through the file
    // reader.
    if (hc.item) ForEachItem(ListFromId(page->items), hc.item);
    if (hc.context) hc.context(source);
    ArchiveWriter out;
    ASSERT_EQ(WriteLayout(source, out), 1);
    tsly::WriteClientSection(nullptr, out, nullptr);
    LayoutFileResult read = LoadLayoutBytes(0, out.take());
    // Extreme numbers must load as Ok. If they were refused, there would be no context to
    // exercise.
    ASSERT_EQ(read.status, LayoutFileStatus::Ok) << read.error;
    Keep(read.context);
    Exercise(read.context);
    // TearDown frees the undo data of ctx_ only, so each loaded context needs its own call.
    UndoFree(read.context);
  }
}

}  // namespace
