// Mouse editing: the view's left-button events turned into creating items
// with the current tool, selecting by click and rubber band, moving the
// selection and resizing one item, with XOR feedback while a drag is under
// way. Points are client pixels; the engine adds the scroll origin.
#pragma once

#include <cstdint>

#include "engine_records.h"

// Tools (the page's current tool).
constexpr int32_t kToolSelect = 0;
constexpr int32_t kToolRectangle = 1;
constexpr int32_t kToolRoundRect = 2;
constexpr int32_t kToolEllipse = 5;
constexpr int32_t kToolText = 8;
constexpr int32_t kToolPolyline = 6;
constexpr int32_t kToolVertexEdit = 14;
constexpr int32_t kToolLine = 15;
constexpr int32_t kToolArrow = 16;

// Drag modes.
constexpr int32_t kDragNone = 0, kDragCreate = 1, kDragMove = 2, kDragResize = 3, kDragRubberBand = 4,
                  kDragPolyline = 5, kDragVertex = 6, kDragGridOrigin = 7;

// Undo codes of the gestures.
constexpr int32_t kUndoVertexDrag = 22, kUndoNewItem = 23, kUndoMoveSelection = 24, kUndoResize = 25, kUndoSelectAndMove = 26;

// Each answers 1 for a null context or page, else 0.
int32_t LayoutOnMouseDown(Handle32 window, uint32_t keys, int32_t x, int32_t y, LayoutContext* context);
int32_t LayoutOnMouseMove(Handle32 window, uint32_t keys, Point32 point, LayoutContext* context);
int32_t LayoutOnMouseUp(Handle32 window, uint32_t keys, int32_t x, int32_t y, LayoutContext* context);
// Ends polyline entry or vertex editing; otherwise asks the window for the
// item attributes (command 1194). 1 for a null context.
int32_t LayoutOnDoubleClick(Handle32 window, uint32_t keys, int32_t x, int32_t y, LayoutContext* context);
// Ends polyline entry (the polyline normalised) or vertex editing: 1 when
// it ended something.
int32_t LayoutFinishPolyline(LayoutContext* context);
// Ends polyline entry when one is under way on the current page (1), else
// nothing (0). Every command that changes the selection or the page's items
// calls it first, so the polyline being entered is never changed under it.
int32_t LayoutEndPolylineEntry(LayoutContext* context);
// The first selected item's kind (0 for none); a polyline becomes the only
// selected item and the current one, edited by vertex (tool 14).
int32_t LayoutEnterPolyEdit(LayoutContext* context);
// A polyline's local frame becomes its points' bounds and its box the page
// bounds of the frame's two corners through its matrix.
void PolylineFitBounds(PolylineItem* item);
// Box and local frame become the points' bounds, the points relative to
// its top-left, the matrix the move to it.
void PolylineNormalize(PolylineItem* item);

int32_t PageSetTool(LayoutPage* page, int32_t tool);
// 1 when rulers are shown and the device point (scroll included) lies in the
// ruler corner of the last paint.
int32_t LayoutInRulerCorner(const LayoutContext* context, Point32 point);
// The item the page's tool creates at the device point (null for tools that
// create nothing here); marks the layout modified.
ItemHeader* ItemCreateByTool(LayoutContext* context, int32_t x, int32_t y);
// Snaps a page point to the grid when snapping is on and both spacings are
// set.
void GridSnap(const LayoutContext* context, int32_t* x, int32_t* y);
// With Shift, a device delta kept to the horizontal, the vertical or the
// diagonal, whichever it is nearest.
void ShiftConstrain(int32_t keys, int32_t* dx, int32_t* dy);
// The start rectangle with the edges of the page's handle code moved by the
// page-unit delta (Ctrl: symmetrically); never empty; corners snapped.
Rect32 ApplyHandleDelta(const LayoutContext* context, const Rect32& start, int32_t dx, int32_t dy);
// 1 when a handle drag on the item must move it rather than resize it.
int32_t ItemHandleSpanCheck(const ItemHeader* item);
