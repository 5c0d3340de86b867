// Stand-in bodies of the OLE kinds until their own units land: the records
// are created, placed, hit and read like every other kind, an OLE 2 item is
// drawn by the shell, an OLE 1 item as its placeholder. Each kind's own unit
// replaces its part of this file.
#include "engine_file.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_templates.h"

namespace {

template <class T>
T* CreateFrom(const LayoutPage* page, const T* itemTemplate, int32_t kind, int32_t x, int32_t y) {
  return reinterpret_cast<T*>(ItemCommonCreate(page, itemTemplate, sizeof(T), kind, x, y));
}

template <class T>
T* PlaceCommon(T* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
}

}  // namespace

// OLE 1 ---------------------------------------------------------------------

Ole1Item* Ole1ItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  return CreateFrom(page, ItemTemplates.ole1, kItemOle1, x, y);
}
// Without the OLE 1 binding no stored object can be loaded: the read fails.
Ole1Item* Ole1ItemRead(LayoutContext*, int) { return nullptr; }
Ole1Item* Ole1ItemSetRect(LayoutContext*, Ole1Item* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return PlaceCommon(item, x1, y1, x2, y2);
}
Ole1Item* Ole1ItemDraw(LayoutContext* context, Ole1Item* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  DrawCrossedPlaceholder(context->dc, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}
void Ole1ItemInvalidate(LayoutContext* context, Ole1Item* item) {
  ItemCommonInvalidate(context, &item->header, kItemMargin);
}
int32_t Ole1ItemHitHandle(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y) {
  return ItemCommonHitHandle(page, &item->header, x, y);
}
Ole1Item* Ole1ItemPtIn(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y) {
  return ItemCommonPtIn(page, &item->header, x, y) ? item : nullptr;
}
Handle32 Ole1ItemCloneObject(const Ole1Item*, Ole1Item*) { return 0; }

// OLE 2 client items -------------------------------------------------------------

CntrItem* CntrItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  return CreateFrom(page, ItemTemplates.cntr, kItemCntr, x, y);
}
CntrItem* CntrItemRead(const LayoutPage* page, int fd) {
  CntrItem* item = CntrItemCreate(page, 0, 0);
  if (item && ReadHuge(fd, item, sizeof(CntrItem)) != sizeof(CntrItem)) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}
CntrItem* CntrItemSetRect(LayoutContext*, CntrItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return PlaceCommon(item, x1, y1, x2, y2);
}
CntrItem* CntrItemDraw(LayoutContext* context, CntrItem* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  Host().DrawClientItem(context->dc, OutlineRect(pts), item->clientKey, context->document);
  ItemDrawSelectionMarks(context, &item->header, pts, 0);
  return item;
}
void CntrItemInvalidate(LayoutContext* context, CntrItem* item) {
  ItemCommonInvalidate(context, &item->header, kItemMargin);
}
int32_t CntrItemHitHandle(const LayoutPage* page, CntrItem* item, int32_t x, int32_t y) {
  return ItemCommonHitHandle(page, &item->header, x, y);
}
CntrItem* CntrItemPtIn(const LayoutPage* page, CntrItem* item, int32_t x, int32_t y) {
  return ItemCommonPtIn(page, &item->header, x, y) ? item : nullptr;
}
