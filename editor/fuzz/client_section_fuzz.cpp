// The client-item section as the clipboard carries it (storages inline), one
// object under our own clipboard type, and the cached presentation inside a
// storage: whatever is accepted is written back and read again the same.
#include <cstdlib>
#include <string>

#include "archive_stream.h"
#include "cntr_item.h"
#include "layout_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ArchiveReader in(bytes);
  std::vector<tsly::PastedClientItem> items;
  if (tsly::ReadPastedSection(in, &items)) {
    for (const tsly::PastedClientItem& p : items) {
      uint32_t format = 0;
      std::string_view presentation;
      int32_t w = 0, h = 0;
      if (p.item.Presentation(&format, &presentation, &w, &h)) {
        // The picture lies inside the stream that holds it.
        bool inside = false;
        for (const qvn::CompoundEntry& e : p.item.storage) {
          const auto* begin = e.data.data();
          inside = inside || (presentation.data() >= begin &&
                              presentation.data() + presentation.size() <= begin + e.data.size());
        }
        if (!inside) std::abort();
      }
      const std::string again = tsly::ClientItemClipboardBytes(p.item);
      const auto storage = tsly::ClientItemFromClipboardBytes(again);
      if (!storage || *storage != p.item.storage) std::abort();
    }
  }
  if (auto storage = tsly::ClientItemFromClipboardBytes(bytes)) {
    tsly::CTsy2CntrItem item;
    item.storage = std::move(*storage);
    const auto again = tsly::ClientItemFromClipboardBytes(tsly::ClientItemClipboardBytes(item));
    if (!again || *again != item.storage) std::abort();
  }
  return 0;
}
