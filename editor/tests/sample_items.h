// Items of every kind for the layout archive's tests, and the canonical form
// of an item (its record with handles and pointers cleared, followed by the
// bytes it owns) by which the round-trip tests compare records.
#pragma once

#include "wmfbuild.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine_memory.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_text.h"
#include "layout_context.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"

// The lock is held until the copy is made and ends with the function. A handle that gives no data
// yields an empty string, so an item without a fill picture ends in a bare "|fill:".
inline std::string GlobalBytes(uint32_t h) {
  qvn::GlobalLockGuard lock(h);
  return lock.data() ? std::string(reinterpret_cast<const char*>(lock.data()), GlobalSize(h)) : std::string();
}

// Copies the object's raw memory, padding and zero bytes included, so records compare equal only
// when every byte agrees. T must be a plain record without owning members.
template <class T>
std::string RecordBytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The record without its selected flag, handles and pointers, then what it
// owns: fill pictures and DIBs as bytes, metafile bits, group members.
inline std::string Canonical(const ItemHeader* item) {
  // Each case clears fields in a local copy, so the item itself keeps its handles and selection.
  switch (item->kind) {
    case kItemShape: {
      ShapeItem r = *reinterpret_cast<const ShapeItem*>(item);
      r.header.selected = 0, r.fillPicture = 0;
      // The handle is taken from the item, since the copy's was just set to 0.
      return RecordBytes(r) + "|fill:" + GlobalBytes(reinterpret_cast<const ShapeItem*>(item)->fillPicture);
    }
    case kItemPolyline: {
      PolylineItem r = *reinterpret_cast<const PolylineItem*>(item);
      r.header.selected = 0, r.fillPicture = 0;
      return RecordBytes(r) + "|fill:" + GlobalBytes(reinterpret_cast<const PolylineItem*>(item)->fillPicture);
    }
    case kItemText: {
      TextItem r = *reinterpret_cast<const TextItem*>(item);
      r.header.selected = 0;
      return RecordBytes(r);
    }
    case kItemPicture: {
      PictureItem r = *reinterpret_cast<const PictureItem*>(item);
      // The display copy is cleared but not appended, so a difference in it does not show; only
      // the DIB's bytes count.
      r.header.selected = 0, r.dib = 0, r.displayCopy = 0;
      return RecordBytes(r) + "|dib:" + GlobalBytes(reinterpret_cast<const PictureItem*>(item)->dib);
    }
    case kItemMetafile: {
      MetafileItem r = *reinterpret_cast<const MetafileItem*>(item);
      r.header.selected = 0, r.metafile = 0;
      const uint32_t mf = reinterpret_cast<const MetafileItem*>(item)->metafile;
      // The first call, without a buffer, returns the size; the second fills a string of that
      // length.
      std::string bits(qvn::GetMetaFileBitsEx(mf, 0, nullptr), '\0');
      qvn::GetMetaFileBitsEx(mf, uint32_t(bits.size()), bits.data());
      return RecordBytes(r) + "|bits:" + bits;
    }
    case kItemGroup: {
      GroupItem r = *reinterpret_cast<const GroupItem*>(item);
      r.header.selected = 0, r.members = 0;
      std::string out = RecordBytes(r);
      // Members are written in list order by recursion, so groups inside groups are covered to any
      // depth.
      for (const ItemNode* n = ListFromId(reinterpret_cast<const GroupItem*>(item)->members); n; n = ListNext(n))
        out += "|member:" + Canonical(ListItem(n));
      return out;
    }
    case kItemEffectText: {
      EffectTextItem r = *reinterpret_cast<const EffectTextItem*>(item);
      // The work copy and both caches are dropped without appending anything, so the comparison
      // rests on the record alone.
      r.header.selected = 0, r.workCopy = r.textCache = r.shadowCache = 0;
      return RecordBytes(r);
    }
    case kItemCntr: {
      CntrItem r = *reinterpret_cast<const CntrItem*>(item);
      r.header.selected = 0;
      return RecordBytes(r);
    }
    // Other kinds are reduced to their number; their contents take no part in the comparison.
    default: return "kind " + std::to_string(item->kind);
  }
}

inline std::vector<std::string> CanonicalList(const ItemNode* list) {
  std::vector<std::string> out;
  for (const ItemNode* n = list; n; n = ListNext(n)) out.push_back(Canonical(ListItem(n)));
  return out;
}

// The pointers still belong to the page. They come in list order, the last one on top, and a group
// counts as one entry without its members.
inline std::vector<ItemHeader*> Items(const LayoutPage* page) {
  std::vector<ItemHeader*> out;
  for (const ItemNode* n = ListFromId(page->items); n; n = ListNext(n)) out.push_back(ListItem(n));
  return out;
}

// A 24-bit DIB of w x h with a pattern of the seed.
inline uint32_t PatternDib(int w, int h, int seed) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  // Rows are padded to a multiple of 4 bytes: 9 pixels take 27 bytes and a stride of 28.
  const uint32_t stride = qvn::DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) lock.data()[40 + size_t(y) * stride + x] = uint8_t(x * 7 + y * 13 + seed);
  return dib;
}

// The bits of a small metafile: a red rectangle.
inline std::vector<uint8_t> SmallMetafileBits() {
  // Metafile records hold their parameters last first: {50, 100} is height 50, width 100, and the
  // rectangle reads bottom, right, top, left. The brush is the first object made, so it is
  // selected as 0.
  return qvn::test::WmfBuilder(1)
      .Record(0x020C, {50, 100})          // SETWINDOWEXT
      .Record(0x02FC, {0, 0x00FF, 0, 0})  // CREATEBRUSHINDIRECT red
      .Record(0x012D, {0})                // SELECTOBJECT
      .Record(0x041B, {50, 100, 0, 0})    // RECTANGLE
      .Bits();
}

// Appends the item to the page's list (on top).
template <class T>
T* AppendItem(T* item, LayoutPage* page) {
  // The page keeps the list as an id, so the head is converted both ways and stored back; an empty
  // list gets its first node here. The cast needs the header to be at the start of T.
  page->items = ListToId(ListAppend(ListFromId(page->items), reinterpret_cast<ItemHeader*>(item)));
  return item;
}

// Takes a size where ItemCommonSetRect takes edges: 100, 120, 300, 200 gives right 400 and bottom
// 320.
inline void Place(ItemHeader* item, int32_t x, int32_t y, int32_t w, int32_t h) {
  ItemCommonSetRect(item, x, y, x + w, y + h);
}

// The shape is not yet in any list; the caller links it to a page or a group, as with the other
// Make functions.
inline ShapeItem* MakeShape(LayoutPage* page, bool withFill) {
  ShapeItem* s = ShapeItemCreate(page, 0, 0);
  Place(&s->header, 100, 120, 300, 200);
  s->cornerStyle = 2, s->lineColor = 0x0000FF, s->fillColor = 0x00FF00, s->flags = kFillFilled | kFillSolid;
  s->lineWidth = 1;
  if (withFill) s->fillPicture = PatternDib(4, 3, 5);
  return s;
}
inline PolylineItem* MakePolyline(LayoutPage* page) {
  PolylineItem* l = PolylineItemCreate(page, 0, 0);
  l->pointCount = 3;
  l->points[0] = {0, 0}, l->points[1] = {40, 60}, l->points[2] = {90, -10};
  l->arrows = 0x102, l->flags = kPolylineEntered, l->lineColor = 0x123456;
  // The points span x 0 to 90 and y -10 to 60, hence a box of 90 x 70.
  Place(&l->header, 50, 50, 90, 70);
  return l;
}
inline TextItem* MakeText(LayoutPage* page, const char* utf8) {
  TextItem* t = TextItemCreate(page, 0, 0);
  const std::string sjis = qvn::Utf8ToSjisLossy(utf8);
  // Longer text is cut to one byte less than the field, whose last byte is never written here.
  std::memcpy(t->text, sjis.data(), std::min(sjis.size(), sizeof t->text - 1));
  t->pointSize = 14, t->textColor = 0x0000AA, t->flags = kTextVertical | kTextBold;
  Place(&t->header, 400, 100, 200, 600);
  return t;
}
inline PictureItem* MakePicture(LayoutPage* page, int w, int h, int seed) {
  PictureItem* p = PictureItemCreate(page, 0, 0);
  p->dib = PatternDib(w, h, seed);
  // The natural size must match the DIB's w x h; the box set below is independent of it.
  p->natural = Rect32{0, 0, w, h};
  p->scaleX = p->scaleY = 100, p->flags = kPictureKeepAspect;
  Place(&p->header, 20, 700, 500, 400);
  return p;
}
inline MetafileItem* MakeMetafile(LayoutPage* page) {
  MetafileItem* m = MetafileItemCreate(page, 0, 0);
  const std::vector<uint8_t> bits = SmallMetafileBits();
  m->metafile = qvn::SetMetaFileBitsEx(uint32_t(bits.size()), bits.data());
  // Same extent as the window set in SmallMetafileBits, 100 wide and 50 high.
  m->natural = Rect32{0, 0, 100, 50};
  m->flags = kMetafileFromClipboard;
  Place(&m->header, 600, 900, 200, 100);
  return m;
}
inline GroupItem* MakeGroup(LayoutPage* page) {
  GroupItem* g = GroupItemCreate(page, 0, 0);
  Place(&g->header, 10, 10, 500, 500);
  // Members go into the group's own list, not the page's. The inner group with a polyline makes
  // Canonical recurse twice.
  ItemNode* members = ListAppend(nullptr, &MakeShape(page, false)->header);
  members = ListAppend(members, &MakeText(page, "グループ")->header);
  GroupItem* inner = GroupItemCreate(page, 0, 0);
  Place(&inner->header, 5, 5, 50, 50);
  inner->members = ListToId(ListAppend(nullptr, &MakePolyline(page)->header));
  members = ListAppend(members, &inner->header);
  g->members = ListToId(members);
  return g;
}
inline EffectTextItem* MakeEffectText(LayoutPage* page) {
  EffectTextItem* e = EffectTextItemCreate(page, 0, 0);
  const std::string sjis = qvn::Utf8ToSjisLossy("飾り文字");
  // Four double-byte characters are 8 bytes, so this fixed text is copied without the limit
  // MakeText needs.
  std::memcpy(e->effect.text, sjis.data(), sjis.size());
  e->effect.warpShape = 3, e->effect.shadowStyle = 2, e->effect.fillStartColor = 0xABCDEF;
  Place(&e->header, 800, 100, 300, 120);
  return e;
}
inline CntrItem* MakeCntr(LayoutPage* page) {
  CntrItem* c = CntrItemCreate(page, 0, 0);
  c->clientKey = 7;
  Place(&c->header, 900, 900, 100, 100);
  return c;
}

// One item of every kind the archive stores, in this order, appended to
// the page's list.
inline void AddEveryKind(LayoutPage* page) {
  // The page gains eight entries. Only this shape has a fill picture; the one inside the group has
  // none, so both forms are covered.
  AppendItem(MakeShape(page, true), page);
  AppendItem(MakePolyline(page), page);
  AppendItem(MakeText(page, "はがきの文面\r\n二行目"), page);
  AppendItem(MakePicture(page, 9, 7, 3), page);
  AppendItem(MakeMetafile(page), page);
  AppendItem(MakeGroup(page), page);
  AppendItem(MakeEffectText(page), page);
  AppendItem(MakeCntr(page), page);
}
