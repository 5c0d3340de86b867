// The schemes every item kind shares: creation from a template, placement
// into a rectangle, the outline in device pixels, invalidation, the handle
// and point hit tests, and the selection marks. While an item is drawn,
// invalidated, hit-tested or edited, the page's transform is borrowed: the
// item's matrix is composed into it and the page's header is restored
// afterwards (ItemTransformScope), so the per-kind code works in device
// pixels.
#pragma once

#include <cstdint>

#include "engine_records.h"

// Handle codes: which edges of the box a drag moves.
constexpr int32_t kHandleTop = 1, kHandleLeft = 2, kHandleBottom = 4, kHandleRight = 8;
constexpr int32_t kHandleMove = 15;    // the whole item
constexpr int32_t kHandleVertex = 16;  // a polyline vertex
// The tool that renders the selection (unselected items are left out).
constexpr int32_t kToolRenderSelection = 13;
// Distance in pixels within which an edge counts as hit.
constexpr int32_t kHandleReach = 3;
// Margin of the outline that invalidation and the point test use.
constexpr int32_t kItemMargin = 4;
constexpr ColorRef kGreyOutline = 0x808080;

// Composes the item's matrix into the page's transform for the life of the
// scope; the page's 168-byte header is restored from a saved copy at its end.
class ItemTransformScope {
 public:
  ItemTransformScope(LayoutPage* page, const ItemHeader& item);
  ~ItemTransformScope();
  ItemTransformScope(const ItemTransformScope&) = delete;
  ItemTransformScope& operator=(const ItemTransformScope&) = delete;

 private:
  LayoutPage* page_;
  ItemHeader saved_;
};

// The common creation: a record of `size` bytes holding the template's
// bytes (zero when the template is null), the device point converted to page
// units through the page transform, the page's header copied in (so the item
// starts unselected), then kind, box = the point and the identity matrix.
// nullptr when no block could be had or the page is null.
ItemHeader* ItemCommonCreate(const LayoutPage* page, const void* itemTemplate, uint32_t size, int32_t kind,
                             int32_t x, int32_t y);

// The common set-rectangle scheme: the rectangle (page units) normalised and
// stored as the box; a first placement (old box without area) centres the
// local frame on 0 around the identity moved to the new centre, otherwise the
// matrix is scaled about the old centre and moved to the new one. Returns 1
// for the first placement of a new item (old box of zero width and zero
// height), else 0: the text kinds add their own first-placement rules then.
int32_t ItemCommonSetRect(ItemHeader* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The writing a text's first placement chooses: vertical unless the box is
// wider than tall (halves in integers, computed wide: boxes from files may
// span the whole coordinate range).
bool PlacedVertically(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The frame-from-centre step of the scheme alone (w, h: the new size).
void ItemPlaceFrame(ItemHeader* item, const Rect32& box);
// The scale-about-the-old-centre step alone.
void ItemScaleToBox(ItemHeader* item, const Rect32& oldBox, const Rect32& newBox);

// The local frame's corners (x1, y1) and (x2, y2) through the transform in
// force, as the five points of a closed rectangle grown by the margin:
// (minx-m, miny-m), (minx-m, maxy+m), (maxx+m, maxy+m), (maxx+m, miny-m),
// (minx-m, miny-m). Device pixels with the scroll origin included.
void ItemOutline(const LayoutPage* page, const ItemHeader* item, Point32 out[5], int32_t margin);
// Moves outline points into window (client) coordinates.
void OutlineToWindow(const LayoutContext* context, Point32 points[5]);
// The outline's rectangle (its first and third points).
Rect32 OutlineRect(const Point32 points[5]);

// Invalidates the item's outline grown by the margin, as a polygon region
// in client pixels (alternate fill, no erase). The composed transform must
// be in force.
void ItemCommonInvalidate(LayoutContext* context, const ItemHeader* item, int32_t margin);
// The handle code of the box's edges within 3 pixels of the device point
// (scroll included), through the page transform (not composed).
int32_t ItemCommonHitHandle(const LayoutPage* page, const ItemHeader* item, int32_t x, int32_t y);
// The item when the device point lies inside its outline grown by 4 (the
// composed transform in force), else nullptr.
ItemHeader* ItemCommonPtIn(const LayoutPage* page, ItemHeader* item, int32_t x, int32_t y);

// The page and DC the context draws with.
LayoutPage* ContextPage(const LayoutContext* context);
// The page scale of the device being drawn: the display scale on a display,
// the other scale on any other device.
double PageDeviceScale(const LayoutContext* context);
// A line width in millimetres as device pixels: trunc(width x 10 x scale).
int32_t ItemDeviceLineWidth(const LayoutContext* context, int32_t lineWidth);
// 1 when the item's selection marks are drawn: marks not suppressed, tool
// not 13, item selected.
int32_t ItemMarksShown(const LayoutContext* context, const ItemHeader* item);
// The grey outline through the five points (one-pixel pen, no fill).
void DrawGreyOutline(Handle32 dc, const Point32 points[5]);
// The selection marks of an item: the grey outline (unless withOutline is 0)
// and the handles at the outline's corners, when ItemMarksShown.
void ItemDrawSelectionMarks(const LayoutContext* context, const ItemHeader* item, const Point32 points[5],
                            int32_t withOutline);
// The placeholder of a missing picture: both diagonals of the outline with
// the DC's current pen, then the grey outline.
void DrawCrossedPlaceholder(Handle32 dc, const Point32 points[5]);
