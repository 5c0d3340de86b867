// Feeds arbitrary bytes to the old-format item readers as a file: the first
// byte picks the file version (1 to 3, which decides the stored record
// sizes), the rest is an item list up to its end mark. Whatever is read is
// put on a page, painted into a small bitmap and freed again.
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>

#include "engine_memory.h"
#include "item_kind.h"
#include "item_list.h"
#include "item_read.h"
#include "fuzz_context.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "picture_cache.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  LayoutContext* ctx = FuzzLayoutContext();
  const int fd = memfd_create("old-items", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
  lseek(fd, 0, SEEK_SET);
  ctx->fileVersion = static_cast<uint8_t>(1 + data[0] % 3);

  ItemNode* list = nullptr;
  ItemListRead(ctx, fd, &list);
  close(fd);
  LayoutPage* page = LayoutCurrentPage(ctx);
  page->items = ListToId(ListReverse(list));

  QImage image(48, 48, QImage::Format_RGB32);
  const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
  const Rect32 target{0, 0, 48, 48};
  LayoutPaint(0, dc, ctx, &target);
  qvn::DeleteDC(dc);

  ItemListDelete(ctx, page->items);
  page->items = 0;
  ctx->fileVersion = 0;
  PictureCacheClear();
  return 0;
}
