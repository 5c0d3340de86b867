// Shapes (kind 1) and lines and polylines (kind 6): their creation from the
// current drawing style, the polyline's own placement, drawing through the
// primitives and their invalidation margins.
#include <algorithm>
#include <cstring>

#include "draw_primitives.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_read.h"
#include "item_templates.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"

namespace {

// The style fields every new shape and line takes from the style template.
template <class T>
void TakeStyle(T* item) {
  const PolylineItem* style = StyleTemplate();
  if (!style) return;
  item->lineColor = style->lineColor;
  item->fillColor = style->fillColor;
  item->fillPattern = style->fillPattern;
  item->lineType = style->lineType;
  item->lineWidth = style->lineWidth;
  item->flags = (item->flags & ~(kFillSolid | kFillFilled)) | (style->flags & (kFillSolid | kFillFilled));
}

// Margin of a line of device width w: 4 for thin lines, else w + 2.
int32_t LineMargin(int32_t w) { return w < 3 ? 4 : w + 2; }

// A record read over a fresh one: the stored size depends on the file's
// version; the fill picture is a handle of another process and is cleared.
template <class T>
T* ReadRecord(T* item, int fd, uint32_t oldSize) {
  if (!item) return nullptr;
  const uint32_t size = EngineFileVersion() >= 3 ? sizeof(T) : oldSize;
  if (!ReadRecordBytes(fd, item, size)) {
    EngineFree(item);
    return nullptr;
  }
  item->fillPicture = 0;
  return item;
}

}  // namespace

// Shapes ------------------------------------------------------------------------

ShapeItem* ShapeItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  auto* item = reinterpret_cast<ShapeItem*>(
      ItemCommonCreate(page, ItemTemplates.shape, sizeof(ShapeItem), kItemShape, x, y));
  if (item) TakeStyle(item);
  return item;
}

ShapeItem* ShapeItemDraw(LayoutContext* context, ShapeItem* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  const Rect32 r = OutlineRect(pts);
  const int32_t w = ItemDeviceLineWidth(context, item->lineWidth);
  const int32_t filled = item->flags & kFillFilled ? 1 : 0, solid = item->flags & kFillSolid ? 1 : 0;
  const int32_t corner = item->cornerStyle;
  if (corner >= 1 && corner <= 3) {
    // A page scale far beyond any real one (a tiny paper of a file on a
    // large window) must not leave the 32-bit range.
    const int32_t radius = SaturatingTrunc(50.0 * corner * PageDeviceScale(context));
    DrawRoundRectShape(context->dc, r, item->lineType, w, std::min(radius, r.right - r.left),
                       std::min(radius, r.bottom - r.top), item->lineColor, filled, item->fillPattern,
                       item->fillColor, solid, item->fillPicture);
  } else if (corner == 4) {
    DrawRoundRectShape(context->dc, r, item->lineType, w, r.right - r.left, r.bottom - r.top, item->lineColor,
                       filled, item->fillPattern, item->fillColor, solid, item->fillPicture);
  } else {
    DrawRectShape(context->dc, r, item->lineType, w, item->lineColor, filled, item->fillPattern, item->fillColor,
                  solid, item->fillPicture);
  }
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

void ShapeItemInvalidate(LayoutContext* context, ShapeItem* item) {
  ItemCommonInvalidate(context, &item->header, LineMargin(ItemDeviceLineWidth(context, item->lineWidth)));
}

ShapeItem* ShapeItemRead(const LayoutPage* page, int fd) {
  return ReadRecord(ShapeItemCreate(page, 0, 0), fd, kShapeItemSizeV2);
}

// Polylines --------------------------------------------------------------------

PolylineItem* PolylineItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  auto* item = reinterpret_cast<PolylineItem*>(
      ItemCommonCreate(page, ItemTemplates.polyline, sizeof(PolylineItem), kItemPolyline, x, y));
  if (!item) return nullptr;
  TakeStyle(item);
  item->flags &= ~(kPolylineClosed | kFillSolid);
  Matrix3 m = MatIdentity();
  MatTranslate(m, item->header.box.left, item->header.box.top);
  item->header.matrix = m;
  Matrix3 inv;
  MatInvert(m, inv);
  item->header.inverse = inv;
  return item;
}

namespace {

// Lays the points of a line that had no extent in one direction on the
// corners of its new frame, alternating, so that the first point keeps its
// side: the flags say whether the first point takes the right (x) and the
// bottom (y) edge.
void LayPointsOnFrame(PolylineItem* item, bool wasRotated, int32_t newW, int32_t newH) {
  const int32_t n = std::clamp(item->pointCount, 0, kPolylineMaxPoints);
  if (n < 2) return;
  const Point32 p0 = item->points[0], p1 = item->points[1];
  bool xFlag = false, yFlag = false;
  if (!wasRotated) {
    xFlag = p1.x < p0.x;
    yFlag = p1.y < p0.y;
  } else {
    yFlag = newW == 0 && p1.x < p0.x;
    xFlag = newH == 0 && p1.y > p0.y;
  }
  if (newW < 0) xFlag = !xFlag;
  if (newH < 0) yFlag = !yFlag;
  const Rect32 f = item->frame;
  for (int32_t i = 0; i < n; ++i) {
    item->points[i] = Point32{xFlag ? f.right : f.left, yFlag ? f.bottom : f.top};
    xFlag = !xFlag;
    yFlag = !yFlag;
  }
}

}  // namespace

PolylineItem* PolylineItemSetRect(LayoutContext*, PolylineItem* item, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2) {
  const Rect32 oldBox = item->header.box;
  const bool wasRotated = item->header.matrix.m[1] != 0.0;
  // The direction of the rectangle says where the line runs: kept as given.
  const Rect32 box{x1, y1, x2, y2};
  item->header.box = box;
  const bool zeroW = oldBox.right == oldBox.left, zeroH = oldBox.bottom == oldBox.top;
  if (zeroW && zeroH) {
    ItemPlaceFrame(&item->header, box);
  } else if (!zeroW && !zeroH) {
    ItemScaleToBox(&item->header, oldBox, box);
  } else {
    ItemPlaceFrame(&item->header, box);
    LayPointsOnFrame(item, wasRotated, Saturate32(int64_t(x2) - x1), Saturate32(int64_t(y2) - y1));
  }
  Matrix3 inv;
  MatInvert(item->header.matrix, inv);
  item->header.inverse = inv;
  return item;
}

PolylineItem* PolylineItemDraw(LayoutContext* context, PolylineItem* item) {
  const LayoutPage* page = ContextPage(context);
  const int32_t n = std::clamp(item->pointCount, 0, kPolylineMaxPoints);
  Point32 pts[kPolylineMaxPoints];
  for (int32_t i = 0; i < n; ++i) pts[i] = PageToDevice(page->header, item->points[i].x, item->points[i].y);
  const int32_t w = ItemDeviceLineWidth(context, item->lineWidth);
  const int32_t filled = item->flags & kFillFilled ? 1 : 0, solid = item->flags & kFillSolid ? 1 : 0;
  const int32_t closed = filled || solid || (item->flags & kPolylineClosed) ? 1 : 0;
  DrawPolygonShape(context->dc, pts, n, item->lineType, w, item->lineColor, item->arrows, filled ? 2 : 0,
                   item->fillPattern, item->fillColor, solid, closed, item->fillPicture);
  if (ItemMarksShown(context, &item->header)) {
    // Every point gets an inverted square.
    const Handle32 dc = context->dc;
    const int32_t oldRop = qvn::SetROP2(dc, qvn::R2_NOT);
    const uint32_t oldPen = qvn::SelectObject(dc, qvn::GetStockObject(qvn::NULL_PEN));
    const uint32_t oldBrush = qvn::SelectObject(dc, qvn::GetStockObject(qvn::BLACK_BRUSH));
    for (int32_t i = 0; i < n; ++i) {
      const qvn::DcPoint q[4] = {{pts[i].x - 2, pts[i].y - 2},
                                 {pts[i].x + 2, pts[i].y - 2},
                                 {pts[i].x + 2, pts[i].y + 2},
                                 {pts[i].x - 2, pts[i].y + 2}};
      qvn::Polygon(dc, q, 4);
    }
    if (oldBrush) qvn::SelectObject(dc, oldBrush);
    if (oldPen) qvn::SelectObject(dc, oldPen);
    if (oldRop) qvn::SetROP2(dc, oldRop);
  }
  return item;
}

void PolylineItemInvalidate(LayoutContext* context, PolylineItem* item) {
  ItemCommonInvalidate(context, &item->header, 2 * ItemDeviceLineWidth(context, item->lineWidth) + 12);
}

PolylineItem* PolylineItemRead(const LayoutPage* page, int fd) {
  return ReadRecord(PolylineItemCreate(page, 0, 0), fd, kPolylineItemSizeV2);
}
