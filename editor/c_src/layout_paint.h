// Page painting: the current page of a layout context drawn onto a window,
// a printer, a memory bitmap or a metafile. A paint builds the page's
// transform (page units of 0.1 mm to device pixels), draws the paper with
// its frame, drop shadow, grid and printable rectangle, the base page's
// items, the page's background items, its other items, the rulers and the
// feedback of a drag. A paint on the view leaves its transform and scale in
// the page for the mouse; a paint elsewhere (printing, drawing to a bitmap,
// a metafile) leaves the page's transform and scales and the context's
// window and device contexts as they were.
#pragma once

#include <cstdint>

#include "engine_records.h"

// rect: the area the page is fitted into (only its right and bottom count);
// null: the window's client rectangle.
void LayoutPaint(Handle32 window, Handle32 dc, LayoutContext* context, const Rect32* rect);
// A paint of some of its parts, with the same transform: the content (paper,
// grid and items) and the overlay that stays at the window (rulers, the
// feedback of a drag). A view may keep the content as a picture of the page
// and draw the overlay over it.
constexpr uint32_t kPaintContent = 1, kPaintOverlay = 2;
void LayoutPaintParts(Handle32 window, Handle32 dc, LayoutContext* context, const Rect32* rect, uint32_t parts);

// Engine-wide paint settings: the display scale percentage (100) applied
// before fitting. (The clipboard copy's rendering flag is in text_block.h.)
int32_t LayoutDisplayScale();
void SetLayoutDisplayScale(int32_t percent);
// The ruler corner box of the last paint that drew rulers.
Rect32 RulerCornerRect();

// The feedback of a drag in progress (drag modes 1, 2, 3 and 5), drawn again
// at the end of a paint; mouse editing provides it.
void LayoutDrawDragFeedback(LayoutContext* context);

// The pieces of a paint, apart for tests.
struct PaintMargins {
  int32_t inner, outer;
};
PaintMargins LayoutPaintMargins(const LayoutContext* context);
// The transform of a fitted target (display, printer, bitmap) whose area is
// right x bottom pixels, without the print offset.
Matrix3 LayoutFittedTransform(const LayoutContext* context, const LayoutPage* page, int32_t right, int32_t bottom);
// The transform of a metafile or clipboard rendering: page units at the
// device's resolution, less the print offset.
Matrix3 LayoutMetafileTransform(const LayoutContext* context, Handle32 dc);
// The first grid line or ruler tick at or after 0 for an origin and a
// spacing (page units): 2 x (origin rem spacing) - origin, raised by the
// spacing while negative.
int32_t GridFirstOffset(int32_t origin, int32_t spacing);
