// Stand-in bodies of the text kind's operations until the text rendering
// lands: boxes are created, placed, hit and read like every other kind and
// drawn as their outline. The text rendering's own unit replaces this file.
#include "engine_file.h"
#include "engine_memory.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_templates.h"

TextItem* TextItemCreate(LayoutPage* page, int32_t x, int32_t y) {
  return reinterpret_cast<TextItem*>(
      ItemCommonCreate(page, ItemTemplates.text, sizeof(TextItem), kItemText, x, y));
}

void TextItemDelete(LayoutPage*, TextItem* item) { EngineFree(item); }

TextItem* TextItemRead(LayoutPage* page, int fd) {
  TextItem* item = TextItemCreate(page, 0, 0);
  if (item && ReadHuge(fd, item, sizeof(TextItem)) != sizeof(TextItem)) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}

TextItem* TextItemSetRect(LayoutContext*, TextItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
}

TextItem* TextItemDraw(LayoutContext* context, TextItem* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  if (!item->text[0]) DrawGreyOutline(context->dc, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

TextItem* TextItemInvalidate(LayoutContext* context, TextItem* item) {
  ItemCommonInvalidate(context, &item->header, kItemMargin);
  return item;
}

int32_t TextItemHitHandle(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  return ItemCommonHitHandle(ContextPage(context), &item->header, x, y);
}

int32_t TextItemPtIn(LayoutContext* context, TextItem* item, int32_t x, int32_t y) {
  return ItemCommonPtIn(ContextPage(context), &item->header, x, y) ? 1 : 0;
}
