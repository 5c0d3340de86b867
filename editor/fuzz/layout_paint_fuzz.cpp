// Paints whatever the layout file reader accepts: every page of the layout
// through the engine's page painter into a small bitmap, at two zooms, with
// and without selection marks. Nothing may crash, overrun or leak, and a
// paint must stay cheap however the file's items claim to be drawn.
#include <QImage>
#include <cstdlib>
#include <string>

#include "engine_memory.h"
#include "layout_archive.h"
#include "layout_context.h"
#include "layout_file.h"
#include "layout_paint.h"
#include "picture_cache.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/msgbox.h"

namespace {

const bool g_quiet = [] {
  qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  return true;
}();

void PaintEveryPage(LayoutContext* ctx, int32_t zoom, bool marks) {
  QImage image(48, 48, QImage::Format_RGB32);
  image.fill(0xFFFFFFFFu);
  const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
  if (!dc) std::abort();
  ctx->zoom = zoom;
  ctx->noSelectionMarks = marks ? 0 : 1;
  const Rect32 target{0, 0, 48, 48};
  for (int slot = 0; slot < kPageSlots; ++slot) {
    if (!ctx->pages[slot]) continue;
    ctx->currentPage = ctx->pages[slot];
    ctx->currentIndex = slot;
    LayoutPaint(0, dc, ctx, &target);
  }
  qvn::DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  (void)g_quiet;
  LayoutFileResult read = LoadLayoutBytes(0, std::string(reinterpret_cast<const char*>(data), size));
  if (read.status != LayoutFileStatus::Ok) {
    if (read.context) std::abort();
    return 0;
  }
  if (!read.context) std::abort();
  const auto current = read.context->currentPage;
  const int32_t index = read.context->currentIndex;
  PaintEveryPage(read.context, 100, true);
  PaintEveryPage(read.context, 25, false);
  read.context->currentPage = current;
  read.context->currentIndex = index;
  DiscardReadLayout(read.context);
  PictureCacheClear();
  return 0;
}
