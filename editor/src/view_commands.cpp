/*
 * Turns numeric command ids into changes of the layout context, and works out from the same
 * context which menu items are enabled, ticked or renamed. Small lookups map an id to a tool,
 * zoom, page slot, corner style or display switch and give a sentinel for foreign ids, so the
 * update rule can try them in turn before its own switch. The item commands act on the first
 * selected item of the current page: they check its kind, begin an undo step where they record one
 * themselves, change the record, invalidate it and mark the layout modified. Tool choice also
 * depends on the shared item templates, which are written when a tool is chosen and read back for
 * the check marks.
 */
#include "view_commands.h"

#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "effect_convert.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "text_effect_cmd.h"

namespace tsly {

namespace {

// For 1354 this list is the only thing that can disable it, since its own rule always enables it.
constexpr int kSingleIds[] = {1361, 1362, 1363, 1364, 1115, 1419, 1416, 1420, 1394, 1135, 1354};

// Mapping null to kItemNone lets callers compare kinds, and cast after a match, without a null
// test of their own.
int32_t KindOf(const ItemHeader* item) { return item ? item->kind : kItemNone; }

// The styles don't follow the id order: 1363 is 0 and 1364 is 1. Style 4, which ToolForCheck reads
// as an ellipse, has no command here, so an item with it ticks none of the four.
int32_t CornerOfCommand(int id) {
  switch (id) {
    case 1361: return 3;
    case 1362: return 2;
    case 1364: return 1;
    case 1363: return 0;
    default: return -1;
  }
}

// The range is tested before the array is read, so a caller may count upwards and let this end its
// loop at kPageSlots.
bool SlotUsed(const LayoutContext* c, int32_t slot) { return c && slot >= 0 && slot < kPageSlots && c->pages[slot]; }

// The picture flag bit that makes a picture or metafile background data.
int32_t* BackgroundFlags(ItemHeader* item, int32_t* bit) {
  if (KindOf(item) == kItemPicture) {
    *bit = kPictureBackground;
    return &reinterpret_cast<PictureItem*>(item)->flags;
  }
  if (KindOf(item) == kItemMetafile) {
    *bit = kMetafileBackground;
    return &reinterpret_cast<MetafileItem*>(item)->flags;
  }
  // *bit is left unwritten here, so callers must test the pointer before they use the bit.
  return nullptr;
}

// The current page's item count.
bool PageHasItems(const LayoutContext* c) {
  // Answers only whether the page's items id resolves to a list; nothing is counted.
  const LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  return page && ListFromId(page->items) != nullptr;
}

}  // namespace

ItemHeader* CurrentItem(const LayoutContext* context) {
  const LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  return page ? ItemFirstSelected(page, nullptr) : nullptr;
}

int32_t SelectedCount(const LayoutContext* context) {
  const LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  return page ? ItemCountSelected(page) : 0;
}

bool IsSingleRule(int id) {
  for (int s : kSingleIds)
    if (s == id) return true;
  return false;
}

int32_t ToolOfCommand(int id) {
  switch (id) {
    case 1119: return kToolSelect;
    case 1123: return kToolText;
    case 1118: return kToolLine;
    case 1116: return kToolArrow;
    case 1120: return kToolPolyline;
    case 1121: return kToolRectangle;
    case 1122: return kToolRoundRect;
    case 1117: return kToolEllipse;
    default: return -1;
  }
}

// A rectangle tool with template corner style 4 reads as ellipse, with 2 as rounded rectangle, and
// with 0 or no template as plain rectangle. Without a page the select tool is reported.
int32_t ToolForCheck(const LayoutPage* page) {
  const int32_t tool = page ? page->tool : kToolSelect;
  if (tool == kToolRectangle) {
    const int32_t corner = ItemTemplates.shape ? ItemTemplates.shape->cornerStyle : 0;
    return corner == 4 ? kToolEllipse : corner != 0 ? kToolRoundRect : kToolRectangle;
  }
  if (tool == kToolPolyline) {
    const PolylineItem* t = ItemTemplates.polyline;
    // The entered flag is tested before the arrows, so a template with both still reads as
    // polyline.
    if (t && (t->flags & kPolylineEntered)) return kToolPolyline;
    return t && t->arrows ? kToolArrow : kToolLine;
  }
  return tool;
}

void ChooseTool(LayoutContext* context, int id) {
  const int32_t tool = ToolOfCommand(id);
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (tool < 0 || !page) return;
  // A polyline being entered ends before another tool takes over.
  LayoutEndPolylineEntry(context);
  PageSetTool(page, tool);
  // These template writes follow PageSetTool so that they are what remains. ToolForCheck needs
  // them: without the flag this tool would be ticked as line or arrow, and with a leftover corner
  // style the rectangle would be ticked as another shape.
  if (tool == kToolPolyline && ItemTemplates.polyline) ItemTemplates.polyline->flags |= kPolylineEntered;
  if (tool == kToolRectangle && ItemTemplates.shape) ItemTemplates.shape->cornerStyle = 0;
}

// Zero can mean "not a zoom command" because no command stands for 0 percent; the update rule uses
// the result directly as a condition.
int32_t ZoomOfCommand(int id) {
  switch (id) {
    case 1314: return 25;
    case 1315: return 50;
    case 1316: return 75;
    case 1317: return 100;
    case 1318: return 200;
    default: return 0;
  }
}

// 1205 is slot 0, 1196 is slot 1 and 1204 is slot 9. Slot 0 is valid, so the miss has to be -1.
int32_t SlotOfCommand(int id) {
  if (id == 1205) return 0;
  if (id >= 1196 && id <= 1204) return id - 1195;
  return -1;
}

// A null context also gives -1, so the update rule then finds no case for these ids and returns no
// rule.
int32_t DisplaySwitch(const LayoutContext* c, int id) {
  if (!c) return -1;
  switch (id) {
    case 1391: return c->rulersShown;
    case 1392: return c->gridShown;
    case 1384: return c->snapToGrid;
    case 1422: return c->drawAdjust;
    case 1425: return c->fastDrawing;
    default: return -1;
  }
}

// Changes a view setting only: no undo step is begun and the layout isn't marked modified here.
bool ToggleDisplaySwitch(LayoutContext* c, int id) {
  if (!c) return false;
  switch (id) {
    case 1391: c->rulersShown = !c->rulersShown; return true;
    case 1392: c->gridShown = !c->gridShown; return true;
    case 1384: c->snapToGrid = !c->snapToGrid; return true;
    case 1422: c->drawAdjust = !c->drawAdjust; return true;
    case 1425: c->fastDrawing = !c->fastDrawing; return true;
    default: return false;
  }
}

// Returns the address of the field so that callers can replace the handle in place. A non-null
// result holding 0 means the item can take a fill picture but has none.
Handle32* FillPictureOf(ItemHeader* item) {
  if (KindOf(item) == kItemShape) return &reinterpret_cast<ShapeItem*>(item)->fillPicture;
  if (KindOf(item) == kItemPolyline) return &reinterpret_cast<PolylineItem*>(item)->fillPicture;
  return nullptr;
}

// The order matters: the several-items test comes first and overrides everything, then the id
// lookups, then the switch. Rules that test only the kind judge the first selected item, even when
// more are selected.
std::optional<CommandUi> ViewCommandRule(int id, const CommandFacts& f) {
  LayoutContext* c = f.context;
  const LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  ItemHeader* item = CurrentItem(c);
  const int32_t kind = KindOf(item);
  const int32_t selected = SelectedCount(c);
  if (IsSingleRule(id) && selected >= 2) return CommandUi{false, false, {}};
  auto rule = [](bool enabled, bool checked = false) { return CommandUi{enabled, checked, {}}; };

  if (const int32_t tool = ToolOfCommand(id); tool >= 0) return rule(true, ToolForCheck(page) == tool);
  if (const int32_t zoom = ZoomOfCommand(id)) return rule(true, c && c->zoom == zoom);
  if (const int32_t slot = SlotOfCommand(id); slot >= 0)
    return rule(SlotUsed(c, slot), SlotUsed(c, slot) && c->currentPage == c->pages[slot]);
  if (const int32_t corner = CornerOfCommand(id); corner >= 0) {
    const bool shape = kind == kItemShape;
    return rule(shape, shape && reinterpret_cast<const ShapeItem*>(item)->cornerStyle == corner);
  }
  if (const int32_t on = DisplaySwitch(c, id); on >= 0) return rule(true, on != 0);
  switch (id) {
    // Stands for all pages from slot 10 up, which have no command of their own. The scan stops at
    // the first empty slot, so it relies on pages filling the slots without gaps.
    case 1206: {
      bool current = false;
      for (int32_t s = 10; SlotUsed(c, s); ++s) current |= c->currentPage == c->pages[s];
      return rule(SlotUsed(c, 10), current);
    }
    case 1195: return rule(selected > 1);
    case 1388: return rule(selected == 1 && kind == kItemGroup);
    case 1387:
    case 1386: return rule(item != nullptr);
    case 1360: return rule(selected == 1);
    case 1115: {
      const bool polyline = kind == kItemPolyline;
      return rule(polyline, polyline && (reinterpret_cast<const PolylineItem*>(item)->flags & kPolylineClosed));
    }
    case 1134: return rule(PageHasItems(c));
    case 1124: return rule(kind == kItemText || kind == kItemEffectText);
    case 1424: return rule(selected == 1 && kind == kItemEffectText);
    case 1419: {
      Handle32* fill = FillPictureOf(item);
      // Enabled when the item can hold a fill picture, ticked when it does.
      return rule(fill != nullptr, fill && *fill);
    }
    case 1416: {
      int32_t bit = 0;
      const int32_t* flags = BackgroundFlags(item, &bit);
      return rule(flags != nullptr, flags && (*flags & bit));
    }
    case 1420: {
      const bool effect = kind == kItemEffectText;
      return rule(effect, effect && reinterpret_cast<const EffectTextItem*>(item)->effect.blurredShadow);
    }
    case 1394: return rule(kind == kItemPicture || kind == kItemOle1 || kind == kItemMetafile);
    case 57634:
    case 57635:
    case 57632: return rule(selected > 0);
    case 57637:
    case 57639: return rule(f.clipboardHasLayout);
    case 57643: {
      // A modified document enables undo even with no stored items. The text is set in either
      // case, so the menu follows the current undo code.
      CommandUi ui = rule(UndoStoredItems(c) != nullptr || f.documentModified);
      ui.text = UndoMenuText(UndoCode());
      return ui;
    }
    case 59394: return rule(true, f.itemPanelVisible);
    case 1194: return rule(kind == kItemShape || kind == kItemPolyline || kind == kItemText || kind == kItemEffectText);
    case 1230: return rule(kind == kItemShape || kind == kItemPolyline, f.attrPanelVisible);
    case 1291: return rule(kind == kItemText);
    case 1137: return rule(TextEffectEnabled(c));
    case 1135: {
      Handle32* fill = FillPictureOf(item);
      return rule(kind == kItemPicture || (fill && *fill));
    }
    case 1354: return rule(true, f.sampleWindowVisible);
    case 1215: return rule(true, f.printFormVisible);
    case 1331: return rule(true, f.browserShown);
    case 1320: return rule(false);
    // No value differs from rule(false): the caller leaves such a command alone instead of
    // disabling it.
    default: return std::nullopt;
  }
}

// The style is stored as given, without a range check. Choosing the style the item already has
// still records an undo step and marks the layout modified.
bool SetCornerStyle(LayoutContext* context, int32_t style) {
  ItemHeader* item = CurrentItem(context);
  if (KindOf(item) != kItemShape) return false;
  UndoBegin(context, kUndoCorners);
  reinterpret_cast<ShapeItem*>(item)->cornerStyle = style;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

bool ToggleClosedPolyline(LayoutContext* context) {
  ItemHeader* item = CurrentItem(context);
  if (KindOf(item) != kItemPolyline) return false;
  auto* line = reinterpret_cast<PolylineItem*>(item);
  // Two points make no outline to close.
  if (line->pointCount < 3) return false;
  UndoBegin(context, kUndoClosePolyline);
  // Invalidated before and after the change, because the closing edge and the fill appear or
  // vanish with the flag.
  ItemInvalidate(context, item);
  // Tested before the flag flips, so this runs when a closed outline is being opened: an open line
  // keeps no fill. Closing it again doesn't bring the fill bits back.
  if (line->flags & kPolylineClosed) line->flags &= ~(kFillSolid | kFillFilled);
  line->flags ^= kPolylineClosed;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

bool ToggleBackground(LayoutContext* context) {
  ItemHeader* item = CurrentItem(context);
  int32_t bit = 0;
  int32_t* flags = BackgroundFlags(item, &bit);
  if (!flags) return false;
  UndoBegin(context, kUndoBackground);
  *flags ^= bit;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

bool ToggleBlurredShadow(LayoutContext* context) {
  ItemHeader* item = CurrentItem(context);
  if (KindOf(item) != kItemEffectText) return false;
  UndoBegin(context, kUndoBlurredShadow);
  auto* effect = reinterpret_cast<EffectTextItem*>(item);
  // Any non-zero value counts as on and becomes 0, so the field ends as exactly 0 or 1.
  effect->effect.blurredShadow = effect->effect.blurredShadow ? 0 : 1;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

bool RemoveFillPicture(LayoutContext* context) {
  ItemHeader* item = CurrentItem(context);
  Handle32* fill = FillPictureOf(item);
  if (!fill || !*fill) return false;
  // Begun while the item still holds a live handle; the picture is freed, and the field cleared,
  // only afterwards.
  UndoBegin(context, kUndoFillPicture);
  ::GlobalFree(*fill);
  *fill = 0;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

// On true the item holds dib and the caller must not free it; on false dib stays with the caller.
// It must not be the handle the item already has, since that one is freed before dib is stored.
bool SetFillPicture(LayoutContext* context, Handle32 dib) {
  ItemHeader* item = CurrentItem(context);
  Handle32* fill = FillPictureOf(item);
  if (!fill || !dib) return false;
  UndoBegin(context, kUndoFillPicture);
  if (*fill) ::GlobalFree(*fill);
  *fill = dib;
  ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

bool RotateSelection(LayoutContext* context, const std::function<Handle32(Handle32)>& rotate) {
  if (SelectedCount(context) != 1) return false;
  // The current item is looked up after this call, so the steps below work on the item as the
  // rotation left it. No undo step is begun in this function itself.
  LayoutRotateSelection(context, 90);
  ItemHeader* item = CurrentItem(context);
  if (KindOf(item) == kItemPicture) {
    // Both the DIB and the callback must be present before the call, as calling an empty
    // std::function throws. If no copy comes, the function still returns true, because the
    // selection has been turned.
    auto* picture = reinterpret_cast<PictureItem*>(item);
    // The old picture goes only once its turned copy is there.
    if (const Handle32 turned = picture->dib && rotate ? rotate(picture->dib) : 0) {
      ::GlobalFree(picture->dib);
      picture->dib = turned;
      // The reduced display copy showed the picture before the turn.
      if (picture->displayCopy) ::GlobalFree(picture->displayCopy);
      // Cleared along with the free so that no stale handle stays in the item.
      picture->displayCopy = 0;
    }
  }
  if (item) ItemInvalidate(context, item);
  LayoutSetModified(context, 1);
  return true;
}

ItemHeader* ConvertCurrentText(LayoutContext* context, bool onlyEffectText) {
  ItemHeader* item = CurrentItem(context);
  const int32_t kind = KindOf(item);
  // Effect text always passes; plain text passes only when onlyEffectText is false.
  if (kind != kItemEffectText && (onlyEffectText || kind != kItemText)) return nullptr;
  UndoBegin(context, kUndoTextConversion);
  // The old item's area is invalidated before the conversion, and the old pointer isn't used after
  // it; from there on only the returned item counts.
  ItemInvalidate(context, item);
  ItemHeader* converted = LayoutConvertTextItem(context, item);
  if (!converted) return nullptr;
  ItemInvalidate(context, converted);
  LayoutSetModified(context, 1);
  return converted;
}

std::string UndoMenuText(int32_t code) {
  // The wording is picked before the offset is taken off: kUndoRedoOffset + 7 gets the redo
  // wording and then looks up name 7, just as a plain 7 does with the undo wording.
  std::string text = code < kUndoRedoOffset ? "元に戻す" : "やり直し";
  if (code >= kUndoRedoOffset) code -= kUndoRedoOffset;
  // Code 0, negative codes and codes past the table get the bare wording. The table's names are
  // Shift-JIS and are converted because the rest of the text is UTF-8; the tab sets off the
  // shortcut.
  if (code > 0 && code < kUndoCodes)
    text += " (&U) " + qvn::SjisToUtf8(UndoNameTable[code]) + "\tCtrl+Z";
  else
    text += " (&U)\tCtrl+Z";
  return text;
}

}  // namespace tsly
