/*
 * Answers questions about an item from its kind field and frees items with whatever they own.
 * ItemDelete compares the block size with ItemRecordSize before it casts to the kind's record,
 * releases what that record holds, then frees the record itself. Groups make it recursive:
 * ItemDelete hands the member list to ItemListDelete, which calls ItemDelete for each member. The
 * list nodes are separate blocks, so deleting an item that still sits in a list leaves its node
 * pointing at freed memory.
 */
#include "item_kind.h"

#include <algorithm>

#include "engine_host.h"
#include "engine_memory.h"
#include "item_list.h"
#include "ole1_binding.h"
#include "picture_cache.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/globalmem.h"

int32_t ItemKindOf(const ItemHeader* item) { return item ? item->kind : 0; }

int32_t ItemIsBackground(const ItemHeader* item) {
  switch (ItemKindOf(item)) {
    case kItemPicture:
      return (reinterpret_cast<const PictureItem*>(item)->flags & kPictureBackground) ? 1 : 0;
    case kItemMetafile:
      return (reinterpret_cast<const MetafileItem*>(item)->flags & kMetafileBackground) ? 1 : 0;
    default:
      return 0;
  }
}

// An unknown kind yields 0, so ItemDelete's size test passes for it and its switch falls to the
// default, freeing just the record.
uint32_t ItemRecordSize(int32_t kind) {
  switch (kind) {
    case kItemShape: return sizeof(ShapeItem);
    case kItemPolyline: return sizeof(PolylineItem);
    case kItemText: return sizeof(TextItem);
    case kItemPicture: return sizeof(PictureItem);
    case kItemOle1: return sizeof(Ole1Item);
    case kItemMetafile: return sizeof(MetafileItem);
    case kItemGroup: return sizeof(GroupItem);
    case kItemEffectText: return sizeof(EffectTextItem);
    case kItemCntr: return sizeof(CntrItem);
    default: return 0;
  }
}

namespace {

int32_t GroupDepthBelow(const ItemHeader* item, int32_t level) {
  // The size test keeps the cast below from reading members past the end of a short block; such a
  // group counts as 0.
  if (ItemKindOf(item) != kItemGroup || EngineBlockSize(item) < sizeof(GroupItem)) return 0;
  // Past the limit the exact depth does not matter: the walk stops.
  if (level > kMaxGroupDepth) return 1;
  int32_t deepest = 0;
  for (const ItemNode* n = ListFromId(reinterpret_cast<const GroupItem*>(item)->members); n; n = ListNext(n))
    deepest = std::max(deepest, GroupDepthBelow(ListItem(n), level + 1));
  return 1 + deepest;
}

}  // namespace

int32_t ItemGroupDepth(const ItemHeader* item) { return GroupDepthBelow(item, 1); }

namespace {
void FreeGlobal(Handle32 h) {
  if (h) GlobalFree(h);
}

void FreeOutlineCache(EngineId id) {
  // The arrays go first because their ids are stored in the cache block.
  if (auto* cache = EngineGet<OutlineCache>(id)) {
    FreeGlobal(cache->fillPicture);
    EngineFree(EngineBlock(cache->points));
    EngineFree(EngineBlock(cache->polygonSizes));
  }
  EngineFree(EngineBlock(id));
}
}  // namespace

void ItemDelete(LayoutContext* context, ItemHeader* item) {
  if (!item) return;
  // A record whose block is smaller than its kind says is freed as it is.
  if (EngineBlockSize(item) >= ItemRecordSize(item->kind)) {
    switch (item->kind) {
      case kItemShape:
        FreeGlobal(reinterpret_cast<ShapeItem*>(item)->fillPicture);
        break;
      case kItemPolyline:
        FreeGlobal(reinterpret_cast<PolylineItem*>(item)->fillPicture);
        break;
      case kItemPicture:
        PictureItemDropDib(reinterpret_cast<PictureItem*>(item));
        break;
      case kItemGroup: {
        auto* g = reinterpret_cast<GroupItem*>(item);
        EngineId members = g->members;
        g->members = 0;
        ItemListDelete(context, members);
        break;
      }
      case kItemEffectText: {
        auto* e = reinterpret_cast<EffectTextItem*>(item);
        EngineFree(EngineBlock(e->workCopy));
        FreeOutlineCache(e->textCache);
        FreeOutlineCache(e->shadowCache);
        break;
      }
      case kItemMetafile: {
        auto* m = reinterpret_cast<MetafileItem*>(item);
        if (m->metafile) qvn::DeleteMetaFile(m->metafile);
        m->metafile = 0;
        break;
      }
      case kItemOle1: {
        // A record that an OLE 1 wait holds goes once the wait is over.
        auto* o = reinterpret_cast<Ole1Item*>(item);
        // Returning here also skips the EngineFree at the end, so the record stays valid for the
        // wait.
        if (Ole1DeleteLater(o)) return;
        Ole1ItemRelease(o);
        break;
      }
      case kItemCntr:
        Host().ReleaseClientItem(reinterpret_cast<CntrItem*>(item)->clientKey);
        break;
      default:
        break;
    }
  }
  EngineFree(item);
}

void ItemListDelete(LayoutContext* context, EngineId list) {
  ItemNode* node = ListFromId(list);
  while (node) {
    // The link is read before the node is freed. The caller's list id is left dangling and must be
    // cleared by the caller.
    ItemNode* next = ListNext(node);
    ItemDelete(context, ListItem(node));
    ListFreeNode(node);
    node = next;
  }
}

void PictureItemDropDib(PictureItem* item) {
  if (!item) return;
  // The cache forgets the handles while they are still valid; once freed, a handle value can be
  // given to another block and match a stale rendering.
  PictureCacheForget(item->dib);
  PictureCacheForget(item->displayCopy);
  FreeGlobal(item->dib);
  FreeGlobal(item->displayCopy);
  item->dib = 0;
  item->displayCopy = 0;
}
