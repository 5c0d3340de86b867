#include "edit_undo.h"

#include "edit_mouse.h"
#include "engine_memory.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"
#include "qvn/text/text.h"

// CP932 like every engine text (the undo menu converts them where they meet
// Qt).
const char* const UndoNameTable[kUndoCodes] = {
    qvn::Sj(""),
    qvn::Sj("移動"),
    qvn::Sj("ｸﾘｱ"),
    qvn::Sj("前面へ/背面へ"),
    qvn::Sj("属性変更"),
    qvn::Sj("ｵﾌﾞｼﾞｪｸﾄの挿入"),
    qvn::Sj("ｴﾌｪｸﾄﾃｷｽﾄを通常ﾃｷｽﾄに戻す"),
    qvn::Sj("角の丸み"),
    qvn::Sj("連続線を閉じる"),
    qvn::Sj("枠にﾋﾞｯﾄﾏｯﾌﾟを貼込む"),
    qvn::Sj("ｴﾌｪｸﾄﾃｷｽﾄの影"),
    qvn::Sj("背景ﾃﾞｰﾀにする"),
    qvn::Sj("例文の貼り付け"),
    qvn::Sj("ﾋﾟｸﾁｭｱの拡大・縮小"),
    qvn::Sj("画像の貼り付け"),
    qvn::Sj("ﾌｧｲﾙの読み込み"),
    qvn::Sj("ﾃｷｽﾄのｴﾌｪｸﾄ"),
    qvn::Sj("ﾃｷｽﾄのｴﾌｪｸﾄ"),
    qvn::Sj("ﾋﾟｸﾁｭｱのｴﾌｪｸﾄ"),
    qvn::Sj("例文の貼り付け"),
    qvn::Sj("貼り付け"),
    qvn::Sj("切り取り"),
    qvn::Sj("連続線の編集"),
    qvn::Sj("新規ｱｲﾃﾑ"),
    qvn::Sj("ｱｲﾃﾑの全移動"),
    qvn::Sj("ｱｲﾃﾑのﾘｻｲｽﾞ"),
    qvn::Sj("ｱｲﾃﾑの移動"),
    qvn::Sj("ｱｲﾃﾑの属性変更"),
    qvn::Sj("ｱｲﾃﾑの回転"),
    qvn::Sj("ｸﾞﾙｰﾌﾟ化"),
    qvn::Sj("ｸﾞﾙｰﾌﾟ解除"),
    qvn::Sj("すべて選択"),
};

namespace {

// Engine-wide: one stored list of items, the page it was recorded on, its
// code and the recording flag. The step belongs to that page: undoing
// exchanges the lists of that page and no other, so no item ever moves
// between pages.
EngineId g_store = 0;
EngineId g_page = 0;
int32_t g_code = 0;
int32_t g_recording = 1;

bool ListHoldsOle1(const ItemNode* list) {
  for (const ItemNode* n = list; n; n = ListNext(n)) {
    if (ItemKindOf(ListItem(n)) == kItemOle1) return true;
  }
  return false;
}

// The page the step was recorded on, when it is still a page of the
// context (a dropped page, or a page of a closed context, is none).
LayoutPage* RecordedPage(const LayoutContext* context) {
  if (!context || !g_page) return nullptr;
  for (EngineId slot : context->pages)
    if (slot == g_page) return EngineGet<LayoutPage>(slot);
  return nullptr;
}

}  // namespace

const ItemNode* UndoStoredItems(const LayoutContext* context) {
  return RecordedPage(context) ? ListFromId(g_store) : nullptr;
}

int32_t UndoBegin(LayoutContext* context, int32_t code) {
  LayoutPage* page = ContextPage(context);
  const ItemNode* items = page ? ListFromId(page->items) : nullptr;
  if (!g_recording || !page || ListHoldsOle1(items)) {
    UndoFree(context);
    return g_recording && page ? 1 : 0;
  }
  // The previous step's pictures serve the new step where the page still
  // holds them: a photograph is not copied again at every click.
  const UndoStep previous = UndoSetAside();
  bool ok = false;
  ItemNode* copy = ItemListCopyReusing(items, previous.store, context, &ok);
  if (!ok) return 0;
  g_store = ListToId(copy);
  g_page = EngineIdOf(page);
  g_code = code;
  return code;
}

void UndoFree(LayoutContext* context) {
  const EngineId store = g_store;
  g_store = 0;
  g_page = 0;
  g_code = 0;
  ItemListDelete(context, store);
}

void UndoForgetPage(LayoutContext* context, const LayoutPage* page) {
  if (page && g_page && g_page == EngineIdOf(page)) UndoFree(context);
}

UndoStep UndoSetAside() {
  const UndoStep step{g_store, g_page, g_code};
  g_store = 0;
  g_page = 0;
  g_code = 0;
  return step;
}

void UndoPutBack(LayoutContext* context, const UndoStep& step) {
  UndoFree(context);
  g_store = step.store;
  g_page = step.page;
  g_code = step.code;
}

void UndoSwap(LayoutContext* context) {
  LayoutPage* page = RecordedPage(context);
  if (!page) return;
  const EngineId items = page->items;
  page->items = g_store;
  g_store = items;
  page->currentItem = EngineIdOf(ItemFirstSelected(page, nullptr));
}

void LayoutUndo(LayoutContext* context) {
  // With nothing stored a swap would empty the page.
  if (!ContextPage(context) || g_code == 0) return;
  LayoutEndPolylineEntry(context);
  if (!RecordedPage(context)) {
    // Its page is gone: the step can no longer be undone anywhere.
    UndoFree(context);
    return;
  }
  UndoSwap(context);
  g_code = g_code < kUndoRedoOffset ? g_code + kUndoRedoOffset : g_code - kUndoRedoOffset;
  Windows().InvalidateRect(context->window, nullptr, 1);
}

int32_t UndoCode() { return g_code; }
int32_t UndoRecording() { return g_recording; }
void UndoSetRecording(int32_t on) { g_recording = on; }
