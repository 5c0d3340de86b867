/*
 * Replaces a text item by an effect-text item, or the reverse, by building a second item and
 * putting its id into the list node that held the first. The node is looked up before anything is
 * created, so an item that is not on the current page is left alone. The old item is deleted last,
 * once the new one is filled and linked.
 */
#include "effect_convert.h"

#include <cstring>

#include "engine_memory.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_text.h"

namespace {

ItemNode* NodeOf(const LayoutPage* page, const ItemHeader* item) {
  const EngineId id = EngineIdOf(item);
  for (ItemNode* n = page ? EngineGet<ItemNode>(page->items) : nullptr; n; n = EngineGet<ItemNode>(n->next))
    if (n->item == id) return n;
  return nullptr;
}

template <class To, class From>
void TakeHeaderAndFrame(To* to, const From* from, int32_t kind) {
  // The copied header brings the old kind with it, so the kind has to be set after the copy.
  to->header = from->header;
  to->header.kind = kind;
  to->frame = from->frame;
}

}  // namespace

ItemHeader* LayoutConvertTextItem(LayoutContext* context, ItemHeader* item) {
  LayoutPage* page = ContextPage(context);
  ItemNode* node = NodeOf(page, item);
  if (!node) return nullptr;
  ItemHeader* made = nullptr;
  if (item->kind == kItemText && EngineBlockSize(item) >= sizeof(TextItem)) {
    const auto* t = reinterpret_cast<const TextItem*>(item);
    EffectTextItem* e = EffectTextItemCreate(page, 0, 0);
    if (!e) return nullptr;
    TakeHeaderAndFrame(e, t, kItemEffectText);
    // Each direction copies by the size of its destination, so the text and face fields of both
    // records must stay equally long. The last byte is then forced to zero, because a full source
    // field may hold no terminator.
    std::memcpy(e->effect.text, t->text, sizeof e->effect.text);
    std::memcpy(e->effect.faceName, t->faceName, sizeof e->effect.faceName);
    e->effect.text[sizeof e->effect.text - 1] = '\0';
    e->effect.faceName[sizeof e->effect.faceName - 1] = '\0';
    e->effect.fillStartColor = t->textColor;
    e->effect.fillEndColor = t->backColor;
    e->effect.shadowStartColor = kConvertedShadowStart;
    e->effect.shadowEndColor = kConvertedShadowEnd;
    e->effect.vertical = (t->flags & kTextVertical) ? 1 : 0;
    made = &e->header;
  } else if (item->kind == kItemEffectText && EngineBlockSize(item) >= sizeof(EffectTextItem)) {
    const auto* e = reinterpret_cast<const EffectTextItem*>(item);
    TextItem* t = TextItemCreate(page, 0, 0);
    if (!t) return nullptr;
    TakeHeaderAndFrame(t, e, kItemText);
    std::memcpy(t->text, e->effect.text, sizeof t->text);
    std::memcpy(t->faceName, e->effect.faceName, sizeof t->faceName);
    t->text[sizeof t->text - 1] = '\0';
    t->faceName[sizeof t->faceName - 1] = '\0';
    t->textColor = e->effect.fillStartColor;
    t->backColor = e->effect.fillEndColor;
    // Only the direction bit follows the old item; the other flags stay as TextItemCreate set
    // them.
    t->flags = e->effect.vertical ? (t->flags | kTextVertical) : (t->flags & ~kTextVertical);
    made = &t->header;
  } else {
    return nullptr;
  }
  // Reusing the node keeps the item's place in the stacking order, and relinking before the
  // deletion means the list does not name a deleted item.
  node->item = EngineIdOf(made);
  ItemDelete(context, item);
  page->currentItem = EngineIdOf(made);
  return made;
}
