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

std::vector<std::vector<PointF>> DashFigure(const Figure& f, const std::vector<double>& pattern) {
  std::vector<PointF> pts = f.points;
  if (f.closed && !pts.empty()) pts.push_back(pts.front());
  double sum = 0;
  for (double d : pattern) sum += std::max(0.0, d);
  if (pattern.empty() || sum < 0.5) return {pts};
  std::vector<std::vector<PointF>> out;
  if (pts.empty()) return out;
  constexpr size_t kMaxPieces = 1u << 20;  // a huge line with a tiny pattern stops here
  size_t idx = 0;
  double rem = std::max(0.0, pattern[0]);
  bool on = true;
  std::vector<PointF> cur{pts[0]};
  for (size_t i = 1; i < pts.size() && out.size() < kMaxPieces; ++i) {
    const PointF a = pts[i - 1], b = pts[i];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= 0) continue;
    double t = 0;
    while (len - t > rem && out.size() < kMaxPieces) {
      t += rem;
      const PointF p{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len};
      if (on) {
        cur.push_back(p);
        out.push_back(std::move(cur));
        cur.clear();
      } else {
        cur = {p};
      }
      on = !on;
      idx = (idx + 1) % pattern.size();
      rem = std::max(0.0, pattern[idx]);
    }
    rem -= len - t;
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
void RowRuns(const std::vector<const Edge*>& active, int32_t fillMode, int32_t y,
             std::vector<std::pair<int32_t, int32_t>>& out) {
  out.clear();
  std::vector<std::pair<double, int>> xs;
  xs.reserve(active.size());
  for (const Edge* e : active) xs.push_back({e->xAt(y), e->dir});
  std::sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int winding = 0, crossings = 0;
  bool inside = false;
  double from = 0;
  for (const auto& [x, dir] : xs) {
    winding += dir;
    ++crossings;
    const bool now = fillMode == WINDING ? winding != 0 : (crossings & 1) != 0;
    if (now == inside) continue;
    if (now) {
      from = x;
    } else {
      const int32_t x0 = RoundNear(std::ceil(from)), x1 = RoundNear(std::ceil(x));
      if (x0 < x1) {
        if (!out.empty() && out.back().second >= x0) out.back().second = std::max(out.back().second, x1);
        else out.push_back({x0, x1});
      }
    }
    inside = now;
  }
}

}  // namespace

std::vector<PixelRun> CoveredRuns(const Figures& figures, int32_t fillMode, int32_t rowFrom, int32_t rowTo) {
  std::vector<PixelRun> runs;
  const std::vector<Edge> edges = EdgesOf(figures);
  if (edges.empty() || rowFrom >= rowTo) return runs;
  // Rows where the set of crossing edges changes: the first row at or below
  // each vertex.
  std::vector<int64_t> events;
  events.reserve(edges.size() * 2 + 2);
  for (const Edge& e : edges) {
    events.push_back(int64_t(std::ceil(e.ay)));
    events.push_back(int64_t(std::ceil(e.by)));
  }
  events.push_back(rowFrom);
  events.push_back(rowTo);
  std::sort(events.begin(), events.end());
  events.erase(std::unique(events.begin(), events.end()), events.end());
  std::vector<const Edge*> active;
  std::vector<std::pair<int32_t, int32_t>> row;
  for (size_t k = 0; k + 1 < events.size(); ++k) {
    const int64_t bandFrom = std::max<int64_t>(events[k], rowFrom);
    const int64_t bandTo = std::min<int64_t>(events[k + 1], rowTo);
    if (bandFrom >= bandTo) continue;
    active.clear();
    bool allUpright = true;
    for (const Edge& e : edges) {
      if (!e.crosses(double(bandFrom))) continue;
      active.push_back(&e);
      allUpright = allUpright && e.upright();
    }
    if (active.empty()) continue;
    // Upright edges cross every row of the band at the same place.
    const int64_t step = allUpright ? bandTo - bandFrom : 1;
    for (int64_t y = bandFrom; y < bandTo; y += step) {
      RowRuns(active, fillMode, int32_t(y), row);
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
