/*
 * Changes attributes, stacking order and selection of the items on the current page.
 * LayoutApplyAttribute walks the page's list and passes each selected item to ItemApplyAttribute,
 * which checks the record's size and picks the setter for its kind; the setters map the shared
 * attribute ids onto that kind's own fields. The page commands end a polyline still being entered
 * before they call UndoBegin, and call that before changing items. The list runs from back to
 * front, so reordering is a split into two chains and a rejoin.
 */
#include "edit_commands.h"

#include <cstring>

#include "edit_undo.h"
#include "edit_mouse.h"
#include "engine_memory.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"

namespace {

template <class T>
T* As(ItemHeader* item) {
  // An unchecked cast: it relies on ItemApplyAttribute having matched the kind and the block size
  // first.
  return reinterpret_cast<T*>(item);
}

// The pattern rule shared by shapes and closed polylines: 7 is no fill,
// anything else fills, 6 solidly.
void ApplyFillPattern(int32_t& pattern, int32_t& flags, int32_t value) {
  pattern = value;
  if (value == 7) {
    flags &= ~(kFillFilled | kFillSolid);
    return;
  }
  flags |= kFillFilled;
  if (value == 6) flags |= kFillSolid;
}

void ApplyToPolyline(PolylineItem* p, int32_t id, intptr_t value) {
  const auto v = static_cast<int32_t>(value);
  switch (id) {
    case kAttrArrows:
      // Bits 8 to 15 carry the head shape: 0x0100 opens the line and drops its fill, while 0x0001
      // leaves the flags alone.
      p->arrows = v;
      // A head shape makes an open line.
      if (v & 0xFF00) p->flags &= ~(kFillSolid | kFillFilled | kPolylineClosed);
      break;
    case kAttrFillColor: p->fillColor = static_cast<ColorRef>(v); break;
    case kAttrLineColor: p->lineColor = static_cast<ColorRef>(v); break;
    case kAttrLineType: p->lineType = v; break;
    case kAttrLineWidth: p->lineWidth = v; break;
    case kAttrFillPattern: {
      if (p->pointCount < 3) break;  // a line has no inside
      int32_t pattern = p->fillPattern, flags = p->flags;
      ApplyFillPattern(pattern, flags, v);
      p->fillPattern = pattern;
      // Any pattern, 7 included, closes the line and removes its arrows, the converse of
      // kAttrArrows, so setting either attribute undoes the other.
      p->flags = flags | kPolylineClosed;
      p->arrows = 0;
      break;
    }
    default: break;
  }
}

void ApplyToShape(ShapeItem* s, int32_t id, intptr_t value) {
  const auto v = static_cast<int32_t>(value);
  switch (id) {
    case kAttrFillColor: s->fillColor = static_cast<ColorRef>(v); break;
    case kAttrLineColor: s->lineColor = static_cast<ColorRef>(v); break;
    case kAttrLineType: s->lineType = v; break;
    case kAttrLineWidth: s->lineWidth = v; break;
    case kAttrFillPattern: {
      int32_t pattern = s->fillPattern, flags = s->flags;
      ApplyFillPattern(pattern, flags, v);
      s->fillPattern = pattern;
      s->flags = flags;
      break;
    }
    default: break;
  }
}

// A face name into a fixed field, always terminated.
void CopyFace(char (&field)[32], intptr_t value) {
  const char* face = reinterpret_cast<const char*>(value);
  if (!face) return;
  // Clearing the whole field removes the rest of a longer old name, and since at most 31 bytes are
  // copied the last one stays zero.
  std::memset(field, 0, sizeof field);
  std::strncpy(field, face, sizeof field - 1);
}

void ApplyToText(TextItem* t, int32_t id, intptr_t value) {
  const auto v = static_cast<int32_t>(value);
  switch (id) {
    case kAttrFillColor: t->backColor = static_cast<ColorRef>(v); break;
    case kAttrLineColor: t->textColor = static_cast<ColorRef>(v); break;
    case kAttrFace: CopyFace(t->faceName, value); break;
    case kAttrPointSize: t->pointSize = v; break;
    case kAttrFillPattern:
      // Text has only a background that is on or off: 7 removes it, 6 sets it, and other patterns
      // change nothing.
      if (v == 7) t->flags &= ~kTextBackFill;
      if (v == 6) t->flags |= kTextBackFill;
      break;
    case kAttrTextRecord:
      // Replaces the whole record, header included, so value must point to a complete TextItem
      // whose kind, matrix, box and selection state are meant for this item.
      if (value) std::memcpy(static_cast<void*>(t), reinterpret_cast<const void*>(value), sizeof(TextItem));
      break;
    default: break;
  }
}

void ApplyToEffectText(EffectTextItem* e, int32_t id, intptr_t value) {
  const auto v = static_cast<ColorRef>(value);
  switch (id) {
    // Only the start colours of the shadow and the fill are reachable through the shared ids.
    case kAttrFillColor: e->effect.shadowStartColor = v; break;
    case kAttrLineColor: e->effect.fillStartColor = v; break;
    case kAttrFace: CopyFace(e->effect.faceName, value); break;
    default: break;
  }
}

}  // namespace

void ItemApplyAttribute(LayoutPage* /*page*/, ItemHeader* item, int32_t id, intptr_t value) {
  // A block smaller than its kind's record is left alone, because the setters write fields without
  // checking and could run past its end.
  if (!item || id == kAttrIgnored || EngineBlockSize(item) < ItemRecordSize(item->kind)) return;
  switch (item->kind) {
    case kItemPolyline: ApplyToPolyline(As<PolylineItem>(item), id, value); break;
    case kItemShape: ApplyToShape(As<ShapeItem>(item), id, value); break;
    case kItemText: ApplyToText(As<TextItem>(item), id, value); break;
    case kItemEffectText: ApplyToEffectText(As<EffectTextItem>(item), id, value); break;
    default: break;
  }
}

void LayoutApplyAttribute(LayoutContext* context, int32_t id, intptr_t value) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  // No step is recorded without a selection, so undo gains no entry that changes nothing.
  if (ItemCountSelected(page) > 0) UndoBegin(context, kUndoApplyAttribute);
  for (ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (!item || !item->selected) continue;
    page->currentItem = EngineIdOf(item);
    // The area is marked under the old look and again under the new one, since a change such as
    // line width can alter what the item covers.
    ItemInvalidate(context, item);
    ItemApplyAttribute(page, item, id, value);
    ItemInvalidate(context, item);
  }
}

void LayoutReorderSelection(LayoutContext* context, int32_t toFront) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  if (!page->currentItem) return;
  UndoBegin(context, kUndoFrontBack);
  ItemNode* selected = nullptr;
  ItemNode* others = nullptr;
  ListSplitSelected(ListFromId(page->items), selected, others);
  // Done while the selected items are still a chain of their own; once joined, the walk could run
  // on into the others.
  for (ItemNode* n = selected; n; n = ListNext(n)) ItemInvalidate(context, ListItem(n));
  if (!selected) {
    // The split has already taken the page's list apart, so it must be stored again even when
    // nothing moves.
    page->items = ListToId(others);
    return;
  }
  // With A b C d and the lower-case items selected, front gives A C b d and back gives b d A C.
  page->items = ListToId(toFront ? ListJoin(others, selected) : ListJoin(selected, others));
}

void LayoutSelectAll(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  UndoBegin(context, kUndoSelectAll);
  ItemSelect(page, nullptr);
  // Set after ItemSelect so that the list's head ends up as the current item.
  page->currentItem = EngineIdOf(ListItem(ListFromId(page->items)));
  Windows().InvalidateRect(context->window, nullptr, 1);
}
