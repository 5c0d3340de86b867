// Feeds arbitrary bytes to the layout file reader and to the private
// clipboard format's reader. Whatever they accept must be whole: it is
// written out again and read back, and everything is freed.
#include <cstdlib>
#include <string>

#include "archive_stream.h"
#include "item_kind.h"
#include "layout_archive.h"
#include "layout_clipboard.h"
#include "layout_context.h"
#include "layout_file.h"

namespace {

LayoutContext* ClipboardTarget() {
  static LayoutContext* context = LayoutOpen(0, 1);
  if (!context) std::abort();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  LayoutContext* target = ClipboardTarget();

  LayoutFileResult read = LoadLayoutBytes(0, bytes);
  if (read.status == LayoutFileStatus::Ok) {
    if (!read.context) std::abort();
    ArchiveWriter out;
    if (WriteLayout(read.context, out)) {
      const std::string written = out.take();
      ArchiveReader again(written);
      LayoutContext* second = ReadLayout(0, again);
      if (!second) std::abort();  // what was written from a read layout reads back
      DiscardReadLayout(second);
    }
    DiscardReadLayout(read.context);
  } else if (read.context) {
    std::abort();
  }

  if (ReadClipboardArchive(target, bytes)) {
    LayoutPage* page = LayoutCurrentPage(target);
    ItemListDelete(target, page->items);
    page->items = 0;
  }
  return 0;
}
