// The enhanced-metafile player: the records are read into device-space
// drawing calls of the recording's reference device, which then play
// through the target context like an in-memory recording, the frame mapped
// onto the destination rectangle. Also the handle functions.
#include <algorithm>
#include <cmath>

#include "gdi/emf_format.h"
#include "qvn/gdi/emf.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/text/text.h"

namespace qvn {
namespace emf {
namespace {

// Walks metafile bytes record by record, turns them into a list of ops and replays that list into
// a context. ParseEnhMetafile checks the header and feeds each record to Reader, which carries the
// drawing state, the object table and the open path from one record to the next.
// PlayEnhMetafileBits then finds the source frame, cuts the list to the cost budgets with
// WithinBudget, and sets up the mapping around PlayRecording. The handle functions keep only the
// raw bytes, which are parsed again for each playback. Damage ends the parse but leaves the
// earlier ops, so a picture can be partly drawn while the call reports failure.
constexpr uint32_t kMaxObjects = 4096;
constexpr uint32_t kMaxStyleEntries = 64;
// Limits both the points that kLineTo adds to one path figure and the number of figures that
// figure() adds to a path.
constexpr size_t kMaxFigurePoints = 1u << 22;

// Points are row vectors: x' = x*a + y*c + e and y' = x*b + y*d + f. The defaults are the
// identity.
struct Xform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  geom::PointF apply(double x, double y) const { return {x * a + y * c + e, x * b + y * d + f}; }
  // The square root of the determinant is one mean factor for pen sizes: a = 2 and d = 8 give 4.
  double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
  // Order matters: doubling and then moving by 10 gives e = 10, while moving by 10 and then
  // doubling gives e = 20.
  Xform then(const Xform& n) const {  // this, then n
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, e * n.a + f * n.c + n.e,
            e * n.b + f * n.d + n.f};
  }
};

// One entry of the object table. None marks a slot that is unused or deleted, and selecting such a
// slot changes nothing.
struct Object {
  enum Kind { None, Pen, Brush, Font } kind = None;
  DevPen pen;  // geometric sizes still in world units
  BrushSpec brush;
  LOGFONTA font{};
};

// What kSaveDc copies and kRestoreDc brings back. Selected objects are held by value, so deleting
// or replacing a table entry leaves the current pen, brush and font as they were. The object table
// and the path lie outside, so a restore does not touch them.
struct State {
  Xform xform;
  DevPen pen;  // world units
  BrushSpec brush;
  LOGFONTA font{};
  DrawAttrs attrs;
  int32_t fillMode = ALTERNATE;
  COLORREF textColor = 0;
  uint32_t textAlign = 0;
  // Already transformed, so a later change of the world transform does not move it.
  geom::PointF current;
};

LOGFONTA DefaultFont() {
  LOGFONTA f{};
  f.lfHeight = 16;
  f.lfWeight = 400;
  return f;
}

// A DIB made of the record's info header and bits, as a picture.
QImage DibImage(const RecordReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
  const uint8_t* bmi = r.at(offBmi, cbBmi);
  const uint8_t* bits = r.at(offBits, cbBits);
  // The info block needs at least the 40 bytes of a BITMAPINFOHEADER. The upper limit bounds the
  // copy made below.
  if (!bmi || !bits || cbBmi < 40 || cbBmi > (1u << 20)) return {};
  // The record may keep header and bits apart; joining them gives the packed layout that
  // DibToRgb32 is handed.
  std::string packed(reinterpret_cast<const char*>(bmi), cbBmi);
  packed.append(reinterpret_cast<const char*>(bits), cbBits);
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!DibToRgb32(packed.data(), packed.size(), &px, &w, &h) || w <= 0 || h <= 0) return {};
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) return {};
  // The index is widened to size_t before the multiplication so that a large picture does not
  // overflow 32 bits. Format_RGB32 expects 0xFF in the top byte, so it is set here.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(img.scanLine(y))[x] = px[size_t(y) * w + x] | 0xFF000000u;
  return img;
}

// Points go through the current world transform as they are read, so the ops hold device units and
// later transform records do not affect them. Clip rectangles and the brush origin are taken over
// untransformed.
class Reader {
 public:
  explicit Reader(Parsed* out) : out_(out) {}

  // One record; false stops playback as damaged.
  bool record(uint32_t type, const RecordReader& r) {
    // Field offsets count from the start of the record, so the first field after type and size is
    // at 8. An index or mode that cannot be used is mostly skipped with true; false is kept for
    // fields that do not fit the record or hold impossible values.
    switch (type) {
      case kSetWorldTransform: {
        Xform x;
        if (!xform(r, 8, &x)) return false;
        s_.xform = x;
        return true;
      }
      case kModifyWorldTransform: {
        Xform x;
        uint32_t mode = 0;
        if (!xform(r, 8, &x) || !r.u32(32, &mode)) return false;
        // Mode 2 applies the new transform before the current one, mode 3 after it. With a current
        // scale of 2 and a new offset of 10, mode 2 gives an offset of 20 and mode 3 gives 10.
        // Other modes leave the state alone.
        if (mode == 1) s_.xform = Xform{};
        else if (mode == 2) s_.xform = x.then(s_.xform);
        else if (mode == 3) s_.xform = s_.xform.then(x);
        else if (mode == 4) s_.xform = x;
        return true;
      }
      case kSetRop2: return value(r, &s_.attrs.rop2);
      case kSetBkMode: return value(r, &s_.attrs.bkMode);
      case kSetPolyFillMode: return value(r, &s_.fillMode);
      case kSetBkColor: return r.u32(8, &s_.attrs.bkColor);
      case kSetTextColor: return r.u32(8, &s_.textColor);
      case kSetTextAlign: return r.u32(8, &s_.textAlign);
      case kSetBrushOrgEx: return r.i32(8, &s_.attrs.brushOrg.x) && r.i32(12, &s_.attrs.brushOrg.y);
      case kSaveDc:
        // The cap bounds the memory that a long run of save records can take, since each entry is
        // a full State.
        if (saved_.size() < 1024) saved_.push_back(s_);
        return true;
      case kRestoreDc: {
        int32_t level = 0;
        if (!r.i32(8, &level)) return false;
        // Negative levels count back from the newest state, positive ones are absolute from 1.
        // With three saved states, -1 gives index 2 and 1 gives index 0. Level 0 gives -1 and is
        // ignored. The state is copied out before the resize destroys it, together with the states
        // saved after it.
        const int64_t keep = level < 0 ? int64_t(saved_.size()) + level : int64_t(level) - 1;
        if (keep >= 0 && keep < int64_t(saved_.size())) {
          s_ = saved_[size_t(keep)];
          saved_.resize(size_t(keep));
        }
        return true;
      }
      case kSelectObject: return select(r);
      case kDeleteObject: {
        uint32_t i = 0;
        if (!r.u32(8, &i)) return false;
        if (i < objects_.size()) objects_[i] = Object{};
        return true;
      }
      case kCreatePen: return createPen(r);
      case kExtCreatePen: return extCreatePen(r);
      case kCreateBrushIndirect: return createBrush(r);
      case kCreateDibPatternBrushPt: return createPatternBrush(r);
      case kExtCreateFontIndirectW: return createFont(r);
      case kBeginPath:
        inPath_ = true;
        path_.clear();
        return true;
      // Ending the path only stops collecting. The figures stay until a fill or stroke record
      // draws and clears them.
      case kEndPath: inPath_ = false; return true;
      case kAbortPath:
        inPath_ = false;
        path_.clear();
        return true;
      case kCloseFigure:
        if (!path_.empty()) path_.back().closed = true;
        return true;
      case kPolygon:
      case kPolyline:
      case kPolygon16:
      case kPolyline16: return poly(type, r);
      case kRectangle: {
        DcRect b;
        if (!r.rect(8, &b)) return false;
        geom::Figure f;
        f.closed = true;
        const DcPoint corners[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
        // Each corner is transformed on its own, so a rotated rectangle stays a rotated figure and
        // does not turn into its bounding box.
        for (const DcPoint& c : corners) f.points.push_back(s_.xform.apply(c.x, c.y));
        figure(std::move(f), true);
        return true;
      }
      case kMoveToEx: {
        int32_t x = 0, y = 0;
        if (!r.i32(8, &x) || !r.i32(12, &y)) return false;
        s_.current = s_.xform.apply(x, y);
        if (inPath_) path_.push_back(geom::Figure{{s_.current}, false});
        return true;
      }
      case kLineTo: {
        int32_t x = 0, y = 0;
        if (!r.i32(8, &x) || !r.i32(12, &y)) return false;
        const geom::PointF p = s_.xform.apply(x, y);
        if (inPath_) {
          // A line after a closed figure, or with no figure begun, opens a new one at the current
          // point; otherwise it would lengthen a finished outline.
          if (path_.empty() || path_.back().closed) path_.push_back(geom::Figure{{s_.current}, false});
          if (path_.back().points.size() < kMaxFigurePoints) path_.back().points.push_back(p);
        } else {
          // Outside a path each line becomes an op of its own, with the pen selected at that
          // moment.
          stroke({geom::Figure{{s_.current, p}, false}});
        }
        s_.current = p;
        return true;
      }
      case kFillPath: fill(path_); path_.clear(); return true;
      case kStrokePath: stroke(path_); path_.clear(); return true;
      case kStrokeAndFillPath:
        // The fill goes first so that the outline lies on top of it.
        fill(path_);
        stroke(path_);
        path_.clear();
        return true;
      case kExtSelectClipRgn: return clip(r);
      case kBitBlt: return bitBlt(r);
      case kStretchDibits: return stretchDibits(r);
      case kSetPixelV: {
        int32_t x = 0, y = 0;
        COLORREF c = 0;
        if (!r.i32(8, &x) || !r.i32(12, &y) || !r.u32(16, &c)) return false;
        const geom::PointF p = s_.xform.apply(x, y);
        RecordedOp op = start(RecordedOp::Pixel);
        op.pt = {geom::RoundNear(p.x), geom::RoundNear(p.y)};
        op.color = c;
        push(std::move(op));
        return true;
      }
      case kExtTextOutA:
      case kExtTextOutW: return text(type == kExtTextOutW, r);
      default: return true;  // not drawn here
    }
  }

 private:
  static bool value(const RecordReader& r, int32_t* v) { return r.i32(8, v); }
  // Writes x only after all six values proved finite. An infinity or NaN here would spread into
  // the coordinates of every later op.
  static bool xform(const RecordReader& r, uint64_t at, Xform* x) {
    float v[6];
    for (int i = 0; i < 6; ++i)
      if (!r.f32(at + 4 * i, &v[i]) || !std::isfinite(v[i])) return false;
    *x = {v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
  }

  // Each op takes a copy of the attributes at the time of its record, so later mode, colour or
  // clip records do not reach back to it.
  RecordedOp start(RecordedOp::Kind k) const {
    RecordedOp op;
    op.kind = k;
    op.attrs = s_.attrs;
    return op;
  }
  void push(RecordedOp op) { out_->ops.ops.push_back(std::move(op)); }

  // Returns the table entry for a new object, growing the table as needed. Index 0 and indexes
  // from kMaxObjects up give null, and the create functions then ignore the object but carry on.
  // The pointer holds only until the next call, which may move the table.
  Object* slot(uint32_t i) {
    if (i == 0 || i >= kMaxObjects) return nullptr;
    if (i >= objects_.size()) objects_.resize(i + 1);
    return &objects_[i];
  }

  bool select(const RecordReader& r) {
    uint32_t i = 0;
    if (!r.u32(8, &i)) return false;
    if (i & kStockObject) {
      // Stock objects have no table entry. Indexes 0 to 5 set the brush, 6 to 8 the pen, and the
      // rest fall through to the default font.
      switch (i & ~kStockObject) {
        case 0: s_.brush = {BS_SOLID, 0xFFFFFF, 0, nullptr}; break;
        case 1: s_.brush = {BS_SOLID, 0xC0C0C0, 0, nullptr}; break;
        case 2: s_.brush = {BS_SOLID, 0x808080, 0, nullptr}; break;
        case 3: s_.brush = {BS_SOLID, 0x404040, 0, nullptr}; break;
        case 4: s_.brush = {BS_SOLID, 0, 0, nullptr}; break;
        case 5: s_.brush = {BS_NULL, 0, 0, nullptr}; break;
        case 6: s_.pen = DevPen{}, s_.pen.color = 0xFFFFFF; break;
        case 7: s_.pen = DevPen{}; break;
        case 8: s_.pen = DevPen{}, s_.pen.null = true; break;
        default: s_.font = DefaultFont(); break;
      }
      return true;
    }
    // An index the table never reached leaves the selection unchanged and is not treated as
    // damage.
    if (i >= objects_.size()) return true;
    const Object& o = objects_[i];
    if (o.kind == Object::Pen) s_.pen = o.pen;
    else if (o.kind == Object::Brush) s_.brush = o.brush;
    else if (o.kind == Object::Font) s_.font = o.font;
    return true;
  }

  bool createPen(const RecordReader& r) {
    uint32_t i = 0, style = 0;
    int32_t width = 0;
    COLORREF color = 0;
    // The width is stored as a point whose y at offset 20 is not used, which is why the colour is
    // read from 24.
    if (!r.u32(8, &i) || !r.u32(12, &style) || !r.i32(16, &width) || !r.u32(24, &color)) return false;
    Object* o = slot(i);
    if (!o) return true;
    *o = Object{};
    o->kind = Object::Pen;
    o->pen.color = color;
    o->pen.null = (style & PS_STYLE_MASK) == PS_NULL;
    if (width > 1) {
      o->pen.cosmetic = false;
      o->pen.width = width;
    }
    return true;
  }

  bool extCreatePen(const RecordReader& r) {
    uint32_t i = 0, style = 0, brushStyle = 0, n = 0;
    int32_t width = 0;
    COLORREF color = 0;
    if (!r.u32(8, &i) || !r.u32(28, &style) || !r.i32(32, &width) || !r.u32(36, &brushStyle) ||
        !r.u32(40, &color) || !r.u32(48, &n))
      return false;
    // Checking the whole style array here lets the loop below ignore the result of its reads.
    // Three entries, for example, need bytes 52 to 63.
    if (n > kMaxStyleEntries || !r.has(52, uint64_t(n) * 4)) return false;
    Object* o = slot(i);
    if (!o) return true;
    *o = Object{};
    o->kind = Object::Pen;
    DevPen& p = o->pen;
    p.color = color;
    p.null = (style & PS_STYLE_MASK) == PS_NULL || brushStyle == BS_NULL;
    p.cosmetic = (style & PS_TYPE_MASK) != PS_GEOMETRIC;
    p.cap = style & PS_ENDCAP_MASK;
    p.join = style & PS_JOIN_MASK;
    const bool user = (style & PS_STYLE_MASK) == PS_USERSTYLE;
    // Only PS_USERSTYLE pens take entries from the record. Cosmetic pens store them as whole
    // pixels, geometric ones in world units that stroke() scales later. Negative lengths become 0.
    for (uint32_t k = 0; user && k < n; ++k) {
      int32_t e = 0;
      r.i32(52 + 4 * k, &e);
      if (p.cosmetic) p.pixelStyle.push_back(std::clamp(e, 0, 1 << 16));
      else p.dashes.push_back(std::clamp(double(e), 0.0, 1e7));
    }
    if (!p.cosmetic) p.width = std::clamp(double(width), 0.0, 1e7);
    return true;
  }

  bool createBrush(const RecordReader& r) {
    uint32_t i = 0, style = 0, hatch = 0;
    COLORREF color = 0;
    if (!r.u32(8, &i) || !r.u32(12, &style) || !r.u32(16, &color) || !r.u32(20, &hatch)) return false;
    Object* o = slot(i);
    if (!o) return true;
    *o = Object{};
    o->kind = Object::Brush;
    // Styles other than null and hatched fall back to solid, and a hatch number past the last
    // known one becomes HS_DIAGCROSS.
    o->brush.style = style == BS_NULL || style == BS_HATCHED ? style : BS_SOLID;
    o->brush.color = color;
    o->brush.hatch = int32_t(std::min<uint32_t>(hatch, HS_DIAGCROSS));
    return true;
  }

  bool createPatternBrush(const RecordReader& r) {
    uint32_t i = 0, usage = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    if (!r.u32(8, &i) || !r.u32(12, &usage) || !r.u32(16, &offBmi) || !r.u32(20, &cbBmi) || !r.u32(24, &offBits) ||
        !r.u32(28, &cbBits))
      return false;
    Object* o = slot(i);
    if (!o) return true;
    *o = Object{};
    o->kind = Object::Brush;
    QImage img = DibImage(r, offBmi, cbBmi, offBits, cbBits);
    // An unreadable or oversized pattern gives a solid brush of colour 0, so the slot still holds
    // a brush and the playback goes on.
    if (img.isNull() || img.width() > 256 || img.height() > 256) {
      o->brush = {BS_SOLID, 0, 0, nullptr};
    } else {
      o->brush.style = BS_DIBPATTERNPT;
      // The picture is shared and constant, so State copies and ops can hold the brush without
      // duplicating its pixels.
      o->brush.pattern = std::make_shared<const QImage>(std::move(img));
    }
    return true;
  }

  bool createFont(const RecordReader& r) {
    uint32_t i = 0;
    if (!r.u32(8, &i)) return false;
    // A LOGFONTW takes 92 bytes: 28 of numbers and flags, then 32 UTF-16 units of face name.
    const uint8_t* lf = r.at(12, 92);
    if (!lf) return false;
    Object* o = slot(i);
    if (!o) return true;
    *o = Object{};
    o->kind = Object::Font;
    LOGFONTA& f = o->font;
    std::memcpy(&f, lf, 28);  // the five numbers and eight bytes are the same
    std::u16string face(32, u'\0');
    std::memcpy(face.data(), lf + 28, 64);
    // A name without a terminator makes find return npos, which min turns into 31.
    face.resize(std::min<size_t>(face.find(u'\0'), 31));
    CopyToField(f.lfFaceName, sizeof f.lfFaceName, Utf16ToSjis(face).value_or(""));
    return true;
  }

  bool poly(uint32_t type, const RecordReader& r) {
    uint32_t n = 0;
    if (!r.u32(24, &n)) return false;
    const bool small = type == kPolygon16 || type == kPolyline16;
    const uint64_t each = small ? 4 : 8;
    // The product is formed in 64 bits: a count of 0x40000000 times 8 would wrap to 0 in 32 bits
    // and pass. Once this holds, reserve asks for no more points than the record contains, and the
    // reads below cannot fail.
    if (!r.has(28, uint64_t(n) * each)) return false;
    const bool closed = type == kPolygon || type == kPolygon16;
    geom::Figure f;
    f.closed = closed;
    f.points.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
      int32_t x = 0, y = 0;
      if (small) {
        int16_t xy[2];
        std::memcpy(xy, r.at(28 + 4 * uint64_t(k), 4), 4);
        x = xy[0], y = xy[1];
      } else {
        r.i32(28 + 8 * uint64_t(k), &x);
        r.i32(32 + 8 * uint64_t(k), &y);
      }
      f.points.push_back(s_.xform.apply(x, y));
    }
    figure(std::move(f), closed);
    return true;
  }

  // A figure outside a path is drawn at once: closed ones filled and
  // outlined, open ones outlined.
  void figure(geom::Figure f, bool closed) {
    if (inPath_) {
      // Inside a path the figure only waits; the later fill or stroke record draws it with the
      // state of that time.
      if (path_.size() < kMaxFigurePoints) path_.push_back(std::move(f));
      return;
    }
    geom::Figures figs{std::move(f)};
    if (closed) fill(figs);
    stroke(figs);
  }

  void fill(const geom::Figures& figs) {
    if (figs.empty()) return;
    RecordedOp op = start(RecordedOp::Fill);
    op.figs = figs;
    // Closing is done on the op's own copy. kStrokeAndFillPath strokes the same path next, where
    // an open figure must stay open.
    for (geom::Figure& f : op.figs) f.closed = true;
    op.fillMode = s_.fillMode;
    op.brush = s_.brush;
    push(std::move(op));
  }

  void stroke(const geom::Figures& figs) {
    if (figs.empty()) return;
    RecordedOp op = start(RecordedOp::Stroke);
    op.figs = figs;
    op.pen = s_.pen;
    // Geometric sizes go from world units to device units here, with the transform in force when
    // the stroke is drawn. At a scale of 1/16 a width of 32 becomes 2, and a width of 8 becomes
    // 0.5 and is raised to 1. Cosmetic pens are already in pixels.
    if (!op.pen.cosmetic) {
      const double k = s_.xform.scale();
      op.pen.width = std::max(1.0, op.pen.width * k);
      for (double& d : op.pen.dashes) d *= k;
    }
    push(std::move(op));
  }

  bool clip(const RecordReader& r) {
    uint32_t cb = 0, mode = 0;
    if (!r.u32(8, &cb) || !r.u32(12, &mode)) return false;
    std::optional<QRegion> region;
    // A block shorter than the 32-byte region header means no region at all, and RGN_COPY then
    // removes the clip. That differs from a region with no rectangles, which is empty and clips
    // everything away.
    if (cb >= 32) {
      uint32_t n = 0;
      // The region header starts at 16, so its count is at 24 and its rectangles begin at 48. Two
      // rectangles need cb to be at least 32 + 32 = 64.
      if (!r.u32(24, &n) || !r.has(48, uint64_t(n) * 16) || uint64_t(n) * 16 + 32 > cb) return false;
      QRegion q;
      for (uint32_t k = 0; k < n; ++k) {
        DcRect b;
        r.rect(48 + 16 * uint64_t(k), &b);
        // Empty or inverted rectangles add nothing. The sides are computed in 64 bits because two
        // 32-bit corners can lie further apart than an int holds.
        if (b.right > b.left && b.bottom > b.top)
          q += QRegion(b.left, b.top, int(std::min<int64_t>(int64_t(b.right) - b.left, 1 << 29)),
                       int(std::min<int64_t>(int64_t(b.bottom) - b.top, 1 << 29)));
      }
      region = q;
    }
    std::optional<QRegion> now = s_.attrs.clip ? std::optional<QRegion>(*s_.attrs.clip) : std::nullopt;
    const QRegion all(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29);
    // An unset clip means no limit, so the large region stands in for it when intersecting,
    // subtracting or taking the exclusive part. A union with no limit is still no limit, so RGN_OR
    // then leaves it unset.
    switch (mode) {
      case RGN_COPY: now = region; break;
      case RGN_AND: now = region ? now.value_or(all).intersected(*region) : now; break;
      case RGN_OR: if (now && region) now = now->united(*region); break;
      case RGN_XOR: if (region) now = now.value_or(all).xored(*region); break;
      case RGN_DIFF: if (region) now = now.value_or(all).subtracted(*region); break;
      default: break;
    }
    // A new region is made each time because earlier ops and saved states may still point to the
    // old one.
    s_.attrs.clip = now ? std::make_shared<const QRegion>(*now) : nullptr;
    return true;
  }

  // Transforms two opposite corners. A mirroring transform yields left > right or top > bottom,
  // which picture() passes on and the pattern branch of bitBlt puts in order. The sums are made in
  // double so that x + cx cannot overflow.
  DcRect destination(int32_t x, int32_t y, int32_t cx, int32_t cy) const {
    const geom::PointF a = s_.xform.apply(x, y);
    const geom::PointF b = s_.xform.apply(double(x) + cx, double(y) + cy);
    return {geom::RoundNear(a.x), geom::RoundNear(a.y), geom::RoundNear(b.x), geom::RoundNear(b.y)};
  }

  bool bitBlt(const RecordReader& r) {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t rop = 0, cbBmi = 0;
    if (!r.i32(24, &x) || !r.i32(28, &y) || !r.i32(32, &cx) || !r.i32(36, &cy) || !r.u32(40, &rop) ||
        !r.u32(88, &cbBmi))
      return false;
    // With no bitmap in the record the blit paints the destination using the current brush. With
    // one, the source has the size of the destination in world units, so cx and cy serve for both.
    if (cbBmi != 0) {
      uint32_t offBmi = 0, offBits = 0, cbBits = 0;
      int32_t xs = 0, ys = 0;
      if (!r.u32(84, &offBmi) || !r.u32(92, &offBits) || !r.u32(96, &cbBits) || !r.i32(44, &xs) || !r.i32(48, &ys))
        return false;
      return picture(DibImage(r, offBmi, cbBmi, offBits, cbBits), xs, ys, cx, cy, destination(x, y, cx, cy), rop);
    }
    RecordedOp op = start(RecordedOp::PatBlt);
    DcRect d = destination(x, y, cx, cy);
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    op.rect = d;
    op.brush = s_.brush;
    op.rop = rop;
    push(std::move(op));
    return true;
  }

  bool stretchDibits(const RecordReader& r) {
    int32_t x = 0, y = 0, xs = 0, ys = 0, cxs = 0, cys = 0, cx = 0, cy = 0;
    uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, rop = 0;
    if (!r.i32(24, &x) || !r.i32(28, &y) || !r.i32(32, &xs) || !r.i32(36, &ys) || !r.i32(40, &cxs) ||
        !r.i32(44, &cys) || !r.u32(48, &offBmi) || !r.u32(52, &cbBmi) || !r.u32(56, &offBits) ||
        !r.u32(60, &cbBits) || !r.u32(68, &rop) || !r.i32(72, &cx) || !r.i32(76, &cy))
      return false;
    // The source rectangle counts rows from the picture's bottom.
    const QImage img = DibImage(r, offBmi, cbBmi, offBits, cbBits);
    // For a picture 100 rows high, ys = 10 and cys = 20 give a top row of 100 - 10 - 20 = 70.
    return picture(img, xs, img.isNull() ? 0 : int64_t{img.height()} - ys - cys, cxs, cys, destination(x, y, cx, cy),
                   rop);
  }

  // The source rectangle comes from the file: it is cut to the picture in
  // 64 bits, so that no corner of it overflows.
  bool picture(const QImage& img, int64_t xs, int64_t ys, int64_t cxs, int64_t cys, const DcRect& dst,
               uint32_t rop) {
    if (img.isNull()) return true;  // an unreadable picture draws nothing
    const int64_t left = std::max<int64_t>(xs, 0), top = std::max<int64_t>(ys, 0);
    const int64_t right = std::min<int64_t>(xs + cxs, img.width()), bottom = std::min<int64_t>(ys + cys, img.height());
    if (right <= left || bottom <= top || dst.left == dst.right || dst.top == dst.bottom) return true;
    const QRect part(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
    RecordedOp op = start(RecordedOp::Image);
    // The whole picture is passed on without copying pixels, since QImage shares its data; only a
    // part needs a copy.
    op.image = part == img.rect() ? img : img.copy(part);
    op.rect = dst;
    op.rop = rop;
    push(std::move(op));
    return true;
  }

  bool text(bool wide, const RecordReader& r) {
    int32_t x = 0, y = 0;
    uint32_t n = 0, offString = 0, offDx = 0;
    if (!r.i32(36, &x) || !r.i32(40, &y) || !r.u32(44, &n) || !r.u32(48, &offString) || !r.u32(72, &offDx))
      return false;
    if (n == 0) return true;  // nothing to draw
    const uint64_t unit = wide ? 2 : 1;
    const uint8_t* chars = r.at(offString, uint64_t(n) * unit);
    if (!chars) return false;
    // An offset of 0 means the record brings no advances, and run.dx then stays empty.
    if (offDx && !r.has(offDx, uint64_t(n) * 4)) return false;
    std::vector<int32_t> dx;  // world units, per character of the record
    for (uint32_t k = 0; offDx && k < n; ++k) {
      int32_t d = 0;
      r.i32(offDx + 4 * uint64_t(k), &d);
      dx.push_back(d);
    }
    TextRun run;
    std::vector<int32_t> byteDx;
    if (wide) {
      // Each character's advance goes to the first byte of its CP932 form.
      for (uint32_t k = 0; k < n; ++k) {
        char16_t c;
        std::memcpy(&c, chars + 2 * k, 2);
        // A character with no CP932 form becomes "?" and keeps its advance. A one-byte letter of
        // advance 8 followed by a two-byte character of advance 16 gives byteDx 8, 16, 0.
        const std::string b = Utf16ToSjis(std::u16string(1, c)).value_or("?");
        run.text += b;
        for (size_t j = 0; j < b.size() && !dx.empty(); ++j) byteDx.push_back(j ? 0 : dx[k]);
      }
    } else {
      run.text.assign(reinterpret_cast<const char*>(chars), n);
      byteDx = dx;
    }
    // These are the lengths of the transformed unit vectors, so a rotation does not change the
    // size of the text.
    const double sx = std::hypot(s_.xform.a, s_.xform.b), sy = std::hypot(s_.xform.c, s_.xform.d);
    int64_t sum = 0;
    int32_t prev = 0;
    // The running total is rounded, not each advance, so errors do not add up. Three advances of 4
    // at sx = 0.35 reach 1.4, 2.8 and 4.2, rounded 1, 3 and 4, and give steps 1, 2, 1; rounding
    // each alone would end at 3.
    for (int32_t d : byteDx) {
      sum += d;
      const int32_t at = geom::RoundNear(double(sum) * sx);
      run.dx.push_back(at - prev);
      prev = at;
    }
    const geom::PointF p = s_.xform.apply(x, y);
    run.origin = {geom::RoundNear(p.x), geom::RoundNear(p.y)};
    run.font = s_.font;
    run.font.lfHeight = geom::RoundNear(run.font.lfHeight * sy);
    run.font.lfWidth = geom::RoundNear(run.font.lfWidth * sx);
    run.color = s_.textColor;
    // The run carries its own origin, so it must not take its place from the context's current
    // position.
    run.align = s_.textAlign & ~TA_UPDATECP;
    RecordedOp op = start(RecordedOp::Text);
    op.text = std::move(run);
    push(std::move(op));
    return true;
  }

  Parsed* out_;
  State s_;
  std::vector<State> saved_;
  std::vector<Object> objects_;
  bool inPath_ = false;
  // Figures in device units; they outlive kEndPath and are cleared when drawn, aborted or begun
  // anew.
  geom::Figures path_;
};

}  // namespace

// Returns true only on reaching the end record. A false result alone does not tell foreign bytes
// from a damaged metafile; out->ops.recorded does.
bool ParseEnhMetafile(const uint8_t* data, size_t size, Parsed* out) {
  if (!data || size < 88) return false;
  RecordReader all(data, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
  uint32_t type = 0, headerSize = 0, signature = 0, bytes = 0;
  if (!all.u32(0, &type) || !all.u32(4, &headerSize) || !all.u32(40, &signature) || !all.u32(48, &bytes)) return false;
  // The size stated in the header may be smaller than the buffer but not larger, and bytes beyond
  // it are not read as records.
  if (type != kHeader || signature != kSignature || headerSize < 88 || headerSize % 4 || headerSize > size ||
      bytes > size || bytes < headerSize)
    return false;
  // The header is at least 88 bytes long, so the fixed reads up to offset 84 succeed and their
  // results can be ignored.
  const RecordReader header(data, headerSize);
  header.rect(8, &out->bounds);
  header.rect(24, &out->frame);
  header.i32(72, &out->deviceWidth);
  header.i32(76, &out->deviceHeight);
  int32_t mmX = 0, mmY = 0;
  header.i32(80, &mmX);
  header.i32(84, &mmY);
  auto microns = [](int32_t mm) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t(mm) * 1000, 0, INT32_MAX)); };
  out->micronsX = microns(mmX);
  out->micronsY = microns(mmY);
  // The longer header gives the device size directly in micrometres, finer than whole millimetres.
  // It replaces the converted values only when both sides are positive.
  if (headerSize >= kHeaderSize) {
    int32_t ux = 0, uy = 0;
    header.i32(100, &ux);
    header.i32(104, &uy);
    if (ux > 0 && uy > 0) out->micronsX = ux, out->micronsY = uy;
  }
  uint32_t nDesc = 0, offDesc = 0;
  header.u32(60, &nDesc);
  header.u32(64, &offDesc);
  if (nDesc && offDesc) {
    if (const uint8_t* d = header.at(offDesc, uint64_t(nDesc) * 2)) {
      out->description.resize(nDesc);
      std::memcpy(out->description.data(), d, size_t(nDesc) * 2);
    }
  }
  // Set once the header is accepted and before any record is read, so callers can still use the
  // ops of a metafile that turns out damaged.
  out->ops.recorded = true;
  Reader reader(out);
  for (uint64_t at = headerSize; at < bytes;) {
    uint32_t t = 0, n = 0;
    // A size below 8 could not hold its own type and size fields, and 0 would keep the loop in
    // place for good. The last test keeps each record inside the stated total, so Reader gets no
    // bytes beyond it.
    if (!all.u32(at, &t) || !all.u32(at + 4, &n) || n < 8 || n % 4 || n > bytes - at) return false;
    if (t == kEof) return true;
    if (!reader.record(t, RecordReader(data + at, n))) return false;
    at += n;
  }
  return false;  // no end record
}

}  // namespace emf

namespace {

std::shared_ptr<GdiObject> EnhMetafileObject(uint32_t h) {
  auto o = GdiGet(h);
  return o && o->type == GdiType::EnhMetafile && o->enhMetafile ? o : nullptr;
}

// Several handles may share one byte vector; it is constant, and the last handle to go releases
// it.
uint32_t AddEnhMetafile(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::EnhMetafile;
  o->enhMetafile = std::move(bytes);
  return GdiAdd(std::move(o));
}

// Outlines of one-pixel pens are stepped pixel by pixel, dashed ones cut
// into pieces and every piece of a wide pen filled, so outside bytes could
// ask for billions of pixels from a few records. Each stroke's cost is
// estimated once, from its record, before anything is drawn: cosmetic pens
// by the pixels they step; geometric pens by the pieces their dashes make,
// each filling up to its width across (at most the whole target), and
// solid wide ones by their outline's corners and the area they fill. The
// playback ends (as damaged) before the first stroke that would pass this
// many pixels in all.
constexpr double kMaxOutlinePixels = 1 << 21;

double StrokeCost(const RecordedOp& op, double scaleX, double scaleY, double targetArea) {
  double length = 0, segments = 0;
  // A closed figure gets one more step, back to its first point: with three points k runs to 3,
  // and 3 % 3 is 0. Length adds the horizontal and vertical distances, which is never less than
  // the true length.
  for (const geom::Figure& f : op.figs)
    for (size_t k = 1; k < f.points.size() + (f.closed ? 1 : 0); ++k) {
      const geom::PointF& a = f.points[k - 1];
      const geom::PointF& b = f.points[k % f.points.size()];
      length += std::fabs(b.x - a.x) * scaleX + std::fabs(b.y - a.y) * scaleY;
      segments += 1;
    }
  if (op.pen.cosmetic) return length + segments;
  // Pen sizes are played at the mean of the two scales.
  const double scale = (scaleX + scaleY) / 2;
  const double width = std::max(1.0, op.pen.width * scale);
  const double across = std::min(width * width, targetArea);
  double period = 0;
  for (double d : op.pen.dashes) period += std::max(0.0, d);
  period *= scale;
  // A pattern under half a pixel is drawn solid.
  if (op.pen.dashes.empty() || period < 0.5) return segments + std::min(length * width, targetArea);
  // Every dash and gap may start a piece, even one of no length (its caps
  // still cover `across`).
  const double pieces = segments + length / period * double(op.pen.dashes.size());
  return pieces * (1 + across);
}

// Fills, pictures and pattern blits each cover at most the device, but a
// few bytes a record could ask for thousands of them. Each is counted by the
// pixels of its rectangle (a fill's bounding box) that land on the device;
// the playback ends (as damaged) before the first that would pass this many
// pixels in all, or sixteen times the device, whichever is more.
constexpr double kMinRasterPixels = 1 << 26;

// Where the recorded units land on the device, to count what shows.
struct DeviceCut {
  double sx = 1, sy = 1, ox = 0, oy = 0;  // device = recorded * s + o
  double width = 0, height = 0;           // the device
  double area(double l, double t, double r, double b) const {
    // A negative scale swaps the edges, so they are put in order before the cut. On a 100 by 100
    // device, a rectangle from -50 to 50 across and 0 to 20 down counts 50 * 20 = 1000.
    double x0 = l * sx + ox, x1 = r * sx + ox, y0 = t * sy + oy, y1 = b * sy + oy;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const double w = std::min(x1, width) - std::max(x0, 0.0), h = std::min(y1, height) - std::max(y0, 0.0);
    return w > 0 && h > 0 ? w * h : 0;
  }
};

// The added 1 charges ops that land off the device too, so a long list of them still uses up the
// budget.
double RasterCost(const RecordedOp& op, const DeviceCut& cut) {
  switch (op.kind) {
    case RecordedOp::Image:
    case RecordedOp::PatBlt:
      return 1 + cut.area(op.rect.left, op.rect.top, op.rect.right, op.rect.bottom);
    case RecordedOp::Pixel: return 1;
    case RecordedOp::Fill: {
      if (op.brush.style == BS_NULL) return 1;
      // With no points the box stays inverted, l > r, and the cost is 1. The extra pixel on the
      // right and bottom gives a flat figure some area.
      double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
      for (const geom::Figure& f : op.figs)
        for (const geom::PointF& p : f.points) {
          l = std::min(l, p.x), r = std::max(r, p.x);
          t = std::min(t, p.y), b = std::max(b, p.y);
        }
      return l <= r ? 1 + cut.area(l, t, r + 1, b + 1) : 1;
    }
    default: return 0;
  }
}

// Keeps the ops up to the budgets; false when some had to go.
bool WithinBudget(MetafileData& data, double scaleX, double scaleY, double targetArea, const DeviceCut& cut) {
  // A 1920 by 1080 device gives 33177600, below the minimum of 67108864, so the minimum applies;
  // 4000 by 3000 gives 192000000 and wins.
  const double rasterBudget = std::max(kMinRasterPixels, 16 * cut.width * cut.height);
  double outline = 0, raster = 0;
  for (size_t i = 0; i < data.ops.size(); ++i) {
    const RecordedOp& op = data.ops[i];
    if (op.kind == RecordedOp::Stroke && !op.pen.null) outline += StrokeCost(op, scaleX, scaleY, targetArea);
    else raster += RasterCost(op, cut);
    // Written as negated comparisons so that a NaN total also ends the list. The op that passes
    // the limit is removed with everything after it.
    if (!(outline <= kMaxOutlinePixels) || !(raster <= rasterBudget)) {
      data.ops.resize(i);
      return false;
    }
  }
  return true;
}

// Device pixels of the reference device from 0.01 mm.
int32_t FramePixels(int32_t mm100, int32_t pixels, int32_t microns) {
  // Hundredths of a millimetre times 10 are micrometres: 8000 on a device of 1280 pixels and
  // 320000 micrometres gives 320. The caller makes sure microns is positive.
  return geom::RoundNear(double(mm100) * 10.0 * pixels / microns);
}

}  // namespace

bool EnhMetafileInfo(const void* data, size_t size, DcRect* bounds, std::string* description) {
  emf::Parsed p;
  // The result is ignored on purpose: bounds and description come from the header and stay usable
  // when a later record is damaged.
  emf::ParseEnhMetafile(static_cast<const uint8_t*>(data), size, &p);
  if (!p.ops.recorded) return false;
  if (bounds) *bounds = p.bounds;
  if (description) {
    description->clear();
    size_t from = 0;
    for (size_t i = 0; i < p.description.size(); ++i) {
      // Each zero-terminated string is converted on its own and keeps its terminator. Text after
      // the last zero is left out.
      if (p.description[i] != u'\0') continue;
      *description += Utf16ToSjis(p.description.substr(from, i - from)).value_or("");
      description->push_back('\0');
      from = i + 1;
    }
  }
  return true;
}

bool PlayEnhMetafileBits(uint32_t hdc, const void* data, size_t size, const DcRect& rect) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc) return false;
  emf::Parsed p;
  const bool whole = emf::ParseEnhMetafile(static_cast<const uint8_t*>(data), size, &p);
  if (!p.ops.recorded) return false;
  // The picture's cells in reference-device pixels: its frame, else its bounds.
  DcRect src = p.bounds;
  if (p.deviceWidth > 0 && p.deviceHeight > 0 && p.micronsX > 0 && p.micronsY > 0 &&
      p.frame.right >= p.frame.left && p.frame.bottom >= p.frame.top) {
    src = {FramePixels(p.frame.left, p.deviceWidth, p.micronsX), FramePixels(p.frame.top, p.deviceHeight, p.micronsY),
           FramePixels(p.frame.right, p.deviceWidth, p.micronsX),
           FramePixels(p.frame.bottom, p.deviceHeight, p.micronsY)};
  }
  // Both edges belong to the picture, hence the 1: from 0 to 99 is 100 pixels. The subtraction is
  // done in 64 bits because the corners come from the file.
  const int64_t sw = int64_t(src.right) - src.left + 1, sh = int64_t(src.bottom) - src.top + 1;
  // Must come before the mapping changes below, since rect is in the caller's logical units.
  const DcPoint a = dc->toDevice({rect.left, rect.top}), b = dc->toDevice({rect.right, rect.bottom});
  // An empty source or destination draws nothing, and the result only tells whether the metafile
  // was intact.
  if (sw <= 0 || sh <= 0 || sw > INT32_MAX || sh > INT32_MAX || a.x == b.x || a.y == b.y) return whole;
  const double scaleX = std::fabs(double(b.x - a.x) / double(sw)), scaleY = std::fabs(double(b.y - a.y) / double(sh));
  const double targetArea = std::max(1.0, std::fabs(double(b.x - a.x)) * std::fabs(double(b.y - a.y)));
  DeviceCut cut;
  // These scales keep their sign, unlike scaleX and scaleY, so a mirrored destination is cut at
  // the right edges. With src.left = 10, sx = 2 and a.x = 100, ox is 80, and 10 * 2 + 80 lands on
  // 100.
  cut.sx = (double(b.x) - a.x) / double(sw);
  cut.sy = (double(b.y) - a.y) / double(sh);
  cut.ox = a.x - src.left * cut.sx;
  cut.oy = a.y - src.top * cut.sy;
  cut.width = std::max(0, dc->width());
  cut.height = std::max(0, dc->height());
  const bool bounded = WithinBudget(p.ops, scaleX, scaleY, targetArea, cut);
  const int32_t level = dc->save();
  // GDI honours free extents only in this mode, so it is set before them. Window and viewport then
  // map the source frame onto the destination, and restore(level) gives the caller its own mapping
  // back.
  dc->setMapMode(MM_ANISOTROPIC);
  dc->setWindowOrg({src.left, src.top});
  dc->setWindowExt({int32_t(sw), int32_t(sh)});
  dc->setViewportOrg(a);
  dc->setViewportExt({b.x - a.x, b.y - a.y});
  const bool played = PlayRecording(*dc, p.ops);
  dc->restore(level);
  return whole && bounded && played;
}

uint32_t SetEnhMetaFileBits(uint32_t size, const uint8_t* bits) {
  DcRect bounds;
  // Only the header has to be accepted, so a metafile with a damaged record still gets a handle
  // and plays up to the damage.
  if (!bits || !EnhMetafileInfo(bits, size, &bounds, nullptr)) return 0;
  return AddEnhMetafile(std::make_shared<const std::vector<uint8_t>>(bits, bits + size));
}

uint32_t GetEnhMetaFileBits(uint32_t metafile, uint32_t size, uint8_t* buffer) {
  auto o = EnhMetafileObject(metafile);
  if (!o) return 0;
  const auto& b = *o->enhMetafile;
  // A null buffer asks for the size needed. A buffer that is too small gets nothing and the result
  // is 0.
  if (!buffer) return static_cast<uint32_t>(b.size());
  if (size < b.size()) return 0;
  std::memcpy(buffer, b.data(), b.size());
  return static_cast<uint32_t>(b.size());
}

uint32_t CopyEnhMetaFileA(uint32_t metafile, const char* fileName) {
  auto o = EnhMetafileObject(metafile);
  if (!o || fileName) return 0;  // copies in memory only
  // The new handle shares the bytes, so deleting either one leaves the other usable.
  return AddEnhMetafile(o->enhMetafile);
}

int32_t DeleteEnhMetaFile(uint32_t metafile) {
  // The type check keeps this call from deleting a pen, font or other object whose handle is
  // passed by mistake.
  return EnhMetafileObject(metafile) ? DeleteObject(metafile) : 0;
}

int32_t PlayEnhMetaFile(uint32_t hdc, uint32_t metafile, const DcRect* rect) {
  // Holding the shared pointer keeps the bytes alive until the playback returns.
  auto o = EnhMetafileObject(metafile);
  if (!o || !rect) return 0;
  return PlayEnhMetafileBits(hdc, o->enhMetafile->data(), o->enhMetafile->size(), *rect) ? 1 : 0;
}

}  // namespace qvn
