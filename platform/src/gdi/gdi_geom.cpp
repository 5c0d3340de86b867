#include "qvn/gdi/gdi_geom.h"

#include <algorithm>
#include <cmath>

namespace qvn {
namespace geom {

int32_t RoundNear(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -2147483520.0, 2147483520.0);
  return static_cast<int32_t>(std::lround(v));
}

double ScaleX(const Mapping& m) {
  if (m.mode == MM_TEXT || m.windowExt.x == 0) return 1.0;
  return static_cast<double>(m.viewportExt.x) / m.windowExt.x;
}
double ScaleY(const Mapping& m) {
  if (m.mode == MM_TEXT || m.windowExt.y == 0) return 1.0;
  return static_cast<double>(m.viewportExt.y) / m.windowExt.y;
}

PointF LpToDpF(const Mapping& m, DcPoint p) {
  return {(static_cast<double>(p.x) - m.windowOrg.x) * ScaleX(m) + m.viewportOrg.x,
          (static_cast<double>(p.y) - m.windowOrg.y) * ScaleY(m) + m.viewportOrg.y};
}

DcPoint LpToDp(const Mapping& m, DcPoint p) {
  if (m.mode == MM_TEXT) {
    const int64_t x = int64_t(p.x) - m.windowOrg.x + m.viewportOrg.x;
    const int64_t y = int64_t(p.y) - m.windowOrg.y + m.viewportOrg.y;
    return {RoundNear(double(x)), RoundNear(double(y))};
  }
  const PointF d = LpToDpF(m, p);
  return {RoundNear(d.x), RoundNear(d.y)};
}

DcPoint DpToLp(const Mapping& m, DcPoint p) {
  const double sx = ScaleX(m), sy = ScaleY(m);
  if (sx == 0 || sy == 0) return {};
  return {RoundNear((static_cast<double>(p.x) - m.viewportOrg.x) / sx + m.windowOrg.x),
          RoundNear((static_cast<double>(p.y) - m.viewportOrg.y) / sy + m.windowOrg.y)};
}

void AdjustIsotropic(Mapping& m) {
  if (m.mode != MM_ISOTROPIC || m.windowExt.x == 0 || m.windowExt.y == 0) return;
  const double ax = std::fabs(double(m.viewportExt.x) / m.windowExt.x);
  const double ay = std::fabs(double(m.viewportExt.y) / m.windowExt.y);
  if (ax > ay) {
    const double v = std::fabs(double(m.windowExt.x)) * ay;
    m.viewportExt.x = (m.viewportExt.x < 0 ? -1 : 1) * RoundNear(v);
  } else if (ay > ax) {
    const double v = std::fabs(double(m.windowExt.y)) * ax;
    m.viewportExt.y = (m.viewportExt.y < 0 ? -1 : 1) * RoundNear(v);
  }
}

void SetFixedMode(Mapping& m, int32_t mode, int32_t dpiX, int32_t dpiY) {
  int32_t units = 0;  // logical units per inch
  switch (mode) {
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    default: return;
  }
  m.windowExt = {units, units};
  m.viewportExt = {dpiX, -dpiY};
}

bool SegmentInBox(PointF a, PointF b, const BoxF& box, double& t0, double& t1) {
  t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  auto edge = [&](double p, double q) {  // keeps the part where p * t <= q
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  return edge(-dx, a.x - box.left) && edge(dx, box.right - a.x) && edge(-dy, a.y - box.top) &&
         edge(dy, box.bottom - a.y) && t0 <= t1;
}

namespace {

bool InBox(PointF p, const BoxF& box) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

}  // namespace

std::vector<std::vector<PointF>> DashFigure(const Figure& f, const std::vector<double>& pattern, const BoxF* within) {
  std::vector<PointF> pts = f.points;
  if (f.closed && !pts.empty()) pts.push_back(pts.front());
  double sum = 0;
  for (double d : pattern) sum += std::max(0.0, d);
  if (pattern.empty() || sum < 0.5) return {pts};
  std::vector<std::vector<PointF>> out;
  if (pts.empty()) return out;
  constexpr size_t kMaxPieces = 1u << 20;  // a huge line with a tiny pattern stops here
  // After one round of an odd-length pattern "on" and "off" swap roles.
  const double cycle = pattern.size() % 2 ? 2 * sum : sum;
  size_t idx = 0;
  double rem = std::max(0.0, pattern[0]);
  bool on = true;
  auto next = [&] {
    on = !on;
    idx = (idx + 1) % pattern.size();
    rem = std::max(0.0, pattern[idx]);
  };
  // Moves the pattern on by a length that is not drawn.
  auto skip = [&](double d) {
    if (d < rem) {
      rem -= d;
      return;
    }
    d -= rem;
    next();
    d = std::fmod(d, cycle);
    while (d >= rem) {
      d -= rem;
      next();
    }
    rem -= d;
  };
  std::vector<PointF> cur{pts[0]};
  if (within && !InBox(pts[0], *within)) cur.clear();
  for (size_t i = 1; i < pts.size() && out.size() < kMaxPieces; ++i) {
    const PointF a = pts[i - 1], b = pts[i];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0) || !std::isfinite(len)) continue;
    auto at = [&](double t) { return PointF{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len}; };
    // The part of the edge walked dash by dash: all of it, or what lies in the box.
    double t = 0, end = len;
    const bool cut = within && !(InBox(a, *within) && InBox(b, *within));
    if (cut) {
      double from = len, to = len;  // the part within the box, as lengths from a
      if (double t0 = 0, t1 = 0; SegmentInBox(a, b, *within, t0, t1)) from = t0 * len, to = t1 * len;
      if (from > 0) {  // a lies outside: no piece is open
        cur.clear();
        skip(from);
        if (on && from < len) cur = {at(from)};
      }
      t = from;
      end = to;
    }
    while (end - t > rem && out.size() < kMaxPieces) {
      t += rem;
      const PointF p = at(t);
      if (on) {
        cur.push_back(p);
        out.push_back(std::move(cur));
        cur.clear();
      } else {
        cur = {p};
      }
      next();
    }
    rem -= end - t;
    if (end < len) {
      // The rest of the edge lies outside the box: the piece ends at its edge.
      if (on && !cur.empty()) {
        cur.push_back(at(end));
        out.push_back(std::move(cur));
      }
      cur.clear();
      skip(len - end);
      if (on && InBox(b, *within)) cur = {b};
      continue;
    }
    if (on) cur.push_back(b);
  }
  if (on && cur.size() >= 2) out.push_back(std::move(cur));
  return out;
}

void LinePixels(DcPoint a, DcPoint b, std::vector<DcPoint>& out) {
  int64_t x = a.x, y = a.y;
  const int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = -std::llabs(int64_t(b.y) - a.y);
  const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t err = dx + dy;
  while (x != b.x || y != b.y) {
    out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

std::vector<int32_t> CosmeticStyle(uint32_t penStyle) {
  switch (penStyle & 0x0F) {
    case 1: return {18, 6};                 // PS_DASH
    case 2: return {3, 3};                  // PS_DOT
    case 3: return {9, 6, 3, 6};            // PS_DASHDOT
    case 4: return {9, 3, 3, 3, 3, 3};      // PS_DASHDOTDOT
    case 8: return {1, 1};                  // PS_ALTERNATE
    default: return {};
  }
}

bool HatchBit(int32_t hatchStyle, int32_t x, int32_t y) {
  const int32_t cx = x & 7, cy = y & 7;
  switch (hatchStyle) {
    case 0: return cy == 7;                         // HS_HORIZONTAL
    case 1: return cx == 7;                         // HS_VERTICAL
    case 2: return cx == cy;                        // HS_FDIAGONAL  (\)
    case 3: return cx + cy == 7;                    // HS_BDIAGONAL  (/)
    case 4: return cx == 7 || cy == 7;              // HS_CROSS
    case 5: return cx == cy || cx + cy == 7;        // HS_DIAGCROSS
    default: return false;
  }
}

namespace {
void Subdivide(PointF p0, PointF p1, PointF p2, PointF p3, int depth, std::vector<PointF>& out) {
  // Flat enough when the control points lie within a quarter pixel of the chord.
  const double dx = p3.x - p0.x, dy = p3.y - p0.y;
  const double d1 = std::fabs((p1.x - p3.x) * dy - (p1.y - p3.y) * dx);
  const double d2 = std::fabs((p2.x - p3.x) * dy - (p2.y - p3.y) * dx);
  const double chord2 = dx * dx + dy * dy;
  const bool flat = chord2 > 0 ? (d1 + d2) * (d1 + d2) <= 0.0625 * chord2
                               : std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p0.x, p2.y - p0.y) < 0.25;
  if (flat || depth >= 12 || !std::isfinite(chord2)) {
    out.push_back(p3);
    return;
  }
  auto mid = [](PointF a, PointF b) { return PointF{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  const PointF a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  const PointF ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
  Subdivide(p0, a, ab, m, depth + 1, out);
  Subdivide(m, bc, c, p3, depth + 1, out);
}
}  // namespace

void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out) {
  Subdivide(p0, p1, p2, p3, 0, out);
}

Figures PathFigures(const std::vector<PathPoint>& path, bool closeAll) {
  Figures figs;
  Figure cur;
  auto flush = [&] {
    if (!cur.points.empty()) {
      if (closeAll) cur.closed = true;
      figs.push_back(std::move(cur));
    }
    cur = Figure{};
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t kind = path[i].type & ~PT_CLOSEFIGURE;
    bool close = path[i].type & PT_CLOSEFIGURE;
    if (kind == PT_MOVETO || cur.points.empty()) {
      flush();
      cur.points.push_back(path[i].p);
      if (kind == PT_MOVETO) close = false;
    } else if (kind == PT_BEZIERTO && i + 2 < path.size()) {
      FlattenBezier(cur.points.back(), path[i].p, path[i + 1].p, path[i + 2].p, cur.points);
      i += 2;
      close = path[i].type & PT_CLOSEFIGURE;
    } else {
      cur.points.push_back(path[i].p);
    }
    if (close) {
      cur.closed = true;
      flush();
    }
  }
  flush();
  return figs;
}

std::vector<PointF> EllipsePoints(double l, double t, double r, double b) {
  constexpr double k = 0.5522847498;
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  const double ex = rx * k, ey = ry * k;
  return {{r, cy},      {r, cy + ey}, {cx + ex, b}, {cx, b},      {cx - ex, b},
          {l, cy + ey}, {l, cy},      {l, cy - ey}, {cx - ex, t}, {cx, t},
          {cx + ex, t}, {r, cy - ey}, {r, cy}};
}

int32_t PixelOf(double v) { return RoundNear(std::floor(v + 0.5)); }

namespace {

// The sample rows of a figure set are whole numbers; coordinates far outside
// any device are held here so that the arithmetic stays exact enough.
constexpr double kFar = double(1 << 30);

struct Edge {
  double ax, ay, bx, by;
  int dir;  // +1 downwards, -1 upwards
  bool upright() const { return ax == bx; }
  // Spans row y: top vertex in, bottom vertex out.
  bool crosses(double y) const { return ay <= y && y < by; }
  double xAt(double y) const { return ax + (y - ay) * (bx - ax) / (by - ay); }
};

std::vector<Edge> EdgesOf(const Figures& figures) {
  std::vector<Edge> edges;
  for (const Figure& f : figures) {
    const size_t n = f.points.size();
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      PointF a = f.points[i], b = f.points[(i + 1) % n];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
      a = {std::clamp(a.x, -kFar, kFar), std::clamp(a.y, -kFar, kFar)};
      b = {std::clamp(b.x, -kFar, kFar), std::clamp(b.y, -kFar, kFar)};
      if (a.y == b.y) continue;  // a level edge crosses no row
      if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y, 1});
      else edges.push_back({b.x, b.y, a.x, a.y, -1});
    }
  }
  return edges;
}

// The covered runs of row y from the edges crossing it: a pixel x is inside
// when the crossings at or left of x put it inside under the fill mode.
// Only columns colFrom..colTo-1 are asked for: crossings at or left of
// colFrom count alike for all of them and need no order, those right of
// colTo - 1 decide nothing there.
void RowRuns(const std::vector<const Edge*>& active, int32_t fillMode, int32_t y, int32_t colFrom, int32_t colTo,
             std::vector<std::pair<double, int>>& xs, std::vector<std::pair<int32_t, int32_t>>& out) {
  out.clear();
  xs.clear();
  int winding = 0, crossings = 0;
  const double left = colFrom, right = double(colTo) - 1;
  for (const Edge* e : active) {
    const double x = e->xAt(y);
    if (x <= left) {
      winding += e->dir;
      ++crossings;
    } else if (x <= right) {
      xs.push_back({x, e->dir});
    }
  }
  auto insideNow = [&] { return fillMode == WINDING ? winding != 0 : (crossings & 1) != 0; };
  auto close = [&](double from, int32_t x1) {
    const int32_t x0 = RoundNear(std::ceil(from));
    if (x0 < x1) {
      if (!out.empty() && out.back().second >= x0) out.back().second = std::max(out.back().second, x1);
      else out.push_back({x0, x1});
    }
  };
  std::sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool inside = insideNow();
  double from = left;
  for (const auto& [x, dir] : xs) {
    winding += dir;
    ++crossings;
    const bool now = insideNow();
    if (now == inside) continue;
    if (now) from = x;
    else close(from, RoundNear(std::ceil(x)));
    inside = now;
  }
  if (inside) close(from, colTo);
}

}  // namespace

std::vector<PixelRun> CoveredRuns(const Figures& figures, int32_t fillMode, int32_t rowFrom, int32_t rowTo,
                                  int32_t colFrom, int32_t colTo) {
  std::vector<PixelRun> runs;
  if (rowFrom >= rowTo || colFrom >= colTo) return runs;
  // An edge crosses rows first..last-1: the first row at or below its top
  // vertex up to the first at or below its bottom one. Edges that cross no
  // row asked for are dropped here.
  struct Span {
    int64_t first, last;
    const Edge* edge;
  };
  const std::vector<Edge> edges = EdgesOf(figures);
  std::vector<Span> spans;
  spans.reserve(edges.size());
  for (const Edge& e : edges) {
    const int64_t first = std::max<int64_t>(int64_t(std::ceil(e.ay)), rowFrom);
    const int64_t last = std::min<int64_t>(int64_t(std::ceil(e.by)), rowTo);
    if (first < last) spans.push_back({first, last, &e});
  }
  if (spans.empty()) return runs;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  // Rows where the set of crossing edges changes.
  std::vector<int64_t> events;
  events.reserve(spans.size() * 2);
  for (const Span& s : spans) {
    events.push_back(s.first);
    events.push_back(s.last);
  }
  std::sort(events.begin(), events.end());
  events.erase(std::unique(events.begin(), events.end()), events.end());
  // The active edge list: edges join at their first row and leave at their
  // last, so each band between two events costs only the edges crossing it.
  std::vector<const Span*> active;
  std::vector<const Edge*> crossing;
  std::vector<std::pair<double, int>> xs;
  std::vector<std::pair<int32_t, int32_t>> row;
  size_t joined = 0;
  for (size_t k = 0; k + 1 < events.size(); ++k) {
    const int64_t bandFrom = events[k], bandTo = events[k + 1];
    while (joined < spans.size() && spans[joined].first <= bandFrom) active.push_back(&spans[joined++]);
    std::erase_if(active, [&](const Span* s) { return s->last <= bandFrom; });
    if (active.empty()) continue;
    crossing.clear();
    bool allUpright = true;
    for (const Span* s : active) {
      crossing.push_back(s->edge);
      allUpright = allUpright && s->edge->upright();
    }
    // Upright edges cross every row of the band at the same place.
    const int64_t step = allUpright ? bandTo - bandFrom : 1;
    for (int64_t y = bandFrom; y < bandTo; y += step) {
      RowRuns(crossing, fillMode, int32_t(y), colFrom, colTo, xs, row);
      for (const auto& [x0, x1] : row) runs.push_back({int32_t(y), int32_t(y + step), x0, x1});
    }
  }
  return runs;
}

bool PixelCovered(const Figures& figures, int32_t fillMode, DcPoint pixel) {
  for (const PixelRun& r : CoveredRuns(figures, fillMode, pixel.y, pixel.y + 1))
    if (pixel.x >= r.x0 && pixel.x < r.x1) return true;
  return false;
}

bool PointInPolygons(const std::vector<std::vector<DcPoint>>& polygons, int32_t fillMode, DcPoint pixel) {
  Figures figs;
  figs.reserve(polygons.size());
  for (const auto& poly : polygons) {
    Figure f;
    f.closed = true;
    for (DcPoint q : poly) f.points.push_back({double(q.x), double(q.y)});
    figs.push_back(std::move(f));
  }
  return PixelCovered(figs, fillMode, pixel);
}

}  // namespace geom
}  // namespace qvn
