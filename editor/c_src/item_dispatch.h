// The dispatchers: every operation on an item reaches the operation of its
// kind (item_kinds.h). Any other kind does nothing and answers 0 or null.
// Drawing, invalidation and the point test borrow the current page's
// transform with the item's matrix composed in; points are device pixels
// with the scroll origin included.
#pragma once

#include <cstdint>

#include "engine_records.h"

// A new item of the kind at the device point (not yet in any list).
ItemHeader* ItemCreate(LayoutPage* page, int32_t kind, int32_t x, int32_t y);
// Draws the item into the context's DC; while the page's tool renders the
// selection an unselected item is skipped (null).
ItemHeader* ItemDraw(LayoutContext* context, ItemHeader* item);
// The kind's invalidation, then ItemInvalidateFrame.
ItemHeader* ItemInvalidate(LayoutContext* context, ItemHeader* item);
// Invalidates the strips along the item's frame where its outline and
// handles are drawn (margin 4).
void ItemInvalidateFrame(LayoutContext* context, const ItemHeader* item);
// Places the item into the rectangle (page units) and marks the layout
// modified.
ItemHeader* ItemSetRect(LayoutContext* context, ItemHeader* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The handle code under the device point (page transform, not composed).
int32_t ItemHitHandle(LayoutContext* context, ItemHeader* item, int32_t x, int32_t y);
// The item when the device point lies in it (composed transform), else null.
ItemHeader* ItemPtIn(LayoutContext* context, ItemHeader* item, int32_t x, int32_t y);
// The front-most ordinary item of the current page under the point, else
// the front-most background item; null when none.
ItemHeader* ItemFindAt(LayoutContext* context, int32_t x, int32_t y);
// A deep copy that owns its own blocks, handles and blobs; null (nothing
// left behind) when any part cannot be had.
ItemHeader* ItemCopy(const ItemHeader* item);
// Deep copies of every item of the list, in order; null with *ok false
// (nothing left behind) when any copy or node cannot be had.
ItemNode* ItemListCopy(const ItemNode* list, bool* ok);
// The same copy, taking over the picture blocks of `previous` (an earlier
// copy, deleted here) wherever a block of the same content and size is
// wanted, instead of duplicating it.
ItemNode* ItemListCopyReusing(const ItemNode* list, EngineId previous, LayoutContext* context, bool* ok);
// The item's outline (margin 0) as a device rectangle, scroll included.
Rect32* ItemScreenRect(LayoutContext* context, ItemHeader* item, Rect32* rect);

// Selection.
// Selects the item, or every item of the page for null, and makes it the
// page's current item (none for null).
void ItemSelect(LayoutPage* page, ItemHeader* item);
// Clears the selection of the item, or of every selected item for null,
// invalidating each.
void ItemDeselect(LayoutContext* context, ItemHeader* item);
// The first selected item of the page (the given item only when selected).
ItemHeader* ItemFirstSelected(const LayoutPage* page, ItemHeader* item);
int32_t ItemCountSelected(const LayoutPage* page);
// The union of the items' normalised boxes (of the selected ones only when
// selectedOnly); 1 when at least one item counted.
int32_t ItemListBounds(const ItemNode* list, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2,
                       int32_t selectedOnly);
// Stores the window and DC the engine draws with.
void LayoutSetDC(LayoutContext* context, Handle32 window, Handle32 dc);
