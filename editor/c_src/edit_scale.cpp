// The scale percentages that pictures, OLE 1 and metafile items show after a
// resize: how large the frame is against the natural size.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "edit_commands.h"
#include "engine_dib.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"

namespace {

double Percent(int32_t frame, int32_t natural) {
  return natural == 0 ? 100 : double(int64_t(frame) * 100 / natural);
}

int32_t Limited(double scaled) {
  const double t = std::trunc(scaled);
  if (!(t > 0)) return 5;
  return t > 32767 ? 32767 : static_cast<int32_t>(t);
}

}  // namespace

int32_t PictureDibRect(const PictureItem* item, Rect32* rect) {
  if (!item || !item->dib || !rect) return 0;
  *rect = Rect32{0, 0, DibWidth(item->dib), DibHeight(item->dib)};
  return 1;
}

void RectExtent(const Rect32& rect, int32_t* width, int32_t* height) {
  // Held to 32 bits: a rectangle from a file may span the whole range.
  *width = Saturate32(std::llabs(int64_t(rect.right) - rect.left));
  *height = Saturate32(std::llabs(int64_t(rect.bottom) - rect.top));
}

void ItemUpdateScalePercent(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  const int32_t currentKind = ItemKindOf(EngineGet<ItemHeader>(page->currentItem));
  if (currentKind != kItemPicture && currentKind != kItemOle1 && currentKind != kItemMetafile) return;
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  const int32_t kind = ItemKindOf(item);
  if (EngineBlockSize(item) < ItemRecordSize(kind)) return;
  Rect32 natural{};
  switch (kind) {
    case kItemPicture: PictureDibRect(reinterpret_cast<PictureItem*>(item), &natural); break;
    case kItemOle1: natural = reinterpret_cast<ItemBase*>(item)->frame; break;
    case kItemMetafile: natural = reinterpret_cast<MetafileItem*>(item)->natural; break;
    default: return;
  }
  int32_t nw = 0, nh = 0, fw = 0, fh = 0;
  RectExtent(natural, &nw, &nh);
  RectExtent(reinterpret_cast<ItemBase*>(item)->frame, &fw, &fh);
  const int32_t horizontal = Limited(item->matrix.m[0] * Percent(fw, nw));
  const int32_t vertical = Limited(item->matrix.m[4] * Percent(fh, nh));
  switch (kind) {
    case kItemPicture: {
      auto* p = reinterpret_cast<PictureItem*>(item);
      p->scaleX = horizontal;
      p->scaleY = vertical;
      break;
    }
    case kItemMetafile: {
      auto* m = reinterpret_cast<MetafileItem*>(item);
      m->scaleX = horizontal;
      m->scaleY = vertical;
      break;
    }
    default: {
      auto* o = reinterpret_cast<Ole1Item*>(item);
      o->scaleX = horizontal;
      o->scaleY = vertical;
      break;
    }
  }
}
