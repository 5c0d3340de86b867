// Deep copies of items (undo, the clipboard, duplicating): a copy owns its
// own blocks, handles and blobs, so the copy and its source can be deleted
// in either order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine_file.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "picture_cache.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/globalmem.h"

namespace {

template <class T>
T* CopyRecord(const T* source) {
  auto* copy = static_cast<T*>(EngineAlloc(1, sizeof(T)));
  if (copy) std::memcpy(copy, source, sizeof(T));
  return copy;
}

// Blocks of an earlier copy that the copy being made may take over (see
// ItemListCopyReusing); none outside it.
std::vector<Handle32>* g_spares = nullptr;

// A spare block with the content and size of the source, taken from the
// spares; 0 when there is none. Contents are compared by their keys, each
// worked out once per block.
Handle32 TakeSpare(Handle32 source) {
  if (!g_spares) return 0;
  const uint32_t size = GlobalSize(source);
  uint64_t key = 0;
  for (auto it = g_spares->begin(); it != g_spares->end(); ++it) {
    if (GlobalSize(*it) != size) continue;
    if (!key && !(key = PictureContentKey(source))) return 0;
    if (PictureContentKey(*it) != key) continue;
    const Handle32 spare = *it;
    g_spares->erase(it);
    return spare;
  }
  return 0;
}

// A handle field of the copy made its own: duplicated when set (or a spare
// of the same content taken over). False when the duplicate cannot be had;
// the field is then 0.
bool OwnGlobal(Handle32& field) {
  if (!field) return true;
  if (const Handle32 spare = TakeSpare(field)) {
    field = spare;
    return true;
  }
  field = GlobalDuplicate(field);
  return field != 0;
}

// Moves the picture blocks of a list's items (groups' members too) out of
// them into `blocks`; the items keep none.
void TakeBlocks(ItemNode* list, std::vector<Handle32>& blocks) {
  auto take = [&](Handle32& field) {
    if (field) blocks.push_back(field);
    field = 0;
  };
  for (ItemNode* n = list; n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (!item) continue;
    switch (item->kind) {
      case kItemPicture: {
        auto* p = reinterpret_cast<PictureItem*>(item);
        take(p->dib);
        take(p->displayCopy);
        break;
      }
      case kItemShape: take(reinterpret_cast<ShapeItem*>(item)->fillPicture); break;
      case kItemPolyline: take(reinterpret_cast<PolylineItem*>(item)->fillPicture); break;
      case kItemGroup: TakeBlocks(ListFromId(reinterpret_cast<GroupItem*>(item)->members), blocks); break;
      default: break;
    }
  }
}

// Deletes a half-made copy whose handles not yet made its own are cleared.
template <class T>
T* Abandon(T* copy) {
  ItemDelete(nullptr, &copy->header);
  return nullptr;
}

template <class T>
T* CopyWithFillPicture(const T* source) {
  T* copy = CopyRecord(source);
  if (copy && !OwnGlobal(copy->fillPicture)) return Abandon(copy);
  return copy;
}

PictureItem* CopyPicture(const PictureItem* source) {
  PictureItem* copy = CopyRecord(source);
  if (!copy) return nullptr;
  const bool dib = OwnGlobal(copy->dib);
  if (!dib) copy->displayCopy = 0;
  if (!dib || !OwnGlobal(copy->displayCopy)) return Abandon(copy);
  return copy;
}

MetafileItem* CopyMetafile(const MetafileItem* source) {
  MetafileItem* copy = CopyRecord(source);
  if (!copy || !copy->metafile) return copy;
  copy->metafile = qvn::CopyMetaFile(source->metafile, nullptr);
  return copy->metafile ? copy : Abandon(copy);
}

GroupItem* CopyGroup(const GroupItem* source) {
  GroupItem* copy = CopyRecord(source);
  if (!copy) return nullptr;
  copy->members = 0;
  bool ok = false;
  ItemNode* members = ItemListCopy(ListFromId(source->members), &ok);
  if (!ok) return Abandon(copy);
  copy->members = ListToId(members);
  return copy;
}

Ole1Item* CopyOle1(const Ole1Item* source) {
  Ole1Item* copy = CopyRecord(source);
  if (!copy) return nullptr;
  return Ole1ItemCopyObject(source, copy) ? copy : Abandon(copy);
}

CntrItem* CopyCntr(const CntrItem* source) {
  CntrItem* copy = CopyRecord(source);
  if (copy) copy->clientKey = Host().AddRefClientItem(source->clientKey);
  return copy;
}

// A cache of the copy: a new block with the source's bytes (its point and
// polygon blocks and fill picture still the source's until CopyOutline).
EngineId CopyBlock(EngineId source, uint32_t size) {
  const void* from = EngineBlock(source);
  if (!from) return 0;
  void* to = EngineAlloc(1, size);
  if (to) std::memcpy(to, from, std::min(size, EngineBlockSize(from)));
  return EngineIdOf(to);
}

// The record as an item (null stays null).
template <class T>
ItemHeader* AsItem(T* record) {
  return reinterpret_cast<ItemHeader*>(record);
}

}  // namespace

EffectTextItem* EffectTextItemCopy(const EffectTextItem* source) {
  if (!source) return nullptr;
  EffectTextItem* copy = CopyRecord(source);
  if (!copy) return nullptr;
  copy->workCopy = CopyBlock(source->workCopy, sizeof(TTextEffectRec));
  copy->textCache = CopyBlock(source->textCache, sizeof(OutlineCache));
  copy->shadowCache = CopyBlock(source->shadowCache, sizeof(OutlineCache));
  // Until the shell has duplicated them, the new caches own nothing.
  for (EngineId id : {copy->textCache, copy->shadowCache})
    if (auto* cache = EngineGet<OutlineCache>(id)) cache->points = cache->polygonSizes = cache->fillPicture = 0;
  const bool blocks = (copy->workCopy || !source->workCopy) && (copy->textCache || !source->textCache) &&
                      (copy->shadowCache || !source->shadowCache);
  // The shell duplicates the outline arrays and fill picture of a cache
  // that has any.
  auto outline = [](EngineId to, EngineId from) {
    void* t = EngineBlock(to);
    const auto* f = EngineGet<OutlineCache>(from);
    if (!t || !f || (!f->points && !f->polygonSizes && !f->fillPicture)) return true;
    return Host().CopyOutline(t, f) != 0;
  };
  if (!blocks || !outline(copy->textCache, source->textCache) ||
      !outline(copy->shadowCache, source->shadowCache))
    return Abandon(copy);
  return copy;
}

ItemHeader* ItemCopy(const ItemHeader* item) {
  if (!item || !ItemRecordSize(item->kind) || EngineBlockSize(item) < ItemRecordSize(item->kind)) return nullptr;
  switch (item->kind) {
    case kItemShape: return AsItem(CopyWithFillPicture(reinterpret_cast<const ShapeItem*>(item)));
    case kItemPolyline: return AsItem(CopyWithFillPicture(reinterpret_cast<const PolylineItem*>(item)));
    case kItemText: return AsItem(CopyRecord(reinterpret_cast<const TextItem*>(item)));
    case kItemPicture: return AsItem(CopyPicture(reinterpret_cast<const PictureItem*>(item)));
    case kItemMetafile: return AsItem(CopyMetafile(reinterpret_cast<const MetafileItem*>(item)));
    case kItemGroup: return AsItem(CopyGroup(reinterpret_cast<const GroupItem*>(item)));
    case kItemEffectText: return AsItem(EffectTextItemCopy(reinterpret_cast<const EffectTextItem*>(item)));
    case kItemOle1: return AsItem(CopyOle1(reinterpret_cast<const Ole1Item*>(item)));
    case kItemCntr: return AsItem(CopyCntr(reinterpret_cast<const CntrItem*>(item)));
    default: return nullptr;
  }
}

ItemNode* ItemListCopyReusing(const ItemNode* list, EngineId previous, LayoutContext* context, bool* ok) {
  std::vector<Handle32> spares;
  TakeBlocks(ListFromId(previous), spares);
  ItemListDelete(context, previous);
  g_spares = &spares;
  ItemNode* copy = nullptr;
  try {
    copy = ItemListCopy(list, ok);
  } catch (...) {
    g_spares = nullptr;
    throw;
  }
  g_spares = nullptr;
  for (Handle32 h : spares) {
    PictureCacheForget(h);
    GlobalFree(h);
  }
  return copy;
}

ItemNode* ItemListCopy(const ItemNode* list, bool* ok) {
  ItemNode* head = nullptr;
  ItemNode* tail = nullptr;
  *ok = true;
  for (const ItemNode* n = list; n; n = ListNext(n)) {
    ItemHeader* copy = ItemCopy(ListItem(n));
    ItemNode* node = copy ? ListPushFront(copy, nullptr) : nullptr;
    if (!node) {
      ItemDelete(nullptr, copy);
      ItemListDelete(nullptr, ListToId(head));
      *ok = false;
      return nullptr;
    }
    if (tail) {
      tail->next = EngineIdOf(node);
    } else {
      head = node;
    }
    tail = node;
  }
  return head;
}
