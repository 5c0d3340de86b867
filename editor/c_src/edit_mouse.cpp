/*
 * Turns presses, moves and releases over the layout view into creating, selecting, moving,
 * resizing and vertex-editing items, and dragging the grid origin. A press picks a drag mode and
 * stores the press point and starting geometry in the page; moves recompute the tracking state
 * from these, and the release applies the total delta. Feedback is XOR drawing, so the same
 * picture must be drawn again before the tracking state or drag mode changes. Polyline entry spans
 * several clicks, keeps the capture across releases and ends in LayoutFinishPolyline. Client
 * pixels gain the scroll origin to become device points, which are converted to page units for
 * item geometry.
 */
#include "edit_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "draw_primitives.h"
#include "edit_commands.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"

namespace {

// A new item keeps its top-left corner at the press point while the right and bottom edges follow
// the mouse. The rubber band, polyline entry and the grid origin drag use the same code, so
// track.right and track.bottom hold the moving point.
constexpr int32_t kHandleCreate = kHandleBottom | kHandleRight;  // 12
constexpr int32_t kKeyMask = qvn::MK_SHIFT | qvn::MK_CONTROL;

Point32 ToPage(const LayoutPage* page, Point32 device) { return DeviceToPage(page->header, device); }

// DrawFeedbackNow sets the window origin to the same scroll offsets, so points made here land
// under the mouse when drawn. The sum saturates instead of wrapping.
Point32 WithScroll(const LayoutContext* context, int32_t x, int32_t y) {
  return Point32{SaturatingAdd(x, context->scrollX), SaturatingAdd(y, context->scrollY)};
}

// b - a, held to 32 bits (points near the ends of the range).
int32_t Span(int32_t a, int32_t b) { return Saturate32(int64_t(b) - a); }

// The device point snapped in page units (unchanged without snapping).
Point32 SnapDevice(const LayoutContext* context, const LayoutPage* page, Point32 device) {
  if (!context->snapToGrid) return device;
  Point32 p = ToPage(page, device);
  GridSnap(context, &p.x, &p.y);
  return PageToDevice(page->header, p.x, p.y);
}

// Dragging up or left leaves right below left or bottom below top, so rectangles are put in order
// before overlap tests and invalidation.
Rect32 Normalised(const Rect32& r) {
  return Rect32{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Handle codes are sums of edge bits: 1 and 4 are the horizontal edges, 2 and 8 the vertical ones.
// So 12 (4 + 8) is a corner on the NW-SE diagonal, 6 (2 + 4) one on the NE-SW diagonal, and 15 has
// the four bits set, which means a move.
void SetCursorFor(LayoutPage* page, int32_t code) {
  uint32_t id = 0;
  switch (code) {
    case 0: id = qvn::IDC_ARROW; break;
    case 1: case 4: id = qvn::IDC_SIZENS; break;
    case 2: case 8: id = qvn::IDC_SIZEWE; break;
    case 3: case 12: case 16: id = qvn::IDC_SIZENWSE; break;
    case 6: case 9: id = qvn::IDC_SIZENESW; break;
    case 15: id = qvn::IDC_CROSS; break;
    default: return;  // the cursor stays
  }
  page->cursor = qvn::LoadCursorA(0, id);
}

// The marks of a drag's edges on the rulers run this far into the window.
constexpr int32_t kRulerMarkLength = 18;

// The tracking rectangle drawn with XOR into the context's DC: a line when
// it is degenerate, else a rectangle. Drawn twice it is gone.
void DrawTrackFeedback(LayoutContext* context, const LayoutPage* page) {
  const Handle32 dc = context->dc;
  if (!dc) return;
  const Point32 a = PageToDevice(page->header, page->track.left, page->track.top);
  const Point32 b = PageToDevice(page->header, page->track.right, page->track.bottom);
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 0, kGreyOutline);
  const uint32_t oldPen = qvn::SelectObject(dc, pen);
  const uint32_t oldBrush = qvn::SelectObject(dc, qvn::GetStockObject(qvn::NULL_BRUSH));
  const int32_t oldRop = qvn::SetROP2(dc, qvn::R2_XORPEN);
  // Rectangle draws nothing at zero width or height, so a flat track needs a line. In polyline
  // entry the track is not a box: left/top is the last point entered and right/bottom the mouse,
  // joined by a slanting line.
  if (page->dragMode == kDragPolyline || a.x == b.x || a.y == b.y) {
    qvn::MoveToEx(dc, a.x, a.y, nullptr);
    qvn::LineTo(dc, b.x, b.y);
  } else {
    qvn::Rectangle(dc, a.x, a.y, b.x, b.y);
  }
  // The pen has to leave the DC before it is deleted, since GDI does not delete an object that is
  // still selected.
  qvn::SelectObject(dc, oldPen);
  qvn::DeleteObject(pen);
  // The mark colour is the face colour XOR 0xFF, so over the face the result is face ^ face ^ 0xFF
  // = 0x0000FF, which is red in a COLORREF. The marks start at the scroll origin, which keeps them
  // at the window's top and left however far the view is scrolled.
  if (context->rulersShown && page->dragMode != kDragPolyline) {
    // The edges marked on the rulers: XOR over the ruler face shows red.
    const uint32_t markPen = qvn::CreatePen(qvn::PS_SOLID, 0, qvn::GetSysColor(qvn::COLOR_BTNFACE) ^ 0xFF);
    const uint32_t previous = qvn::SelectObject(dc, markPen);
    const int32_t sx = context->scrollX, sy = context->scrollY;
    for (int32_t x : {a.x, b.x}) {
      qvn::MoveToEx(dc, x, sy, nullptr);
      qvn::LineTo(dc, x, sy + kRulerMarkLength);
    }
    for (int32_t y : {a.y, b.y}) {
      qvn::MoveToEx(dc, sx, y, nullptr);
      qvn::LineTo(dc, sx + kRulerMarkLength, y);
    }
    qvn::SelectObject(dc, previous);
    qvn::DeleteObject(markPen);
  }
  qvn::SetROP2(dc, oldRop);
  qvn::SelectObject(dc, oldBrush);
}

// The grid origin being dragged: a dotted cross through the tracking point.
void DrawGridOriginFeedback(LayoutContext* context, const LayoutPage* page) {
  const Handle32 dc = context->dc;
  if (!dc) return;
  // The drag runs with kHandleCreate, so right/bottom is the corner that follows the mouse;
  // left/top stays at the press point.
  const Point32 p = PageToDevice(page->header, page->track.right, page->track.bottom);
  const uint32_t pen = qvn::CreatePen(qvn::PS_DOT, 0, 0);
  const uint32_t oldPen = qvn::SelectObject(dc, pen);
  const int32_t oldRop = qvn::SetROP2(dc, qvn::R2_XORPEN);
  qvn::MoveToEx(dc, 0, p.y, nullptr);
  qvn::LineTo(dc, 9999, p.y);
  qvn::MoveToEx(dc, p.x, 0, nullptr);
  qvn::LineTo(dc, p.x, 9999);
  qvn::SetROP2(dc, oldRop);
  qvn::SelectObject(dc, oldPen);
  qvn::DeleteObject(pen);
}

void DrawVertexFeedback(LayoutContext* context, LayoutPage* page);

// The shape drawn depends on dragMode, so the mode must be set before the first drawing and kept
// until the last one has been erased.
void DrawDragFeedbackInto(LayoutContext* context, LayoutPage* page) {
  if (page->dragMode == kDragVertex) {
    DrawVertexFeedback(context, page);
  } else if (page->dragMode == kDragGridOrigin) {
    DrawGridOriginFeedback(context, page);
  } else {
    DrawTrackFeedback(context, page);
  }
}

// Draws the feedback into the window's back buffer outside a paint.
void DrawFeedbackNow(LayoutContext* context, LayoutPage* page) {
  if (!context->window) return;
  const Handle32 dc = qvn::GetDC(context->window);
  if (!dc) return;
  qvn::SetWindowOrgEx(dc, context->scrollX, context->scrollY, nullptr);
  // The drawing routines take their target from context->dc. It is swapped for the window's DC and
  // put back afterwards, so a DC already held by the context is not lost.
  const Handle32 previous = context->dc;
  context->dc = dc;
  DrawDragFeedbackInto(context, page);
  context->dc = previous;
  qvn::ReleaseDC(context->window, dc);
}

void SelectedBounds(const LayoutPage* page, Rect32* r) {
  *r = Rect32{};
  ItemListBounds(ListFromId(page->items), &r->left, &r->top, &r->right, &r->bottom, 1);
}

// Leaves one feedback drawing on the screen, which the next move or the release erases by drawing
// it again. pressTrack stays fixed for the whole drag while track is recomputed from it, so
// snapping and rounding do not add up from move to move.
void StartDrag(LayoutContext* context, LayoutPage* page, int32_t mode, int32_t code, const Rect32& track) {
  page->dragMode = mode;
  page->handleCode = code;
  page->track = track;
  page->pressTrack = track;
  SetCursorFor(page, code);
  DrawFeedbackNow(context, page);
}

void BeginCreate(LayoutContext* context, LayoutPage* page) {
  page->mouse = SnapDevice(context, page, page->mouse);
  // The press point is the snapped one, because PageDelta measures from it; an unsnapped start
  // would add a constant offset to the drag.
  page->pressMouse = page->prevMouse = page->mouse;
  ItemHeader* item = ItemCreateByTool(context, page->mouse.x, page->mouse.y);
  if (!item) return;
  ItemNode* list = ListAppend(ListFromId(page->items), item);
  // The append is checked by looking at the last node. If the item did not get into the list
  // nothing on the page refers to it, so it is deleted here and no drag begins.
  if (ListItem(ListLast(list)) != item) {
    ItemDelete(context, item);
    return;
  }
  page->items = ListToId(list);
  // FinishPlacing works on the selected items. LayoutOnMouseDown has cleared the old selection, so
  // the release sizes the new item alone.
  ItemSelect(page, item);
  const Point32 p = ToPage(page, page->mouse);
  int32_t mode = kDragCreate;
  if (item->kind == kItemPolyline) {
    // Points are entered in page units; the move to the box comes at the end.
    auto* line = reinterpret_cast<PolylineItem*>(item);
    // With identity matrices the item's own coordinates equal page units, so clicked points can be
    // stored as they are until PolylineNormalize makes them relative to the box.
    line->header.matrix = MatIdentity();
    line->header.inverse = MatIdentity();
    line->points[0] = p;
    line->pointCount = 1;
    page->enteredPolyline = EngineIdOf(item);
    mode = kDragPolyline;
  }
  StartDrag(context, page, mode, kHandleCreate, Rect32{p.x, p.y, p.x, p.y});
}

// Tests in order: the ruler corner, then the item under the mouse, then empty space, which starts
// a rubber band. On an item that is already selected the press resizes or moves; on an unselected
// one it selects first and then moves.
void SelectToolDown(LayoutContext* context, LayoutPage* page) {
  if (LayoutInRulerCorner(context, page->mouse)) {
    page->currentItem = 0;
    const Point32 p = ToPage(page, page->mouse);
    StartDrag(context, page, kDragGridOrigin, kHandleCreate, Rect32{p.x, p.y, p.x, p.y});
    return;
  }
  ItemHeader* item = ItemFindAt(context, page->mouse.x, page->mouse.y);
  if (!item) {
    // The current item stays: front, back and ungroup work on it after a
    // rubber band.
    ItemDeselect(context, nullptr);
    const Point32 p = ToPage(page, page->mouse);
    StartDrag(context, page, kDragRubberBand, kHandleCreate, Rect32{p.x, p.y, p.x, p.y});
    return;
  }
  if (item->selected) {
    if (ItemIsBackground(item)) return;
    const int32_t code = ItemHitHandle(context, item, page->mouse.x, page->mouse.y);
    Rect32 bounds;
    SelectedBounds(page, &bounds);
    // Resizing needs a handle under the mouse, a single selected item and, for a shape, a frame
    // that is not too thin. Otherwise the press moves the whole selection.
    if (code != 0 && ItemCountSelected(page) <= 1 && !ItemHandleSpanCheck(item)) {
      // The item resized is the current one, whose scale percentages the
      // release recomputes.
      page->currentItem = EngineIdOf(item);
      // The undo step opens at the press, before the release changes the boxes.
      UndoBegin(context, kUndoResize);
      StartDrag(context, page, kDragResize, code, bounds);
    } else {
      UndoBegin(context, kUndoMoveSelection);
      StartDrag(context, page, kDragMove, kHandleMove, bounds);
    }
    return;
  }
  // Shift adds the item to the selection; without it the earlier selection is dropped first.
  if (ItemCountSelected(page) > 0 && !(page->keyState & qvn::MK_SHIFT)) ItemDeselect(context, nullptr);
  ItemSelect(page, item);
  // A background item can be selected but not dragged, so no undo step or tracking starts for it.
  if (ItemIsBackground(item)) {
    ItemInvalidate(context, item);
    return;
  }
  UndoBegin(context, kUndoSelectAndMove);
  Rect32 bounds;
  SelectedBounds(page, &bounds);
  StartDrag(context, page, kDragMove, kHandleMove, bounds);
}

// Page-unit delta from the press to the mouse.
Point32 PageDelta(const LayoutPage* page) {
  const Point32 a = ToPage(page, page->pressMouse), b = ToPage(page, page->mouse);
  return Point32{Span(a.x, b.x), Span(a.y, b.y)};
}

void FinishRubberBand(LayoutContext* context, LayoutPage* page) {
  const Rect32 t = Normalised(page->track);
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (!item) continue;
    const Rect32 b = Normalised(item->box);
    // Touching is enough, since the edges are compared inclusively: a band whose right edge is 100
    // takes an item whose left edge is 100, if they also meet vertically. The press has already
    // cleared the old selection, so the result is what the band meets.
    if (b.left <= t.right && t.left <= b.right && b.top <= t.bottom && t.top <= b.bottom) {
      item->selected = 1;
      ItemInvalidate(context, item);
    }
  }
  // A current item left out of the new selection gives way to the first
  // selected one, so that the commands on the current item reach what the
  // band took.
  const ItemHeader* current = EngineGet<ItemHeader>(page->currentItem);
  if (!current || !current->selected)
    if (ItemHeader* first = ItemFirstSelected(page, nullptr)) page->currentItem = EngineIdOf(first);
}

void FinishPlacing(LayoutContext* context, LayoutPage* page) {
  // One delta serves creating, moving and resizing; the page's handle code decides which edges
  // ApplyHandleDelta moves. A creation drag that is flat in one direction counts as a click: a
  // delta of (200, 0) becomes (500, 300).
  Point32 d = PageDelta(page);
  // A plain click with a creation tool makes an item of 50 x 30 mm.
  if (page->dragMode == kDragCreate && (d.x == 0 || d.y == 0)) d = Point32{500, 300};
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (!item || !item->selected) continue;
    // Invalidated before and after the change, so that both the old place and the new one are
    // repainted.
    ItemInvalidate(context, item);
    const Rect32 r = ApplyHandleDelta(context, item->box, d.x, d.y);
    ItemSetRect(context, item, r.left, r.top, r.right, r.bottom);
    ItemInvalidate(context, item);
  }
  ItemUpdateScalePercent(context);
}

// The block size is checked as well as the kind, so the cast record is large enough for the point
// array and the marks.
PolylineItem* AsPolyline(ItemHeader* item) {
  return ItemKindOf(item) == kItemPolyline && EngineBlockSize(item) >= sizeof(PolylineItem)
             ? reinterpret_cast<PolylineItem*>(item)
             : nullptr;
}

// The page's current item when it is a polyline (vertex editing).
PolylineItem* CurrentPolyline(const LayoutPage* page) { return AsPolyline(EngineGet<ItemHeader>(page->currentItem)); }

// The polyline being entered: tracked by itself, and only while it is still
// one of the page's items.
PolylineItem* EnteredPolyline(const LayoutPage* page) {
  if (page->dragMode != kDragPolyline) return nullptr;
  ItemHeader* item = EngineGet<ItemHeader>(page->enteredPolyline);
  if (!item) return nullptr;
  for (const ItemNode* n = ListFromId(page->items); n; n = ListNext(n))
    if (ListItem(n) == item) return AsPolyline(item);
  return nullptr;
}

// The next click of polyline entry: a point at the Shift-constrained delta
// from the last one; a line or arrow ends with its second point.
void EnterPoint(LayoutContext* context, LayoutPage* page, uint32_t keys) {
  PolylineItem* line = EnteredPolyline(page);
  if (!line) return;
  // pressMouse holds the last point entered, so the Shift constraint applies to the new segment.
  // Snapping follows the constraint, so with the grid on the stored point lies where GridSnap puts
  // it.
  int32_t dx = Span(page->pressMouse.x, page->mouse.x), dy = Span(page->pressMouse.y, page->mouse.y);
  ShiftConstrain(static_cast<int32_t>(keys), &dx, &dy);
  Point32 p = ToPage(page, Point32{SaturatingAdd(page->pressMouse.x, dx), SaturatingAdd(page->pressMouse.y, dy)});
  GridSnap(context, &p.x, &p.y);
  // The three mouse fields move to the stored point: the next segment is measured from it, and a
  // move that stays there is ignored. The old rubber line can still be erased afterwards because
  // it is drawn from track, not from these fields.
  page->mouse = page->pressMouse = page->prevMouse = PageToDevice(page->header, p.x, p.y);
  DrawFeedbackNow(context, page);  // erases the rubber line
  // The point array is full: further clicks add nothing.
  if (line->pointCount >= 0 && line->pointCount < kPolylineMaxPoints) line->points[line->pointCount++] = p;
  // The rubber line restarts with zero length at the new point. It is drawn at once so that the
  // erase on the next move has a drawing to cancel.
  page->track = page->pressTrack = Rect32{p.x, p.y, p.x, p.y};
  DrawFeedbackNow(context, page);
  // kPolylineEntered marks a many-point polyline. Lines and arrows are created without it and so
  // finish here on their second point.
  if (line->pointCount == 2 && !(line->flags & kPolylineEntered)) LayoutFinishPolyline(context);
}

// The index of the last point of the polyline within 4 pixels of the device
// point in x and in y (composed transform), or -1.
int32_t VertexAt(LayoutPage* page, PolylineItem* line, Point32 device) {
  // While this scope lives, page->header includes the polyline's own transform, so PageToDevice
  // takes its local points straight to device points.
  ItemTransformScope composed(page, line->header);
  int32_t found = -1;
  // The count is held to the array's capacity, so a bad value in a record cannot lead the loop
  // outside the array.
  const int32_t n = std::clamp(line->pointCount, 0, kPolylineMaxPoints);
  for (int32_t i = 0; i < n; ++i) {
    const Point32 d = PageToDevice(page->header, line->points[i].x, line->points[i].y);
    // A distance of 3 pixels hits and 4 misses. The loop runs on after a hit, so of points lying
    // on top of each other the last one is taken.
    if (std::abs(d.x - device.x) < 4 && std::abs(d.y - device.y) < 4) found = i;
  }
  return found;
}

// The page's current item when it is a selected polyline.
PolylineItem* SelectedCurrentPolyline(const LayoutPage* page) {
  PolylineItem* line = CurrentPolyline(page);
  return line && line->header.selected ? line : nullptr;
}

// The vertex feedback: from the previous neighbour to the vertex and on to
// the next one when it differs.
void DrawVertexFeedback(LayoutContext* context, LayoutPage* page) {
  const Handle32 dc = context->dc;
  if (!dc) return;
  const Point32 v = PageToDevice(page->header, page->vertex[0].x, page->vertex[0].y);
  const Point32 prev = PageToDevice(page->header, page->vertex[1].x, page->vertex[1].y);
  const Point32 next = PageToDevice(page->header, page->vertex[2].x, page->vertex[2].y);
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 0, kGreyOutline);
  const uint32_t oldPen = qvn::SelectObject(dc, pen);
  const int32_t oldRop = qvn::SetROP2(dc, qvn::R2_XORPEN);
  qvn::MoveToEx(dc, prev.x, prev.y, nullptr);
  qvn::LineTo(dc, v.x, v.y);
  // At the end of an open polyline both neighbours are the same point. Drawing back to it would
  // XOR the same segment a second time and wipe it out.
  if (next.x != prev.x || next.y != prev.y) qvn::LineTo(dc, next.x, next.y);
  qvn::SetROP2(dc, oldRop);
  qvn::SelectObject(dc, oldPen);
  qvn::DeleteObject(pen);
}

// Starts dragging the polyline's vertex: marks it, records the undo step
// and the feedback points on the page.
void BeginVertexDrag(LayoutContext* context, LayoutPage* page, PolylineItem* line, int32_t index) {
  const int32_t n = std::clamp(line->pointCount, 0, kPolylineMaxPoints);
  // The snapshot comes first so that undo gives back the record as it was.
  UndoBegin(context, kUndoVertexDrag);
  // The 0x80 mark tells FinishVertexDrag which point to move; the other marks are cleared so that
  // a single vertex follows the mouse.
  for (int32_t i = 0; i < n; ++i) line->marks[i] = i == index ? 0x80 : 0;
  page->tool = kToolVertexEdit;
  if (context->snapToGrid) {
    {
      // Snapped in the polyline's own coordinates.
      ItemTransformScope composed(page, line->header);
      Point32 local = DeviceToPage(page->header, page->mouse);
      GridSnap(context, &local.x, &local.y);
      page->mouse = PageToDevice(page->header, local.x, local.y);
    }
    // The press point moves with the snapped mouse, so the drag starts with a delta of zero.
    page->pressMouse = page->prevMouse = page->mouse;
  }
  // A filled polyline counts as closed, since its outline joins the last point to the first.
  const bool closed = line->flags & (kPolylineClosed | kFillFilled | kFillSolid);
  int32_t prev = index - 1, next = index + 1;
  if (closed) {
    // Neighbours wrap round: with 5 points, vertex 0 has neighbours 4 and 1. VertexAt returned an
    // index below n, so n is at least 1 and the remainder is defined.
    prev = (index + n - 1) % n;
    next = (index + 1) % n;
  } else {
    // An end of an open polyline uses its one neighbour twice: with 5 points, vertex 0 gets 1 and
    // 1, vertex 4 gets 3 and 3. A lone point is its own neighbour.
    if (prev < 0) prev = next < n ? next : index;
    if (next >= n) next = prev;
  }
  const int32_t at[3] = {index, prev, next};
  for (int k = 0; k < 3; ++k) {
    const Point32 q = line->points[at[k]];
    // The polyline's own transform takes the local point to page units. The vertex fields are kept
    // in page units so that PageDelta can be added to them directly.
    page->vertex[k] = page->pressVertex[k] = PageToDevice(line->header, q.x, q.y);
  }
  page->dragMode = kDragVertex;
  page->handleCode = kHandleVertex;
  SetCursorFor(page, kHandleVertex);
  DrawFeedbackNow(context, page);
}

void FinishVertexDrag(LayoutContext* context, LayoutPage* page) {
  PolylineItem* line = CurrentPolyline(page);
  if (!line) return;
  ItemInvalidate(context, &line->header);
  const Point32 d = PageDelta(page);
  const Point32 target{page->pressVertex[0].x + d.x, page->pressVertex[0].y + d.y};
  // The inverse of the step in BeginVertexDrag: the target in page units goes back into the
  // polyline's own coordinates, in which its points are stored.
  const Point32 local = DeviceToPage(line->header, target);
  const int32_t n = std::clamp(line->pointCount, 0, kPolylineMaxPoints);
  for (int32_t i = 0; i < n; ++i) {
    if (line->marks[i] & 0x80) line->points[i] = local;
    // GridSnap runs on each point of the polyline, so with snapping on the points that were not
    // dragged can shift too.
    GridSnap(context, &line->points[i].x, &line->points[i].y);
  }
  // The frame and box must be refreshed before the second invalidation, which would otherwise
  // cover the old extent.
  PolylineFitBounds(line);
  LayoutSetModified(context, 1);
  ItemInvalidate(context, &line->header);
}

// The device rectangle of the tracking rectangle in client pixels, one
// pixel grown; with rulers shown also the strips of the ruler marks at its
// edges (4 pixels wide, as long as the marks).
void InvalidateTrackRect(LayoutContext* context, const LayoutPage* page) {
  const Point32 a = PageToDevice(page->header, page->track.left, page->track.top);
  const Point32 b =
      PageToDevice(page->header, SaturatingAdd(page->track.right, -1), SaturatingAdd(page->track.bottom, -1));
  const Rect32 r = Normalised(Rect32{a.x, a.y, b.x, b.y});
  const int64_t sx = context->scrollX, sy = context->scrollY;
  // Subtracting the scroll origin gives client pixels, then the edges move outwards by one. With
  // scrollX 40, a left edge at 100 becomes 59 and a right edge at 200 becomes 161.
  const Rect32 client{SaturatingAdd(r.left, -sx - 1), SaturatingAdd(r.top, -sy - 1), SaturatingAdd(r.right, 1 - sx),
                      SaturatingAdd(r.bottom, 1 - sy)};
  Windows().InvalidateRect(context->window, &client, 0);
  if (!context->rulersShown) return;
  // The marks are drawn at the full right and bottom edges, not one unit inside them, so these
  // ends are computed afresh. With scrollX 40, a mark at 100 gives a strip from 58 to 62.
  const Point32 end = PageToDevice(page->header, page->track.right, page->track.bottom);
  for (int32_t x : {a.x, end.x}) {
    const Rect32 strip{SaturatingAdd(x, -sx - 2), 0, SaturatingAdd(x, 2 - sx), kRulerMarkLength};
    Windows().InvalidateRect(context->window, &strip, 0);
  }
  for (int32_t y : {a.y, end.y}) {
    const Rect32 strip{0, SaturatingAdd(y, -sy - 2), kRulerMarkLength, SaturatingAdd(y, 2 - sy)};
    Windows().InvalidateRect(context->window, &strip, 0);
  }
}

}  // namespace

// Expects the matrix to be translated by the first point already, as LayoutFinishPolyline does.
// For points (100,200), (300,250), (50,400) the box is 50,200 to 300,400 and the first point
// becomes (50,0). The matrix then goes from a move by (100,200) to one by (50,200), the box's
// top-left. An empty polyline is left untouched.
void PolylineNormalize(PolylineItem* item) {
  const int32_t n = std::clamp(item->pointCount, 0, kPolylineMaxPoints);
  if (n == 0) return;
  Rect32 b{};
  PointsBounds(b, item->points, n);
  for (int32_t i = 0; i < n; ++i) {
    item->points[i].x = Span(b.left, item->points[i].x);
    item->points[i].y = Span(b.top, item->points[i].y);
  }
  item->header.box = b;
  item->frame = Rect32{0, 0, Span(b.left, b.right), Span(b.top, b.bottom)};
  MatTranslate(item->header.matrix, -item->points[0].x, -item->points[0].y);
  // The inverse is stored beside the matrix and has to be recomputed whenever the matrix changes.
  MatInvert(item->header.matrix, item->header.inverse);
}

int32_t LayoutFinishPolyline(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return 0;
  if (page->dragMode == kDragPolyline) {
    // Erases the rubber line while dragMode still says polyline; once the mode is reset the
    // drawing routine would choose another shape.
    DrawFeedbackNow(context, page);
    if (PolylineItem* line = EnteredPolyline(page)) {
      // Must come before PolylineNormalize, which subtracts the first point's new offset from this
      // translation.
      MatTranslate(line->header.matrix, line->points[0].x, line->points[0].y);
      PolylineNormalize(line);
      InvalidateTrackRect(context, page);
      ItemInvalidate(context, &line->header);
    }
    page->enteredPolyline = 0;
    page->dragMode = kDragNone;
    // LayoutOnMouseUp keeps the capture during polyline entry, so it is released here.
    if (context->window) qvn::ReleaseCapture();
  } else if (page->tool == kToolSelect) {
    return 0;
  } else if (page->tool == kToolVertexEdit) {
    if (ItemHeader* current = EngineGet<ItemHeader>(page->currentItem)) ItemInvalidate(context, current);
  }
  // Reached for a chosen creation tool as well, which is thereby dropped and reported as ended
  // with 1.
  page->tool = kToolSelect;
  return 1;
}

// Narrower than LayoutFinishPolyline: vertex editing and a chosen tool are left as they are.
int32_t LayoutEndPolylineEntry(LayoutContext* context) {
  const LayoutPage* page = ContextPage(context);
  return page && page->dragMode == kDragPolyline ? LayoutFinishPolyline(context) : 0;
}

int32_t LayoutOnDoubleClick(Handle32 window, uint32_t, int32_t, int32_t, LayoutContext* context) {
  if (!context) return 1;
  const LayoutPage* page = ContextPage(context);
  if (page && (page->dragMode == kDragPolyline || page->tool == kToolVertexEdit)) return LayoutFinishPolyline(context);
  // Posted rather than sent, so the command runs after this handler has returned.
  if (window) qvn::PostMessage(window, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  return 0;
}

int32_t LayoutInRulerCorner(const LayoutContext* context, Point32 point) {
  if (!context || !context->rulersShown) return 0;
  const Rect32 r = RulerCornerRect();
  // Right and bottom are exclusive, so a point exactly on them is outside the corner.
  return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom ? 1 : 0;
}

int32_t PageSetTool(LayoutPage* page, int32_t tool) {
  if (page) page->tool = tool;
  return tool;
}

ItemHeader* ItemCreateByTool(LayoutContext* context, int32_t x, int32_t y) {
  LayoutPage* page = ContextPage(context);
  if (!page) return nullptr;
  int32_t kind = 0;
  switch (page->tool) {
    case kToolRectangle:
    case kToolRoundRect:
    case kToolEllipse: {
      // The three shape tools make the same kind of item and differ in the template's corner
      // style, which is written before ItemCreate is called. The tool then falls back to the plain
      // rectangle.
      const int32_t corner = page->tool == kToolRectangle ? 0 : page->tool == kToolRoundRect ? 2 : 4;
      if (ItemTemplates.shape) ItemTemplates.shape->cornerStyle = corner;
      page->tool = kToolRectangle;
      kind = kItemShape;
      break;
    }
    case kToolPolyline:
    case kToolLine:
    case kToolArrow: {
      if (PolylineItem* t = ItemTemplates.polyline) {
        // The template's arrows are cleared for polylines and plain lines. The arrow tool puts the
        // saved value back, or 0x102 when there was none, as after a plain line has been drawn.
        const int32_t templateArrows = t->arrows;
        t->arrows = 0;
        if (page->tool == kToolPolyline) {
          t->flags |= kPolylineEntered;
        } else {
          t->flags &= ~kPolylineEntered;
          if (page->tool == kToolArrow) t->arrows = templateArrows ? templateArrows : 0x102;
        }
      }
      // The three line tools continue as one; from here on kPolylineEntered tells a polyline from
      // a two-point line.
      page->tool = kToolPolyline;
      kind = kItemPolyline;
      break;
    }
    case 8: kind = kItemText; break;
    case 9: kind = kItemPicture; break;
    case 10: kind = kItemOle1; break;
    case 11: kind = kItemMetafile; break;
    case 12: kind = kItemGroup; break;
    case 17: kind = kItemEffectText; break;
    case 18: kind = kItemCntr; break;
    default: return nullptr;
  }
  ItemHeader* item = ItemCreate(page, kind, x, y);
  if (item) LayoutSetModified(context, 1);
  return item;
}

void GridSnap(const LayoutContext* context, int32_t* x, int32_t* y) {
  // Both spacings must be nonzero, since the step computed from them is a divisor below.
  if (!context || !context->snapToGrid || context->gridX == 0 || context->gridY == 0) return;
  // Wide: spacings and origins come from files and may lie anywhere.
  auto snap = [](int32_t v, int32_t spacing, int32_t origin) {
    // The step is ten page units per unit of spacing, and the origin is reduced to its remainder
    // within one step.
    const int64_t s = int64_t(spacing) * 10;
    const int64_t o = origin % s;
    // Adding half a step before dividing rounds to a grid line. With spacing 5 and origin 20 the
    // step is 50, and 88 gives (88 - 20 + 25) / 50 = 1, so 20 + 50 = 70.
    return Saturate32(o + ((v - o + s / 2) / s) * s);
  };
  *x = snap(*x, context->gridX, context->gridOriginX);
  *y = snap(*y, context->gridY, context->gridOriginY);
}

// One direction wins when it is more than 4/3 of the other; in between, both get the average
// length with their signs kept. (100, 70) becomes (100, 0) because 70 * 4 / 3 is 93, while (100,
// 80) becomes (90, 90). The lengths are 64 bits wide, so the smallest int32 has an absolute value
// too.
void ShiftConstrain(int32_t keys, int32_t* dx, int32_t* dy) {
  if (!(keys & qvn::MK_SHIFT)) return;
  const int64_t ax = std::llabs(*dx), ay = std::llabs(*dy);
  if (ax > ay * 4 / 3) {
    *dy = 0;
  } else if (ay > ax * 4 / 3) {
    *dx = 0;
  } else {
    const int64_t both = (ax + ay) / 2;
    *dx = Saturate32(*dx > 0 ? both : -both);
    *dy = Saturate32(*dy > 0 ? both : -both);
  }
}

Rect32 ApplyHandleDelta(const LayoutContext* context, const Rect32& start, int32_t dx, int32_t dy) {
  const LayoutPage* page = ContextPage(context);
  Rect32 r = start;
  if (!page) return r;
  const int32_t code = page->handleCode;
  const bool ctrl = page->keyState & qvn::MK_CONTROL;
  // When the current item is a polyline, Ctrl has no effect: just the edges named by the handle
  // code move.
  const bool plain = ItemKindOf(EngineGet<ItemHeader>(page->currentItem)) != kItemPolyline;
  // One axis: the low edge (bit lo) and the high edge (bit hi).
  auto axis = [&](int32_t& a, int32_t& b, int32_t sa, int32_t sb, int32_t d, int32_t lo, int32_t hi) {
    // For a span of 100 to 300 held at its low edge and moved by -20, the result is 80 to 300, or
    // 80 to 320 with Ctrl. A code with both bits shifts both edges by the delta, which is how a
    // move keeps its size without Ctrl.
    if (code & lo) {
      a = SaturatingAdd(sa, d);
      if (plain) {
        if (ctrl) b = SaturatingAdd(sb, -int64_t(d));
        else if (!(code & hi)) b = sb;
      }
    }
    if (code & hi) {
      b = SaturatingAdd(sb, d);
      if (plain) {
        if (ctrl) a = SaturatingAdd(sa, -int64_t(d));
        else if (!(code & lo)) a = sa;
      }
    }
  };
  axis(r.left, r.right, start.left, start.right, dx, kHandleLeft, kHandleRight);
  axis(r.top, r.bottom, start.top, start.bottom, dy, kHandleTop, kHandleBottom);
  // Never empty: one unit more, or less at the top of the range.
  auto widen = [](int32_t& a, int32_t& b) {
    if (a != b) return;
    if (b < INT32_MAX) ++b;
    else --a;
  };
  widen(r.top, r.bottom);
  widen(r.left, r.right);
  // The two corners are snapped separately, so a rectangle whose size is not a multiple of the
  // grid step can change size as it moves. The result may also be inverted after a drag past the
  // opposite edge.
  GridSnap(context, &r.left, &r.top);
  GridSnap(context, &r.right, &r.bottom);
  return r;
}

// Applies to shapes alone: a frame 8 units or less in width or height answers 1, and
// SelectToolDown then starts a move even if a handle was hit.
int32_t ItemHandleSpanCheck(const ItemHeader* item) {
  if (ItemKindOf(item) != kItemShape) return 0;
  const Rect32 f = reinterpret_cast<const ShapeItem*>(item)->frame;
  return std::abs(f.right - f.left) <= 8 || std::abs(f.bottom - f.top) <= 8 ? 1 : 0;
}

// Draws into the DC the context holds, where DrawFeedbackNow fetches the window's own. The drag
// mode is not tested: with no drag under way this would draw the last tracking rectangle, so call
// it during a drag.
void LayoutDrawDragFeedback(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (page) DrawDragFeedbackInto(context, page);
}

// Unlike PolylineNormalize, this leaves the points and the matrix alone. The corners are put in
// order after the transform, because a matrix that mirrors would swap them.
void PolylineFitBounds(PolylineItem* item) {
  const int32_t n = std::clamp(item->pointCount, 0, kPolylineMaxPoints);
  if (n == 0) return;
  Rect32 f{};
  PointsBounds(f, item->points, n);
  item->frame = f;
  const Point32 a = PageToDevice(item->header, f.left, f.top);
  const Point32 b = PageToDevice(item->header, f.right, f.bottom);
  item->header.box = Normalised(Rect32{a.x, a.y, b.x, b.y});
}

int32_t LayoutEnterPolyEdit(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return 0;
  // Entry has to end first, so that the unfinished polyline is normalised before the selection
  // changes.
  LayoutEndPolylineEntry(context);
  ItemHeader* first = ItemFirstSelected(page, nullptr);
  const int32_t kind = ItemKindOf(first);
  if (kind != kItemPolyline) return kind;
  // Vertex editing works on one polyline, so the other selected items are deselected; the first
  // selected one stays.
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (item && item != first && item->selected) ItemDeselect(context, item);
  }
  ItemSelect(page, first);
  page->tool = kToolVertexEdit;
  ItemInvalidate(context, first);
  return kind;
}

int32_t LayoutOnMouseDown(Handle32 window, uint32_t keys, int32_t x, int32_t y, LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return 1;
  // With the capture, moves and the release still arrive when the mouse leaves the window during
  // the drag.
  if (window) qvn::SetCapture(window);
  page->mouse = WithScroll(context, x, y);
  page->keyState = static_cast<int32_t>(keys) & kKeyMask;
  const PolylineItem* entering = EnteredPolyline(page);
  // A click during entry adds a point before anything else is tested, so it cannot select an item
  // or grab a vertex.
  if (entering && entering->pointCount > 0) {
    EnterPoint(context, page, keys);
    return 0;
  }
  // An entry whose polyline is gone ends; the press is an ordinary one.
  if (page->dragMode == kDragPolyline) {
    page->enteredPolyline = 0;
    page->dragMode = kDragNone;
  }
  page->pressMouse = page->prevMouse = page->mouse;
  // Vertices are tested before the tool, so a press on one of the selected current polyline drags
  // it even while a creation tool is chosen.
  if (PolylineItem* line = SelectedCurrentPolyline(page)) {
    const int32_t index = VertexAt(page, line, page->mouse);
    if (index >= 0) {
      BeginVertexDrag(context, page, line, index);
      return 0;
    }
  }
  // In vertex editing a press away from the vertices comes here too. ItemCreateByTool has no kind
  // for that tool, so nothing is created, but the selection is cleared and the release ends the
  // editing.
  if (page->tool != kToolSelect) {
    ItemDeselect(context, nullptr);
    UndoBegin(context, kUndoNewItem);
    BeginCreate(context, page);
  } else {
    SelectToolDown(context, page);
  }
  return 0;
}

int32_t LayoutOnMouseMove(Handle32, uint32_t keys, Point32 point, LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return 1;
  // Snapping comes before the comparison with prevMouse, so movement that snaps to the same point
  // returns early and causes no redrawing.
  page->mouse = SnapDevice(context, page, WithScroll(context, point.x, point.y));
  page->keyState = static_cast<int32_t>(keys) & kKeyMask;
  if (page->mouse.x == page->prevMouse.x && page->mouse.y == page->prevMouse.y) return 0;
  if (page->dragMode != kDragNone) {
    SetCursorFor(page, page->handleCode);
    // Erases the old, unless the view scrolled it away.
    if (page->skipNextErase) {
      page->skipNextErase = 0;
    } else {
      DrawFeedbackNow(context, page);
    }
    const Point32 d = PageDelta(page);
    if (page->dragMode == kDragVertex) {
      // Just the dragged vertex moves; the two neighbours stay where BeginVertexDrag put them.
      page->vertex[0] = Point32{page->pressVertex[0].x + d.x, page->pressVertex[0].y + d.y};
    } else {
      page->track = ApplyHandleDelta(context, page->pressTrack, d.x, d.y);
    }
    DrawFeedbackNow(context, page);
  } else if (page->tool == kToolVertexEdit) {
    PolylineItem* line = SelectedCurrentPolyline(page);
    SetCursorFor(page, line && VertexAt(page, line, page->mouse) >= 0 ? kHandleVertex : 0);
  } else if (page->tool != kToolSelect) {
    SetCursorFor(page, kHandleMove);
  } else {
    ItemHeader* item = ItemFindAt(context, page->mouse.x, page->mouse.y);
    int32_t code = 0;
    if (item && item->selected && !ItemIsBackground(item)) {
      PolylineItem* line = SelectedCurrentPolyline(page);
      // With one item selected a vertex takes precedence over a resize handle, as it does on a
      // press. With several selected, or with no handle hit, the cursor shows a move.
      if (ItemCountSelected(page) <= 1 && line && VertexAt(page, line, page->mouse) >= 0) code = kHandleVertex;
      else if (ItemCountSelected(page) <= 1) code = ItemHitHandle(context, item, page->mouse.x, page->mouse.y);
      if (code == 0) code = kHandleMove;
    }
    SetCursorFor(page, code);
  }
  page->prevMouse = page->mouse;
  return 0;
}

// The release's own coordinates are not used: the result comes from page->mouse as the press or
// last move left it, which matches the feedback on the screen.
int32_t LayoutOnMouseUp(Handle32 window, uint32_t, int32_t, int32_t, LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return 1;
  if (window) context->window = window;
  if (page->dragMode == kDragPolyline) return 0;  // entry goes on, capture kept
  switch (page->dragMode) {
    case kDragRubberBand:
      DrawFeedbackNow(context, page);
      FinishRubberBand(context, page);
      break;
    case kDragVertex:
      DrawFeedbackNow(context, page);
      FinishVertexDrag(context, page);
      break;
    case kDragGridOrigin:
      DrawFeedbackNow(context, page);
      // The right/bottom corner followed the mouse, so it is the new origin in page units. The
      // whole window is repainted because the grid has shifted everywhere.
      context->gridOriginX = page->track.right;
      context->gridOriginY = page->track.bottom;
      Windows().InvalidateRect(context->window, nullptr, 1);
      break;
    case kDragCreate:
    case kDragMove:
    case kDragResize:
      DrawFeedbackNow(context, page);
      FinishPlacing(context, page);
      break;
    default: break;
  }
  // Reset before the call below, so that LayoutFinishPolyline takes its vertex editing branch;
  // this release then answers 1.
  page->dragMode = kDragNone;
  if (window) qvn::ReleaseCapture();
  if (page->tool == kToolVertexEdit) return LayoutFinishPolyline(context);
  // A creation tool serves for one item, after which the view goes back to selecting.
  page->tool = kToolSelect;
  return 0;
}
