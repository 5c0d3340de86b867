// The painter sink: device-space drawing through QPainter with an identity
// transform and no antialiasing (text excepted). On pixel devices fills
// cover the pixels that the layer's one pixel rule gives (geom::CoveredRuns),
// wide lines are outlined and their outlines filled by the same rule, and
// one-pixel lines are stepped pixel by pixel, so raster operations touch
// every pixel once and fills, strokes, clips and regions agree. Vector
// devices (PDF, printers) receive the figures themselves.
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gdi/gdi_internal.h"
#include "qvn/ui/app.h"
#include "qvn/text/text.h"

namespace qvn {
namespace {

QColor Qc(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The composition mode and the colour to paint with for a binary raster
// operation; false when nothing is to be drawn (R2_NOP).
bool Rop2Mode(int32_t rop2, COLORREF& c, QPainter::CompositionMode& mode) {
  mode = QPainter::CompositionMode_SourceOver;
  switch (rop2) {
    case R2_BLACK: c = 0; break;
    case R2_WHITE: c = 0xFFFFFF; break;
    case R2_NOP: return false;
    case R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
    case R2_NOTCOPYPEN: c = ~c & 0xFFFFFF; break;
    case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
    case R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
    case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
    case R2_NOTMASKPEN: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case R2_NOTMERGEPEN: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case R2_MASKNOTPEN: mode = QPainter::RasterOp_NotSourceAndDestination; break;
    case R2_MASKPENNOT: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case R2_MERGENOTPEN: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case R2_MERGEPENNOT: mode = QPainter::RasterOp_SourceOrNotDestination; break;
    default: break;  // R2_COPYPEN
  }
  return true;
}

// A binary raster operation that matches a ternary one without a pattern.
int32_t PatRop(uint32_t rop) {
  switch (rop) {
    case PATINVERT: return R2_XORPEN;
    case DSTINVERT: return R2_NOT;
    case BLACKNESS: return R2_BLACK;
    case WHITENESS: return R2_WHITE;
    default: return R2_COPYPEN;  // PATCOPY
  }
}

QImage HatchTexture(const BrushSpec& b, COLORREF color, const DrawAttrs& a) {
  QImage tex(8, 8, QImage::Format_ARGB32_Premultiplied);
  const uint32_t fg = ColorToPixel(color);
  const uint32_t bg = a.bkMode == OPAQUE ? ColorToPixel(a.bkColor) : 0u;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tex.setPixel(x, y, geom::HatchBit(b.hatch, x, y) ? fg : bg);
  return tex;
}

class PainterSink final : public DrawSink {
 public:
  explicit PainterSink(DeviceContext* dc) : dc_(dc) {}

  void fill(const geom::Figures& figs, int32_t fillMode, const BrushSpec& b, const DrawAttrs& a) override {
    if (b.style == BS_NULL) return;
    COLORREF c = b.color;
    QPainter::CompositionMode mode;
    if (!Rop2Mode(a.rop2, c, mode)) return;
    paintFigures(figs, fillMode, brushOf(b, c, a), mode, a);
  }

  void stroke(const geom::Figures& figs, const DevPen& pen, const DrawAttrs& a) override {
    if (pen.null) return;
    COLORREF c = pen.color;
    QPainter::CompositionMode mode;
    if (!Rop2Mode(a.rop2, c, mode)) return;
    if (pen.cosmetic) return strokeCosmetic(figs, pen, c, mode, a);
    // Dashes are cut only where they may show: within the device and the
    // reach of the pen's caps and miters (ten widths at most, see below).
    const double reach = 12 * std::max(1.0, pen.width) + 4;
    const geom::BoxF shown{-reach, -reach, dc_->width() + reach, dc_->height() + reach};
    QPainterPath path;
    for (const geom::Figure& f : figs) {
      if (f.points.empty()) continue;
      auto add = [&](const std::vector<geom::PointF>& pts, bool closed) {
        if (pts.empty()) return;
        path.moveTo(pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].x, pts[i].y);
        if (closed) path.closeSubpath();
      };
      if (pen.dashes.empty()) {
        add(f.points, f.closed);
      } else {
        for (const auto& piece : geom::DashFigure(f, pen.dashes, &shown)) add(piece, false);
      }
    }
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(1.0, pen.width));
    stroker.setCapStyle(pen.cap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                        : pen.cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                                      : Qt::RoundCap);
    stroker.setJoinStyle(pen.join == PS_JOIN_MITER   ? Qt::MiterJoin
                         : pen.join == PS_JOIN_BEVEL ? Qt::BevelJoin
                                                     : Qt::RoundJoin);
    stroker.setMiterLimit(5);  // a miter ten widths long at most
    // The outline's pieces overlap at joins and crossings: filled by winding,
    // each pixel is painted once.
    geom::Figures outline;
    for (const QPolygonF& poly : stroker.createStroke(path).toSubpathPolygons()) {
      geom::Figure f;
      f.closed = true;
      f.points.reserve(size_t(poly.size()));
      for (const QPointF& q : poly) f.points.push_back({q.x(), q.y()});
      outline.push_back(std::move(f));
    }
    paintFigures(outline, WINDING, QBrush(Qc(c)), mode, a);
  }

  void image(const QImage& piece, const DcRect& dst, uint32_t rop, const DrawAttrs& a) override {
    if (rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS)
      return;  // no source needed: the caller uses patBlt
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    switch (rop) {
      case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
      case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
      case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
      case NOTSRCCOPY: mode = QPainter::RasterOp_NotSource; break;
      default: break;
    }
    const int64_t w = int64_t(dst.right) - dst.left, h = int64_t(dst.bottom) - dst.top;
    if (w == 0 || h == 0 || piece.isNull()) return;
    // Only the part the device shows is scaled: a tiny picture stretched
    // over a huge rectangle (a few bytes of a metafile) costs no more than
    // the device's own pixels.
    const int64_t x0 = std::min(dst.left, dst.right), y0 = std::min(dst.top, dst.bottom);
    const int64_t aw = std::llabs(w), ah = std::llabs(h);
    QRect shown(0, 0, dc_->width(), dc_->height());
    if (a.clip) shown = shown.intersected(a.clip->boundingRect());
    const int64_t vx0 = std::max<int64_t>(x0, shown.left()), vx1 = std::min<int64_t>(x0 + aw, shown.right() + 1);
    const int64_t vy0 = std::max<int64_t>(y0, shown.top()), vy1 = std::min<int64_t>(y0 + ah, shown.bottom() + 1);
    if (vx0 >= vx1 || vy0 >= vy1) return;
    const QImage src = piece.depth() == 32 ? piece : piece.convertToFormat(QImage::Format_ARGB32);
    QImage visible(int(vx1 - vx0), int(vy1 - vy0), src.format());
    if (visible.isNull()) return;
    // Each pixel takes the source pixel under its centre; a mirrored
    // rectangle counts from its far edge.
    auto sample = [](int64_t d, int64_t len, bool mirror, int64_t n) {
      if (mirror) d = len - 1 - d;
      return static_cast<int>(std::clamp<int64_t>((2 * d + 1) * n / (2 * len), 0, n - 1));
    };
    std::vector<int> cols(size_t(visible.width()));
    for (int i = 0; i < visible.width(); ++i) cols[size_t(i)] = sample(vx0 + i - x0, aw, w < 0, src.width());
    for (int j = 0; j < visible.height(); ++j) {
      const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(sample(vy0 + j - y0, ah, h < 0, src.height())));
      auto* out = reinterpret_cast<uint32_t*>(visible.scanLine(j));
      for (int i = 0; i < visible.width(); ++i) out[i] = in[cols[size_t(i)]];
    }
    QPainter* p = begin(a, mode);
    if (!p) return;
    p->drawImage(QPoint(int(vx0), int(vy0)), visible);
    p->restore();
  }

  void patBlt(const DcRect& r, const BrushSpec& b, uint32_t rop, const DrawAttrs& a) override {
    DrawAttrs pa = a;
    pa.rop2 = PatRop(rop);
    BrushSpec solid = b;
    if (pa.rop2 == R2_NOT || pa.rop2 == R2_BLACK || pa.rop2 == R2_WHITE) solid = BrushSpec{};
    geom::Figure f;
    f.closed = true;
    f.points = {{double(r.left), double(r.top)}, {double(r.right), double(r.top)},
                {double(r.right), double(r.bottom)}, {double(r.left), double(r.bottom)}};
    fill({f}, ALTERNATE, solid, pa);
  }

  void pixel(DcPoint pt, COLORREF c, const DrawAttrs& a) override {
    QPainter* p = begin(a, QPainter::CompositionMode_Source);
    if (!p) return;
    p->fillRect(QRect(pt.x, pt.y, 1, 1), Qc(c));
    p->restore();
  }

  void text(const TextRun& run, const DrawAttrs& a) override {
    if (!EnsureApplication()) return;  // fonts need the application object
    QPainter* p = begin(a, QPainter::CompositionMode_SourceOver);
    if (!p) return;
    PaintTextRun(p, run, a);
    p->restore();
  }

 private:
  // Fills closed figures: on a pixel device the pixels of the pixel rule,
  // row runs painted once each; on a vector device the figures themselves.
  void paintFigures(const geom::Figures& figs, int32_t fillMode, const QBrush& brush,
                    QPainter::CompositionMode mode, const DrawAttrs& a) {
    QPainter* p = begin(a, mode);
    if (!p) return;
    if (p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Raster) {
      QRect rows(0, 0, dc_->width(), dc_->height());
      if (a.clip) rows = rows.intersected(a.clip->boundingRect());
      if (!rows.isEmpty()) {
        for (const geom::PixelRun& r :
             geom::CoveredRuns(figs, fillMode, rows.top(), rows.bottom() + 1, rows.left(), rows.right() + 1))
          p->fillRect(QRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0), brush);
      }
    } else {
      QPainterPath path;
      path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
      for (const geom::Figure& f : figs) {
        if (f.points.size() < 3) continue;
        path.moveTo(f.points[0].x, f.points[0].y);
        for (size_t i = 1; i < f.points.size(); ++i) path.lineTo(f.points[i].x, f.points[i].y);
        path.closeSubpath();
      }
      p->fillPath(path, brush);
    }
    p->restore();
  }

  QPainter* begin(const DrawAttrs& a, QPainter::CompositionMode mode) {
    QPainter* p = dc_->painter();
    if (!p) return nullptr;
    p->save();
    p->resetTransform();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setRenderHint(QPainter::LosslessImageRendering, true);  // PDF: pictures keep their pixels
    p->setPen(Qt::NoPen);
    if (a.clip) p->setClipRegion(*a.clip);
    else p->setClipping(false);
    if (p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Raster)
      p->setCompositionMode(mode);
    p->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
    return p;
  }

  QBrush brushOf(const BrushSpec& b, COLORREF c, const DrawAttrs& a) {
    if (b.style == BS_HATCHED) return QBrush(HatchTexture(b, c, a));
    if ((b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT || b.style == BS_PATTERN) && b.pattern &&
        !b.pattern->isNull())
      return QBrush(*b.pattern);
    return QBrush(Qc(c));
  }

  void strokeCosmetic(const geom::Figures& figs, const DevPen& pen, COLORREF c,
                      QPainter::CompositionMode mode, const DrawAttrs& a) {
    std::vector<DcPoint> px;
    std::vector<DcPoint> on, off;
    // A style without one run of a pixel or more (a file's pen may give only
    // zeros) draws solid: walking it would never move on.
    const bool styled = std::any_of(pen.pixelStyle.begin(), pen.pixelStyle.end(), [](int32_t v) { return v > 0; });
    for (const geom::Figure& f : figs) {
      const size_t n = f.points.size();
      if (n == 0) continue;
      auto pt = [&](size_t i) {
        return DcPoint{geom::PixelOf(f.points[i].x), geom::PixelOf(f.points[i].y)};
      };
      size_t styleIdx = 0;
      int32_t left = pen.pixelStyle.empty() ? 0 : pen.pixelStyle[0];
      bool drawOn = true;
      const size_t edges = f.closed ? n : n - 1;
      const QRect box(-kStrokeMargin, -kStrokeMargin, dc_->width() + 2 * kStrokeMargin,
                      dc_->height() + 2 * kStrokeMargin);
      for (size_t e = 0; e < edges; ++e) {
        px.clear();
        DcPoint from = pt(e), to = pt((e + 1) % n);
        int64_t skipped = 0;
        const bool shown = ClipToBox(from, to, box, skipped);
        if (styled) AdvanceStyle(pen.pixelStyle, skipped, styleIdx, left, drawOn);
        if (!shown) continue;
        geom::LinePixels(from, to, px);
        for (DcPoint q : px) {
          if (!styled) {
            on.push_back(q);
            continue;
          }
          while (left <= 0) {
            styleIdx = (styleIdx + 1) % pen.pixelStyle.size();
            left = pen.pixelStyle[styleIdx];
            drawOn = styleIdx % 2 == 0;
          }
          (drawOn ? on : off).push_back(q);
          --left;
        }
      }
    }
    QPainter* p = begin(a, mode);
    if (!p) return;
    plot(p, on, Qc(c));
    if (!off.empty() && a.bkMode == OPAQUE) {
      COLORREF bk = a.bkColor;
      QPainter::CompositionMode bm;
      if (Rop2Mode(a.rop2, bk, bm)) plot(p, off, Qc(bk));
    }
    p->restore();
  }

  // A cosmetic line is walked pixel by pixel only within the device and a
  // small margin: one that runs far beyond it (a shape of a huge box read
  // from a file) would otherwise take billions of steps. A segment that lies
  // within the box is walked as it is.
  static constexpr int kStrokeMargin = 2;

  // Clips the segment to the box (Liang-Barsky) when it leaves the box. False
  // when nothing of it is inside; skipped: the pixel steps cut off before
  // the part kept (or the whole length when nothing is kept).
  static bool ClipToBox(DcPoint& a, DcPoint& b, const QRect& box, int64_t& skipped) {
    skipped = 0;
    auto inside = [&](DcPoint q) { return box.contains(q.x, q.y); };
    if (inside(a) && inside(b)) return true;
    const double x0 = a.x, y0 = a.y, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const int64_t steps = std::max(std::llabs(int64_t(b.x) - a.x), std::llabs(int64_t(b.y) - a.y));
    double t0 = 0, t1 = 1;
    const geom::BoxF within{double(box.left()), double(box.top()), double(box.right()), double(box.bottom())};
    if (!geom::SegmentInBox({x0, y0}, {double(b.x), double(b.y)}, within, t0, t1)) {
      skipped = steps;
      return false;
    }
    const DcPoint na{static_cast<int32_t>(std::lround(x0 + t0 * dx)), static_cast<int32_t>(std::lround(y0 + t0 * dy))};
    const DcPoint nb{static_cast<int32_t>(std::lround(x0 + t1 * dx)), static_cast<int32_t>(std::lround(y0 + t1 * dy))};
    skipped = static_cast<int64_t>(t0 * double(steps));
    a = na;
    b = nb;
    return true;
  }

  // The pen style moved on by pixels not walked, as if they had been.
  static void AdvanceStyle(const std::vector<int32_t>& style, int64_t pixels, size_t& idx, int32_t& left,
                           bool& drawOn) {
    int64_t cycle = 0;
    for (int32_t v : style) cycle += std::max(v, 0);
    if (pixels <= 0 || cycle <= 0) return;
    pixels %= cycle;
    while (pixels > 0) {
      while (left <= 0) {
        idx = (idx + 1) % style.size();
        left = style[idx];
        drawOn = idx % 2 == 0;
      }
      const int64_t take = std::min<int64_t>(left, pixels);
      left -= static_cast<int32_t>(take);
      pixels -= take;
    }
  }

  static void plot(QPainter* p, std::vector<DcPoint>& pts, const QColor& color) {
    // Each pixel once (a raster operation must not see it twice), in runs.
    std::sort(pts.begin(), pts.end(), [](DcPoint a, DcPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    for (size_t i = 0; i < pts.size();) {
      size_t j = i + 1;
      while (j < pts.size() && pts[j].y == pts[i].y && pts[j].x == pts[j - 1].x + 1) ++j;
      p->fillRect(QRect(pts[i].x, pts[i].y, static_cast<int>(j - i), 1), color);
      i = j;
    }
  }

  DeviceContext* dc_;
};

}  // namespace

std::unique_ptr<DrawSink> MakePainterSink(DeviceContext* dc) { return std::make_unique<PainterSink>(dc); }

}  // namespace qvn
