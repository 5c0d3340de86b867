// Pictures (kind 9) and metafiles (kind 11): creation, drawing through the
// shell's picture services or the engine's own DIB and metafile drawing,
// and reading from old-format layout files.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine_dib.h"
#include "engine_file.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "engine_metafile.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_read.h"
#include "item_templates.h"
#include "picture_cache.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/globalmem.h"

namespace {

// A picture is not drawn from a DIB more than this many times as tall as the
// rectangle it would fill.
constexpr int32_t kMaxShrink = 16;

// The 32-bit length that precedes a picture's or metafile's bytes, when the
// file still holds that many bytes.
bool ReadBlobLength(int fd, uint32_t* length) {
  if (ReadHuge(fd, length, sizeof *length) != sizeof *length) return false;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const int64_t total = FileLength(fd);
  return at >= 0 && total >= at && int64_t(*length) <= total - at;
}

Rect32 NaturalRect(Handle32 dib) { return Rect32{0, 0, DibWidth(dib), std::abs(DibHeight(dib))}; }

// The engine's own drawing of a picture the shell did not paint.
void DrawPictureSelf(LayoutContext* context, PictureItem* item, Handle32 picture, Rect32 r, const Point32 pts[5]) {
  const Handle32 dc = context->dc;
  const Handle32 palette = DibCreatePalette(picture);
  const Handle32 oldPalette = palette ? qvn::SelectPalette(dc, palette, 1) : 0;
  if (palette) qvn::RealizePalette(dc);
  const Rect32 source = NaturalRect(picture);
  if (item->flags & kPictureKeepAspect) FitAspect(source, r);
  item->natural = NaturalRect(item->dib);
  const int64_t drawnHeight = int64_t(r.bottom) - r.top;
  if (drawnHeight == 0 || source.bottom > kMaxShrink * drawnHeight) DrawCrossedPlaceholder(dc, pts);
  else DibDrawCached(dc, r, picture, source);
  if (palette) {
    qvn::SelectPalette(dc, oldPalette, 1);
    qvn::DeleteObject(palette);
  }
}

}  // namespace

// Pictures ------------------------------------------------------------------------

PictureItem* PictureItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  auto* item = reinterpret_cast<PictureItem*>(
      ItemCommonCreate(page, ItemTemplates.picture, sizeof(PictureItem), kItemPicture, x, y));
  if (item) item->displayCopy = 0;
  return item;
}

PictureItem* PictureItemSetRect(LayoutContext*, PictureItem* item, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
}

PictureItem* PictureItemDraw(LayoutContext* context, PictureItem* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  const Rect32 r = OutlineRect(pts);
  Handle32 picture = item->dib;
  if (picture && context->fastDrawing && !context->printing) {
    if (!item->displayCopy) item->displayCopy = Host().MakeFastDib(item->dib);
    if (item->displayCopy) picture = item->displayCopy;
  }
  if (!picture) DrawCrossedPlaceholder(context->dc, pts);
  else if (!Host().RenderDibRect(context->window, context->dc, r, picture, item->header.selected,
                                 context->drawAdjust))
    DrawPictureSelf(context, item, picture, r, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

PictureItem* PictureItemRead(const LayoutPage* page, int fd) {
  PictureItem* item = PictureItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadRecordBytes(fd, item, kPictureItemStoredSize);
  // Handles in a stored record belong to the process that wrote it.
  item->dib = 0;
  item->displayCopy = 0;
  uint32_t length = 0;
  if (ok && ReadBlobLength(fd, &length)) item->dib = DibReadBmp(fd, length);
  if (!item->dib) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}

void PictureItemDelete(LayoutContext* context, PictureItem* item) {
  if (item) ItemDelete(context, &item->header);
}

// Metafiles ------------------------------------------------------------------------

MetafileItem* MetafileItemCreate(const LayoutPage* page, int32_t x, int32_t y) {
  return reinterpret_cast<MetafileItem*>(
      ItemCommonCreate(page, ItemTemplates.metafile, sizeof(MetafileItem), kItemMetafile, x, y));
}

MetafileItem* MetafileItemSetRect(LayoutContext*, MetafileItem* item, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2) {
  ItemCommonSetRect(&item->header, x1, y1, x2, y2);
  return item;
}

MetafileItem* MetafileItemDraw(LayoutContext* context, MetafileItem* item) {
  Point32 pts[5];
  ItemOutline(ContextPage(context), &item->header, pts, 0);
  // The player places the picture at the rectangle's device position (it
  // takes the DC's window origin, the scroll origin, off itself), so the
  // rectangle stays in the DC's logical coordinates.
  const int32_t played = item->metafile ? PlayMetafileInRect(context->dc, item->metafile, item->natural,
                                                             OutlineRect(pts), item->flags & kMetafileKeepAspect)
                                        : 0;
  if (!played) DrawCrossedPlaceholder(context->dc, pts);
  ItemDrawSelectionMarks(context, &item->header, pts, 1);
  return item;
}

MetafileItem* MetafileItemRead(const LayoutPage* page, int fd) {
  MetafileItem* item = MetafileItemCreate(page, 0, 0);
  if (!item) return nullptr;
  const bool ok = ReadRecordBytes(fd, item, sizeof(MetafileItem));
  item->metafile = 0;
  uint32_t length = 0;
  if (ok && ReadBlobLength(fd, &length)) {
    std::vector<uint8_t> bits(length);
    if (ReadHuge(fd, bits.data(), length) == length) item->metafile = MetafileFromPlaceable(bits.data(), length, nullptr);
  }
  if (!item->metafile) {
    EngineFree(item);
    return nullptr;
  }
  return item;
}
