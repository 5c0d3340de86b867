// Repaints a postcard page of mixed items (shapes, polylines with arrows,
// pictures of 1000 x 750 pixels, text in both writings, a group) into a
// window-sized RGB32 back buffer at 100 %, for 200 and for 1000 items.
// Prints the median times and their ratio; exits 1 when 200 items take
// more than 16 ms or 1000 items more than 5 times as long as 200.
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_layout.h"
#include "engine_memory.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_kinds.h"
#include "item_list.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

void Place(LayoutContext* ctx, LayoutPage* page, ItemHeader* item, int i) {
  const int32_t x = 20 + (i * 37) % 800, y = 20 + (i * 53) % 1300;
  // Pictures large enough to be drawn (a picture over 16 times as tall as
  // its rectangle shows a placeholder).
  const int32_t w = item->kind == kItemPicture ? 240 : 60 + i % 90, h = item->kind == kItemPicture ? 180 : 40 + i % 70;
  ItemSetRect(ctx, item, x, y, x + w, y + h);
  page->items = ListToId(ListAppend(ListFromId(page->items), item));
}

void Fill(LayoutContext* ctx, LayoutPage* page, int count) {
  for (int i = 0; i < count; ++i) {
    ItemHeader* item = nullptr;
    switch (i % 10) {
      case 0: {
        auto* p = PictureItemCreate(page, 0, 0);
        p->dib = bench::Photo(1000, 750, i);
        item = &p->header;
        break;
      }
      case 1:
      case 2: {
        auto* l = PolylineItemCreate(page, 0, 0);
        l->pointCount = 3;
        l->points[0] = {-30, -20};
        l->points[1] = {10, 15};
        l->points[2] = {30, -10};
        l->arrows = 0x102;
        l->lineWidth = 1;
        item = &l->header;
        break;
      }
      case 3:
      case 4: {
        auto* t = TextItemCreate(page, 0, 0);
        std::strcpy(t->text, "Text");
        t->pointSize = 12;
        t->flags = i % 20 == 3 ? kTextVertical : 0;
        item = &t->header;
        break;
      }
      case 5: {
        item = &bench::TwoShapeGroup(page)->header;
        break;
      }
      default: {
        auto* s = ShapeItemCreate(page, 0, 0);
        s->cornerStyle = i % 5;
        s->flags = kFillSolid;
        s->fillColor = 0x3080C0 + i;
        s->lineWidth = i % 3;
        item = &s->header;
        break;
      }
    }
    Place(ctx, page, item, i);
  }
}

double MedianPaintMs(LayoutContext* ctx, QImage& buffer, uint32_t dc) {
  const Rect32 area{0, 0, buffer.width(), buffer.height()};
  LayoutPaint(0, dc, ctx, &area);  // the first paint keeps the pictures' pixels
  std::vector<double> ms;
  for (int run = 0; run < 30; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    LayoutPaint(0, dc, ctx, &area);
    qvn::DcFromHandle(dc)->endPainting();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  LayoutContext* ctx = LayoutOpen(0, 1);
  QImage buffer(400, 600, QImage::Format_RGB32);  // the view's back buffer at 100 %
  const uint32_t dc = qvn::CreateImageDC(&buffer, 96, 96, qvn::DT_RASDISPLAY);
  double times[2] = {};
  const int counts[2] = {200, 1000};
  for (int k = 0; k < 2; ++k) {
    LayoutPage* page = LayoutCurrentPage(ctx);
    LayoutPaint(0, dc, ctx, nullptr);  // the page transform the items are placed with
    Fill(ctx, page, counts[k]);
    times[k] = MedianPaintMs(ctx, buffer, dc);
    buffer.save(k ? "layout_paint_bench_1000.png" : "layout_paint_bench_200.png");
    ItemListDelete(ctx, page->items);
    page->items = 0;
  }
  const double ratio = times[1] / times[0];
  std::printf("repaint of 200 items: %.2f ms (limit 16)\nrepaint of 1000 items: %.2f ms\nratio 1000/200: %.2f (limit 5)\n",
              times[0], times[1], ratio);
  qvn::DeleteDC(dc);
  LayoutClose(ctx, 1);
  return times[0] <= 16.0 && ratio <= 5.0 ? 0 : 1;
}
