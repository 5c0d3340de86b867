/*
 * Turns glyph outlines into the polygons, shadow and colour strips of effect text.
 * ParseGlyphOutline appends flattened polygons to an EffectOutline, whose sizes list tells how
 * many of its points belong to each polygon. AddFrameOutline then adds a surrounding polygon and
 * moves everything to the origin, which sets the box that WarpOutline measures by, so it has to
 * come before the warp. ShadowOutline reshapes the points it is given, and the fitting functions
 * scale the result into a rectangle. The fill functions work apart from the outlines, from a size
 * and two colours.
 */
#include "effect_outline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "qvn/gdi/fonts.h"

namespace {

constexpr double kDegree = 0.017453292519444445;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

void Bounds(const std::vector<Point32>& pts, Rect32& b) {
  // An empty list would leave this inside-out box, so callers check for points first.
  b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Point32& p : pts) {
    b.left = std::min(b.left, p.x), b.top = std::min(b.top, p.y);
    b.right = std::max(b.right, p.x), b.bottom = std::max(b.bottom, p.y);
  }
}

int32_t Trunc(double v) { return SaturateToInt(std::trunc(v)); }

}  // namespace

EffectSettings EffectSettingsOf(const TTextEffectRec& r) {
  // Percentages are held to -100..100 so that later divisions by 100 give factors from -1 to 1.
  // The shadow style is passed on unchecked because ShadowOutline treats an unknown style as a
  // plain offset.
  EffectSettings s{};
  s.warpShape = NormalWarpShape(r.warpShape);
  s.warpAmount = Clamp(r.warpAmount, -100, 100);
  s.rotation = Clamp(r.rotation, -180, 180);
  s.slant = Clamp(r.slant, -100, 100);
  s.shadowStyle = r.shadowStyle;
  s.shadowOffsetX = Clamp(r.shadowOffsetX, -100, 100);
  s.shadowOffsetY = Clamp(r.shadowOffsetY, -100, 100);
  s.shadowTransformX = Clamp(r.shadowTransformX, -100, 100);
  s.shadowTransformY = Clamp(r.shadowTransformY, -100, 100);
  s.vertical = r.vertical != 0;
  return s;
}

uint32_t EffectTextLength(const TTextEffectRec& r) {
  // The search is bounded by the field, since a text that fills it has no terminating zero; the
  // length is then the whole field.
  const void* zero = std::memchr(r.text, 0, sizeof r.text);
  return zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - r.text) : sizeof r.text;
}

// Matrices ----------------------------------------------------------------------

EffectMatrix EffectMatIdentity() { return EffectMatrix{}; }

void EffectMatTranslate(EffectMatrix& a, double dx, double dy, double dz) {
  a.t[0] += dx, a.t[1] += dy, a.t[2] += dz;
}

void EffectMatRotate(EffectMatrix& a, int axisA, int axisB, double degrees) {
  const double th = degrees * kDegree, c = std::cos(th), s = std::sin(th);
  // Multiplies the rotation in from the right, so it acts on a point before what the matrix
  // already holds, and the translation stays as it is. Both old values are saved because each new
  // one needs them. On an identity, 90 degrees in axes 0 and 1 takes (1, 0) to (0, 1).
  for (auto& row : a.m) {
    const double ra = row[axisA], rb = row[axisB];
    row[axisA] = ra * c + rb * s;
    row[axisB] = rb * c - ra * s;
  }
}

EffectMatrix EffectMatShear(double sx, double sy) {
  EffectMatrix m;
  m.m[0][1] = sx;
  m.m[1][0] = sy;
  return m;
}

// The result applies b first and then a, so b's translation has to pass through a's matrix and
// scale.
EffectMatrix EffectMatCompose(const EffectMatrix& a, const EffectMatrix& b) {
  EffectMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += a.m[i][k] * b.m[k][j];
      r.m[i][j] = v;
    }
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int k = 0; k < 3; ++k) v += a.m[i][k] * b.t[k];
    r.t[i] = a.t[i] + a.s * v;
  }
  r.s = a.s * b.s;
  return r;
}

void EffectMatApply(const EffectMatrix& a, const double in[3], double out[3]) {
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int k = 0; k < 3; ++k) v += a.m[i][k] * in[k];
    out[i] = a.t[i] + a.s * v;
  }
}

int32_t SaturateToInt(double v) {
  // NaN and out-of-range values are dealt with first because casting them would be undefined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t RoundHalfAway(double v) { return SaturateToInt(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Warps --------------------------------------------------------------------------

void WarpOutline(EffectOutline& outline, const EffectSettings& s) {
  // Points are used without subtracting the box's corner, so the box must start at (0, 0).
  const int32_t w = outline.box.right - outline.box.left, h = outline.box.bottom - outline.box.top;
  if (w <= 0 || h <= 0) return;
  EffectMatrix c;
  EffectMatTranslate(c, w / 2, h / 2, 0);
  EffectMatRotate(c, 0, 1, s.rotation);
  EffectMatrix n;
  EffectMatTranslate(n, -(w / 2), -(h / 2), 0);
  const EffectMatrix sh = EffectMatShear(s.slant / 100.0, 0);
  // The shear is composed last, so it acts after the turn about the centre and slants about y = 0:
  // with a slant of 50 and no rotation, a point at y = 40 moves 20 to the right and one at y = 0
  // stays.
  c = EffectMatCompose(sh, c);
  const EffectMatrix f = EffectMatCompose(c, n);
  const double k = s.warpAmount / 100.0;
  for (Point32& p : outline.points) {
    double x = 0, y = 0;
    WarpPoint(s.warpShape, k, w, h, p.x, p.y, &x, &y);
    const double in[3] = {static_cast<double>(Trunc(x)), static_cast<double>(Trunc(y)), 0};
    double out[3];
    EffectMatApply(f, in, out);
    p = {RoundHalfAway(out[0]), RoundHalfAway(out[1])};
  }
}

// Frame, fitting, shadow -----------------------------------------------------------

bool AddFrameOutline(EffectOutline& o) {
  if (o.points.empty()) return false;
  Rect32 b;
  Bounds(o.points, b);
  const Point32 corners[5] = {{b.left, b.top}, {b.left, b.bottom}, {b.right, b.bottom}, {b.right, b.top},
                              {b.left, b.top}};
  std::vector<Point32> frame{corners[0]};
  for (int i = 0; i < 4; ++i) {
    // Each side gets points at its quarters, so that a warp can bend it: a side from 0 to 100
    // yields 25, 50, 75 and 100. With the starting corner that makes 17 points, which kFramePoints
    // must match.
    const int64_t ax = corners[i].x, ay = corners[i].y, bx = corners[i + 1].x, by = corners[i + 1].y;
    frame.push_back({int32_t((3 * ax + bx) / 4), int32_t((3 * ay + by) / 4)});
    frame.push_back({int32_t((ax + bx) * 2 / 4), int32_t((ay + by) * 2 / 4)});
    frame.push_back({int32_t((3 * bx + ax) / 4), int32_t((3 * by + ay) / 4)});
    frame.push_back(corners[i + 1]);
  }
  o.points.insert(o.points.end(), frame.begin(), frame.end());
  o.sizes.push_back(kFramePoints);
  for (Point32& p : o.points) p.x -= b.left, p.y -= b.top;
  o.box = {0, 0, b.right - b.left, b.bottom - b.top};
  return true;
}

bool FitOutline(EffectOutline& o, const Rect32& rect) {
  if (o.points.empty()) return false;
  Rect32 b;
  Bounds(o.points, b);
  const double bw = double(b.right) - b.left, bh = double(b.bottom) - b.top;
  if (bw <= 0 || bh <= 0) return false;
  // The smaller ratio keeps the aspect and fits both directions: 200 by 100 into 300 by 300 scales
  // by 1.5 to 300 by 150. The result starts at the origin; the rectangle's own position is not
  // applied.
  const double scale = std::min((double(rect.bottom) - rect.top) / bh, (double(rect.right) - rect.left) / bw);
  int32_t maxX = 0, maxY = 0;
  for (Point32& p : o.points) {
    p = {Trunc((double(p.x) - b.left) * scale), Trunc((double(p.y) - b.top) * scale)};
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  o.box = {0, 0, maxX, maxY};
  return true;
}

void ShadowOutline(EffectOutline& shadow, const EffectSettings& s, int32_t w, int32_t h) {
  const double tx = s.shadowTransformX / 100.0, ty = s.shadowTransformY / 100.0;
  const int32_t dx = static_cast<int32_t>(int64_t(w) * s.shadowOffsetX / 100);
  const int32_t dy = static_cast<int32_t>(int64_t(h) * s.shadowOffsetY / 100);
  for (Point32& p : shadow.points) {
    // D is the height above the line y = h, so the shadow's foot stays on that line while the
    // styles reshape the rest.
    double X = double(p.x) + dx, D = h - (double(p.y) + dy);
    switch (s.shadowStyle) {
      case 1: X = (1 - tx) * X, D = (1 - ty) * D; break;
      case 2:
        // Narrows towards the middle in proportion to the height, so D must still be unshrunk
        // here. With w 200, h 100 and tx 1, the point X = 200 goes to 150 at D = 50 and to 100 at
        // D = 100.
        if (h != 0) X = X - ((X - w / 2) / h) * tx * D;
        D = (1 - ty) * D;
        break;
      case 3: {
        // Leans the shadow sideways by tx times the full height; the height itself is shrunk only
        // afterwards.
        const EffectMatrix m = EffectMatShear(tx, 0);
        const double in[3] = {X, D, 0};
        double out[3];
        EffectMatApply(m, in, out);
        X = out[0], D = (1 - ty) * D;
        break;
      }
      default: break;
    }
    p = {RoundHalfAway(X), RoundHalfAway(h - D)};
  }
}

bool FitOutlineWithShadow(EffectOutline& text, EffectOutline& shadow, const Rect32& rect) {
  if (text.points.empty() && shadow.points.empty()) return false;
  // One box and one scale serve both outlines, otherwise the shadow would shift against its text.
  std::vector<Point32> all = text.points;
  all.insert(all.end(), shadow.points.begin(), shadow.points.end());
  Rect32 b;
  Bounds(all, b);
  const double left = double(b.left) - 8, top = double(b.top) - 8;
  // A margin of 8 on each side is added before scaling, so it scales too. It also keeps the
  // divisors above zero when all points coincide.
  const double bw = double(b.right) - b.left + 16, bh = double(b.bottom) - b.top + 16;
  const double scale = std::min((double(rect.bottom) - rect.top) / bh, (double(rect.right) - rect.left) / bw);
  for (EffectOutline* o : {&text, &shadow}) {
    int32_t maxX = 0, maxY = 0;
    for (Point32& p : o->points) {
      p = {Trunc((p.x - left) * scale), Trunc((p.y - top) * scale)};
      maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    o->box = {0, 0, maxX, maxY};
  }
  return true;
}

void MoveOutline(EffectOutline& o, int32_t dx, int32_t dy) {
  for (Point32& p : o.points) p.x += dx, p.y += dy;
  o.box.left += dx, o.box.right += dx, o.box.top += dy, o.box.bottom += dy;
}

// Glyph outlines -------------------------------------------------------------------

int32_t FixedToUnit(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

void FlattenCurve(FixedPoint s, FixedPoint c, FixedPoint e, int depth, std::vector<FixedPoint>& out) {
  // Whole units serve only the flatness test, where 1.5 rounds to 2 and -1.5 to -1; the midpoints
  // below keep their fractions.
  const int32_t sx = FixedToUnit(s.x), sy = FixedToUnit(s.y), cx = FixedToUnit(c.x), cy = FixedToUnit(c.y);
  const int32_t ex = FixedToUnit(e.x), ey = FixedToUnit(e.y);
  auto near = [](int32_t a, int32_t b) { return std::abs(int64_t(a) - b) <= kFlatnessTolerance; };
  if (near(sx, cx) && near(sy, cy) && near(ex, cx) && near(ey, cy)) return;
  auto mid = [](FixedPoint a, FixedPoint b) {
    return FixedPoint{static_cast<int32_t>((int64_t(a.x) + b.x) / 2), static_cast<int32_t>((int64_t(a.y) + b.y) / 2)};
  };
  // Halves the curve and recurses left, middle, right, which keeps the points in drawing order.
  // Neither end is emitted, so the caller adds the end itself; depth 3 yields at most 15 points.
  const FixedPoint m1 = mid(s, c), m2 = mid(c, e), m = mid(m1, m2);
  if (depth > 0) FlattenCurve(s, m1, m, depth - 1, out);
  out.push_back(m);
  if (depth > 0) FlattenCurve(m, m2, e, depth - 1, out);
}

namespace {

// The sign is carried through unsigned types to avoid shifting a negative number: value -1 with
// fract 0x8000 becomes -0.5 in 16.16.
int32_t FixedOf(const qvn::FIXED& f) { return static_cast<int32_t>((uint32_t(uint16_t(f.value)) << 16) | f.fract); }
FixedPoint PointOf(const qvn::POINTFX& p) { return {FixedOf(p.x), FixedOf(p.y)}; }

}  // namespace

int32_t ParseGlyphOutline(const uint8_t* buffer, uint32_t size, int32_t dpiX, int32_t dpiY, int32_t penX,
                          int32_t penY, EffectOutline& outline) {
  if (!buffer || dpiX <= 0 || dpiY <= 0) return kEffectErrorNone;
  // Room is held back for the points and the one polygon that AddFrameOutline adds later.
  const int32_t pointLimit = kEffectPointCapacity - kFramePoints;
  const int32_t polygonLimit = kEffectPolygonCapacity - 1;
  // Pen positions go from device pixels to 0.1 mm, 254 to the inch: 48 pixels at 96 dpi become
  // 127.
  const int32_t offX = static_cast<int32_t>(int64_t(penX) * 254 / dpiX);
  const int32_t offY = static_cast<int32_t>(int64_t(penY) * 254 / dpiY);
  std::vector<FixedPoint> poly;
  uint32_t at = 0;
  while (at + sizeof(qvn::TTPOLYGONHEADER) <= size) {
    qvn::TTPOLYGONHEADER head;
    std::memcpy(&head, buffer + at, sizeof head);
    // A length shorter than the header could keep the loop from advancing, and one past the buffer
    // would read beyond it. Either ends the parse, with the earlier polygons kept.
    if (head.cb < sizeof head || head.cb > size - at) break;
    const uint32_t end = at + head.cb;
    poly.clear();
    FixedPoint prev = PointOf(head.pfxStart);
    const FixedPoint start = prev;
    poly.push_back(prev);
    uint32_t c = at + sizeof head;
    while (c + 4 <= end) {
      uint16_t type = 0, count = 0;
      std::memcpy(&type, buffer + c, 2);
      std::memcpy(&count, buffer + c + 2, 2);
      c += 4;
      if (uint64_t(count) * sizeof(qvn::POINTFX) > end - c) break;
      std::vector<FixedPoint> b(count);
      for (uint16_t i = 0; i < count; ++i) {
        qvn::POINTFX p;
        std::memcpy(&p, buffer + c + i * sizeof p, sizeof p);
        b[i] = PointOf(p);
      }
      c += count * sizeof(qvn::POINTFX);
      if (type == qvn::TT_PRIM_QSPLINE && count >= 2) {
        for (uint16_t i = 0; i + 1 < count; ++i) {
          const FixedPoint ctl = b[i];
          // Every point but the last is a control point, and the curve passes midway between
          // neighbouring controls. Points A, B, C give one curve to the middle of A and B, and a
          // second from there to C.
          const FixedPoint to = i + 2 == count ? b[count - 1]
                                               : FixedPoint{static_cast<int32_t>((int64_t(b[i].x) + b[i + 1].x) / 2),
                                                            static_cast<int32_t>((int64_t(b[i].y) + b[i + 1].y) / 2)};
          FlattenCurve(prev, ctl, to, 3, poly);
          poly.push_back(to);
          prev = to;
        }
      } else {
        for (const FixedPoint& to : b) {
          // Straight segments are split like curves, with their midpoint as control, so that long
          // ones have points for a warp to bend.
          const FixedPoint ctl{static_cast<int32_t>((int64_t(prev.x) + to.x) / 2),
                               static_cast<int32_t>((int64_t(prev.y) + to.y) / 2)};
          FlattenCurve(prev, ctl, to, 3, poly);
          poly.push_back(to);
          prev = to;
        }
      }
    }
    poly.push_back(start);
    // Checked before anything is appended, so an outline that is full never holds part of a
    // polygon.
    if (int64_t(outline.points.size()) + int64_t(poly.size()) >= pointLimit ||
        int64_t(outline.sizes.size()) + 1 >= polygonLimit)
      return kEffectErrorCapacity;
    for (const FixedPoint& p : poly)
      outline.points.push_back({static_cast<int32_t>(int64_t(FixedToUnit(p.x)) * 254 / dpiX) + offX,
                                static_cast<int32_t>(int64_t(FixedToUnit(p.y)) * 254 / dpiY) + offY});
    outline.sizes.push_back(static_cast<int32_t>(poly.size()));
    at = end;
  }
  return kEffectErrorNone;
}

// Fills -----------------------------------------------------------------------------

uint32_t EffectStripColor(int32_t kind, int32_t i, uint32_t c1, uint32_t c2) {
  const bool back = kind == 3 || kind == 4 || kind == 7 || kind == 8;
  // These kinds run towards the second colour and back: n climbs from 0 to 63, then falls from 63
  // to 0.
  const int32_t n = back ? (i < 64 ? i : 127 - i) : i;
  const double N = back ? 64 : 128;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    const double d = (b - a) / N;
    // Each colour byte is stepped separately and truncated. From 0 to 255, strip 127 of a one-way
    // fill gets 253, so the second colour is approached but not reached.
    out |= (uint32_t(a + static_cast<int32_t>(std::trunc(n * d))) & 0xFF) << shift;
  }
  return out;
}

std::vector<FillStrip> EffectFillStrips(int32_t kind, int32_t W, int32_t H, uint32_t c1, uint32_t c2) {
  std::vector<FillStrip> out;
  if (kind == 0) {
    out.push_back({{{0, 0}, {0, H}, {W, H}, {W, 0}}, c1 & 0xFFFFFF});
    return out;
  }
  if (kind < 1 || kind > 8) return out;
  const int64_t w = W, h = H;
  for (int32_t i = 0; i < kEffectStrips; ++i) {
    FillStrip s{};
    s.color = EffectStripColor(kind, i, c1, c2);
    // Each strip ends where the next begins, so rounding leaves no gaps and the last one ends at
    // the full size. This holds only while kEffectStrips is 128. Below 128 units some strips are
    // empty.
    const int32_t x0 = int32_t(i * w / 128), x1 = int32_t((i + 1) * w / 128);
    const int32_t y0 = int32_t(i * h / 128), y1 = int32_t((i + 1) * h / 128);
    const int32_t j = i < 64 ? i : i - 64;
    const int32_t a0 = int32_t(j * w / 64), a1 = int32_t((j + 1) * w / 64);
    const int32_t b0 = int32_t(j * h / 64), b1 = int32_t((j + 1) * h / 64);
    switch (kind) {
      case 1: case 3: s.p[0] = {x0, 0}, s.p[1] = {x1, 0}, s.p[2] = {x1, H}, s.p[3] = {x0, H}; break;
      case 2: case 4: s.p[0] = {0, y0}, s.p[1] = {W, y0}, s.p[2] = {W, y1}, s.p[3] = {0, y1}; break;
      case 5: case 7:
        // The first 64 strips run from the top left corner to the diagonal, the other 64 from
        // there to the bottom right corner. Kinds 6 and 8 mirror this from the top right.
        if (i < 64) s.p[0] = {a0, 0}, s.p[1] = {a1, 0}, s.p[2] = {0, b1}, s.p[3] = {0, b0};
        else s.p[0] = {a0, H}, s.p[1] = {a1, H}, s.p[2] = {W, b1}, s.p[3] = {W, b0};
        break;
      default:  // 6, 8
        if (i < 64) s.p[0] = {W - a0, 0}, s.p[1] = {W - a1, 0}, s.p[2] = {W, b1}, s.p[3] = {W, b0};
        else s.p[0] = {W - a0, H}, s.p[1] = {W - a1, H}, s.p[2] = {0, b1}, s.p[3] = {0, b0};
        break;
    }
    out.push_back(s);
  }
  return out;
}
