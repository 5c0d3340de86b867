#include "text_effect_cmd.h"

#include <cstring>

#include "edit_clipboard.h"
#include "edit_undo.h"
#include "effect_convert.h"
#include "effect_render.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "tsly_app.h"

namespace tsly {

namespace {

constexpr int32_t kUndoTextToEffect = 16;
constexpr int32_t kUndoTextEffect = 17;

// The one dialog open at a time: what the apply procedure redraws.
struct Session {
  LayoutContext* context = nullptr;
  uint32_t view = 0;
  int32_t applied = 0;  // 更新 and OK runs (the record written)
} g_session;

ItemHeader* CurrentItem(const LayoutContext* context) {
  const LayoutPage* page = LayoutCurrentPage(context);
  return page ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
}

void Redraw(uint32_t view) {
  if (!view) return;
  qvn::InvalidateRect(view, nullptr, false);
  qvn::UpdateWindow(view);
}

}  // namespace

bool TextEffectEnabled(const LayoutContext* context) {
  const LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || ItemCountSelected(page) != 1) return false;
  const ItemHeader* item = ItemFirstSelected(page, nullptr);
  return item && (item->kind == kItemText || item->kind == kItemEffectText);
}

int32_t OnTextEffectApply(int32_t mode, int32_t flag) {
  LayoutContext* context = g_session.context;
  if (mode == 0 && context) {
    ++g_session.applied;
    if (flag & 0xFF) UndoSwap(context);
    if (const ItemHeader* item = CurrentItem(context); item && item->kind == kItemEffectText)
      Redraw(g_session.view);
  }
  return GetEffectDrawError();
}

bool OnTextEffect(LayoutContext* context, uint32_t frame, uint32_t view) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || !TextEffectEnabled(context)) return false;
  if (IsNt4Sp3()) {
    qvn::MessageBeep(qvn::MB_ICONEXCLAMATION);
    qvn::ShowMessageBox(frame, qvn::Sj("この機能は、Windows4.0のServicePack3では動作しません。"), qvn::Sj("ﾃｯｻﾘｰ"),
                        qvn::MB_ICONEXCLAMATION | qvn::MB_SETFOREGROUND, true);
    return false;
  }
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  page->currentItem = EngineIdOf(item);
  const int32_t wasModified = context->modified;
  TextItem kept{};
  bool converted = false;
  if (item->kind == kItemText) {
    UndoBegin(context, kUndoTextToEffect);
    std::memcpy(&kept, item, sizeof kept);
    item = LayoutConvertTextItem(context, item);
    if (!item) return false;
    converted = true;
  }
  auto* effect = reinterpret_cast<EffectTextItem*>(item);
  effect->effect.callerFlag = converted ? 1 : 0;
  if (!converted) UndoBegin(context, kUndoTextEffect);
  else UndoSwap(context);  // the page shows the text item while the dialog opens
  context->dc = 0;
  context->paintDc = 0;

  g_session = {context, view, 0};
  TsyDll& dll = TsyDll::Instance();
  dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, frame);
  const int16_t result =
      dll.Call<int16_t, TTextEffectRec*, TTextEffectApplyProc>(TsySlot::DoFntEffectDlg, &effect->effect,
                                                                 &OnTextEffectApply);
  const bool applied = g_session.applied > 0;
  g_session = {};
  if (effect->effect.callerFlag) {
    effect->effect.callerFlag = 0;
    UndoSwap(context);  // no preview was applied: the effect text comes back
  }
  page = LayoutCurrentPage(context);
  page->currentItem = EngineIdOf(effect);
  if (effect->effect.text[0] == '\0') {
    ItemDeselect(context, nullptr);
    ItemSelect(page, &effect->header);
    // The dialog's step already holds the page as it was before (the text
    // item when it was converted): the removal records none of its own.
    LayoutClearSelectionInStep(context);
  } else if (converted && (GetEffectDrawError() != 0 || result == 0)) {
    if (ItemHeader* text = LayoutConvertTextItem(context, &effect->header)) {
      std::memcpy(text, &kept, sizeof kept);
      ItemInvalidate(context, text);
    }
  }
  Redraw(view);
  if (result == 0 && !applied) {
    // Cancel with nothing applied: the page is as it was, and so are its
    // modified flags (the undo step stays, so not LayoutSetModified, whose
    // 0 would free it).
    context->modified = wasModified;
    return false;
  }
  return true;
}

}  // namespace tsly
