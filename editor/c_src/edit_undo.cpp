#include "edit_undo.h"

#include "engine_memory.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"

const char* const UndoNameTable[kUndoCodes] = {
    "",
    "移動",
    "ｸﾘｱ",
    "前面へ/背面へ",
    "属性変更",
    "ｵﾌﾞｼﾞｪｸﾄの挿入",
    "ｴﾌｪｸﾄﾃｷｽﾄを通常ﾃｷｽﾄに戻す",
    "角の丸み",
    "連続線を閉じる",
    "枠にﾋﾞｯﾄﾏｯﾌﾟを貼込む",
    "ｴﾌｪｸﾄﾃｷｽﾄの影",
    "背景ﾃﾞｰﾀにする",
    "例文の貼り付け",
    "ﾋﾟｸﾁｭｱの拡大・縮小",
    "画像の貼り付け",
    "ﾌｧｲﾙの読み込み",
    "ﾃｷｽﾄのｴﾌｪｸﾄ",
    "ﾃｷｽﾄのｴﾌｪｸﾄ",
    "ﾋﾟｸﾁｭｱのｴﾌｪｸﾄ",
    "例文の貼り付け",
    "貼り付け",
    "切り取り",
    "連続線の編集",
    "新規ｱｲﾃﾑ",
    "ｱｲﾃﾑの全移動",
    "ｱｲﾃﾑのﾘｻｲｽﾞ",
    "ｱｲﾃﾑの移動",
    "ｱｲﾃﾑの属性変更",
    "ｱｲﾃﾑの回転",
    "ｸﾞﾙｰﾌﾟ化",
    "ｸﾞﾙｰﾌﾟ解除",
    "すべて選択",
};

namespace {

// Engine-wide: one stored page of items, its code and the recording flag.
EngineId g_store = 0;
int32_t g_code = 0;
int32_t g_recording = 1;

bool ListHoldsOle1(const ItemNode* list) {
  for (const ItemNode* n = list; n; n = ListNext(n)) {
    if (ItemKindOf(ListItem(n)) == kItemOle1) return true;
  }
  return false;
}

}  // namespace

int32_t UndoBegin(LayoutContext* context, int32_t code) {
  UndoFree(context);
  LayoutPage* page = ContextPage(context);
  if (!g_recording || !page) return 0;
  const ItemNode* items = ListFromId(page->items);
  if (ListHoldsOle1(items)) return 1;
  bool ok = false;
  ItemNode* copy = ItemListCopy(items, &ok);
  if (!ok) return 0;
  g_store = ListToId(copy);
  g_code = code;
  return code;
}

void UndoFree(LayoutContext* context) {
  const EngineId store = g_store;
  g_store = 0;
  g_code = 0;
  ItemListDelete(context, store);
}

void UndoSwap(LayoutContext* context) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  const EngineId items = page->items;
  page->items = g_store;
  g_store = items;
  page->currentItem = EngineIdOf(ItemFirstSelected(page, nullptr));
}

void LayoutUndo(LayoutContext* context) {
  // With nothing stored a swap would empty the page.
  if (!ContextPage(context) || g_code == 0) return;
  UndoSwap(context);
  g_code = g_code < kUndoRedoOffset ? g_code + kUndoRedoOffset : g_code - kUndoRedoOffset;
  Windows().InvalidateRect(context->window, nullptr, 1);
}

int32_t UndoCode() { return g_code; }
int32_t UndoRecording() { return g_recording; }
void UndoSetRecording(int32_t on) { g_recording = on; }
