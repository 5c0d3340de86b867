#include "item_kind.h"

#include "engine_memory.h"
#include "item_list.h"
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
void FreeGlobal(Handle32 h) {
  if (h) GlobalFree(h);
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
      case kItemPicture: {
        auto* p = reinterpret_cast<PictureItem*>(item);
        FreeGlobal(p->dib);
        FreeGlobal(p->displayCopy);
        break;
      }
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
        EngineFree(EngineBlock(e->textCache));
        EngineFree(EngineBlock(e->shadowCache));
        break;
      }
      default:
        break;
    }
  }
  EngineFree(item);
}

void ItemListDelete(LayoutContext* context, EngineId list) {
  ItemNode* node = ListFromId(list);
  while (node) {
    ItemNode* next = ListNext(node);
    ItemDelete(context, ListItem(node));
    ListFreeNode(node);
    node = next;
  }
}
