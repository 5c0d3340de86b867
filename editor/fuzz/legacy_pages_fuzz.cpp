// Feeds arbitrary bytes to the old-format loader as a whole 1.00 layout file:
// page blocks up to the page limit, each page painted into a small bitmap,
// then the context freed.
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>

#include "layout_context.h"
#include "layout_legacy.h"
#include "layout_paint.h"
#include "picture_cache.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool ready = [] {
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    LayoutClose(LayoutOpen(0, 1), 0);  // the templates the pages are made from
    return true;
  }();
  (void)ready;
  const int fd = memfd_create("legacy-pages", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  LayoutContext* ctx = LayoutReadPages(0, fd);
  close(fd);
  if (!ctx) return 0;
  QImage image(48, 48, QImage::Format_RGB32);
  const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
  const Rect32 target{0, 0, 48, 48};
  for (int slot = 0; slot < kPageSlots; ++slot) {
    if (!LayoutPageAt(ctx, slot)) continue;
    ctx->currentIndex = slot;
    ctx->currentPage = ctx->pages[slot];
    LayoutPaint(0, dc, ctx, &target);
  }
  qvn::DeleteDC(dc);
  LayoutClose(ctx, 0);
  PictureCacheClear();
  return 0;
}
