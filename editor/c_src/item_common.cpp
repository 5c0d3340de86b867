/*
 * Places items on the page and turns their geometry into device pixels for drawing, invalidation
 * and hit tests. Creation gives an item a box without area; the first set-rectangle call builds
 * its centred frame and matrix, and later calls rescale that matrix. The outline functions read
 * the frame through the page header, so the caller must hold an ItemTransformScope around them,
 * while the handle test reads the box and needs the plain page transform.
 */
#include "item_common.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "draw_primitives.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "engine_window.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"

namespace {

Rect32 FrameOf(const ItemHeader* item) { return reinterpret_cast<const ItemBase*>(item)->frame; }

// Accepts the corners in any order, as a drag may run up or to the left.
Rect32 Normalised(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return Rect32{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Integer half of a sum, cut toward zero as the scheme's centres are.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

}  // namespace

// The whole header is saved before composing, so other changes made to the page's header inside
// the scope are also undone at its end. Nested scopes on one page must end in reverse order. A
// null page makes both ends do nothing.
ItemTransformScope::ItemTransformScope(LayoutPage* page, const ItemHeader& item) : page_(page) {
  if (!page_) return;
  saved_ = page_->header;
  ItemHeader composed = page_->header;
  PageApplyItemMatrix(composed, item);
  page_->header = composed;
}

ItemTransformScope::~ItemTransformScope() {
  if (page_) page_->header = saved_;
}

// The template must be at least `size` bytes long. Its header part is overwritten by the page's
// header, so only the fields behind the header survive from it.
ItemHeader* ItemCommonCreate(const LayoutPage* page, const void* itemTemplate, uint32_t size, int32_t kind,
                             int32_t x, int32_t y) {
  if (!page || size < sizeof(ItemBase)) return nullptr;
  auto* item = static_cast<ItemHeader*>(EngineAlloc(1, size));
  if (!item) return nullptr;
  if (itemTemplate) std::memcpy(item, itemTemplate, size);
  const Point32 p = DeviceToPage(page->header, Point32{x, y});
  *item = page->header;
  // These fields must be set after the header copy, which would overwrite them. The box has no
  // area, which makes the next ItemCommonSetRect take the placement branch.
  item->kind = kind;
  item->box = Rect32{p.x, p.y, p.x, p.y};
  item->matrix = MatIdentity();
  item->inverse = MatIdentity();
  return item;
}

void ItemPlaceFrame(ItemHeader* item, const Rect32& box) {
  // The extents of a normalised box fit in 32 bits only as halves.
  const int64_t w = int64_t(box.right) - box.left, h = int64_t(box.bottom) - box.top;
  // Box (10, 20)-(110, 80) gives the frame (-50, -30)-(50, 30) and a matrix that moves it by (60,
  // 50). Odd sizes are cut: a width of 5 gives -2 to 2.
  reinterpret_cast<ItemBase*>(item)->frame =
      Rect32{Saturate32(-w / 2), Saturate32(-h / 2), Saturate32(w / 2), Saturate32(h / 2)};
  // Starting from the identity discards whatever matrix the item had before.
  Matrix3 m = MatIdentity();
  MatTranslate(m, Mid(box.left, box.right), Mid(box.top, box.bottom));
  item->matrix = m;
}

// The old box must have width and height, since both are divisors; ItemCommonSetRect sends flat
// boxes to ItemPlaceFrame instead. Going from x 0..100 to 50..250, the scale is 2 about 50 and the
// move is 100, so the left edge runs 0, -50, -100, -50, 50.
void ItemScaleToBox(ItemHeader* item, const Rect32& oldBox, const Rect32& newBox) {
  const double ow = double(oldBox.right) - oldBox.left, oh = double(oldBox.bottom) - oldBox.top;
  const double nw = double(newBox.right) - newBox.left, nh = double(newBox.bottom) - newBox.top;
  const int32_t ocx = Mid(oldBox.left, oldBox.right), ocy = Mid(oldBox.top, oldBox.bottom);
  const int32_t ncx = Mid(newBox.left, newBox.right), ncy = Mid(newBox.top, newBox.bottom);
  Matrix3 m = item->matrix;
  MatTranslate(m, -ocx, -ocy);
  MatScale(m, nw / ow, nh / oh);
  MatTranslate(m, ocx, ocy);
  MatTranslate(m, double(ncx) - ocx, double(ncy) - ocy);
  item->matrix = m;
}

int32_t ItemCommonSetRect(ItemHeader* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!item) return 0;
  const Rect32 oldBox = item->box;
  const Rect32 box = Normalised(x1, y1, x2, y2);
  item->box = box;
  const bool zeroW = oldBox.right == oldBox.left, zeroH = oldBox.bottom == oldBox.top;
  // One flat side is enough to place afresh, but the return value is 1 only when both sides were
  // zero.
  if (zeroW || zeroH) ItemPlaceFrame(item, box);
  else ItemScaleToBox(item, oldBox, box);
  // Both branches change the matrix, so the stored inverse has to be worked out again here.
  Matrix3 inv;
  MatInvert(item->matrix, inv);
  item->inverse = inv;
  return zeroW && zeroH ? 1 : 0;
}

// The transform may mirror the frame, hence the minimum and maximum. Corners (100, 50) and (20,
// 90) with margin 4 give (16, 46)-(104, 94). The additions saturate, so extreme coordinates do not
// wrap around.
void ItemOutline(const LayoutPage* page, const ItemHeader* item, Point32 out[5], int32_t margin) {
  const Rect32 f = FrameOf(item);
  const Point32 a = PageToDevice(page->header, f.left, f.top);
  const Point32 b = PageToDevice(page->header, f.right, f.bottom);
  const int32_t x1 = SaturatingAdd(std::min(a.x, b.x), -margin), y1 = SaturatingAdd(std::min(a.y, b.y), -margin);
  const int32_t x2 = SaturatingAdd(std::max(a.x, b.x), margin), y2 = SaturatingAdd(std::max(a.y, b.y), margin);
  out[0] = {x1, y1};
  out[1] = {x1, y2};
  out[2] = {x2, y2};
  out[3] = {x2, y1};
  out[4] = {x1, y1};
}

void OutlineToWindow(const LayoutContext* context, Point32 points[5]) {
  for (int i = 0; i < 5; ++i) {
    // The scroll offset is widened before it is negated, because the lowest 32-bit value has no
    // 32-bit negative.
    points[i].x = SaturatingAdd(points[i].x, -int64_t(context->scrollX));
    points[i].y = SaturatingAdd(points[i].y, -int64_t(context->scrollY));
  }
}

Rect32 OutlineRect(const Point32 points[5]) { return Rect32{points[0].x, points[0].y, points[2].x, points[2].y}; }

void ItemCommonInvalidate(LayoutContext* context, const ItemHeader* item, int32_t margin) {
  const LayoutPage* page = ContextPage(context);
  if (!page || !item) return;
  Point32 pts[5];
  ItemOutline(page, item, pts, margin);
  OutlineToWindow(context, pts);
  InvalidatePolygon(context->window, pts, 5, qvn::ALTERNATE, 0);
}

// Right is tried before left and bottom before top, so on a box too small to tell them apart the
// right and bottom edges win. A point on the bottom right corner gives 8 + 4 = 12.
int32_t ItemCommonHitHandle(const LayoutPage* page, const ItemHeader* item, int32_t x, int32_t y) {
  if (!page || !item) return 0;
  const Point32 tl = PageToDevice(page->header, item->box.left, item->box.top);
  const Point32 br = PageToDevice(page->header, item->box.right, item->box.bottom);
  int32_t code = 0;
  auto near = [](int32_t edge, int32_t v) { return std::llabs(int64_t(edge) - v) <= kHandleReach; };
  if (near(br.x, x)) code += kHandleRight;
  else if (near(tl.x, x)) code += kHandleLeft;
  if (near(br.y, y)) code += kHandleBottom;
  else if (near(tl.y, y)) code += kHandleTop;
  return code;
}

// The outline is not moved by the scroll offset here, so the point must include it. The region is
// deleted before returning, whatever the result.
ItemHeader* ItemCommonPtIn(const LayoutPage* page, ItemHeader* item, int32_t x, int32_t y) {
  if (!page || !item) return nullptr;
  Point32 pts[5];
  ItemOutline(page, item, pts, kItemMargin);
  qvn::DcPoint dc[5];
  for (int i = 0; i < 5; ++i) dc[i] = {pts[i].x, pts[i].y};
  const uint32_t region = qvn::CreatePolygonRgn(dc, 5, qvn::ALTERNATE);
  if (!region) return nullptr;
  const int32_t inside = qvn::PtInRegion(region, x, y);
  qvn::DeleteObject(region);
  return inside ? item : nullptr;
}

LayoutPage* ContextPage(const LayoutContext* context) { return context ? LayoutCurrentPage(context) : nullptr; }

// Without a page the scale is 1.0, so callers can multiply by it unchecked.
double PageDeviceScale(const LayoutContext* context) {
  const LayoutPage* page = ContextPage(context);
  if (!page) return 1.0;
  // Without a DC the engine is invalidating a window: a display.
  const bool display = !context->dc || qvn::GetDeviceCaps(context->dc, qvn::TECHNOLOGY) == qvn::DT_RASDISPLAY;
  return display ? page->displayScale : page->printScale;
}

// Equal halves count as vertical: 101 wide by 100 tall compares 50 with 50 and gives true, as does
// an empty box.
bool PlacedVertically(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t w = int64_t(x2) - x1, h = int64_t(y2) - y1;
  return 2 * std::llabs(h / 2) >= 2 * std::llabs(w / 2);
}

// A width of 3 at scale 0.5 gives 15 pixels. The result is held within kDeviceLimit on both sides.
int32_t ItemDeviceLineWidth(const LayoutContext* context, int32_t lineWidth) {
  return std::clamp(SaturatingTrunc(double(lineWidth) * 10.0 * PageDeviceScale(context)), -kDeviceLimit, kDeviceLimit);
}

int32_t ItemMarksShown(const LayoutContext* context, const ItemHeader* item) {
  const LayoutPage* page = ContextPage(context);
  return page && item && !context->noSelectionMarks && page->tool != kToolRenderSelection && item->selected ? 1
                                                                                                             : 0;
}

void DrawGreyOutline(Handle32 dc, const Point32 points[5]) {
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 0, kGreyOutline);
  const uint32_t old = qvn::SelectObject(dc, pen);
  qvn::DcPoint pts[5];
  for (int i = 0; i < 5; ++i) pts[i] = {points[i].x, points[i].y};
  qvn::Polyline(dc, pts, 5);
  // The old pen goes back first, since GDI must not delete a pen that is still selected into a DC.
  if (old) qvn::SelectObject(dc, old);
  qvn::DeleteObject(pen);
}

void ItemDrawSelectionMarks(const LayoutContext* context, const ItemHeader* item, const Point32 points[5],
                            int32_t withOutline) {
  if (!ItemMarksShown(context, item)) return;
  if (withOutline) DrawGreyOutline(context->dc, points);
  DrawSelectionHandles(context->dc, points[0].x, points[0].y, points[2].x, points[2].y);
}

// The diagonals come first with the pen the caller selected; DrawGreyOutline then uses its own pen
// and puts the caller's back.
void DrawCrossedPlaceholder(Handle32 dc, const Point32 points[5]) {
  const Point32 a = points[0], b = points[2];
  qvn::MoveToEx(dc, a.x, a.y, nullptr);
  qvn::LineTo(dc, b.x, b.y);
  qvn::MoveToEx(dc, b.x, a.y, nullptr);
  qvn::LineTo(dc, a.x, b.y);
  DrawGreyOutline(dc, points);
}
