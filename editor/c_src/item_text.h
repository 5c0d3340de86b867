// Text items (kind 8): a box of Shift-JIS text drawn by DrawTextBlock.
// Their set-rectangle, invalidate, hit and point-in operations follow the
// common schemes of the item kinds; drawing, invalidating and the point-in
// test run with the item's matrix composed onto the page's transform.
#pragma once

#include <cstdint>

#include "engine_records.h"

// The command that asks the view for the item-attribute dialog.
constexpr uint32_t kCommandItemAttributes = 1194;

// A new text item from the text template at the device point (page
// transform), or nullptr when no block could be had.
TextItem* TextItemCreate(LayoutPage* page, int32_t x, int32_t y);
void TextItemDelete(LayoutPage* page, TextItem* item);
// A record read over a fresh item (1268 bytes); nullptr on a short read.
TextItem* TextItemRead(LayoutPage* page, int fd);
// Places the item into the rectangle (page units). On its first placement
// the box's shape chooses the writing (vertical when not wider than tall),
// and an empty text asks the context's window for the attribute dialog.
TextItem* TextItemSetRect(LayoutContext* context, TextItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
TextItem* TextItemDraw(LayoutContext* context, TextItem* item);
TextItem* TextItemInvalidate(LayoutContext* context, TextItem* item);
// The handle code of the box's edges under the device point (page
// transform): 8 right, 2 left, plus 4 bottom, 1 top.
int32_t TextItemHitHandle(LayoutContext* context, TextItem* item, int32_t x, int32_t y);
// 1 when the device point lies in the item's outline widened by 4 pixels.
int32_t TextItemPtIn(LayoutContext* context, TextItem* item, int32_t x, int32_t y);
