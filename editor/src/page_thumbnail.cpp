#include "page_thumbnail.h"

#include <QImage>
#include <algorithm>

#include "cntr_item.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"

int32_t ThumbnailZoom(int32_t paperWidth, int32_t paperHeight, int32_t dpiX, int32_t dpiY) {
  if (paperWidth <= 0 || paperHeight <= 0 || dpiX <= 0 || dpiY <= 0) return 0;
  constexpr int64_t kHeightFit = int64_t(kThumbnailHeight) * 25400;  // 4318000
  constexpr int64_t kWidthFit = int64_t(kThumbnailWidth) * 25400;    // 2794000
  return static_cast<int32_t>(std::min(kHeightFit / dpiY / paperHeight, kWidthFit / dpiX / paperWidth));
}

Handle32 RenderContextThumbnail(LayoutContext* context) {
  const LayoutPage* page = LayoutCurrentPage(context);
  if (!page) return 0;
  QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  // A printer's kind of device: the page's display scale, which the screen
  // keeps for hit tests between paints, stays the screen's.
  const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASPRINTER);
  if (!dc) return 0;
  const int32_t dpiX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), dpiY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY);
  const int32_t zoom = ThumbnailZoom(page->paperWidth, page->paperHeight, dpiX, dpiY);
  if (zoom > 0) {
    // Drawn as printed, from a copy of the context: no print offsets, no
    // selection marks, the page at the zoom's size from the corner.
    LayoutContext copy = *context;
    copy.printOffsetX = copy.printOffsetY = 0;
    copy.noSelectionMarks = 1;
    copy.drawingToBitmap = 1;
    copy.printing = 1;
    copy.scrollX = copy.scrollY = 0;
    const Rect32 target{0, 0, static_cast<int32_t>(int64_t(page->paperWidth) * dpiX * zoom / 25400),
                        static_cast<int32_t>(int64_t(page->paperHeight) * dpiY * zoom / 25400)};
    LayoutPaint(0, dc, &copy, &target);
  }
  qvn::DeleteDC(dc);
  return tsly::DibHandleOfImage(image);
}
