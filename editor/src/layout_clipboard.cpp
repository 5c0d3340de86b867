#include "layout_clipboard.h"

#include <new>
#include <utility>
#include <vector>

#include "archive_stream.h"
#include "cntr_item.h"
#include "edit_clipboard.h"
#include "item_dispatch.h"
#include "item_forms.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/names.h"

namespace {

// Hands the format to the clipboard session the engine's copy holds open;
// called on its own it places the format beside what the clipboard holds.
bool AddClipboardFormat(uint32_t format, std::string bytes) {
  if (qvn::ClipboardIsOpen()) return qvn::ClipboardSetData(format, std::move(bytes));
  std::vector<std::pair<uint32_t, std::string>> formats;
  for (uint32_t held : qvn::ClipboardFormats()) {
    if (held == format) continue;
    if (auto data = qvn::ClipboardGetFormat(held)) formats.emplace_back(held, std::move(*data));
  }
  formats.emplace_back(format, std::move(bytes));
  return qvn::ClipboardSetFormats(formats);
}

}  // namespace

std::optional<std::string> WriteClipboardArchive(LayoutContext* context) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return std::nullopt;
  ArchiveWriter out;
  for (const ItemNode* node = ListFromId(page->items); node; node = ListNext(node)) {
    const ItemHeader* item = ListItem(node);
    if (item && item->selected && !WriteItemForm(item, out)) return std::nullopt;
  }
  out.WriteInt32(kItemListEnd);
  // Our own objects come along with their storages, inline.
  if (tsly::ClientItems* store = tsly::ClientStore(context->document)) store->Collect();
  tsly::WriteClientSection(context, out, nullptr);
  return out.take();
}

int32_t ReadClipboardArchive(LayoutContext* context, std::string_view bytes) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return 0;
  ArchiveReader in(bytes);
  context->fileVersion = 3;
  ItemNode* read = nullptr;
  if (!ReadItemList(context, in, &read)) return 0;
  // The client items are read before anything lands on the page, so a
  // damaged section pastes nothing. Only the items the pasted records show
  // come along, each under a key free in this document.
  std::vector<tsly::PastedClientItem> clientItems;
  if (!tsly::ReadPastedSection(in, &clientItems)) {
    ItemListDelete(context, ListToId(read));
    return 0;
  }
  tsly::PasteClientItems(context, read, clientItems);
  for (ItemNode* node = read; node; node = ListNext(node)) {
    ItemHeader* item = ListItem(node);
    item->selected = 1;
    ItemInvalidate(context, item);
  }
  page->items = ListToId(ListJoin(ListFromId(page->items), read));
  return 1;
}

int32_t CopyToClipboard(LayoutContext* context) try {
  const uint32_t format = PrivateClipboardFormat();
  if (!format) return 0;
  std::optional<std::string> bytes = WriteClipboardArchive(context);
  return bytes && AddClipboardFormat(format, std::move(*bytes)) ? 1 : 0;
} catch (const std::bad_alloc&) {
  return 0;
}

int32_t PasteFromClipboard(LayoutContext* context) try {
  const uint32_t format = PrivateClipboardFormat();
  if (!format) return 0;
  std::optional<std::string> bytes = qvn::ClipboardGetFormat(format);
  if (!bytes) return 1;
  return ReadClipboardArchive(context, *bytes);
} catch (const std::bad_alloc&) {
  return 0;
}
