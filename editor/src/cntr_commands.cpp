#include "cntr_commands.h"

#include "cntr_inplace.h"

#include <cstring>

#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "layout_context.h"
#include "layout_clipboard.h"
#include "edit_clipboard.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/names.h"

namespace tsly {
namespace {

void TakeBack(ClientItems& store, const CTsy2CntrItem* item) {
  // Taken back: no record refers to it yet.
  const int32_t key = item->key;
  if (store.Find(key) == item) store.Collect();
}

}  // namespace

uint32_t ObjectClipboardFormat() { return qvn::RegisterClipboardFormatName("QvnTessalyObject"); }

bool InsertClientItem(LayoutContext* context, CTsy2CntrItem* item) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || !item) return false;
  CntrItem* record = CntrItemCreate(page, 0, 0);
  if (!record) return false;
  record->frame = Rect32{0, 0, 200, 200};
  record->header.box = Rect32{0, 0, 200, 200};
  CntrItemSetRect(context, record, 10, 10, 200, 200);
  ItemNode* list = ListAppend(ListFromId(page->items), &record->header);
  if (!list) {
    ItemDelete(context, &record->header);
    return false;
  }
  page->items = ListToId(list);
  page->currentItem = EngineIdOf(record);
  record->clientKey = item->key;
  item->refCount = 1;
  ItemInvalidate(context, &record->header);
  LayoutSetModified(context, 1);
  return true;
}

bool InsertObjectFromFile(LayoutContext* context, const std::string& nativePath, Handle32 owner) {
  if (!context || !LayoutCurrentPage(context)) return false;
  qvn::WaitCursor wait;
  // The step is recorded before the key is chosen: the old undo copy goes
  // first, so a key only it still held is free again.
  UndoBegin(context, kUndoInsertObject);
  ClientItems& store = ClientStoreOf(context);
  store.Collect();
  auto storage = StorageFromFile(nativePath);
  CTsy2CntrItem* item = storage ? store.Add(std::move(*storage)) : nullptr;
  if (!item || !InsertClientItem(context, item)) {
    if (item) TakeBack(store, item);
    EngineShowMessage(owner,
                      qvn::Sj("ｵﾌﾞｼﾞｪｸﾄの作成に失敗しました。ｼｽﾃﾑ ﾚｼﾞｽﾄﾘにｵﾌﾞｼﾞｪｸﾄが登録されているか確認してください。"),
                      qvn::Sj("ﾃｯｻﾘｰ32"), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

CTsy2CntrItem* GetSelectedClientItem(LayoutContext* context) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || ItemCountSelected(page) != 1) return nullptr;
  const ItemHeader* current = EngineGet<ItemHeader>(page->currentItem);
  if (!current || current->kind != kItemCntr || !current->selected) return nullptr;
  ClientItems* store = ClientStore(context->document);
  return store ? store->Find(reinterpret_cast<const CntrItem*>(current)->clientKey) : nullptr;
}

bool CopySelectedClientItem(LayoutContext* context) {
  const CTsy2CntrItem* item = GetSelectedClientItem(context);
  if (!item) return false;
  std::vector<std::pair<uint32_t, std::string>> formats{{ObjectClipboardFormat(), ClientItemClipboardBytes(*item)}};
  uint32_t format = 0;
  std::string_view data;
  int32_t w = 0, h = 0;
  if (item->Presentation(&format, &data, &w, &h) && format == qvn::kCfDib)
    formats.emplace_back(qvn::kCfDib, std::string(data));
  qvn::ClipboardSetFormats(formats);
  return true;
}

bool PasteClientItem(LayoutContext* context) {
  if (!context || qvn::ClipboardHasFormat(PrivateClipboardFormat())) return false;
  return InsertObjectFromClipboard(context);
}

bool InsertObjectFromClipboard(LayoutContext* context) {
  if (!context) return false;
  const std::optional<std::string> bytes = qvn::ClipboardGetFormat(ObjectClipboardFormat());
  if (!bytes) return false;
  auto storage = ClientItemFromClipboardBytes(*bytes);
  if (!storage) return false;
  UndoBegin(context, kUndoInsertObject);
  ClientItems& store = ClientStoreOf(context);
  store.Collect();
  CTsy2CntrItem* item = store.Add(std::move(*storage));
  if (!item) return false;
  if (!InsertClientItem(context, item)) {
    TakeBack(store, item);
    return false;
  }
  return true;
}

bool ActivateClientItem(LayoutContext* context, Handle32 owner) { return ActivateSelectedItem(context, owner); }

void EndInPlaceEditing(LayoutContext* context) {
  DeactivateActiveItem(context);
  if (context && LayoutCurrentPage(context)) ItemDeselect(context, nullptr);
}

}  // namespace tsly
