// The clipboard commands of the layout view.
#include "edit_clipboard.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "draw_primitives.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "engine_dib.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "engine_metafile.h"
#include "engine_util.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "metafile_header.h"
#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/names.h"
#include "qvn/ui/paint.h"
#include "text_block.h"

namespace {

// A page point through a transform to device pixels, rounded as the copy
// rounds: +0.5, then truncation.
Point32 ToDevice(const Matrix3& m, int32_t x, int32_t y) {
  // Truncation goes toward zero, so halves round up only on the positive side: 2.5 gives 3, but
  // -2.7 becomes -2.2 and then -2, where true rounding would give -3.
  return {static_cast<int32_t>(std::trunc(x * m.m[0] + y * m.m[3] + m.m[6] + 0.5)),
          static_cast<int32_t>(std::trunc(x * m.m[1] + y * m.m[4] + m.m[7] + 0.5))};
}

// The bytes of a global block, or nothing.
std::optional<std::string> GlobalBytes(Handle32 block) {
  // The bytes are copied out before the unlock, so the result outlives the block, which the caller
  // still has to free.
  const void* p = block ? GlobalLock(block) : nullptr;
  if (!p) return std::nullopt;
  std::string out(static_cast<const char*>(p), GlobalSize(block));
  GlobalUnlock(block);
  return out;
}

std::optional<std::string> EnhMetafileBytes(Handle32 emf) {
  // The first call, with no buffer, only asks for the size; the second fills a string of exactly
  // that length.
  const uint32_t n = qvn::GetEnhMetaFileBits(emf, 0, nullptr);
  if (!n) return std::nullopt;
  std::string out(n, '\0');
  qvn::GetEnhMetaFileBits(emf, n, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// The clipboard's bitmap as a new packed DIB: 0 when there is none or it
// does not hold up.
Handle32 ClipboardGetCopy() {
  const std::optional<std::string> bytes = qvn::ClipboardGetFormat(qvn::kCfBitmap);
  if (!bytes || !qvn::ParseDib(bytes->data(), bytes->size())) return 0;
  return qvn::GlobalFromBytes(bytes->data(), bytes->size());
}

// What a metafile picture on the clipboard says of its size: the clipboard
// carries a metafile's file bytes, so the mode and extents (0.01 mm) come
// from its placeable bounds in the header's own units (not rounded to
// pixels on the way) or, without them, its window extent at 96 dpi.
struct MetafilePict {
  // These defaults are what PictOf returns when no size can be found; MetafilePictNatural turns
  // them into an empty rectangle at the origin.
  int32_t mapMode = qvn::MM_TEXT;
  int32_t xExt = 0, yExt = 0;
};

MetafilePict PictOf(const std::string& bytes) {
  MetafilePict p;
  PlaceableHeader head{};
  // Input shorter than the header leaves head zeroed, and its zero unitsPerInch then fails the
  // test below and leads to the fallback.
  if (bytes.size() >= sizeof head) std::memcpy(&head, bytes.data(), sizeof head);
  int64_t x = 0, y = 0;
  if (head.key == kPlaceableKey && head.unitsPerInch != 0) {
    // An inch is 2540 hundredths of a millimetre, so bounds 1440 units wide at 1440 units per inch
    // give 2540. The subtraction and product are done in 64 bits because extreme header bounds
    // could overflow 32.
    x = (int64_t(head.right) - head.left) * 2540 / head.unitsPerInch;
    y = (int64_t(head.bottom) - head.top) * 2540 / head.unitsPerInch;
  }
  // Also reached when the placeable bounds are empty or reversed, since both extents must be
  // positive to count.
  if (x <= 0 || y <= 0) {
    int32_t w = 0, h = 0;
    if (!qvn::MetafilePictureSize(bytes.data(), bytes.size(), &w, &h)) return p;
    x = int64_t(w) * 2540 / 96;
    y = int64_t(h) * 2540 / 96;
  }
  // This mode makes MetafilePictNatural read the extents as hundredths of a millimetre, which is
  // the unit computed above.
  p.mapMode = qvn::MM_ANISOTROPIC;
  p.xExt = static_cast<int32_t>(x);
  p.yExt = static_cast<int32_t>(y);
  return p;
}

// Puts a new item at the back of the page as its current item; false (the
// item deleted, no current item) when no list node can be had.
bool PutAtBack(LayoutContext* context, LayoutPage* page, ItemHeader* item) {
  page->currentItem = EngineIdOf(item);
  // The head of the page's list is the back-most item, so pushing at the front puts the new item
  // behind all the others.
  ItemNode* list = ListPushFront(item, ListFromId(page->items));
  if (!list) {
    ItemDelete(context, item);
    page->currentItem = 0;
    return false;
  }
  page->items = ListToId(list);
  return true;
}

void PasteBitmap(LayoutContext* context, LayoutPage* page) {
  const Handle32 dib = ClipboardGetCopy();
  if (!dib) return;
  PictureItem* picture = PictureItemCreate(page, 0, 0);
  if (!picture) {
    // Until the picture's dib field holds the handle, this function owns the bitmap and must free
    // it on the way out.
    GlobalFree(dib);
    return;
  }
  // A top-down DIB has a negative height; the natural rectangle takes its magnitude so that bottom
  // is not above top. PastedPictureSize below takes the magnitude itself.
  picture->natural = Rect32{0, 0, DibWidth(dib), std::abs(DibHeight(dib))};
  picture->dib = dib;
  int32_t f = 0, g = 0;
  PastedPictureSize(DibWidth(dib), DibHeight(dib), page->paperWidth, page->paperHeight, &f, &g);
  PictureItemSetRect(context, picture, 0, 0, f, g);
  ItemInvalidate(context, &picture->header);
  LayoutSetModified(context, 1);
  // Left unselected, so the picture becomes the current item but LayoutPaste finds no selected
  // item to pass to ItemSelect. PutAtBack's result can be ignored here because nothing touches the
  // picture afterwards.
  picture->header.selected = 0;
  PutAtBack(context, page, &picture->header);
}

void PasteMetafile(LayoutContext* context, LayoutPage* page) {
  const std::optional<std::string> bytes = qvn::ClipboardGetFormat(qvn::kCfMetafilePict);
  if (!bytes) return;
  const Handle32 metafile = MetafileFromPlaceable(bytes->data(), bytes->size(), nullptr);
  if (!metafile) return;
  const MetafilePict pict = PictOf(*bytes);
  MetafileItem* item = MetafileItemCreate(page, 0, 0);
  if (!item) {
    // No item has taken the metafile over yet, so it has to be deleted here.
    qvn::DeleteMetaFile(metafile);
    return;
  }
  item->flags |= kMetafileFromClipboard;
  item->metafile = metafile;
  item->natural = MetafilePictNatural(pict.mapMode, pict.xExt, pict.yExt);
  MetafileItemSetRect(context, item, 10, 10, 200, 200);
  // On failure PutAtBack has already deleted the item, so the lines below must not touch it.
  if (!PutAtBack(context, page, &item->header)) return;
  // Marking the item here is what lets LayoutPaste count one selected item and finish the
  // selection through ItemSelect.
  item->header.selected = 1;
  ItemInvalidate(context, &item->header);
}

// The style of new shapes and lines back to the defaults.
void ResetDrawingStyle() {
  PolylineItem* style = StyleTemplate();
  const PolylineItem* defaults = ItemTemplates.polyline;
  if (!style || !defaults) return;
  // The old fill picture is freed before the copy overwrites its handle. After a reset both
  // records hold the same handle, so the comparison keeps the next reset from freeing the picture
  // the defaults still use.
  if (style->fillPicture && style->fillPicture != defaults->fillPicture) GlobalFree(style->fillPicture);
  *style = *defaults;
}

void ClearSelected(LayoutContext* context, bool ownUndoStep) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  // Callers that pass false have recorded their step already; a second one here would split their
  // command into two undo steps.
  if (ownUndoStep) UndoBegin(context, kUndoClear);
  ItemNode *selected = nullptr, *others = nullptr;
  ListSplitSelected(ListFromId(page->items), selected, others);
  // The page gets its remaining list before the deletions start, so it never links to a deleted
  // item.
  page->items = ListToId(others);
  for (ItemNode* n = selected; n;) {
    // The successor is read first because the node is freed at the end of the pass.
    ItemNode* next = ListNext(n);
    if (ItemHeader* item = ListItem(n)) {
      // Invalidation has to come before deletion, while the item can still tell which area it
      // covers.
      ItemInvalidate(context, item);
      ItemDelete(context, item);
    }
    ListFreeNode(n);
    n = next;
  }
  page->currentItem = 0;
  if (auto* thumbnail = EngineGet<PictureItem>(context->thumbnail)) PictureItemDelete(context, thumbnail);
  context->thumbnail = 0;
  LayoutSetModified(context, 1);
  ResetDrawingStyle();
}

}  // namespace

uint32_t PrivateClipboardFormat() { return qvn::RegisterClipboardFormatName(qvn::Sj("ﾃｯｻﾘｰ32")); }

std::string CopyMetafileDescription() {
  // The zeros are appended as characters because a string built from a plain literal would stop at
  // the first one. The last one closes the list, as CreateEnhMetaFile expects of a description.
  return std::string(qvn::Sj("ﾃｯｻﾘｰ32")) + '\0' + qvn::Sj("ｽｸﾗｯﾌﾟ") + '\0' + '\0';
}

Rect32 MetafilePictNatural(int32_t mapMode, int32_t xExt, int32_t yExt) {
  // Hundredths of a millimetre are divided by 25 with truncation, so an inch, 2540, becomes 101.
  if (mapMode == qvn::MM_ISOTROPIC || mapMode == qvn::MM_ANISOTROPIC) return Rect32{0, 0, xExt / 25, yExt / 25};
  return Rect32{-(xExt / 2), -(yExt / 2), xExt, yExt};
}

void PastedPictureSize(int32_t w, int32_t h, int32_t paperWidth, int32_t paperHeight, int32_t* f, int32_t* g) {
  // 254 units to the inch at 96 pixels per inch: 960 x 480 pixels become 2540 x 1270 before
  // fitting to the paper. Widening to 64 bits first keeps both the magnitude and the product from
  // overflowing.
  int64_t x = std::llabs(int64_t(w)) * 254 / 96, y = std::llabs(int64_t(h)) * 254 / 96;
  FitWithin(x, y, paperWidth, paperHeight);
  *f = static_cast<int32_t>(x);
  *g = static_cast<int32_t>(y);
}

Handle32 RenderEmfToBitmap(Handle32 window, Handle32 metafile, int32_t w, int32_t h) {
  if (w < 0 || h < 0 || int64_t(w + 1) * (h + 1) > int64_t(qvn::kMaxDibPixels)) return 0;
  const Handle32 windowDc = window ? qvn::GetDC(window) : 0;
  // Made from the window's DC and not from the memory DC below, whose initial bitmap is monochrome
  // and would give a monochrome result.
  const Handle32 bitmap = qvn::CreateCompatibleBitmap(windowDc, w + 1, h + 1);
  const Handle32 dc = bitmap ? qvn::CreateCompatibleDC(windowDc) : 0;
  if (windowDc) qvn::ReleaseDC(window, windowDc);
  // dc is 0 when either the bitmap or the memory DC failed, so one test covers both and only the
  // bitmap may need deleting.
  if (!dc) {
    if (bitmap) qvn::DeleteObject(bitmap);
    return 0;
  }
  const Handle32 previous = qvn::SelectObject(dc, bitmap);
  // The pen is white as well as the brush because Rectangle also draws an outline, which would
  // otherwise leave a border in the picture.
  qvn::SelectObject(dc, qvn::GetStockObject(qvn::WHITE_PEN));
  qvn::SelectObject(dc, qvn::GetStockObject(qvn::WHITE_BRUSH));
  qvn::Rectangle(dc, 0, 0, w + 1, h + 1);
  const qvn::DcRect all{0, 0, w + 1, h + 1};
  qvn::PlayEnhMetaFile(dc, metafile, &all);
  // The bitmap is taken out of the DC before the DC is deleted, since the caller goes on to read
  // its bits and then deletes it.
  qvn::SelectObject(dc, previous);
  qvn::DeleteDC(dc);
  return bitmap;
}

void LayoutCopy(Handle32 window, LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page || ItemCountSelected(page) == 0) return;
  const std::string description = CopyMetafileDescription();
  const Handle32 emfDc = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, description.c_str());
  if (!emfDc) return;

  // The selection's size on screen, through the transform of the view's
  // last paint.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ItemListBounds(ListFromId(page->items), &x1, &y1, &x2, &y2, 1);
  const Point32 a = ToDevice(page->header.matrix, x1, y1), b = ToDevice(page->header.matrix, x2, y2);
  // Both corners count: from 10 to 109 is 100 pixels. RenderEmfToBitmap adds one more, giving 101.
  const int32_t w = b.x - a.x + 1, h = b.y - a.y + 1;

  PrivateClipboardFormat();
  // The rendering flag and the page's tool are switched only for the duration of the copy. Both
  // are put back below, so no return may be added in between.
  SetClipboardRendering(1);
  const int32_t savedTool = page->tool;
  page->tool = kToolRenderSelection;
  // The marks are turned off in a local copy so that the view's own context keeps its setting.
  LayoutContext copy = *context;
  copy.noSelectionMarks = 1;
  LayoutPaint(window, emfDc, &copy, nullptr);
  // A point past the selection's bottom-right corner, so the picture's
  // bounds end one pixel beyond it whatever the items drew.
  const Point32 corner = ToDevice(LayoutMetafileTransform(&copy, emfDc), x2, y2);
  const Rect32 point{corner.x + 1, corner.y + 1, corner.x + 1, corner.y + 1};
  DrawRectShape(emfDc, point, kLineSolid, 0, 0xFFFFFFFFu, 0, kFillNone, 0, 0, 0);
  SetClipboardRendering(0);
  // Closing ends the recording and yields the metafile handle; only then can it be played into the
  // bitmap.
  const Handle32 emf = qvn::CloseEnhMetaFile(emfDc);

  const Handle32 bitmap = emf ? RenderEmfToBitmap(window, emf, w, h) : 0;
  if (qvn::ClipboardOpen()) {
    qvn::ClipboardEmpty();
    if (auto bytes = EnhMetafileBytes(emf)) qvn::ClipboardSetData(qvn::kCfEnhMetafile, std::move(*bytes));
    if (const Handle32 dib = bitmap ? DibFromBitmap(bitmap, 0) : 0) {
      if (auto bytes = GlobalBytes(dib)) qvn::ClipboardSetData(qvn::kCfBitmap, std::move(*bytes));
      GlobalFree(dib);
    }
    // Called while the clipboard is open and after it was emptied, so what the shell adds stays
    // beside the formats set above.
    Host().CopyToClipboard(context);
    qvn::ClipboardClose();
  }
  // The clipboard holds its own bytes.
  if (emf) qvn::DeleteEnhMetaFile(emf);
  if (bitmap) qvn::DeleteObject(bitmap);
  page->tool = savedTool;
}

void LayoutCut(Handle32 window, LayoutContext* context) {
  if (!ContextPage(context)) return;
  LayoutEndPolylineEntry(context);
  // Recorded before anything is removed; ClearSelected is then told not to start a step of its
  // own.
  UndoBegin(context, kUndoCut);
  LayoutCopy(window, context);
  ClearSelected(context, false);
}

void LayoutClearSelection(LayoutContext* context) { ClearSelected(context, true); }

void LayoutClearSelectionInStep(LayoutContext* context) { ClearSelected(context, false); }

void LayoutPaste(Handle32 /*window*/, LayoutContext* context, uint32_t format) {
  const uint32_t own = PrivateClipboardFormat();
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  LayoutEndPolylineEntry(context);
  UndoBegin(context, kUndoPaste);
  // Clears the old selection so that the count at the end sees only what was pasted.
  ItemDeselect(context, nullptr);
  uint32_t chosen = 0;
  // The order is the preference when format is 0. A format that is not one of the three, or is not
  // held, leaves chosen at 0.
  for (const uint32_t f : {own, qvn::kCfBitmap, qvn::kCfMetafilePict}) {
    if ((format == 0 || format == f) && qvn::ClipboardHasFormat(f)) {
      chosen = f;
      break;
    }
  }
  if (chosen == own) {
    if (qvn::ClipboardOpen()) {
      Host().PasteFromClipboard(context);
      qvn::ClipboardClose();
    }
  } else if (chosen == qvn::kCfBitmap) {
    PasteBitmap(context, page);
  } else if (chosen == qvn::kCfMetafilePict) {
    PasteMetafile(context, page);
  }
  if (ItemCountSelected(page) == 1) ItemSelect(page, ItemFirstSelected(page, nullptr));
  LayoutSetModified(context, 1);
}
