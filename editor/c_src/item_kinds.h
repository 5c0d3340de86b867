// The operations of each item kind, which the dispatchers (item_dispatch.h)
// reach by the record's kind. Every kind answers the same set: create at a
// device point, place into a rectangle (page units), draw and invalidate
// with the item's matrix composed into the page transform, hit a handle
// (page transform), test a point, read from an old-format layout file, copy.
// Points are device pixels with the scroll origin included; files are open
// descriptors.
#pragma once

#include <cstdint>

#include "engine_records.h"
#include "item_text.h"

// Shapes (kind 1): rectangles, rounded rectangles and ellipses.
ShapeItem* ShapeItemCreate(const LayoutPage* page, int32_t x, int32_t y);
ShapeItem* ShapeItemDraw(LayoutContext* context, ShapeItem* item);
void ShapeItemInvalidate(LayoutContext* context, ShapeItem* item);
ShapeItem* ShapeItemRead(const LayoutPage* page, int fd);

// Lines and polylines (kind 6).
PolylineItem* PolylineItemCreate(const LayoutPage* page, int32_t x, int32_t y);
PolylineItem* PolylineItemSetRect(LayoutContext* context, PolylineItem* item, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2);
PolylineItem* PolylineItemDraw(LayoutContext* context, PolylineItem* item);
void PolylineItemInvalidate(LayoutContext* context, PolylineItem* item);
PolylineItem* PolylineItemRead(const LayoutPage* page, int fd);

// Pictures (kind 9).
PictureItem* PictureItemCreate(const LayoutPage* page, int32_t x, int32_t y);
PictureItem* PictureItemSetRect(LayoutContext* context, PictureItem* item, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
PictureItem* PictureItemDraw(LayoutContext* context, PictureItem* item);
PictureItem* PictureItemRead(const LayoutPage* page, int fd);
// Frees the picture record with its DIB and display copy.
void PictureItemDelete(LayoutContext* context, PictureItem* item);

// Metafiles (kind 11).
MetafileItem* MetafileItemCreate(const LayoutPage* page, int32_t x, int32_t y);
MetafileItem* MetafileItemSetRect(LayoutContext* context, MetafileItem* item, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2);
MetafileItem* MetafileItemDraw(LayoutContext* context, MetafileItem* item);
MetafileItem* MetafileItemRead(const LayoutPage* page, int fd);

// Groups (kind 12): members are whole records whose matrices are relative
// to the group's.
GroupItem* GroupItemCreate(const LayoutPage* page, int32_t x, int32_t y);
GroupItem* GroupItemDraw(LayoutContext* context, GroupItem* item);
void GroupItemInvalidate(LayoutContext* context, GroupItem* item);
GroupItem* GroupItemRead(LayoutContext* context, int fd);

// Text boxes (kind 8): item_text.h.

// OLE 1 objects (kind 10).
Ole1Item* Ole1ItemCreate(const LayoutPage* page, int32_t x, int32_t y);
Ole1Item* Ole1ItemRead(LayoutContext* context, int fd);
Ole1Item* Ole1ItemSetRect(LayoutContext* context, Ole1Item* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
Ole1Item* Ole1ItemDraw(LayoutContext* context, Ole1Item* item);
void Ole1ItemInvalidate(LayoutContext* context, Ole1Item* item);
int32_t Ole1ItemHitHandle(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y);
Ole1Item* Ole1ItemPtIn(const LayoutPage* page, Ole1Item* item, int32_t x, int32_t y);
// Makes the copy's record (a byte copy of the source) hold its own: a client
// document and structure, a clone of the source's object under the next
// object name, its own kept bytes. False when something could not be had;
// what the copy holds is then its own (or cleared) and may be released.
bool Ole1ItemCopyObject(const Ole1Item* source, Ole1Item* copy);

// OLE 2 client items of the shell (kind 18).
CntrItem* CntrItemCreate(const LayoutPage* page, int32_t x, int32_t y);
CntrItem* CntrItemRead(const LayoutPage* page, int fd);
CntrItem* CntrItemSetRect(LayoutContext* context, CntrItem* item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
CntrItem* CntrItemDraw(LayoutContext* context, CntrItem* item);
void CntrItemInvalidate(LayoutContext* context, CntrItem* item);
int32_t CntrItemHitHandle(const LayoutPage* page, CntrItem* item, int32_t x, int32_t y);
CntrItem* CntrItemPtIn(const LayoutPage* page, CntrItem* item, int32_t x, int32_t y);

// Effect text (kind 17).
EffectTextItem* EffectTextItemCreate(const LayoutPage* page, int32_t x, int32_t y);
EffectTextItem* EffectTextItemRead(const LayoutPage* page, int fd);
EffectTextItem* EffectTextItemSetRect(LayoutContext* context, EffectTextItem* item, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2);
EffectTextItem* EffectTextItemDraw(LayoutContext* context, EffectTextItem* item);
void EffectTextItemInvalidate(LayoutContext* context, EffectTextItem* item);
int32_t EffectTextItemHitHandle(const LayoutPage* page, EffectTextItem* item, int32_t x, int32_t y);
EffectTextItem* EffectTextItemPtIn(const LayoutPage* page, EffectTextItem* item, int32_t x, int32_t y);
// A deep copy: new record, working copy and caches with the source's bytes,
// the outline arrays duplicated by the shell; nullptr (nothing left behind)
// when any of it cannot be had.
EffectTextItem* EffectTextItemCopy(const EffectTextItem* item);
