// The GDI-like functions over device contexts: creation, state, mapping,
// clipping, lines and shapes, paths, blits and text. Each function maps its
// logical coordinates to device pixels and hands figures to the context's
// sink, or adds them to the path while one is open.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "qvn/memory/dib.h"

namespace qvn {
namespace {

DeviceContext* Dc(uint32_t hdc) { return DcFromHandle(hdc); }

// A count of points that callers may pass.
constexpr int64_t kMaxPoints = 1 << 22;

// Stands in for "no clip" when regions are combined: it runs from -2^28 to 2^28 on both axes,
// finite because a region to subtract from or to xor with needs real edges.
const QRegion& Everything() {
  static const QRegion r(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29);
  return r;
}

PenSpec PenOf(const DeviceContext& dc) { return dc.state().pen ? dc.state().pen->pen : PenSpec{}; }
BrushSpec BrushOf(const DeviceContext& dc) {
  // With no brush selected the style is BS_NULL, so the fill goes to the sink with a null brush
  // and callers need no check of their own.
  return dc.state().brush ? dc.state().brush->brush : BrushSpec{BS_NULL, 0, 0, nullptr};
}

geom::PointF Dev(const DeviceContext& dc, DcPoint p) {
  // toDevice yields whole pixels, so figure corners are already on the pixel grid before they
  // become doubles.
  const DcPoint d = dc.toDevice(p);
  return {double(d.x), double(d.y)};
}

// Adds figures to the open path, or fills (when asked) and strokes them.
void Emit(DeviceContext& dc, const std::vector<geom::PathPoint>& pts, bool fill) {
  if (pts.empty()) return;
  // Points join the path already in device pixels, so a later change of mapping does not move
  // them. Pen, brush and attributes are not recorded; FinishPath reads them when the path is
  // drawn.
  if (dc.pathOpen()) {
    auto& path = dc.path();
    path.insert(path.end(), pts.begin(), pts.end());
    return;
  }
  const DrawAttrs a = AttrsOf(dc);
  // The fill comes before the stroke so that the outline lies on top of the interior.
  if (fill) {
    const geom::Figures closed = geom::PathFigures(pts, true);
    dc.sink()->fill(closed, dc.state().polyFillMode, BrushOf(dc), a);
  }
  dc.sink()->stroke(geom::PathFigures(pts, false), DevPenOf(dc, PenOf(dc)), a);
}

std::vector<geom::PathPoint> PolyPoints(const DeviceContext& dc, const DcPoint* pts, size_t n, bool closed) {
  std::vector<geom::PathPoint> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back({Dev(dc, pts[i]), i == 0 ? geom::PT_MOVETO : geom::PT_LINETO});
  // The close mark is a bit added to the last point's type, so code that looks for it must test
  // the bit instead of comparing the whole type.
  if (closed && n > 0) out.back().type |= geom::PT_CLOSEFIGURE;
  return out;
}

// The device rectangle of a logical one, normalised, with the right and
// bottom edges moved in by one pixel (the shapes' outline runs there).
struct DevBox {
  double l, t, r, b;
};
DevBox Box(const DeviceContext& dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  geom::PointF p0 = Dev(dc, {l, t}), p1 = Dev(dc, {r, b});
  if (p0.x > p1.x) std::swap(p0.x, p1.x);
  if (p0.y > p1.y) std::swap(p0.y, p1.y);
  // Logical 10 to 20 at scale 1 gives edges 10 and 19. The max keeps a box of zero width at 10 to
  // 10 instead of turning it inside out at 10 to 9.
  return {p0.x, p0.y, std::max(p0.x, p1.x - 1), std::max(p0.y, p1.y - 1)};
}

// The index from lets a caller skip the start point, which it has already added as a move.
void AddBeziers(std::vector<geom::PathPoint>& out, const std::vector<geom::PointF>& pts, size_t from) {
  for (size_t i = from; i < pts.size(); ++i) out.push_back({pts[i], geom::PT_BEZIERTO});
}

// Combines a context's clip with a region.
int32_t CombineClip(DeviceContext& dc, const QRegion& r, int32_t mode) {
  std::optional<QRegion>& clip = dc.state().clip;
  // The old clip is copied because the assignments below write through the reference into the
  // context's state. Counting a missing clip as everything makes RGN_AND yield r itself and
  // RGN_DIFF yield all but r.
  const QRegion cur = clip ? *clip : Everything();
  switch (mode) {
    case RGN_AND: clip = cur.intersected(r); break;
    case RGN_OR: clip = cur.united(r); break;
    case RGN_XOR: clip = cur.xored(r); break;
    case RGN_DIFF: clip = cur.subtracted(r); break;
    case RGN_COPY: clip = r; break;
    // An unknown mode leaves the clip as it was.
    default: return RGN_ERROR;
  }
  return KindOfRegion(*clip);
}

// Unlike Box, this keeps the full width: logical 10 to 20 at scale 1 covers the pixels 10 to 19.
// The corners are put in order first, since a mapping may flip an axis and a region needs a
// positive size.
QRegion DevRect(const DeviceContext& dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  DcPoint p0 = dc.toDevice({l, t}), p1 = dc.toDevice({r, b});
  if (p0.x > p1.x) std::swap(p0.x, p1.x);
  if (p0.y > p1.y) std::swap(p0.y, p1.y);
  return QRegion(p0.x, p0.y, p1.x - p0.x, p1.y - p0.y);
}

// The corners keep their order: a negative size or a flipping mapping returns right below left.
// StretchBlt reads mirroring from that sign; callers that need an ordered rectangle pass the
// result to Normal. The far corner is summed in 64 bits and clamped, so a large x plus w does not
// wrap around.
DcRect DevRectOf(const DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h) {
  DcPoint p0 = dc.toDevice({x, y});
  DcPoint p1 = dc.toDevice({static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + w, INT32_MIN, INT32_MAX)),
                            static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + h, INT32_MIN, INT32_MAX))});
  return {p0.x, p0.y, p1.x, p1.y};
}

DcRect Normal(DcRect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Draws a finished path and uses it up. It fails unless EndPath has closed the path, and the pen,
// brush, fill mode and clip are those of this moment, not of the time the points were added.
int32_t FinishPath(uint32_t hdc, bool fill, bool stroke) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !dc->pathClosed()) return 0;
  std::vector<geom::PathPoint> path = std::move(dc->path());
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the state
  // returns to "no path".
  dc->path().clear();
  dc->setPathState(0);
  const DrawAttrs a = AttrsOf(*dc);
  if (fill) dc->sink()->fill(geom::PathFigures(path, true), dc->state().polyFillMode, BrushOf(*dc), a);
  if (stroke) dc->sink()->stroke(geom::PathFigures(path, false), DevPenOf(*dc, PenOf(*dc)), a);
  return 1;
}

}  // namespace

// Takes a snapshot of the drawing state for one sink call.
DrawAttrs AttrsOf(DeviceContext& dc) {
  DrawAttrs a;
  const DcState& s = dc.state();
  a.rop2 = s.rop2;
  a.bkMode = s.bkMode;
  a.bkColor = s.bkColor;
  a.brushOrg = s.brushOrg;
  // The clip is copied into a region of its own, so changing the context's clip later does not
  // alter attributes already handed out. With no clip set, the field keeps its default.
  if (s.clip) a.clip = std::make_shared<const QRegion>(*s.clip);
  return a;
}

// Turns a logical pen into device terms. Widths and user dashes are scaled by the horizontal scale
// alone, taken without its sign, so a mirrored mapping does not make them negative.
DevPen DevPenOf(const DeviceContext& dc, const PenSpec& pen) {
  DevPen d;
  d.color = pen.color;
  const uint32_t style = pen.style & PS_STYLE_MASK;
  if (style == PS_NULL) {
    d.null = true;
    return d;
  }
  const double scale = std::fabs(geom::ScaleX(dc.state().map));
  // An extended pen says in its style whether it is geometric; a plain pen counts as geometric
  // when its width is above 0. Width 0 therefore means one pixel at every scale.
  const bool geometric = pen.ext ? (pen.style & PS_TYPE_MASK) == PS_GEOMETRIC : pen.width > 0;
  const double w = geometric ? std::max(1.0, pen.width * scale) : 1.0;
  // A plain pen that comes out one pixel wide is treated as cosmetic, which lets its dash style
  // apply: width 3 at scale 0.4 is 1.2, rounded to 1. An extended geometric pen stays geometric
  // even at width 1.
  if (!geometric || (!pen.ext && geom::RoundNear(w) <= 1)) {
    d.cosmetic = true;
    if (style == PS_USERSTYLE) {
      // Each length is capped at 2^20 pixels, which also keeps the cast to a signed number in
      // range.
      for (uint32_t u : pen.user) d.pixelStyle.push_back(static_cast<int32_t>(std::min<uint32_t>(u, 1u << 20)));
      // A pattern of zeros alone would make no progress along the line, so it is dropped and the
      // pen is left without a pattern.
      if (std::all_of(d.pixelStyle.begin(), d.pixelStyle.end(), [](int32_t v) { return v == 0; }))
        d.pixelStyle.clear();
    } else {
      d.pixelStyle = geom::CosmeticStyle(style);
    }
    return d;
  }
  d.cosmetic = false;
  // Plain pens get whole-pixel widths; extended ones keep the fraction, so 2.4 stays 2.4 for them
  // and becomes 2 for a plain pen.
  d.width = pen.ext ? w : geom::RoundNear(w);
  // A wide plain pen takes no cap, join or dashes from its style; those fields keep the defaults
  // of DevPen.
  if (pen.ext) {
    d.cap = pen.style & PS_ENDCAP_MASK;
    d.join = pen.style & PS_JOIN_MASK;
    switch (style) {
      case PS_USERSTYLE:
        for (uint32_t u : pen.user) d.dashes.push_back(u * scale);
        break;
      // The standard patterns grow with the pen: at width 4 a dash is 12 pixels long with a gap of
      // 4. User lengths above follow the mapping instead of the width.
      case PS_DASH: d.dashes = {3 * w, w}; break;
      case PS_DOT: d.dashes = {w, w}; break;
      case PS_DASHDOT: d.dashes = {3 * w, w, w, w}; break;
      case PS_DASHDOTDOT: d.dashes = {3 * w, w, w, w, w, w}; break;
      default: break;
    }
  }
  return d;
}

// Contexts ----------------------------------------------------------------------

uint32_t CreateImageDC(QImage* image, int32_t dpiX, int32_t dpiY, int32_t technology) {
  if (!image || image->isNull()) return 0;
  // A resolution that is zero or negative falls back to 96 dots per inch.
  return RegisterDc(std::make_unique<DeviceContext>(image, dpiX > 0 ? dpiX : 96, dpiY > 0 ? dpiY : 96,
                                                    technology));
}

uint32_t CreatePainterDC(QPainter* painter, int32_t width, int32_t height, int32_t dpiX, int32_t dpiY,
                         int32_t technology) {
  if (!painter || width <= 0 || height <= 0) return 0;
  return RegisterDc(std::make_unique<DeviceContext>(painter, width, height, dpiX > 0 ? dpiX : 96,
                                                    dpiY > 0 ? dpiY : 96, technology));
}

uint32_t CreateCompatibleDC(uint32_t hdc) {
  DeviceContext* ref = hdc ? Dc(hdc) : nullptr;
  // Handle 0 asks for a context with no reference, at 96 dots per inch; a nonzero handle that is
  // unknown fails instead of falling back to that.
  if (hdc && !ref) return 0;
  return RegisterDc(std::make_unique<DeviceContext>(DcKind::Memory, ref ? ref->dpiX() : 96, ref ? ref->dpiY() : 96));
}

int32_t DeleteDC(uint32_t hdc) { return DeleteDcHandle(hdc) ? 1 : 0; }

int32_t SaveDC(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  return dc ? dc->save() : 0;
}

int32_t RestoreDC(uint32_t hdc, int32_t level) {
  DeviceContext* dc = Dc(hdc);
  return dc && dc->restore(level) ? 1 : 0;
}

// Mapping ------------------------------------------------------------------------

int32_t SetMapMode(uint32_t hdc, int32_t mode) {
  DeviceContext* dc = Dc(hdc);
  return dc ? dc->setMapMode(mode) : 0;
}
int32_t GetMapMode(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  return dc ? dc->mapMode() : 0;
}

// Writes straight into the mapping through the reference f. The old value is copied before op
// changes it, and old may be null. The op argument stands in parentheses at each use because the
// preprocessor would otherwise split {x, y} at its comma.
#define QVN_POINT_SETTER(Name, field, op)                                   \
  int32_t Name(uint32_t hdc, int32_t x, int32_t y, DcPoint* old) {         \
    DeviceContext* dc = Dc(hdc);                                           \
    if (!dc) return 0;                                                     \
    DcPoint& f = dc->state().map.field;                                    \
    if (old) *old = f;                                                     \
    op;                                                                    \
    return 1;                                                              \
  }
QVN_POINT_SETTER(SetWindowOrgEx, windowOrg, (f = {x, y}))
QVN_POINT_SETTER(SetViewportOrgEx, viewportOrg, (f = {x, y}))
QVN_POINT_SETTER(OffsetWindowOrgEx, windowOrg, (f = {f.x + x, f.y + y}))
QVN_POINT_SETTER(OffsetViewportOrgEx, viewportOrg, (f = {f.x + x, f.y + y}))
#undef QVN_POINT_SETTER

int32_t GetWindowOrgEx(uint32_t hdc, DcPoint* out) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !out) return 0;
  *out = dc->state().map.windowOrg;
  return 1;
}
int32_t GetViewportOrgEx(uint32_t hdc, DcPoint* out) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !out) return 0;
  *out = dc->state().map.viewportOrg;
  return 1;
}
int32_t SetWindowExtEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  if (old) *old = dc->state().map.windowExt;
  // Extents go through the context's own setter, unlike the origins, which are written directly.
  // The old extent has to be read before this call.
  dc->setWindowExt({x, y});
  return 1;
}
int32_t SetViewportExtEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  if (old) *old = dc->state().map.viewportExt;
  dc->setViewportExt({x, y});
  return 1;
}
int32_t GetWindowExtEx(uint32_t hdc, DcPoint* out) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !out) return 0;
  *out = dc->state().map.windowExt;
  return 1;
}
int32_t GetViewportExtEx(uint32_t hdc, DcPoint* out) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !out) return 0;
  *out = dc->state().map.viewportExt;
  return 1;
}
int32_t LPtoDP(uint32_t hdc, DcPoint* pts, int32_t count) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || count < 0 || (count && !pts)) return 0;
  // Points are converted in place. The checks come first, so a refused call leaves the array
  // unchanged.
  for (int32_t i = 0; i < count; ++i) pts[i] = dc->toDevice(pts[i]);
  return 1;
}
int32_t DPtoLP(uint32_t hdc, DcPoint* pts, int32_t count) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || count < 0 || (count && !pts)) return 0;
  for (int32_t i = 0; i < count; ++i) pts[i] = dc->toLogical(pts[i]);
  return 1;
}

// Attributes -----------------------------------------------------------------------

#define QVN_ATTR(Set, Get, Type, field, valid)  \
  Type Set(uint32_t hdc, Type v) {              \
    DeviceContext* dc = Dc(hdc);                \
    if (!dc || !(valid)) return 0;              \
    const Type old = dc->state().field;         \
    dc->state().field = v;                      \
    return old;                                 \
  }                                             \
  Type Get(uint32_t hdc) {                      \
    DeviceContext* dc = Dc(hdc);                \
    return dc ? dc->state().field : 0;          \
  }
// The last argument is a condition on v, checked before anything is stored: a refused value
// returns 0 and leaves the attribute alone. For these three attributes the accepted values are the
// ones named here.
QVN_ATTR(SetBkMode, GetBkMode, int32_t, bkMode, v == TRANSPARENT || v == OPAQUE)
QVN_ATTR(SetROP2, GetROP2, int32_t, rop2, v >= R2_BLACK && v <= R2_WHITE)
QVN_ATTR(SetPolyFillMode, GetPolyFillMode, int32_t, polyFillMode, v == ALTERNATE || v == WINDING)
#undef QVN_ATTR

COLORREF SetBkColor(uint32_t hdc, COLORREF c) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->state().bkColor;
  // Dropping the top byte keeps a stored colour from equalling CLR_INVALID, which is how callers
  // tell failure from an old colour.
  dc->state().bkColor = c & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  return dc ? dc->state().bkColor : CLR_INVALID;
}
COLORREF SetTextColor(uint32_t hdc, COLORREF c) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->state().textColor;
  dc->state().textColor = c & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  return dc ? dc->state().textColor : CLR_INVALID;
}
int32_t SetStretchBltMode(uint32_t hdc, int32_t mode) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int32_t old = dc->state().stretchMode;
  dc->state().stretchMode = mode;
  return old;
}
uint32_t SetTextAlign(uint32_t hdc, uint32_t align) {
  DeviceContext* dc = Dc(hdc);
  // Failure is all ones because 0 is a valid alignment. The alignment bits themselves are stored
  // unchecked.
  if (!dc) return 0xFFFFFFFFu;
  const uint32_t old = dc->state().textAlign;
  dc->state().textAlign = align;
  return old;
}
int32_t SetBrushOrgEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  if (old) *old = dc->state().brushOrg;
  // The origin is stored as given, without going through the mapping.
  dc->state().brushOrg = {x, y};
  return 1;
}

// Clipping ---------------------------------------------------------------------------

int32_t SelectClipRgn(uint32_t hdc, uint32_t region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int32_t ExtSelectClipRgn(uint32_t hdc, uint32_t region, int32_t mode) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return RGN_ERROR;
  // Region 0 with RGN_COPY removes the clip altogether, which is different from an empty clip that
  // hides everything. The other modes have nothing to combine with and fail.
  if (!region) {
    if (mode != RGN_COPY) return RGN_ERROR;
    dc->state().clip.reset();
    return SIMPLEREGION;
  }
  auto o = GdiGet(region);
  if (!o || o->type != GdiType::Region) return RGN_ERROR;
  // The region's coordinates are not put through the context's mapping here, unlike those of the
  // rectangle functions below.
  return CombineClip(*dc, RegionOf(*o), mode);
}

int32_t IntersectClipRect(uint32_t hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  DeviceContext* dc = Dc(hdc);
  // The rectangle is mapped now and kept as a device region, so later mapping changes do not move
  // the clip.
  return dc ? CombineClip(*dc, DevRect(*dc, l, t, r, b), RGN_AND) : RGN_ERROR;
}

int32_t ExcludeClipRect(uint32_t hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  DeviceContext* dc = Dc(hdc);
  return dc ? CombineClip(*dc, DevRect(*dc, l, t, r, b), RGN_DIFF) : RGN_ERROR;
}

int32_t GetClipBox(uint32_t hdc, DcRect* box) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !box) return RGN_ERROR;
  DcRect d = dc->effectiveClip();
  int32_t kind = SIMPLEREGION;
  if (dc->state().clip) {
    // The kind describes the part of the clip that lies on the surface. A clip wholly outside it
    // therefore reports NULLREGION and an empty box, although the stored region is not empty.
    kind = KindOfRegion(dc->state().clip->intersected(QRegion(0, 0, dc->width(), dc->height())));
    if (kind == NULLREGION) d = {};
  }
  // The box goes back to logical units, where a flipped axis can swap its edges; Normal puts them
  // in order again.
  const DcPoint a = dc->toLogical({d.left, d.top}), b = dc->toLogical({d.right, d.bottom});
  *box = Normal({a.x, a.y, b.x, b.y});
  return kind;
}

int32_t PtVisible(uint32_t hdc, int32_t x, int32_t y) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  const DcPoint d = dc->toDevice({x, y});
  // With no clip every point counts as visible, including points outside the surface, because the
  // surface bounds are not tested here.
  return !dc->state().clip || dc->state().clip->contains(QPoint(d.x, d.y)) ? 1 : 0;
}

// Lines and shapes -----------------------------------------------------------------------

int32_t MoveToEx(uint32_t hdc, int32_t x, int32_t y, DcPoint* old) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  if (old) *old = dc->state().current;
  dc->state().current = {x, y};
  if (dc->pathOpen()) {
    auto& path = dc->path();
    // Of several moves in a row only the last one counts, so the earlier one is replaced and the
    // path collects no figures of a single point.
    if (!path.empty() && path.back().type == geom::PT_MOVETO) path.pop_back();
    path.push_back({Dev(*dc, {x, y}), geom::PT_MOVETO});
  }
  return 1;
}

int32_t LineTo(uint32_t hdc, int32_t x, int32_t y) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  // The start is read before the current position is overwritten; both the path and the direct
  // stroke below need it.
  const DcPoint from = dc->state().current;
  dc->state().current = {x, y};
  if (dc->pathOpen()) {
    auto& path = dc->path();
    // A line needs a start point when the path is empty or its last figure was closed. After
    // BeginPath with no move, that start is the position set before the path was begun.
    if (path.empty() || (path.back().type & geom::PT_CLOSEFIGURE))
      path.push_back({Dev(*dc, from), geom::PT_MOVETO});
    path.push_back({Dev(*dc, {x, y}), geom::PT_LINETO});
    return 1;
  }
  const DcPoint pts[2] = {from, {x, y}};
  Emit(*dc, PolyPoints(*dc, pts, 2, false), false);
  return 1;
}

int32_t Polyline(uint32_t hdc, const DcPoint* points, int32_t count) {
  DeviceContext* dc = Dc(hdc);
  // The upper limit is 2^22 points. The current position is neither used nor changed, in contrast
  // to PolylineTo.
  if (!dc || !points || count < 2 || count > kMaxPoints) return 0;
  Emit(*dc, PolyPoints(*dc, points, size_t(count), false), false);
  return 1;
}

int32_t PolylineTo(uint32_t hdc, const DcPoint* points, uint32_t count) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !points || count == 0 || count > kMaxPoints) return 0;
  // Delegating to LineTo keeps the current position and the path's start rule right at every
  // point. Outside a path, each segment reaches the sink as a stroke of its own.
  for (uint32_t i = 0; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
  return 1;
}

int32_t Polygon(uint32_t hdc, const DcPoint* points, int32_t count) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !points || count < 2 || count > kMaxPoints) return 0;
  Emit(*dc, PolyPoints(*dc, points, size_t(count), true), true);
  return 1;
}

int32_t PolyPolygon(uint32_t hdc, const DcPoint* points, const int32_t* counts, int32_t polygons) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !points || !counts || polygons <= 0 || polygons > kMaxPoints) return 0;
  std::vector<geom::PathPoint> all;
  int64_t at = 0;
  for (int32_t i = 0; i < polygons; ++i) {
    // The running total is 64 bits wide and held under the limit, so the sum of the counts cannot
    // overflow. Nothing is emitted until every count has passed, so a bad count late in the list
    // draws nothing at all.
    if (counts[i] < 2 || at + counts[i] > kMaxPoints) return 0;
    auto pts = PolyPoints(*dc, points + at, size_t(counts[i]), true);
    all.insert(all.end(), pts.begin(), pts.end());
    at += counts[i];
  }
  // All polygons go out in one call so that the fill mode sees them together: under ALTERNATE an
  // inner polygon cuts a hole in the outer one. Separate calls would paint over it.
  Emit(*dc, all, true);
  return 1;
}

int32_t PolyBezier(uint32_t hdc, const DcPoint* points, uint32_t count) {
  DeviceContext* dc = Dc(hdc);
  // One start point is followed by three points per curve, so 4, 7 and 10 points are accepted and
  // 5 or 6 are not.
  if (!dc || !points || count < 4 || (count - 1) % 3 != 0 || count > kMaxPoints) return 0;
  std::vector<geom::PathPoint> pts{{Dev(*dc, points[0]), geom::PT_MOVETO}};
  for (uint32_t i = 1; i < count; ++i) pts.push_back({Dev(*dc, points[i]), geom::PT_BEZIERTO});
  Emit(*dc, pts, false);
  return 1;
}

int32_t PolyBezierTo(uint32_t hdc, const DcPoint* points, uint32_t count) {
  DeviceContext* dc = Dc(hdc);
  // The start is the current position, so the count is a plain multiple of three: 6 points make
  // two curves.
  if (!dc || !points || count == 0 || count % 3 != 0 || count > kMaxPoints) return 0;
  std::vector<geom::PathPoint> pts;
  auto& path = dc->path();
  // This is the start rule of LineTo, extended to the case of no open path, where the figure must
  // begin with a move of its own.
  if (!dc->pathOpen() || path.empty() || (path.back().type & geom::PT_CLOSEFIGURE))
    pts.push_back({Dev(*dc, dc->state().current), geom::PT_MOVETO});
  for (uint32_t i = 0; i < count; ++i) pts.push_back({Dev(*dc, points[i]), geom::PT_BEZIERTO});
  // The position moves on after the start point above has been taken from it; doing this earlier
  // would start the curve at its own end.
  dc->state().current = points[count - 1];
  Emit(*dc, pts, false);
  return 1;
}

int32_t Rectangle(uint32_t hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  // Box has already moved the right and bottom edges in, so the corners below are the pixels the
  // outline runs through. The close mark on the fourth corner supplies the left side.
  const DevBox x = Box(*dc, l, t, r, b);
  Emit(*dc,
       {{{x.l, x.t}, geom::PT_MOVETO},
        {{x.r, x.t}, geom::PT_LINETO},
        {{x.r, x.b}, geom::PT_LINETO},
        {{x.l, x.b}, geom::PT_LINETO | geom::PT_CLOSEFIGURE}},
       true);
  return 1;
}

int32_t Ellipse(uint32_t hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  const DevBox x = Box(*dc, l, t, r, b);
  const auto e = geom::EllipsePoints(x.l, x.t, x.r, x.b);
  // The first point becomes the move and the rest are Bezier points, so the list must not be
  // empty. The close mark joins the last curve to the start.
  std::vector<geom::PathPoint> pts{{e[0], geom::PT_MOVETO}};
  AddBeziers(pts, e, 1);
  pts.back().type |= geom::PT_CLOSEFIGURE;
  Emit(*dc, pts, true);
  return 1;
}

int32_t RoundRect(uint32_t hdc, int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t h) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  const DevBox x = Box(*dc, l, t, r, b);
  // The corner sizes are full ellipse diameters, hence the halving, and their sign is ignored.
  // Each radius stops at half the box so that opposite corners do not overlap: with edges 0 and 19
  // and w = 30 at scale 1, the radius is 9.5 instead of 15.
  const double rx = std::min(std::fabs(w * geom::ScaleX(dc->state().map)) / 2, (x.r - x.l) / 2);
  const double ry = std::min(std::fabs(h * geom::ScaleY(dc->state().map)) / 2, (x.b - x.t) / 2);
  // A cubic Bezier comes very close to a quarter circle when its control points lie this fraction
  // of the radius from the arc's ends, along the tangents. For a radius of 10 that is about 5.52
  // pixels.
  constexpr double k = 0.5522847498;
  const double kx = rx * k, ky = ry * k;
  using geom::PT_BEZIERTO;
  using geom::PT_LINETO;
  // The outline starts on the top edge after the first corner and runs right, down, left and up,
  // each side followed by its corner arc. The last arc ends on the start point and carries the
  // close mark.
  std::vector<geom::PathPoint> pts{
      {{x.l + rx, x.t}, geom::PT_MOVETO},
      {{x.r - rx, x.t}, PT_LINETO},
      {{x.r - rx + kx, x.t}, PT_BEZIERTO}, {{x.r, x.t + ry - ky}, PT_BEZIERTO}, {{x.r, x.t + ry}, PT_BEZIERTO},
      {{x.r, x.b - ry}, PT_LINETO},
      {{x.r, x.b - ry + ky}, PT_BEZIERTO}, {{x.r - rx + kx, x.b}, PT_BEZIERTO}, {{x.r - rx, x.b}, PT_BEZIERTO},
      {{x.l + rx, x.b}, PT_LINETO},
      {{x.l + rx - kx, x.b}, PT_BEZIERTO}, {{x.l, x.b - ry + ky}, PT_BEZIERTO}, {{x.l, x.b - ry}, PT_BEZIERTO},
      {{x.l, x.t + ry}, PT_LINETO},
      {{x.l, x.t + ry - ky}, PT_BEZIERTO}, {{x.l + rx - kx, x.t}, PT_BEZIERTO},
      {{x.l + rx, x.t}, PT_BEZIERTO | geom::PT_CLOSEFIGURE}};
  Emit(*dc, pts, true);
  return 1;
}

COLORREF SetPixel(uint32_t hdc, int32_t x, int32_t y, COLORREF color) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return CLR_INVALID;
  // The pixel goes straight to the sink even while a path is open. The value returned is the
  // requested colour without its top byte, not what the raster operation and clip leave on the
  // surface.
  dc->sink()->pixel(dc->toDevice({x, y}), color & 0xFFFFFF, AttrsOf(*dc));
  return color & 0xFFFFFF;
}

COLORREF GetPixel(uint32_t hdc, int32_t x, int32_t y) {
  DeviceContext* dc = Dc(hdc);
  // Reading back needs an image behind the context; a context without one reports CLR_INVALID.
  if (!dc || !dc->image()) return CLR_INVALID;
  // Pending painting is finished first, so that the pixels read include what was drawn so far.
  dc->endPainting();
  const DcPoint d = dc->toDevice({x, y});
  const QImage& img = *dc->image();
  // QImage accepts only coordinates inside the image, so the bounds are checked before the pixel
  // is read. A point outside the clip is refused as well, even though its pixel exists.
  if (d.x < 0 || d.y < 0 || d.x >= img.width() || d.y >= img.height()) return CLR_INVALID;
  if (dc->state().clip && !dc->state().clip->contains(QPoint(d.x, d.y))) return CLR_INVALID;
  const QRgb p = img.pixel(d.x, d.y);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

namespace {
// A brush argument: a handle, or a system colour plus one.
std::shared_ptr<GdiObject> BrushArg(uint32_t brush) {
  // Values 1 to 31 are taken as colour index plus one, so 1 means system colour 0. Zero is left
  // out because it stands for no brush and fails in the lookup below.
  if (brush > 0 && brush <= 31) brush = GetSysColorBrush(static_cast<int32_t>(brush) - 1);
  auto o = GdiGet(brush);
  return o && o->type == GdiType::Brush ? o : nullptr;
}

DcRect DevOfRect(const DeviceContext& dc, const DcRect& r) {
  return Normal(DevRectOf(dc, r.left, r.top, r.right - r.left, r.bottom - r.top));
}

// Fills a region with a brush (null: the selected one) under a raster
// operation (0: the context's).
int32_t RegionFill(uint32_t hdc, uint32_t region, const BrushSpec* brush, int32_t rop2) {
  DeviceContext* dc = Dc(hdc);
  auto r = GdiGet(region);
  if (!dc || !r || r->type != GdiType::Region) return 0;
  DrawAttrs a = AttrsOf(*dc);
  if (rop2) a.rop2 = rop2;
  // The region's figures are filled under the fill mode stored with the region, not the context's,
  // and are not mapped again.
  dc->sink()->fill(r->region, r->regionFill, brush ? *brush : BrushOf(*dc), a);
  return 1;
}
}  // namespace

int32_t FillRect(uint32_t hdc, const DcRect* rect, uint32_t brush) {
  DeviceContext* dc = Dc(hdc);
  auto o = BrushArg(brush);
  if (!dc || !rect || !o) return 0;
  // Painted as a pattern blit, so it ignores the selected brush, the context's raster operation
  // code and an open path, and draws no outline.
  dc->sink()->patBlt(DevOfRect(*dc, *rect), o->brush, PATCOPY, AttrsOf(*dc));
  return 1;
}

int32_t FrameRect(uint32_t hdc, const DcRect* rect, uint32_t brush) {
  DeviceContext* dc = Dc(hdc);
  auto o = BrushArg(brush);
  if (!dc || !rect || !o) return 0;
  const DcRect r = DevOfRect(*dc, *rect);
  // An empty rectangle succeeds without drawing. Without this check the one-pixel strips below
  // would still mark pixels beside it.
  if (r.empty()) return 1;
  const DrawAttrs a = AttrsOf(*dc);
  // Four strips of one device pixel make the frame, whatever the mapping scale. They overlap at
  // the corners, which does no harm because PATCOPY just writes the same brush twice; an inverting
  // operation would undo itself there.
  dc->sink()->patBlt({r.left, r.top, r.right, r.top + 1}, o->brush, PATCOPY, a);
  dc->sink()->patBlt({r.left, r.bottom - 1, r.right, r.bottom}, o->brush, PATCOPY, a);
  dc->sink()->patBlt({r.left, r.top, r.left + 1, r.bottom}, o->brush, PATCOPY, a);
  dc->sink()->patBlt({r.right - 1, r.top, r.right, r.bottom}, o->brush, PATCOPY, a);
  return 1;
}

int32_t InvertRect(uint32_t hdc, const DcRect* rect) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !rect) return 0;
  // DSTINVERT depends on the destination alone, so the default brush is only there to fill the
  // argument.
  dc->sink()->patBlt(DevOfRect(*dc, *rect), BrushSpec{}, DSTINVERT, AttrsOf(*dc));
  return 1;
}

int32_t DrawFocusRect(uint32_t hdc, const DcRect* rect) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !rect) return 0;
  const DcRect r = DevOfRect(*dc, *rect);
  if (r.empty()) return 1;
  // A closed one-pixel outline through the edge pixels, dotted pixel by
  // pixel and inverting; the gaps stay untouched.
  geom::Figure f;
  f.closed = true;
  f.points = {{double(r.left), double(r.top)}, {double(r.right - 1), double(r.top)},
              {double(r.right - 1), double(r.bottom - 1)}, {double(r.left), double(r.bottom - 1)}};
  DevPen pen;
  pen.pixelStyle = geom::CosmeticStyle(PS_ALTERNATE);
  DrawAttrs a = AttrsOf(*dc);
  // R2_NOT takes no account of the pen colour, so none is set. Inverting also means that a second
  // call with the same rectangle takes the outline away again.
  a.rop2 = R2_NOT;
  a.bkMode = TRANSPARENT;
  dc->sink()->stroke({f}, pen, a);
  return 1;
}

int32_t FillRgn(uint32_t hdc, uint32_t region, uint32_t brush) {
  auto b = GdiGet(brush);
  // The brush must be a real handle here; the "system colour plus one" form that FillRect accepts
  // is not translated.
  if (!b || b->type != GdiType::Brush) return 0;
  // R2_COPYPEN replaces the context's raster operation, so the brush is painted plainly. PaintRgn
  // passes 0 instead and follows the context.
  return RegionFill(hdc, region, &b->brush, R2_COPYPEN);
}

int32_t PaintRgn(uint32_t hdc, uint32_t region) { return RegionFill(hdc, region, nullptr, 0); }

int32_t InvertRgn(uint32_t hdc, uint32_t region) {
  const BrushSpec any;
  // A brush is passed so that RegionFill does not fall back to the selected one, which may be
  // null; its colour has no effect under R2_NOT.
  return RegionFill(hdc, region, &any, R2_NOT);
}

// Paths -----------------------------------------------------------------------------------

int32_t BeginPath(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  dc->path().clear();
  // The path state is 0 for none, 1 while open and 2 once ended. Beginning again discards the
  // points of an earlier path, whether or not it was ended.
  dc->setPathState(1);
  return 1;
}

int32_t EndPath(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !dc->pathOpen()) return 0;
  // The points stay in the context until one of the functions that use a finished path takes them,
  // and drawing calls go to the sink again from here on.
  dc->setPathState(2);
  return 1;
}

int32_t AbortPath(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  // Works in every state, so it can also drop a path that has already been ended.
  dc->path().clear();
  dc->setPathState(0);
  return 1;
}

int32_t CloseFigure(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !dc->pathOpen() || dc->path().empty()) return 0;
  // The mark makes the next LineTo or PolyBezierTo begin a new figure. The current position is not
  // moved back to the figure's start, so that new figure begins where the last drawing call ended.
  dc->path().back().type |= geom::PT_CLOSEFIGURE;
  return 1;
}

int32_t FillPath(uint32_t hdc) { return FinishPath(hdc, true, false); }
int32_t StrokePath(uint32_t hdc) { return FinishPath(hdc, false, true); }
int32_t StrokeAndFillPath(uint32_t hdc) { return FinishPath(hdc, true, true); }

int32_t SelectClipPath(uint32_t hdc, int32_t mode) {
  DeviceContext* dc = Dc(hdc);
  // The mode is checked here, before the path is used up, so a wrong mode leaves the path in place
  // for another call.
  if (!dc || !dc->pathClosed() || mode < RGN_AND || mode > RGN_COPY) return 0;
  // Only the surface's rows can clip anything: a path reaching far beyond
  // it (from a file's coordinates) costs no more than the surface.
  const geom::Figures figs = geom::PathFigures(dc->path(), true);
  // The row limits reach one row past the surface at top and bottom. A context without a size has
  // no such bounds, so its path is converted in full.
  const QRegion r = dc->width() > 0 && dc->height() > 0
                        ? FiguresToRegion(figs, dc->state().polyFillMode, -1, dc->height() + 1)
                        : FiguresToRegion(figs, dc->state().polyFillMode);
  dc->path().clear();
  dc->setPathState(0);
  return CombineClip(*dc, r, mode) != RGN_ERROR ? 1 : 0;
}

uint32_t PathToRegion(uint32_t hdc) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !dc->pathClosed()) return 0;
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Region;
  // The region keeps the path's figures in device pixels, together with the fill mode of this
  // moment, so a later SetPolyFillMode does not change its shape.
  o->region = geom::PathFigures(dc->path(), true);
  o->regionFill = dc->state().polyFillMode;
  dc->path().clear();
  dc->setPathState(0);
  return GdiAdd(std::move(o));
}

// Blits ------------------------------------------------------------------------------------

int32_t PatBlt(uint32_t hdc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  // Normal makes negative sizes work: at scale 1, x = 10 with w = -4 covers 6 to 10.
  dc->sink()->patBlt(Normal(DevRectOf(*dc, x, y, w, h)), BrushOf(*dc), rop, AttrsOf(*dc));
  return 1;
}

int32_t StretchBlt(uint32_t hdc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t src, int32_t xs,
                   int32_t ys, int32_t ws, int32_t hs, uint32_t rop) {
  DeviceContext* dc = Dc(hdc);
  if (!dc) return 0;
  // These operations use no source, so they are passed on before the source handle is looked at
  // and it may be 0. Every other code needs a source context with an image.
  if (rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS)
    return PatBlt(hdc, x, y, w, h, rop);
  DeviceContext* s = Dc(src);
  if (!s || !s->image() || s->image()->isNull()) return 0;
  // Drawing still pending in the source must reach its pixels before they are copied, which
  // matters when both handles name the same context.
  s->endPainting();
  // The source rectangle in the source's device pixels, cut to its image;
  // the destination shrinks with it.
  const DcRect sd = DevRectOf(*s, xs, ys, ws, hs);
  // The sign tells whether the source is read backwards, through a negative size or a flipped
  // axis. 64 bits are needed because two 32-bit edges can lie further apart than 32 bits hold.
  const int64_t sw = int64_t(sd.right) - sd.left, sh = int64_t(sd.bottom) - sd.top;
  if (sw == 0 || sh == 0) return 0;
  const DcRect sn = Normal(sd);
  const QRect cut = QRect(sn.left, sn.top, sn.right - sn.left, sn.bottom - sn.top).intersected(s->image()->rect());
  // A source rectangle wholly outside the image counts as success with nothing to draw, while one
  // of zero size failed above.
  if (cut.isEmpty()) return 1;
  QImage piece = s->image()->copy(cut).convertToFormat(QImage::Format_RGB32);
  // Only the source's direction is undone here. The destination's own direction stays in the order
  // of its edges, which are handed to the sink unsorted.
  if (sw < 0 || sh < 0) piece = piece.mirrored(sw < 0, sh < 0);
  const DcRect dd = DevRectOf(*dc, x, y, w, h);
  const int64_t dw = int64_t(dd.right) - dd.left, dh = int64_t(dd.bottom) - dd.top;
  // Where the cut lies inside the (normalised) source, as fractions.
  auto frac = [](int64_t a, int64_t from, int64_t len) { return double(a - from) / double(len); };
  const int64_t asw = std::llabs(sw), ash = std::llabs(sh);
  // Take a source from -10 to 30 over an image starting at 0: the cut begins a quarter of the way
  // in, giving fractions 0.25 and 1. A destination from 0 to 80 is then drawn from 20 to 80, so
  // the visible part keeps its place and scale.
  double fx0 = frac(cut.left(), sn.left, asw), fx1 = frac(cut.left() + cut.width(), sn.left, asw);
  double fy0 = frac(cut.top(), sn.top, ash), fy1 = frac(cut.top() + cut.height(), sn.top, ash);
  // The piece was mirrored, so its fractions count from the other end: 0.25 and 1 become 0 and
  // 0.75. In the example above the destination would then be 0 to 60.
  if (sw < 0) std::swap(fx0, fx1), fx0 = 1 - fx0, fx1 = 1 - fx1;
  if (sh < 0) std::swap(fy0, fy1), fy0 = 1 - fy0, fy1 = 1 - fy1;
  const DcRect dst{geom::RoundNear(dd.left + dw * fx0), geom::RoundNear(dd.top + dh * fy0),
                   geom::RoundNear(dd.left + dw * fx1), geom::RoundNear(dd.top + dh * fy1)};
  dc->sink()->image(piece, dst, rop, AttrsOf(*dc));
  return 1;
}

int32_t BitBlt(uint32_t hdc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t src, int32_t xs,
               int32_t ys, uint32_t rop) {
  // Both rectangles get the same logical size. The pixels are still stretched when the two
  // contexts map that size differently.
  return StretchBlt(hdc, x, y, w, h, src, xs, ys, w, h, rop);
}

QImage ReadDcPixels(uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height) {
  DeviceContext* dc = Dc(hdc);
  if (!dc || !dc->image() || dc->image()->isNull() || width <= 0 || height <= 0) return QImage();
  dc->endPainting();  // what was drawn so far is in the pixels
  const DcRect d = Normal(DevRectOf(*dc, x, y, width, height));
  const int64_t w = int64_t(d.right) - d.left, h = int64_t(d.bottom) - d.top;
  // The product is taken in 64 bits and checked before the copy, so a large logical size gives a
  // null image instead of a huge allocation.
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxDibPixels) return QImage();
  // QImage::copy fills what lies outside the source with zeros: black.
  return dc->image()->copy(QRect(d.left, d.top, int(w), int(h))).convertToFormat(QImage::Format_RGB32);
}

int32_t DibSourceTop(int32_t dibHeight, bool topDown, int32_t ySrc, int32_t hSrc) {
  // Bottom-up pictures count ySrc from their lowest row: with height 100, ySrc 10 and hSrc 20 the
  // rectangle begins 70 rows below the top. For a top-down picture ySrc is already that row.
  const int64_t top = topDown ? int64_t(ySrc) : int64_t(dibHeight) - ySrc - hSrc;
  return static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
}

int32_t SetDIBitsToDevice(uint32_t hdc, int32_t xDst, int32_t yDst, uint32_t width, uint32_t height, int32_t xSrc,
                          int32_t ySrc, uint32_t startScan, uint32_t scanLines, const void* packedDib, size_t size,
                          uint32_t) {
  const std::optional<DibLayout> l = packedDib ? ParseDib(packedDib, size) : std::nullopt;
  // Width and height are limited to the signed range because they are cast to int32_t below.
  if (!Dc(hdc) || !l || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return 0;
  // The source lines, counted like ySrc, cut to the band of lines given.
  const int64_t from = std::max<int64_t>(ySrc, startScan);
  const int64_t to = std::min<int64_t>(int64_t(ySrc) + height, int64_t(startScan) + scanLines);
  // A band that misses the source rectangle draws nothing but still reports its lines as handled,
  // so a caller sending a picture band by band can go on.
  if (from >= to) return static_cast<int32_t>(scanLines);
  const int32_t rows = static_cast<int32_t>(to - from);
  const int32_t top = DibSourceTop(l->height, l->topDown, static_cast<int32_t>(from), rows);
  // The destination keeps the place of each line: the first line of the
  // source rectangle lies at yDst for a top-down picture, at its bottom
  // for a bottom-up one.
  const int64_t skip = l->topDown ? from - ySrc : int64_t(ySrc) + height - to;
  // In the example above a bottom-up picture leaves out 50 - 36 = 14 rows at the top of the
  // destination, so the band lands at yDst + 14; a top-down one skips 20 - 0 = 20.
  const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(yDst + skip, INT32_MIN, INT32_MAX));
  const int32_t w = static_cast<int32_t>(width);
  // Source and destination get the same size, so the call itself asks for no scaling.
  StretchDibPacked(hdc, xDst, y, w, rows, xSrc, top, w, rows, packedDib, size, SRCCOPY);
  return static_cast<int32_t>(scanLines);
}

int32_t StretchDIBits(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst, int32_t xSrc,
                      int32_t ySrc, int32_t wSrc, int32_t hSrc, const void* packedDib, size_t size, uint32_t,
                      uint32_t rop) {
  const std::optional<DibLayout> l = packedDib ? ParseDib(packedDib, size) : std::nullopt;
  if (!l) return 0;
  // The source row is turned into one counted from the top, the same form SetDIBitsToDevice passes
  // on. The unnamed parameter before rop is ignored.
  return StretchDibPacked(hdc, xDst, yDst, wDst, hDst, xSrc, DibSourceTop(l->height, l->topDown, ySrc, hSrc), wSrc,
                          hSrc, packedDib, size, rop);
}

}  // namespace qvn
