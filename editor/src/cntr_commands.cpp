/*
 * Carries out the layout's commands on embedded objects, each tied to a page record by a key into
 * the document's item store. The two insert paths, from a file and from the clipboard, both record
 * the undo step, collect the store, add the new storage and then link a record to it. Copying
 * starts from the single selected record and offers the object together with pictures of it.
 * Opening and closing an object for editing is handed on to the in-place sessions.
 */
#include "cntr_commands.h"

#include <QImage>
#include <algorithm>
#include <climits>
#include <cstring>

#include "cntr_inplace.h"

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
#include "qvn/gdi/metafile.h"
#include "qvn/memory/globalmem.h"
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
  // Collects only while the store still holds this very item under its key.
  if (store.Find(key) == item) store.Collect();
}

}  // namespace

uint32_t ObjectClipboardFormat() { return qvn::RegisterClipboardFormatName("QvnTessalyObject"); }

// The caller records the undo step beforehand and takes the item back when this returns false;
// neither happens here.
bool InsertClientItem(LayoutContext* context, CTsy2CntrItem* item) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || !item) return false;
  CntrItem* record = CntrItemCreate(page, 0, 0);
  if (!record) return false;
  record->frame = Rect32{0, 0, 200, 200};
  record->header.box = Rect32{0, 0, 200, 200};
  CntrItemSetRect(context, record, 10, 10, 200, 200);
  // The page keeps its list as an id, so the list that the append returns has to be converted and
  // stored again. When the append fails, page->items is still unchanged and only the unlinked
  // record has to be deleted.
  ItemNode* list = ListAppend(ListFromId(page->items), &record->header);
  if (!list) {
    ItemDelete(context, &record->header);
    return false;
  }
  page->items = ListToId(list);
  page->currentItem = EngineIdOf(record);
  // The key is the record's only link to the item: selection, redraw and activation all find the
  // object through it. The count of one stands for this record.
  record->clientKey = item->key;
  item->refCount = 1;
  ItemInvalidate(context, &record->header);
  LayoutSetModified(context, 1);
  return true;
}

bool InsertObjectFromFile(LayoutContext* context, const std::string& nativePath, Handle32 owner) {
  // Checked before UndoBegin, so a call without a page records no undo step.
  if (!context || !LayoutCurrentPage(context)) return false;
  qvn::WaitCursor wait;
  // The step is recorded before the key is chosen: the old undo copy goes
  // first, so a key only it still held is free again.
  UndoBegin(context, kUndoInsertObject);
  ClientItems& store = ClientStoreOf(context);
  store.Collect();
  auto storage = StorageFromFile(nativePath);
  CTsy2CntrItem* item = storage ? store.Add(std::move(*storage)) : nullptr;
  // An unreadable file, a refused add and a failed record all end in the same message. Only the
  // last of them leaves an item to take back.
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
  // The current item need not be the selected one, so its own flag is checked besides the count of
  // one.
  const ItemHeader* current = EngineGet<ItemHeader>(page->currentItem);
  if (!current || current->kind != kItemCntr || !current->selected) return nullptr;
  // The lookup can give null, unlike ClientStoreOf, which makes the store on first need.
  ClientItems* store = ClientStore(context->document);
  return store ? store->Find(reinterpret_cast<const CntrItem*>(current)->clientKey) : nullptr;
}

namespace {

// A metafile presentation as the clipboard's metafile picture: its bits
// behind a placeable header that keeps its size (HIMETRIC, 2540 per inch),
// or the bare bits when the size does not fit the header.
std::string MetafilePictOfPresentation(std::string_view bits, int32_t w, int32_t h) {
  // The header holds the size in signed 16-bit fields, so 32767 (about 12.9 inches) is the largest
  // side it can carry.
  if (w <= 0 || h <= 0 || w > INT16_MAX || h > INT16_MAX) return std::string(bits);
  const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2540, 0, 0};
  uint16_t checksum = 0;
  // The checksum is the XOR of the ten words before it and completes the 22-byte header. For a
  // picture of 2540 by 2540 the two sides cancel out, which leaves 0xCDD7 ^ 0x9AC6 ^ 0x09EC =
  // 0x5EFD.
  for (uint16_t word : words) checksum ^= word;
  std::string out(reinterpret_cast<const char*>(words), sizeof words);
  out.append(reinterpret_cast<const char*>(&checksum), 2);
  return out.append(bits);
}

// A metafile presentation drawn at 96 dpi onto white, as DIB bytes (empty
// when it cannot be drawn).
std::string DibOfMetafilePresentation(std::string_view bits, int32_t w, int32_t h) {
  constexpr int kMaxSide = 4096;
  // A size of 5080 by 1270 gives 192 by 48 pixels. The product is taken in 64 bits so that a large
  // size cannot overflow, and the lower bound of 1 keeps a tiny or zero size drawable.
  const int width = std::clamp<int64_t>(int64_t(w) * 96 / 2540, 1, kMaxSide);
  const int height = std::clamp<int64_t>(int64_t(h) * 96 / 2540, 1, kMaxSide);
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(Qt::white);
  if (!qvn::RenderMetafile(bits.data(), bits.size(), image, qvn::DcRect{0, 0, width, height})) return {};
  const uint32_t dib = DibHandleOfImage(image);
  if (!dib) return {};
  std::string bytes;
  {
    // The inner block ends the lock before the memory is freed; the bytes are copied out by then.
    qvn::GlobalLockGuard lock(dib);
    if (lock.data()) bytes.assign(reinterpret_cast<const char*>(lock.data()), GlobalSize(dib));
  }
  GlobalFree(dib);
  return bytes;
}

}  // namespace

// Our object type, and the presentation in its own format (a metafile one
// also as a DIB, which every program can paste).
bool CopySelectedClientItem(LayoutContext* context) {
  const CTsy2CntrItem* item = GetSelectedClientItem(context);
  if (!item) return false;
  std::vector<std::pair<uint32_t, std::string>> formats{{ObjectClipboardFormat(), ClientItemClipboardBytes(*item)}};
  uint32_t format = 0;
  std::string_view data;
  int32_t w = 0, h = 0;
  // Without a presentation, or with one in another format, the object still goes to the clipboard
  // under our own type alone.
  if (item->Presentation(&format, &data, &w, &h)) {
    if (format == qvn::kCfDib || format == qvn::kCfEnhMetafile) {
      formats.emplace_back(format, std::string(data));
    } else if (format == qvn::kCfMetafilePict) {
      formats.emplace_back(qvn::kCfMetafilePict, MetafilePictOfPresentation(data, w, h));
      if (std::string dib = DibOfMetafilePresentation(data, w, h); !dib.empty())
        formats.emplace_back(qvn::kCfDib, std::move(dib));
    }
  }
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
  // The bytes are decoded before UndoBegin, so clipboard data that cannot be read leaves the undo
  // step and the store alone.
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
  // A null context may come this far, as the call returns false for it; only the deselection needs
  // a page.
  DeactivateActiveItem(context);
  if (context && LayoutCurrentPage(context)) ItemDeselect(context, nullptr);
}

}  // namespace tsly
