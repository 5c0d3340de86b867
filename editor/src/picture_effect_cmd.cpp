/*
 * Runs the dialogs library's effect editor on the picture of the one selected item and puts the
 * result in place of the old picture. CMainFrame::OnPictureEffect calls the free OnPictureEffect,
 * which tests the item through PictureEffectEnabled, calls EditPicture and, for a picture item,
 * resizes its box with ScaledPictureBox. A fill picture is swapped by ReplaceFill and leaves the
 * item's box alone.
 */
#include "picture_effect_cmd.h"

#include <algorithm>
#include <cstdlib>

#include "edit_commands.h"
#include "edit_undo.h"
#include "engine_dib.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "layout_context.h"
#include "main_frame.h"
#include "picture_cache.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "tsly_app.h"
#include "tsly_doc.h"

namespace tsly {

namespace {

constexpr int32_t kUndoPictureEffect = 18;

// The edited picture of the library's editor (0 when cancelled).
uint32_t EditPicture(uint32_t frame, uint32_t dib) {
  TsyDll& dll = TsyDll::Instance();
  dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, frame);
  return dll.Call<uint32_t, uint32_t>(TsySlot::DoPicEffectDlg, dib);
}

// The cache entry goes before the handle is freed, since a freed handle's value may be given out
// again and could then match the stale entry.
void ReplaceFill(Handle32& fill, uint32_t edited) {
  PictureCacheForget(fill);
  GlobalFree(fill);
  fill = edited;
}

}  // namespace

bool PictureEffectEnabled(const LayoutContext* context) {
  const LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || ItemCountSelected(page) != 1) return false;
  const ItemHeader* item = ItemFirstSelected(page, nullptr);
  if (!item) return false;
  switch (item->kind) {
    case kItemPicture: return reinterpret_cast<const PictureItem*>(item)->dib != 0;
    case kItemShape: return reinterpret_cast<const ShapeItem*>(item)->fillPicture != 0;
    case kItemPolyline: return reinterpret_cast<const PolylineItem*>(item)->fillPicture != 0;
    default: return false;
  }
}

Rect32 ScaledPictureBox(const Rect32& box, int32_t aw, int32_t ah, int32_t nw, int32_t nh) {
  Rect32 r = box;
  // Multiplied in 64 bits before dividing, which keeps precision and avoids overflow: left 100,
  // right 300 and a width going from 50 to 75 give 100 + 200 * 75 / 50 = 400. An old size of 0
  // leaves that side as it was.
  if (aw != 0) r.right = static_cast<int32_t>(box.left + int64_t{box.right - box.left} * nw / aw);
  if (ah != 0) r.bottom = static_cast<int32_t>(box.top + int64_t{box.bottom - box.top} * nh / ah);
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

bool OnPictureEffect(LayoutContext* context, uint32_t frame) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || !PictureEffectEnabled(context)) return false;
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  page->currentItem = EngineIdOf(item);
  if (item->kind == kItemPicture) {
    auto* picture = reinterpret_cast<PictureItem*>(item);
    UndoBegin(context, kUndoPictureEffect);
    // The old size must be measured while the old picture is still attached; PictureItemDropDib
    // below removes it.
    Rect32 before{};
    PictureDibRect(picture, &before);
    const uint32_t edited = EditPicture(frame, picture->dib);
    if (!edited) return false;
    // Invalidated here at the old box and again after the resize, so that both areas are redrawn.
    ItemInvalidate(context, item);
    PictureItemDropDib(picture);
    picture->dib = edited;
    Rect32 after{};
    PictureDibRect(picture, &after);
    picture->natural = after;
    const Rect32 box = ScaledPictureBox(item->box, before.right - before.left, before.bottom - before.top,
                                        after.right - after.left, after.bottom - after.top);
    PictureItemSetRect(context, picture, box.left, box.top, box.right, box.bottom);
    ItemInvalidate(context, item);
    return true;
  }
  // PictureEffectEnabled admits three kinds and pictures have returned above, so what is not a
  // shape here is a polyline.
  Handle32& fill = item->kind == kItemShape ? reinterpret_cast<ShapeItem*>(item)->fillPicture
                                            : reinterpret_cast<PolylineItem*>(item)->fillPicture;
  const uint32_t edited = EditPicture(frame, fill);
  if (!edited) return false;
  ReplaceFill(fill, edited);
  ItemInvalidate(context, item);
  return true;
}

// Command 1135 (joined to the frame's command table, whose rule enables
// it); the operation checks its item again, as a script may call it.
void CMainFrame::OnPictureEffect() {
  LayoutContext* c = doc_->context();
  if (!c || !PictureEffectEnabled(c)) return;
  // The tsly:: is needed, as the plain name would find this member itself.
  if (tsly::OnPictureEffect(c, qvn::WindowHandleOf(this))) doc_->SetModifiedFlag(true);
  Repaint();
}

}  // namespace tsly
