// The 100-page benchmark layout: 20 mixed items per page (one 320 x 240
// picture on every page), shared by the benchmarks that open it, and the
// item makers the page-painting benchmark uses too.
#pragma once

#include <cstring>

#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_text.h"
#include "layout_context.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace bench {

constexpr int kPages = 100, kItemsPerPage = 20;

inline uint32_t Photo(int w, int h, int seed) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  const uint32_t stride = qvn::DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = lock.data() + 40 + size_t(y) * stride + size_t(x) * 3;
      p[0] = uint8_t(x + seed), p[1] = uint8_t(y * 2), p[2] = uint8_t((x ^ y) + seed);
    }
  return dib;
}

// A group of two small shapes touching at the group's origin.
inline GroupItem* TwoShapeGroup(LayoutPage* page) {
  auto* g = GroupItemCreate(page, 0, 0);
  auto* a = ShapeItemCreate(page, 0, 0);
  auto* b = ShapeItemCreate(page, 0, 0);
  ItemCommonSetRect(&a->header, -20, -20, 0, 0);
  ItemCommonSetRect(&b->header, 0, 0, 20, 20);
  g->members = ListToId(ListAppend(ListAppend(nullptr, &a->header), &b->header));
  return g;
}

inline ItemHeader* MakeItem(LayoutPage* page, int i, int seed) {
  switch (i % 5) {
    case 0: {
      if (i == 0) {
        auto* p = PictureItemCreate(page, 0, 0);
        p->dib = Photo(320, 240, seed);
        p->natural = Rect32{0, 0, 320, 240};
        return &p->header;
      }
      return &TwoShapeGroup(page)->header;
    }
    case 1: {
      auto* l = PolylineItemCreate(page, 0, 0);
      l->pointCount = 3;
      l->points[0] = {-30, -20}, l->points[1] = {10, 15}, l->points[2] = {30, -10};
      return &l->header;
    }
    case 2: {
      auto* t = TextItemCreate(page, 0, 0);
      std::strcpy(t->text, "Text on a postcard");
      t->pointSize = 12;
      return &t->header;
    }
    case 3: return &EffectTextItemCreate(page, 0, 0)->header;
    default: {
      auto* s = ShapeItemCreate(page, 0, 0);
      s->cornerStyle = i % 5, s->flags = kFillSolid, s->fillColor = 0x3080C0 + i;
      return &s->header;
    }
  }
}

// Fills a fresh context with the benchmark pages.
inline void Fill(LayoutContext* ctx) {
  for (int p = 0; p < kPages; ++p) {
    LayoutPage* page = p == 0 ? LayoutCurrentPage(ctx) : LayoutAddPage(ctx);
    for (int i = 0; i < kItemsPerPage; ++i) {
      ItemHeader* item = MakeItem(page, i, p);
      const int32_t x = 20 + (i * 37) % 800, y = 20 + (i * 53) % 1300;
      ItemCommonSetRect(item, x, y, x + 60 + i, y + 40 + i);
      page->items = ListToId(ListAppend(ListFromId(page->items), item));
    }
  }
}

}  // namespace bench
