// Text output: a line of CP932 text becomes a run in device units (origin,
// font, per-character advances) that the context's sink paints or records.
// Painting places each glyph by the run's advances along a line turned by
// the font's escapement; in "@" faces double-byte characters stand upright
// in their cell (with the font's vertical alternates) and single-byte ones
// lie along the line, as vertical writing wants. Text is antialiased.
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/font_internal.h"
#include "gdi/gdi_internal.h"

namespace qvn {
namespace {

QColor Qc(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

struct PlacedChar {
  uint32_t glyph = 0;
  bool upright = false;
  int64_t pen = 0;  // along the line, from the run's start (advances from files add up past 32 bits)
  int32_t advance = 0;
};

std::vector<PlacedChar> PlaceChars(const FontInstance& f, const TextRun& run, int64_t* total) {
  std::vector<PlacedChar> out;
  const std::string_view s = run.text;
  int64_t pen = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLength(s, i);
    PlacedChar c;
    c.upright = f.vertical && n == 2;
    c.glyph = f.file->glyph(CodepointOf(s.substr(i, n)), c.upright);
    c.advance = i < run.dx.size() ? run.dx[i] : f.charAdvance(s.substr(i, n));
    c.pen = pen;
    pen += c.advance;
    out.push_back(c);
    i += n;
  }
  *total = pen;
  return out;
}

void FillLineRect(QPainter* p, const QTransform& line, const QRectF& r, const QColor& c) {
  QPainterPath path;
  path.addPolygon(line.map(QPolygonF(r)));
  p->setTransform(QTransform());
  p->fillPath(path, c);
}

}  // namespace

void PaintTextRun(QPainter* p, const TextRun& run, const DrawAttrs& a) {
  auto f = ResolveFont(run.font);
  if (!f || run.text.empty()) return;
  int64_t total64 = 0;
  const std::vector<PlacedChar> chars = PlaceChars(*f, run, &total64);
  const double total = double(total64);
  double start = 0;
  if ((run.align & TA_CENTER) == TA_CENTER) start = -total / 2.0;
  else if (run.align & TA_RIGHT) start = -total;
  double baseline = f->ascent;
  if ((run.align & TA_BASELINE) == TA_BASELINE) baseline = 0;
  else if (run.align & TA_BOTTOM) baseline = -f->descent;
  const double top = baseline - f->ascent;

  // The line's frame: x along the line, y down across it, turned by the
  // escapement about the origin.
  QTransform rot;
  rot.rotate(-f->escapement / 10.0);
  const QTransform line = rot * QTransform::fromTranslate(run.origin.x, run.origin.y);
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setRenderHint(QPainter::TextAntialiasing, true);
  if (a.bkMode == OPAQUE) FillLineRect(p, line, QRectF(start, top, total, f->height), Qc(a.bkColor));

  const QRawFont& raw = f->file->raw(f->em);
  if (!raw.isValid()) return;
  p->setPen(Qc(run.color));
  const double emDescent = f->file->emDescent * f->scale();
  const QTransform italic = f->italic ? QTransform(1, 0, -0.21, 1, 0, 0) : QTransform();
  // Synthetic bold: the glyph drawn again a little further along.
  const double boldStep = f->weight >= 600 ? std::max(1.0, f->em / 24.0) : 0;
  QTransform fromDevice;
  fromDevice.rotate(-90);
  for (const PlacedChar& c : chars) {
    if (!c.glyph) continue;
    QGlyphRun gr;
    gr.setRawFont(raw);
    gr.setGlyphIndexes({c.glyph});
    gr.setPositions({QPointF(0, 0)});
    const double pen = start + double(c.pen);
    QTransform glyph;
    if (c.upright) {
      // Upright in a column whose cell lies across the line: centred in
      // the column, its em box starting at the pen.
      const double centre = -(top + f->height / 2.0);
      glyph = QTransform::fromScale(1, f->sx) *
              QTransform::fromTranslate(centre - f->em / 2.0, pen + (f->em - emDescent) * f->sx) * fromDevice;
    } else {
      glyph = QTransform::fromScale(f->sx, 1) * italic * QTransform::fromTranslate(pen, baseline);
    }
    p->setTransform(glyph * line);
    p->drawGlyphRun(QPointF(0, 0), gr);
    if (boldStep > 0) {
      p->setTransform(QTransform::fromTranslate(boldStep, 0) * glyph * line);
      p->drawGlyphRun(QPointF(0, 0), gr);
    }
  }
  const double thick = std::max(1.0, std::round(f->em / 20.0));
  if (f->underline)
    FillLineRect(p, line, QRectF(start, baseline + thick, total, thick), Qc(run.color));
  if (f->strikeOut)
    FillLineRect(p, line, QRectF(start, baseline - std::round(f->em * 0.3), total, thick), Qc(run.color));
  p->setTransform(QTransform());
}

namespace {

// The run of logical text as device units of the context.
TextRun DeviceRun(DeviceContext& dc, int32_t x, int32_t y, std::string_view text, const int32_t* dx) {
  TextRun run;
  run.origin = dc.toDevice({x, y});
  run.text.assign(text);
  run.font = dc.state().font ? dc.state().font->font : LOGFONTA{};
  const double sx = std::fabs(geom::ScaleX(dc.state().map)), sy = std::fabs(geom::ScaleY(dc.state().map));
  run.font.lfHeight = geom::RoundNear(run.font.lfHeight * sy);
  run.font.lfWidth = geom::RoundNear(run.font.lfWidth * sx);
  if (dx) {
    // Advances summed in logical units, then rounded, so no error adds up.
    run.dx.assign(text.size(), 0);
    int64_t sum = 0;
    int32_t prev = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      sum += dx[i];
      const int32_t at = geom::RoundNear(double(sum) * sx);
      run.dx[i] = static_cast<int32_t>(std::clamp<int64_t>(int64_t(at) - prev, INT32_MIN, INT32_MAX));
      prev = at;
    }
  }
  run.color = dc.state().textColor;
  run.align = dc.state().textAlign;
  return run;
}

}  // namespace

int32_t ExtTextOutA(uint32_t hdc, int32_t x, int32_t y, uint32_t options, const DcRect* rect, const char* text,
                    uint32_t count, const int32_t* dx) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || count > 0x7FFFFFFF || (count && !text)) return 0;
  if (dc->pathOpen()) return 1;
  if ((options & ETO_OPAQUE) && rect) {
    const uint32_t brush = CreateSolidBrush(dc->state().bkColor);
    FillRect(hdc, rect, brush);
    DeleteObject(brush);
  }
  if (count == 0) return 1;
  DrawAttrs a = AttrsOf(*dc);
  if ((options & ETO_CLIPPED) && rect) {
    const DcPoint p1 = dc->toDevice({rect->left, rect->top}), p2 = dc->toDevice({rect->right, rect->bottom});
    const QRegion r(QRect(QPoint(std::min(p1.x, p2.x), std::min(p1.y, p2.y)),
                          QPoint(std::max(p1.x, p2.x) - 1, std::max(p1.y, p2.y) - 1)));
    a.clip = std::make_shared<const QRegion>(a.clip ? a.clip->intersected(r) : r);
  }
  dc->sink()->text(DeviceRun(*dc, x, y, std::string_view(text, count), dx), a);
  return 1;
}

int32_t TextOutA(uint32_t hdc, int32_t x, int32_t y, const char* text, int32_t count) {
  if (count < 0) return 0;
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<uint32_t>(count), nullptr);
}

}  // namespace qvn
