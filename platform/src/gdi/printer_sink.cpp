// The sink of printer contexts. A PDF or print engine keeps no pixels, so
// it cannot combine a drawing with what lies below (XOR, AND, inversion).
// Everything goes to the vector engine as it is and is also recorded for
// the page; a drawing with such a raster operation instead renders its area
// as a picture at the printer's resolution (the page so far replayed into
// it, then the drawing), which is placed over that area. The rest of the
// page stays vector.
#include <algorithm>
#include <functional>

#include "gdi/gdi_internal.h"
#include "gdi/printer_internal.h"

namespace qvn {
namespace {

bool NeedsDestination(int32_t rop2) {
  switch (rop2) {
    case R2_COPYPEN: case R2_NOTCOPYPEN: case R2_BLACK: case R2_WHITE: case R2_NOP: return false;
    default: return true;
  }
}

class PrinterSink final : public DrawSink {
 public:
  explicit PrinterSink(DeviceContext* dc) : dc_(dc), vector_(MakePainterSink(dc)) { startPage(); }

  void startPage() { page_ = MakeRecordingSink(nullptr); }

  void fill(const geom::Figures& figs, int32_t fillMode, const BrushSpec& b, const DrawAttrs& a) override {
    route(NeedsDestination(a.rop2), a, [&](DrawSink& s) { s.fill(figs, fillMode, b, a); });
  }
  void stroke(const geom::Figures& figs, const DevPen& pen, const DrawAttrs& a) override {
    route(NeedsDestination(a.rop2), a, [&](DrawSink& s) { s.stroke(figs, pen, a); });
  }
  void image(const QImage& piece, const DcRect& dst, uint32_t rop, const DrawAttrs& a) override {
    route(rop != SRCCOPY, a, [&](DrawSink& s) { s.image(piece, dst, rop, a); });
  }
  void patBlt(const DcRect& r, const BrushSpec& b, uint32_t rop, const DrawAttrs& a) override {
    route(rop == PATINVERT || rop == DSTINVERT, a, [&](DrawSink& s) { s.patBlt(r, b, rop, a); });
  }
  void pixel(DcPoint p, COLORREF c, const DrawAttrs& a) override {
    route(false, a, [&](DrawSink& s) { s.pixel(p, c, a); });
  }
  void text(const TextRun& run, const DrawAttrs& a) override {
    route(false, a, [&](DrawSink& s) { s.text(run, a); });
  }

 private:
  void route(bool raster, const DrawAttrs& a, const std::function<void(DrawSink&)>& draw) {
    draw(*page_);
    if (!raster) return draw(*vector_);
    // The area the drawing touches: its own bounds, cut by the clip and the page.
    std::unique_ptr<DrawSink> alone = MakeRecordingSink(nullptr);
    draw(*alone);
    const std::shared_ptr<MetafileData> one = RecordingOf(alone.get());
    if (!one || !one->hasBounds) return;
    DcRect r = one->bounds;
    DcRect limit = dc_->effectiveClip();
    if (a.clip) {
      const QRect c = a.clip->boundingRect();
      limit = {std::max(limit.left, c.left()), std::max(limit.top, c.top()),
               std::min(limit.right, c.right() + 1), std::min(limit.bottom, c.bottom() + 1)};
    }
    r = {std::max(r.left, limit.left), std::max(r.top, limit.top), std::min(r.right, limit.right),
         std::min(r.bottom, limit.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    vector_->image(Rasterise(r), r, SRCCOPY, DrawAttrs{});
  }

  // The page so far, as the printer's pixels of area r on white paper.
  QImage Rasterise(const DcRect& r) {
    QImage pixels(r.right - r.left, r.bottom - r.top, QImage::Format_RGB32);
    pixels.fill(0xFFFFFFFFu);
    DeviceContext area(&pixels, dc_->dpiX(), dc_->dpiY(), DT_RASPRINTER);
    area.setWindowOrg({r.left, r.top});
    if (const std::shared_ptr<MetafileData> page = RecordingOf(page_.get())) PlayRecording(area, *page);
    area.endPainting();
    return pixels;
  }

  DeviceContext* dc_;
  std::unique_ptr<DrawSink> vector_;
  std::unique_ptr<DrawSink> page_;
};

}  // namespace

std::unique_ptr<DrawSink> MakePrinterSink(DeviceContext* dc) { return std::make_unique<PrinterSink>(dc); }

void StartPrinterPage(DrawSink* sink) {
  if (auto* printer = dynamic_cast<PrinterSink*>(sink)) printer->startPage();
}

}  // namespace qvn
