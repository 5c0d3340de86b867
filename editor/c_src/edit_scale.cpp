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

// The product is made in 64 bits and the division drops the fraction: a frame of 500 against a
// natural 300 gives 166. A natural size of 0 counts as unscaled, 100, and so never reaches the
// division.
double Percent(int32_t frame, int32_t natural) {
  return natural == 0 ? 100 : double(int64_t(frame) * 100 / natural);
}

// The range is settled before the cast, since converting an out-of-range double to an integer is
// undefined. Whatever truncates to 0 or less, and NaN too, gives 5; 40000 gives 32767.
int32_t Limited(double scaled) {
  const double t = std::trunc(scaled);
  if (!(t > 0)) return 5;
  return t > 32767 ? 32767 : static_cast<int32_t>(t);
}

}  // namespace

// On failure the rectangle is left as it was. ItemFrameScale passes a zeroed one, so a picture
// without a DIB counts as 100 percent.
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

// The size test matters as much as the kind: the functions below cast to the full record on the
// strength of this answer alone.
bool ItemHasScale(const ItemHeader* item) {
  const int32_t kind = ItemKindOf(item);
  return (kind == kItemPicture || kind == kItemOle1 || kind == kItemMetafile) &&
         EngineBlockSize(item) >= ItemRecordSize(kind);
}

ItemScale ItemStoredScale(const ItemHeader* item) {
  if (!ItemHasScale(item)) return {0, 0};
  switch (item->kind) {
    case kItemPicture: {
      const auto* p = reinterpret_cast<const PictureItem*>(item);
      return {p->scaleX, p->scaleY};
    }
    case kItemMetafile: {
      const auto* m = reinterpret_cast<const MetafileItem*>(item);
      return {m->scaleX, m->scaleY};
    }
    // ItemHasScale has let only three kinds through, so what remains is an OLE 1 item.
    default: {
      const auto* o = reinterpret_cast<const Ole1Item*>(item);
      return {o->scaleX, o->scaleY};
    }
  }
}

void ItemStoreScale(ItemHeader* item, ItemScale scale) {
  if (!ItemHasScale(item)) return;
  switch (item->kind) {
    case kItemPicture: {
      auto* p = reinterpret_cast<PictureItem*>(item);
      p->scaleX = scale.horizontal;
      p->scaleY = scale.vertical;
      break;
    }
    case kItemMetafile: {
      auto* m = reinterpret_cast<MetafileItem*>(item);
      m->scaleX = scale.horizontal;
      m->scaleY = scale.vertical;
      break;
    }
    default: {
      auto* o = reinterpret_cast<Ole1Item*>(item);
      o->scaleX = scale.horizontal;
      o->scaleY = scale.vertical;
      break;
    }
  }
}

ItemScale ItemFrameScale(const ItemHeader* item) {
  if (!ItemHasScale(item)) return {0, 0};
  Rect32 natural{};
  switch (item->kind) {
    case kItemPicture: PictureDibRect(reinterpret_cast<const PictureItem*>(item), &natural); break;
    // The frame is measured against itself, which gives 100 percent, so only the matrix can change
    // an OLE 1 item's scale.
    case kItemOle1: natural = reinterpret_cast<const ItemBase*>(item)->frame; break;
    default: natural = reinterpret_cast<const MetafileItem*>(item)->natural; break;
  }
  int32_t nw = 0, nh = 0, fw = 0, fh = 0;
  RectExtent(natural, &nw, &nh);
  RectExtent(reinterpret_cast<const ItemBase*>(item)->frame, &fw, &fh);
  // The length of a row is the scale of that direction whatever the turn:
  // a picture turned by 90 degrees has 0 where an unturned one has its scale.
  const double* m = item->matrix.m;
  // Percent has already lost its fraction when the row length multiplies it: frame 500, natural
  // 300 and a row of (0, 2) give 166 * 2 = 332.
  return {Limited(std::hypot(m[0], m[1]) * Percent(fw, nw)), Limited(std::hypot(m[3], m[4]) * Percent(fh, nh))};
}

void ItemUpdateScalePercent(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  // The current item only decides whether anything happens; the scale is written to the first
  // selected item, which is checked for itself.
  const int32_t currentKind = ItemKindOf(EngineGet<ItemHeader>(page->currentItem));
  if (currentKind != kItemPicture && currentKind != kItemOle1 && currentKind != kItemMetafile) return;
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  if (ItemHasScale(item)) ItemStoreScale(item, ItemFrameScale(item));
}
