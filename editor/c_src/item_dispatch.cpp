/*
 * Routes operations on an item to the code of its kind and handles hit search, selection and
 * bounds over item lists. Drawing, invalidation, placement and hit tests first check that the kind
 * is known and the block is large enough for its record, because the casts that follow rely on it.
 * Where frame coordinates are needed, the item's matrix is composed into the page for the length
 * of the call; box coordinates are already page units and are used without it. Selection is a flag
 * in the item, which drawing and deselection read.
 */
#include "item_dispatch.h"

#include <algorithm>

#include "engine_memory.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "layout_context.h"
#include "matrix.h"

namespace {

// An unchecked cast: it relies on the record beginning with its ItemHeader and on the caller
// having matched T to the kind.
template <class T>
T* As(ItemHeader* item) {
  return reinterpret_cast<T*>(item);
}

// A kind's record as an item (null stays null).
template <class T>
ItemHeader* AsItem(T* record) {
  return reinterpret_cast<ItemHeader*>(record);
}

// The frame's edge strips, with the composed transform in force.
void InvalidateFrameComposed(LayoutContext* context, const LayoutPage* page, const ItemHeader* item) {
  const Rect32 f = reinterpret_cast<const ItemBase*>(item)->frame;
  const Point32 a = PageToDevice(page->header, f.left, f.top);
  const Point32 b = PageToDevice(page->header, f.right, f.bottom);
  InvalidateFrameEdges(context->window, a.x - context->scrollX, a.y - context->scrollY, b.x - context->scrollX,
                       b.y - context->scrollY, kItemMargin);
}

// Expects the caller to have checked the item with KnownKind and composed its transform. Pictures
// and metafiles have no invalidation of their own and share the common outline.
void KindInvalidate(LayoutContext* context, ItemHeader* item) {
  switch (item->kind) {
    case kItemShape: ShapeItemInvalidate(context, As<ShapeItem>(item)); break;
    case kItemPolyline: PolylineItemInvalidate(context, As<PolylineItem>(item)); break;
    case kItemText: TextItemInvalidate(context, As<TextItem>(item)); break;
    case kItemPicture:
    case kItemMetafile: ItemCommonInvalidate(context, item, kItemMargin); break;
    case kItemOle1: Ole1ItemInvalidate(context, As<Ole1Item>(item)); break;
    case kItemGroup: GroupItemInvalidate(context, As<GroupItem>(item)); break;
    case kItemEffectText: EffectTextItemInvalidate(context, As<EffectTextItem>(item)); break;
    case kItemCntr: CntrItemInvalidate(context, As<CntrItem>(item)); break;
    default: break;
  }
}

// A record of a kind the engine knows, in a block large enough for it.
bool KnownKind(const ItemHeader* item) {
  return item && ItemRecordSize(item->kind) != 0 && EngineBlockSize(item) >= ItemRecordSize(item->kind);
}

}  // namespace

// Returns nullptr for an unknown kind as well as for a failed creation, so callers need one test.
// The position is a device point; the new item still needs ItemSetRect to get an area.
ItemHeader* ItemCreate(LayoutPage* page, int32_t kind, int32_t x, int32_t y) {
  switch (kind) {
    case kItemShape: return AsItem(ShapeItemCreate(page, x, y));
    case kItemPolyline: return AsItem(PolylineItemCreate(page, x, y));
    case kItemText: return AsItem(TextItemCreate(page, x, y));
    case kItemPicture: return AsItem(PictureItemCreate(page, x, y));
    case kItemOle1: return AsItem(Ole1ItemCreate(page, x, y));
    case kItemMetafile: return AsItem(MetafileItemCreate(page, x, y));
    case kItemGroup: return AsItem(GroupItemCreate(page, x, y));
    case kItemEffectText: return AsItem(EffectTextItemCreate(page, x, y));
    case kItemCntr: return AsItem(CntrItemCreate(page, x, y));
    default: return nullptr;
  }
}

// Returns nullptr when the item is left out, including an unselected one while the selection alone
// is rendered. These tests come before the scope, so a skipped item never touches the page's
// transform.
ItemHeader* ItemDraw(LayoutContext* context, ItemHeader* item) {
  LayoutPage* page = ContextPage(context);
  if (!page || !KnownKind(item)) return nullptr;
  if (page->tool == kToolRenderSelection && !item->selected) return nullptr;
  ItemTransformScope composed(page, *item);
  switch (item->kind) {
    case kItemShape: ShapeItemDraw(context, As<ShapeItem>(item)); break;
    case kItemPolyline: PolylineItemDraw(context, As<PolylineItem>(item)); break;
    case kItemText: TextItemDraw(context, As<TextItem>(item)); break;
    case kItemPicture: PictureItemDraw(context, As<PictureItem>(item)); break;
    case kItemOle1: Ole1ItemDraw(context, As<Ole1Item>(item)); break;
    case kItemMetafile: MetafileItemDraw(context, As<MetafileItem>(item)); break;
    case kItemGroup: GroupItemDraw(context, As<GroupItem>(item)); break;
    case kItemEffectText: EffectTextItemDraw(context, As<EffectTextItem>(item)); break;
    case kItemCntr: CntrItemDraw(context, As<CntrItem>(item)); break;
    default: break;
  }
  return item;
}

// Invalidates the kind's own region and then the strips along the frame's edges, both under one
// composed transform.
ItemHeader* ItemInvalidate(LayoutContext* context, ItemHeader* item) {
  LayoutPage* page = ContextPage(context);
  if (!page || !KnownKind(item)) return nullptr;
  ItemTransformScope composed(page, *item);
  KindInvalidate(context, item);
  InvalidateFrameComposed(context, page, item);
  return item;
}

// Covers the edges alone, leaving the inside of the item valid. ItemDeselect uses it where only
// the marks have to vanish.
void ItemInvalidateFrame(LayoutContext* context, const ItemHeader* item) {
  LayoutPage* page = ContextPage(context);
  if (!page || !KnownKind(item)) return;
  ItemTransformScope composed(page, *item);
  InvalidateFrameComposed(context, page, item);
}

// The rectangle is in page units, so no transform is composed. An item that fails the check is
// left unchanged and the layout is not marked as modified.
ItemHeader* ItemSetRect(LayoutContext* context, ItemHeader* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!KnownKind(item)) return nullptr;
  switch (item->kind) {
    case kItemPolyline: PolylineItemSetRect(context, As<PolylineItem>(item), x1, y1, x2, y2); break;
    case kItemText: TextItemSetRect(context, As<TextItem>(item), x1, y1, x2, y2); break;
    case kItemPicture: PictureItemSetRect(context, As<PictureItem>(item), x1, y1, x2, y2); break;
    case kItemOle1: Ole1ItemSetRect(context, As<Ole1Item>(item), x1, y1, x2, y2); break;
    case kItemMetafile: MetafileItemSetRect(context, As<MetafileItem>(item), x1, y1, x2, y2); break;
    case kItemEffectText: EffectTextItemSetRect(context, As<EffectTextItem>(item), x1, y1, x2, y2); break;
    case kItemCntr: CntrItemSetRect(context, As<CntrItem>(item), x1, y1, x2, y2); break;
    default: ItemCommonSetRect(item, x1, y1, x2, y2); break;  // shapes and groups
  }
  LayoutSetModified(context, 1);
  return item;
}

// The item's matrix is not composed here, because the common test converts the box, which is
// already in page units. Polylines have no box handles and report 0.
int32_t ItemHitHandle(LayoutContext* context, ItemHeader* item, int32_t x, int32_t y) {
  const LayoutPage* page = ContextPage(context);
  if (!page || !KnownKind(item)) return 0;
  switch (item->kind) {
    case kItemPolyline: return 0;
    case kItemText: return TextItemHitHandle(context, As<TextItem>(item), x, y);
    case kItemOle1: return Ole1ItemHitHandle(page, As<Ole1Item>(item), x, y);
    case kItemEffectText: return EffectTextItemHitHandle(page, As<EffectTextItem>(item), x, y);
    case kItemCntr: return CntrItemHitHandle(page, As<CntrItem>(item), x, y);
    default: return ItemCommonHitHandle(page, item, x, y);
  }
}

// Unlike the handle test, this one looks at the frame or the kind's own shape, so the item's
// matrix must be in force. Kinds without a test of their own use the outline grown by the item
// margin.
ItemHeader* ItemPtIn(LayoutContext* context, ItemHeader* item, int32_t x, int32_t y) {
  LayoutPage* page = ContextPage(context);
  if (!page || !KnownKind(item)) return nullptr;
  ItemTransformScope composed(page, *item);
  switch (item->kind) {
    case kItemText: return TextItemPtIn(context, As<TextItem>(item), x, y) ? item : nullptr;
    case kItemOle1: return AsItem(Ole1ItemPtIn(page, As<Ole1Item>(item), x, y));
    case kItemEffectText: return AsItem(EffectTextItemPtIn(page, As<EffectTextItem>(item), x, y));
    case kItemCntr: return AsItem(CntrItemPtIn(page, As<CntrItem>(item), x, y));
    default: return ItemCommonPtIn(page, item, x, y);
  }
}

// The search never stops at the first hit: a later hit replaces an earlier one, so the last match
// in the list wins. Background items go first, so one is returned only if no other item lies under
// the point. With a background A and an ordinary B both hit, the first pass finds A and the second
// replaces it with B, whatever their list order.
ItemHeader* ItemFindAt(LayoutContext* context, int32_t x, int32_t y) {
  const LayoutPage* page = ContextPage(context);
  if (!page) return nullptr;
  ItemHeader* found = nullptr;
  for (const int32_t background : {1, 0})
    for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
      ItemHeader* item = ListItem(n);
      if (item && ItemIsBackground(item) == background && ItemPtIn(context, item, x, y)) found = item;
    }
  return found;
}

// The result is in device pixels with the scroll origin included and has no margin. When the page
// or the item is missing, *rect keeps its old content, so a caller should set it beforehand.
Rect32* ItemScreenRect(LayoutContext* context, ItemHeader* item, Rect32* rect) {
  LayoutPage* page = ContextPage(context);
  if (!page || !item || !rect) return rect;
  ItemTransformScope composed(page, *item);
  Point32 pts[5];
  ItemOutline(page, item, pts, 0);
  *rect = OutlineRect(pts);
  return rect;
}

// Selection ----------------------------------------------------------------------

void ItemSelect(LayoutPage* page, ItemHeader* item) {
  // A null item means the whole page: each item in its list is selected. Nothing is invalidated
  // here, so showing the marks is up to the caller.
  if (!page) return;
  if (item) {
    item->selected = 1;
  } else {
    for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n))
      if (ItemHeader* i = ListItem(n)) i->selected = 1;
  }
  // Set from the argument in both cases, so selecting the whole page does not leave the previously
  // current item in place.
  page->currentItem = EngineIdOf(item);
}

void ItemDeselect(LayoutContext* context, ItemHeader* item) {
  const LayoutPage* page = ContextPage(context);
  if (!page) return;
  // Items that are not selected are passed over, which avoids needless repainting. The flag is
  // cleared before the invalidation, so a repaint that follows no longer draws the marks.
  auto deselect = [&](ItemHeader* i) {
    if (!i || !i->selected) return;
    i->selected = 0;
    // A polyline is invalidated in full, not just along its frame; the other kinds need only the
    // edge strips.
    if (i->kind == kItemPolyline) ItemInvalidate(context, i);
    else ItemInvalidateFrame(context, i);
  };
  if (item) {
    deselect(item);
    return;
  }
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) deselect(ListItem(n));
}

// With an item given, this only tests that item and does not search the list. Without one, the
// first selected item in list order is returned.
ItemHeader* ItemFirstSelected(const LayoutPage* page, ItemHeader* item) {
  if (!page) return nullptr;
  if (item) return item->selected ? item : nullptr;
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n))
    if (ItemHeader* i = ListItem(n); i && i->selected) return i;
  return nullptr;
}

int32_t ItemCountSelected(const LayoutPage* page) {
  int32_t count = 0;
  if (page)
    for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n))
      if (const ItemHeader* i = ListItem(n); i && i->selected) ++count;
  return count;
}

// Returns 0 and leaves the outputs alone when no item qualifies; each output pointer may be null.
// Boxes (10, 10)-(20, 20) and (30, 5)-(40, 15) give (10, 5)-(40, 20). A group counts by its own
// box, as its members are not visited.
int32_t ItemListBounds(const ItemNode* list, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2,
                       int32_t selectedOnly) {
  bool any = false;
  Rect32 u{};
  for (const ItemNode* n = list; n; n = ListNext(n)) {
    const ItemHeader* i = ListItem(n);
    if (!i || (selectedOnly && !i->selected)) continue;
    const Rect32 b = i->box;
    // The sides are put in order first, since a reversed box would give a wrong union.
    const Rect32 r{std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
                   std::max(b.top, b.bottom)};
    // The first box is taken as it is. Joining it with the zeroed start value would pull the
    // origin into the bounds.
    u = any ? Rect32{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                     std::max(u.bottom, r.bottom)}
            : r;
    any = true;
  }
  if (!any) return 0;
  if (x1) *x1 = u.left;
  if (y1) *y1 = u.top;
  if (x2) *x2 = u.right;
  if (y2) *y2 = u.bottom;
  return 1;
}

// Only stores the handles; the earlier ones are not released. A zero dc is allowed and makes
// PageDeviceScale use the display scale.
void LayoutSetDC(LayoutContext* context, Handle32 window, Handle32 dc) {
  if (!context) return;
  context->window = window;
  context->dc = dc;
}
