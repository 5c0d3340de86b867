// The enhanced-metafile recorder: a metafile context records device-space
// drawing like the in-memory metafiles; closing it writes the recording as
// enhanced-metafile records.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <map>
#include <optional>

#include "gdi/emf_format.h"
#include "gdi/gdi_internal.h"
#include "qvn/gdi/emf.h"
#include "qvn/memory/dib.h"
#include "qvn/text/text.h"

namespace qvn {
namespace emf {
namespace {

// Object-table slots: one each for the pen, brush and font of the record
// being drawn (created, selected, used and deleted again).
constexpr uint32_t kPenSlot = 1, kBrushSlot = 2, kFontSlot = 3, kHandles = 4;

// Converts pixels to the file's integer units of 1/kSubPixel pixel, rounding to nearest: at
// sixteenths, 2.5 becomes 40. Infinities and NaN become 0, and the clamp to plus or minus 2^30
// keeps the cast to 32 bits defined for huge coordinates.
int32_t Sub(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::llround(std::clamp(v * kSubPixel, -1073741824.0, 1073741824.0)));
}

// A picture as a 32-bit bottom-up DIB: info header, then the rows.
std::string DibBytes(const QImage& in, std::string* bits) {
  const QImage img = in.convertToFormat(QImage::Format_RGB32);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  // A positive height marks the rows as bottom-up, which the copy loop below has to match. At 32
  // bits per pixel a row is already a multiple of four bytes, so no row padding is needed.
  bih.biWidth = img.width();
  bih.biHeight = img.height();
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  bih.biSizeImage = uint32_t(img.width()) * 4u * uint32_t(img.height());
  bits->assign(bih.biSizeImage, '\0');
  // Source row 0 lands in the last stored row: with a height of 3, row 0 goes to index 2 and row 2
  // to index 0.
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(bits->data() + size_t(img.height() - 1 - y) * img.width() * 4, img.constScanLine(y),
                size_t(img.width()) * 4);
  return std::string(reinterpret_cast<const char*>(&bih), sizeof bih);
}

// Turns recorded operations into finished record strings. Call start() once, then op() per
// operation in drawing order, then finish(), which adds the end record and puts the header in
// front. Between calls it remembers the drawing state already written, so that a state record
// appears just when a value changes, and it gathers the bounds that the header reports.
class Writer {
 public:
  void op(const RecordedOp& o) {
    // Comes before the switch because several cases return early; those operations must still
    // widen the bounds.
    grow(o);
    switch (o.kind) {
      case RecordedOp::Fill:
        if (o.brush.style == BS_NULL || o.figs.empty()) return;
        state(o.attrs);
        // The assignment inside the argument updates the remembered mode together with the record,
        // so the two can't drift apart. state() uses the same form.
        if (o.fillMode != fillMode_) add(RecordWriter(kSetPolyFillMode).u32(uint32_t(fillMode_ = o.fillMode)).done());
        brush(o.brush);
        add(RecordWriter(kSelectObject).u32(kStockNullPen).done());
        path(o.figs, true);
        add(RecordWriter(kFillPath).rect(subBounds(o.figs)).done());
        dropBrush();
        return;
      case RecordedOp::Stroke:
        if (o.pen.null || o.figs.empty()) return;
        state(o.attrs);
        pen(o.pen);
        path(o.figs, false);
        add(RecordWriter(kStrokePath).rect(subBounds(o.figs)).done());
        // GDI does not delete an object that is still selected, so a stock pen replaces it first.
        // After that kPenSlot is free for the next stroke.
        add(RecordWriter(kSelectObject).u32(kStockNullPen).done());
        add(RecordWriter(kDeleteObject).u32(kPenSlot).done());
        return;
      case RecordedOp::Image: state(o.attrs), image(o); return;
      case RecordedOp::PatBlt: state(o.attrs), patBlt(o); return;
      case RecordedOp::Pixel:
        state(o.attrs);
        add(RecordWriter(kSetPixelV).i32(Sub(o.pt.x)).i32(Sub(o.pt.y)).u32(o.color).done());
        return;
      case RecordedOp::Text: state(o.attrs), text(o.text); return;
    }
  }

  // Completes the file: end record, bounds, frame, header, then the records in order. It appends
  // to records_, so it can be called once per Writer.
  std::string finish(const DcRect* frameIn, int32_t dpiX, int32_t dpiY, int32_t devW, int32_t devH,
                     const std::u16string& description) {
    // With the 8 bytes of type and size, these three values make a 20-byte record. It has no
    // palette entries, and the last value repeats the record size, as the format requires at the
    // end of the file.
    add(RecordWriter(kEof).u32(0).u32(16).u32(20).done());
    // Inclusive bounds; an empty recording has (0, 0, -1, -1).
    const DcRect b = has_ ? box_ : DcRect{0, 0, -1, -1};
    DcRect frame;
    if (frameIn) {
      frame = *frameIn;
    } else {
      // Without a frame from the caller, the bounds are converted to hundredths of a millimetre:
      // 96 pixels at 96 dpi give 2540, one inch. The divisor must not be 0; WriteEnhMetafile sees
      // to that.
      auto mm100 = [](int32_t px, int32_t dpi) {
        return int32_t(std::llround(std::clamp(double(px) * 2540.0 / dpi, -2147483520.0, 2147483520.0)));
      };
      frame = {mm100(b.left, dpiX), mm100(b.top, dpiY), mm100(b.right, dpiX), mm100(b.bottom, dpiY)};
    }
    std::string desc(reinterpret_cast<const char*>(description.data()), description.size() * 2);
    // The description directly follows the fixed part of the header, so its offset is that part's
    // size; 0 stands for no description.
    const uint32_t descOffset = description.empty() ? 0 : kHeaderSize;
    RecordWriter h(kHeader);
    h.rect(b).rect(frame).u32(kSignature).u32(kVersion);
    // The total file size isn't known until the header itself is complete. Its position is kept
    // here, a zero is written, and the real value is copied in below.
    const size_t bytesAt = h.size();
    // The extra 1 counts the header, which is not in records_; the end record already is. The
    // handle count includes slot 0, which the format reserves, besides the three slots used here.
    h.u32(0).u32(uint32_t(records_.size() + 1)).u16(kHandles).u16(0);
    // The description length is counted in UTF-16 units with its zeros, not in bytes.
    h.u32(uint32_t(description.size())).u32(descOffset).u32(0);
    h.i32(devW).i32(devH);
    // Device size in whole millimetres: 1920 pixels at 96 dpi give 508. The later pair gives the
    // same size in micrometres, 508000.
    h.i32(int32_t(std::llround(devW * 25.4 / dpiX))).i32(int32_t(std::llround(devH * 25.4 / dpiY)));
    h.u32(0).u32(0).u32(0);
    h.i32(int32_t(std::llround(devW * 25400.0 / dpiX))).i32(int32_t(std::llround(devH * 25400.0 / dpiY)));
    h.raw(desc.data(), desc.size());
    size_t total = 0;
    std::string header = h.done();
    total += header.size();
    for (const std::string& r : records_) total += r.size();
    const uint32_t total32 = static_cast<uint32_t>(total);
    std::memcpy(&header[bytesAt], &total32, 4);
    std::string out;
    out.reserve(total);
    out += header;
    for (const std::string& r : records_) out += r;
    return out;
  }

  // Has to be the first record: coordinates written through Sub() are too large by kSubPixel until
  // this scale is in force. A stored 40 then plays back as 2.5 pixels.
  void start() {
    // World transform: sixteenths of a pixel.
    const float s = 1.0f / kSubPixel;
    add(RecordWriter(kSetWorldTransform).f32(s).f32(0).f32(0).f32(s).f32(0).f32(0).done());
  }

 private:
  void add(std::string r) { records_.push_back(std::move(r)); }

  // The pixel whose cell holds a coordinate.
  static int32_t Cell(double v) {
    if (!std::isfinite(v)) return 0;
    // Cells are centred on whole coordinates: 2.4 falls in cell 2, 2.5 in cell 3 and -0.6 in cell
    // -1. The clamp comes before the cast so that the result fits 32 bits.
    return static_cast<int32_t>(std::floor(std::clamp(v + 0.5, -2147483520.0, 2147483520.0)));
  }
  // Extends the box by two opposite corners, given in any order. The first call sets the box
  // instead of joining it, so the origin isn't pulled in by accident.
  void grow(double l, double t, double r, double b) {
    const DcRect n{Cell(std::min(l, r)), Cell(std::min(t, b)), Cell(std::max(l, r)), Cell(std::max(t, b))};
    if (!has_) {
      box_ = n;
      has_ = true;
      return;
    }
    box_ = {std::min(box_.left, n.left), std::min(box_.top, n.top), std::max(box_.right, n.right),
            std::max(box_.bottom, n.bottom)};
  }
  // Every drawing call counts, even one with a null pen or brush, as the
  // area a picture covers.
  void grow(const RecordedOp& o) {
    switch (o.kind) {
      case RecordedOp::Fill:
      case RecordedOp::Stroke: {
        // A geometric pen reaches half its width to both sides of the line: width 4 through x = 10
        // covers 8 to 12. Cosmetic strokes and fills get no margin.
        const double m = o.kind == RecordedOp::Stroke && !o.pen.cosmetic ? o.pen.width / 2 : 0;
        for (const geom::Figure& f : o.figs)
          for (const geom::PointF& p : f.points) grow(p.x - m, p.y - m, p.x + m, p.y + m);
        return;
      }
      case RecordedOp::Image:
      case RecordedOp::PatBlt: {
        const DcRect& r = o.rect;
        if (r.left == r.right || r.top == r.bottom) return;
        // Right and bottom edges are exclusive while the box is inclusive, hence the -1: edges 10
        // and 20 cover cells 10 to 19. Sorting first makes mirrored rectangles work too.
        grow(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right) - 1,
             std::max(r.top, r.bottom) - 1);
        return;
      }
      case RecordedOp::Pixel: grow(o.pt.x, o.pt.y, o.pt.x, o.pt.y); return;
      case RecordedOp::Text: growText(o.text); return;
    }
  }

  // The text's cells, placed by the alignment and turned by the
  // escapement about the origin.
  void growText(const TextRun& t) {
    const auto f = ResolveFont(t.font);
    if (!f || t.text.empty()) return;
    double total = 0;
    for (size_t i = 0; i < t.text.size();) {
      const size_t n = CharLength(t.text, i);
      // i counts bytes, so a two-byte character takes the dx entry at its first byte. Where dx has
      // no entry, the font's own advance is used.
      total += i < t.dx.size() ? t.dx[i] : f->charAdvance(std::string_view(t.text).substr(i, n));
      i += n;
    }
    // TA_CENTER (6) contains the TA_RIGHT bit (2) and TA_BASELINE (24) the TA_BOTTOM bit (8), so
    // the larger flags serve as masks for the horizontal and the vertical choice.
    const uint32_t h = t.align & TA_CENTER, v = t.align & TA_BASELINE;
    const double x0 = h == TA_CENTER ? -total / 2 : h == TA_RIGHT ? -total : 0;
    const double y0 = v == TA_BASELINE ? -f->ascent : v == TA_BOTTOM ? -(f->ascent + f->descent) : 0;
    // Corner offsets from the origin, inclusive at the far side. Centred text 100 wide runs from
    // -50 to 49.
    const double xs[2] = {x0, x0 + total - 1}, ys[2] = {y0, y0 + f->ascent + f->descent - 1};
    const double rad = f->escapement / 10.0 * M_PI / 180.0, c = std::cos(rad), sn = std::sin(rad);
    for (double x : xs)
      for (double y : ys) {
        // The escapement is in tenths of a degree, counter-clockwise, while y grows downwards,
        // hence the signs. At 900 a corner 10 to the right of the origin ends up 10 above it. All
        // four corners are needed, as a turned box can have its extremes at any of them.
        const double px = t.origin.x + x * c + y * sn, py = t.origin.y - x * sn + y * c;
        grow(px, py, px, py);
      }
  }

  // Brings the playback state in line with the operation by writing just the differences. It must
  // run before the drawing record; text colour and alignment are handled in text() because they
  // belong to the run.
  void state(const DrawAttrs& a) {
    if (a.rop2 != rop2_) add(RecordWriter(kSetRop2).u32(uint32_t(rop2_ = a.rop2)).done());
    if (a.bkMode != bkMode_) add(RecordWriter(kSetBkMode).u32(uint32_t(bkMode_ = a.bkMode)).done());
    if (a.bkColor != bkColor_) add(RecordWriter(kSetBkColor).u32(bkColor_ = a.bkColor).done());
    if (a.brushOrg.x != brushOrg_.x || a.brushOrg.y != brushOrg_.y) {
      brushOrg_ = a.brushOrg;
      // A brush origin is in device units, which the world transform does not scale, so it is
      // written without Sub().
      add(RecordWriter(kSetBrushOrgEx).i32(brushOrg_.x).i32(brushOrg_.y).done());
    }
    // The region itself is compared, not where it is stored, so an equal clip causes no new
    // record.
    const std::optional<QRegion> clip = a.clip ? std::optional<QRegion>(*a.clip) : std::nullopt;
    if (clip != clip_) {
      clip_ = clip;
      RecordWriter w(kExtSelectClipRgn);
      if (!clip) {
        // RGN_COPY with no region data removes the clip. That differs from an empty region, which
        // goes through the other branch with zero rectangles and clips everything away.
        w.u32(0).u32(RGN_COPY);
      } else {
        const QRect bound = clip->boundingRect();
        const uint32_t n = uint32_t(clip->rectCount());
        // Region data is a 32-byte header plus 16 bytes per rectangle: two rectangles give 64.
        // Like the brush origin, the clip is in device pixels and stays unscaled.
        w.u32(32 + n * 16).u32(RGN_COPY);
        w.u32(32).u32(1).u32(n).u32(n * 16);
        w.rect(EdgesOf(bound));
        for (const QRect& q : *clip) w.rect(EdgesOf(q));
      }
      add(w.done());
    }
  }

  void pen(const DevPen& p) {
    RecordWriter w(kExtCreatePen);
    w.u32(kPenSlot).u32(0).u32(0).u32(0).u32(0);
    if (p.cosmetic) {
      // Cosmetic pens must have width 1, and their dash entries are not subject to the transform,
      // so they are written as they are. Geometric widths and dashes are logical lengths and go
      // through Sub().
      w.u32(PS_COSMETIC | (p.pixelStyle.empty() ? PS_SOLID : PS_USERSTYLE)).u32(1);
      w.u32(BS_SOLID).u32(p.color).u32(0).u32(uint32_t(p.pixelStyle.size()));
      for (int32_t e : p.pixelStyle) w.i32(e);
    } else {
      w.u32(PS_GEOMETRIC | p.cap | p.join | (p.dashes.empty() ? PS_SOLID : PS_USERSTYLE)).i32(Sub(p.width));
      w.u32(BS_SOLID).u32(p.color).u32(0).u32(uint32_t(p.dashes.size()));
      for (double d : p.dashes) w.i32(Sub(d));
    }
    add(w.done());
    add(RecordWriter(kSelectObject).u32(kPenSlot).done());
  }

  // Creates the brush in its slot and selects it. Each call needs a matching dropBrush() after
  // drawing, since the slot is reused.
  void brush(const BrushSpec& b) {
    if (b.pattern && !b.pattern->isNull() &&
        (b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT || b.style == BS_PATTERN)) {
      std::string bits;
      const std::string bmi = DibBytes(*b.pattern, &bits);
      RecordWriter w(kCreateDibPatternBrushPt);
      // The fixed part of the record takes 32 bytes, so the bitmap header starts at 32 and, being
      // 40 bytes long, puts the pixels at 72.
      w.u32(kBrushSlot).u32(DIB_RGB_COLORS).u32(32).u32(uint32_t(bmi.size()));
      w.u32(uint32_t(32 + bmi.size())).u32(uint32_t(bits.size()));
      w.raw(bmi.data(), bmi.size()).raw(bits.data(), bits.size());
      add(w.done());
    } else {
      add(RecordWriter(kCreateBrushIndirect).u32(kBrushSlot).u32(b.style).u32(b.color).u32(uint32_t(b.hatch)).done());
    }
    add(RecordWriter(kSelectObject).u32(kBrushSlot).done());
  }
  void dropBrush() {
    add(RecordWriter(kSelectObject).u32(kStockNullBrush).done());
    add(RecordWriter(kDeleteObject).u32(kBrushSlot).done());
  }

  static DcRect subBounds(const geom::Figures& figs) {
    double l = 0, t = 0, r = 0, b = 0;
    bool any = false;
    for (const geom::Figure& f : figs)
      for (const geom::PointF& p : f.points) {
        // The first point sets all four limits; starting from zero would stretch the bounds to the
        // origin. Without any points the result stays all zero.
        if (!any) l = r = p.x, t = b = p.y, any = true;
        l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
      }
    return {Sub(l), Sub(t), Sub(r), Sub(b)};
  }

  // The figures as one path: polygons for a fill, polylines (closed ones
  // closed again) for a stroke.
  void path(const geom::Figures& figs, bool fill) {
    add(RecordWriter(kBeginPath).done());
    for (const geom::Figure& f : figs) {
      if (f.points.empty()) continue;
      RecordWriter w(fill ? kPolygon : kPolyline);
      w.rect(subBounds({f})).u32(uint32_t(f.points.size()));
      for (const geom::PointF& p : f.points) w.i32(Sub(p.x)).i32(Sub(p.y));
      add(w.done());
      // A polygon closes itself, but a polyline does not. Without this record a closed outline
      // would get end caps instead of a join at its starting point.
      if (!fill && f.closed) add(RecordWriter(kCloseFigure).done());
    }
    add(RecordWriter(kEndPath).done());
  }

  void image(const RecordedOp& o) {
    if (o.image.isNull()) return;
    std::string bits;
    const std::string bmi = DibBytes(o.image, &bits);
    const DcRect& r = o.rect;
    // The bounds are sorted and inclusive, while the destination written below keeps its signed
    // width and height, so a mirrored picture stays mirrored.
    const DcRect bounds{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right) - 1,
                        std::max(r.top, r.bottom) - 1};
    RecordWriter w(kStretchDibits);
    w.rect(bounds).i32(Sub(r.left)).i32(Sub(r.top));
    w.i32(0).i32(0).i32(o.image.width()).i32(o.image.height());
    // The fixed part of the record is 80 bytes long; the 40-byte bitmap header follows, so the
    // pixels begin at 120.
    w.u32(80).u32(uint32_t(bmi.size())).u32(uint32_t(80 + bmi.size())).u32(uint32_t(bits.size()));
    // The subtraction is done in double because the difference of two 32-bit edges may not fit 32
    // bits; Sub() then clamps it.
    w.u32(DIB_RGB_COLORS).u32(o.rop).i32(Sub(double(r.right) - r.left)).i32(Sub(double(r.bottom) - r.top));
    w.raw(bmi.data(), bmi.size()).raw(bits.data(), bits.size());
    add(w.done());
  }

  void patBlt(const RecordedOp& o) {
    brush(o.brush);
    const DcRect& r = o.rect;
    RecordWriter w(kBitBlt);
    w.rect({r.left, r.top, r.right - 1, r.bottom - 1});
    w.i32(Sub(r.left)).i32(Sub(r.top)).i32(Sub(double(r.right) - r.left));
    w.i32(Sub(double(r.bottom) - r.top)).u32(o.rop).i32(0).i32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) w.f32(f);
    // Zero offsets and sizes mean that there is no source bitmap: the raster operation works on
    // the brush and the destination alone. The transform written before is the identity for the
    // same absent source.
    w.u32(0).u32(DIB_RGB_COLORS).u32(0).u32(0).u32(0).u32(0);
    add(w.done());
    dropBrush();
  }

  void text(const TextRun& t) {
    RecordWriter f(kExtCreateFontIndirectW);
    // Height and width are logical lengths and need the scale; the angles and the weight in the
    // next line do not.
    f.u32(kFontSlot).i32(Sub(t.font.lfHeight)).i32(Sub(t.font.lfWidth));
    f.i32(t.font.lfEscapement).i32(t.font.lfOrientation).i32(t.font.lfWeight);
    f.u8(t.font.lfItalic).u8(t.font.lfUnderline).u8(t.font.lfStrikeOut).u8(t.font.lfCharSet);
    f.u8(t.font.lfOutPrecision).u8(t.font.lfClipPrecision).u8(t.font.lfQuality).u8(t.font.lfPitchAndFamily);
    std::u16string face = SjisToUtf16(FieldText(t.font.lfFaceName, sizeof t.font.lfFaceName));
    // The record holds exactly 32 UTF-16 units. Resizing pads short names with zeros or cuts long
    // ones, and the last unit is forced to zero so that the name stays terminated.
    face.resize(32, u'\0');
    face[31] = u'\0';
    f.raw(face.data(), 64);
    add(f.done());
    add(RecordWriter(kSelectObject).u32(kFontSlot).done());
    if (t.color != textColor_) add(RecordWriter(kSetTextColor).u32(textColor_ = t.color).done());
    if (t.align != textAlign_) add(RecordWriter(kSetTextAlign).u32(textAlign_ = t.align).done());

    const uint32_t n = uint32_t(t.text.size());
    // The text starts after 76 fixed bytes, and the advances after the text rounded up to four: 5
    // bytes of text take 8, so dx begins at 84. This has to agree with the pad() below.
    const uint32_t stringAt = 76, dxAt = stringAt + ((n + 3) & ~3u);
    RecordWriter w(kExtTextOutA);
    w.rect({t.origin.x, t.origin.y, t.origin.x, t.origin.y}).u32(2).f32(0).f32(0);
    w.i32(Sub(t.origin.x)).i32(Sub(t.origin.y)).u32(n).u32(stringAt).u32(0);
    w.rect({0, 0, -1, -1}).u32(t.dx.empty() ? 0 : dxAt);
    w.raw(t.text.data(), n).pad();
    // The record needs one advance per byte of text. Surplus entries are dropped and missing ones
    // become 0: with n = 4 and three entries, the fourth is 0. An empty dx writes none, matching
    // its offset of 0.
    for (size_t i = 0; i < t.dx.size() && i < n; ++i) w.i32(Sub(t.dx[i]));
    for (size_t i = t.dx.size(); !t.dx.empty() && i < n; ++i) w.i32(0);
    add(w.done());
    add(RecordWriter(kSelectObject).u32(kStockSystemFont).done());
    add(RecordWriter(kDeleteObject).u32(kFontSlot).done());
  }

  // Complete records in playback order, without the header, which finish() builds last because it
  // needs their number and total size.
  std::vector<std::string> records_;
  bool has_ = false;
  // Inclusive pixel bounds of the drawing so far; meaningful only once has_ is set.
  DcRect box_;
  // These start at the defaults of a fresh device context, where playback begins. A different
  // start value here would suppress a record that playback needs.
  int32_t rop2_ = R2_COPYPEN, bkMode_ = OPAQUE, fillMode_ = ALTERNATE;
  COLORREF bkColor_ = 0xFFFFFF, textColor_ = 0;
  uint32_t textAlign_ = 0;
  DcPoint brushOrg_;
  std::optional<QRegion> clip_;
};

}  // namespace

// Resolutions of zero or less are replaced by 96, because finish() divides by them. A null frame
// means that the frame is computed from the bounds.
std::string WriteEnhMetafile(const MetafileData& data, const DcRect* frame, int32_t dpiX, int32_t dpiY,
                             int32_t deviceWidth, int32_t deviceHeight, const std::u16string& description) {
  Writer w;
  w.start();
  for (const RecordedOp& o : data.ops) w.op(o);
  return w.finish(frame, dpiX > 0 ? dpiX : 96, dpiY > 0 ? dpiY : 96, deviceWidth, deviceHeight, description);
}

}  // namespace emf

namespace {

// What an enhanced-metafile context keeps until it is closed.
struct EmfContextInfo {
  // Empty when the caller gave no frame; closing then derives one from what was drawn.
  std::optional<DcRect> frame;
  std::u16string description;
};

std::map<uint32_t, EmfContextInfo>& EmfContexts() {
  static std::map<uint32_t, EmfContextInfo> contexts;
  return contexts;
}

// The description's parts (each zero-terminated, an empty one ends them) as
// UTF-16 with the same zeros.
std::u16string DescriptionText(const char* d) {
  // A null pointer gives an empty result, so the header shows no description, whereas an empty
  // string gives a single zero. "A", "B" and the final empty part become A, 0, B, 0, 0. At most 64
  // parts are read.
  std::u16string out;
  if (!d) return out;
  for (int parts = 0; *d && parts < 64; ++parts) {
    const std::string part(d);
    out += SjisToUtf16(part);
    out += u'\0';
    d += part.size() + 1;
  }
  out += u'\0';
  return out;
}

}  // namespace

uint32_t CreateEnhMetaFileA(uint32_t refDc, const char* fileName, const DcRect* frame, const char* description) {
  if (fileName) return 0;  // memory metafiles only
  int32_t dpiX = 96, dpiY = 96;
  if (refDc) {
    // A handle that is given but unknown is an error; handle 0 just selects the 96 dpi defaults.
    if (!DcFromHandle(refDc)) return 0;
    dpiX = GetDeviceCaps(refDc, LOGPIXELSX);
    dpiY = GetDeviceCaps(refDc, LOGPIXELSY);
  }
  const uint32_t hdc = RegisterDc(std::make_unique<DeviceContext>(DcKind::Metafile, dpiX, dpiY));
  if (!hdc) return 0;
  EmfContextInfo info;
  if (frame) info.frame = *frame;
  info.description = DescriptionText(description);
  EmfContexts()[hdc] = std::move(info);
  return hdc;
}

uint32_t CloseEnhMetaFile(uint32_t hdc) {
  auto it = EmfContexts().find(hdc);
  if (it == EmfContexts().end()) return 0;
  // The entry is taken out before the checks, so it is gone even when closing fails, and a second
  // close of the same handle returns 0.
  const EmfContextInfo info = std::move(it->second);
  EmfContexts().erase(it);
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || dc->kind() != DcKind::Metafile) return 0;
  // The recording and the sizes must be fetched before DeleteDcHandle, after which dc may no
  // longer be used. The shared pointer keeps the recording alive for the writer.
  std::shared_ptr<MetafileData> data = RecordingOf(dc->sink());
  const int32_t dpiX = dc->dpiX(), dpiY = dc->dpiY(), w = dc->width(), h = dc->height();
  DeleteDcHandle(hdc);
  if (!data) return 0;
  const std::string bytes =
      emf::WriteEnhMetafile(*data, info.frame ? &*info.frame : nullptr, dpiX, dpiY, w, h, info.description);
  return SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
}

}  // namespace qvn
