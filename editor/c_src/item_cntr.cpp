// Kind 18: the records of the shell's OLE 2 client items. A record holds
// only the client item's key; the shell draws, counts and deletes the item.
#include "engine_file.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_templates.h"


CntrItem* CntrItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  return reinterpret_cast<CntrItem*>(ItemCommonCreate(page, ItemTemplates.cntr, sizeof(CntrItem), kItemCntr, x, y));
}
CntrItem* CntrItemRead(const LayoutPage* page, int fd) {
  CntrItem* item = CntrItemCreate(page, 0, 0);
  if (item && ReadHuge(fd, item, sizeof(CntrItem)) != sizeof(CntrItem)) {
    EngineFree(item);
    return nullptr;
  }
  // Files of this format hold no client items: the stored key names none,
  // and -1 is a key no client item ever has (keys count from 0), so a
  // later insert is never shown through this record.
  if (item) item->clientKey = -1;
  return item;
}
CntrItem* CntrItemSetRect(LayoutContext*, CntrItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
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
