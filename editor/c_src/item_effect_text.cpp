// Effect-text items (kind 17): the record of the text-effect dialog inside
// an item, drawn by the effect renderer through the shell's host, with the
// working copy and the two outline caches the item owns.
#include <algorithm>
#include <cstdlib>

#include "engine_file.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_read.h"
#include "item_templates.h"
#include "item_text.h"
#include "qvn/ui/messages.h"

namespace {

void FreeOwned(EngineId work, EngineId text, EngineId shadow) {
  EngineFree(EngineBlock(work));
  EngineFree(EngineBlock(text));
  EngineFree(EngineBlock(shadow));
}

}  // namespace

EffectTextItem* EffectTextItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  auto* item = reinterpret_cast<EffectTextItem*>(
      ItemCommonCreate(page, ItemTemplates.effectText, sizeof(EffectTextItem), kItemEffectText, x, y));
  if (!item) return nullptr;
  void* work = EngineAlloc(1, sizeof(TTextEffectRec));
  void* text = EngineAlloc(1, sizeof(OutlineCache));
  void* shadow = EngineAlloc(1, sizeof(OutlineCache));
  if (!work || !text || !shadow) {
    EngineFree(work), EngineFree(text), EngineFree(shadow), EngineFree(item);
    return nullptr;
  }
  item->workCopy = EngineIdOf(work);
  item->textCache = EngineIdOf(text);
  item->shadowCache = EngineIdOf(shadow);
  return item;
}

EffectTextItem* EffectTextItemRead(const LayoutPage* page, int fd) {
  EffectTextItem* item = EffectTextItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const EngineId work = item->workCopy, text = item->textCache, shadow = item->shadowCache;
  // Files before version 3 store the record without its last pointer.
  const uint32_t size = EngineFileVersion() >= 3 ? sizeof(EffectTextItem) : kEffectTextItemSizeV2;
  const bool read = ReadHuge(fd, item, size) == size;
  // The stored pointers mean nothing here: the item's own blocks again.
  item->workCopy = work, item->textCache = text, item->shadowCache = shadow;
  if (!read) {
    FreeOwned(work, text, shadow);
    EngineFree(item);
    return nullptr;
  }
  return item;
}

EffectTextItem* EffectTextItemSetRect(LayoutContext* context, EffectTextItem* item, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2) {
  if (!item) return nullptr;
  if (ItemCommonSetRect(&item->header, x1, y1, x2, y2)) {
    // The first placement chooses the writing: vertical unless wider than tall.
    item->effect.vertical = PlacedVertically(x1, y1, x2, y2) ? 1 : 0;
    // A new empty effect text asks for its settings.
    if (item->effect.text[0] == '\0' && context && context->window)
      qvn::PostMessage(context->window, qvn::WM_COMMAND, kCommandItemAttributes, 0);
  }
  return item;
}

EffectTextItem* EffectTextItemDraw(LayoutContext* context, EffectTextItem* item) {
  LayoutPage* page = ContextPage(context);
  if (!item || !page) return item;
  Point32 pts[5];
  ItemOutline(page, &item->header, pts, 0);
  // Points 0 and 2 of a turned item may lie either way round.
  const Rect32 r = OutlineRect(pts);
  item->effect.rect = {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom)};
  Host().RenderEffectText(context, item, EngineBlock(item->workCopy), EngineBlock(item->textCache),
                          EngineBlock(item->shadowCache));
  if (item->effect.text[0] == '\0' && context->dc) DrawGreyOutline(context->dc, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

void EffectTextItemInvalidate(LayoutContext* context, EffectTextItem* item) {
  ItemCommonInvalidate(context, &item->header, kItemMargin);
}

int32_t EffectTextItemHitHandle(const LayoutPage* page, EffectTextItem* item, int32_t x, int32_t y) {
  return ItemCommonHitHandle(page, &item->header, x, y);
}

EffectTextItem* EffectTextItemPtIn(const LayoutPage* page, EffectTextItem* item, int32_t x, int32_t y) {
  return ItemCommonPtIn(page, &item->header, x, y) ? item : nullptr;
}
