/*
 * Computes gradient colours and areas, moves selections among numbered styles and shapes, and
 * filters or cuts strings, without keeping any state between calls. GradientColors and
 * GradientBand work as a pair: the colour of step i fills the band of step i, so both must be
 * called with the same kind and number of steps.
 */
#include "fnteffect_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qvn/text/text.h"

namespace qvn::dialogs {

const uint32_t kEffectGridColors[kGridRows][kGridColumns] = {
    {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFBFBF, 0xFFFFFF, 0xFF7F00, 0xFF007F,
     0x00FF7F},
    {0x3F3F3F, 0xBF0000, 0x00BF00, 0x0000BF, 0xBFBF00, 0xBF00BF, 0x00BFBF, 0xBFFFBF, 0x7FFF00, 0x7F00FF, 0x007FFF,
     0xFFBFBF},
    {0x7F7F7F, 0xF70000, 0x007F00, 0x00007F, 0x7F7F00, 0x7F007F, 0x007F7F, 0xBFBFFF, 0x000000, 0x7F7F7F, 0x123456,
     0x234567},
    {0xBFBFBF, 0xFF7F7F, 0x7FFF7F, 0x7F7FFF, 0xFFFF7F, 0xFF7FFF, 0x7FFFFF, 0xFFFFBF, 0x3F3F3F, 0xBFBFBF, 0x654321,
     0x765432},
};

namespace {
bool ThereAndBack(int32_t kind) { return kind == 3 || kind == 4 || kind == 7 || kind == 8; }
}  // namespace

std::vector<uint32_t> GradientColors(int32_t kind, int32_t steps, uint32_t start, uint32_t end) {
  std::vector<uint32_t> out;
  if (steps <= 0) return out;
  const int32_t half = steps / 2;
  // Kinds that go there and back reach the far colour in half the steps; the 1 avoids a division
  // by zero for a single step. The end colour itself is not reached: 16 steps from 0 to 255 stop
  // at 239 one way and at 223 there and back.
  const double divisor = ThereAndBack(kind) ? std::max(half, 1) : steps;
  for (int32_t i = 0; i < steps; ++i) {
    // The second half mirrors the first: of 16 steps, 7 and 8 both use index 7 and step 15 uses 0.
    const int32_t index = ThereAndBack(kind) && i >= half ? steps - i - 1 : i;
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int32_t a = (start >> shift) & 0xFF, b = (end >> shift) & 0xFF;
      const double v = a + index * ((b - a) / divisor);
      c |= uint32_t(std::clamp(static_cast<int32_t>(std::lround(v)), 0, 255)) << shift;
    }
    out.push_back(c);
  }
  return out;
}

QPolygon GradientBand(int32_t kind, int32_t steps, int32_t i, const QRect& r) {
  const int32_t L = r.left(), T = r.top(), W = r.width(), H = r.height(), R = L + W, B = T + H;
  if (kind == 1 || kind == 3) {
    // Each edge is computed from its own index, so neighbouring bands meet despite rounding: width
    // 10 in 4 steps gives edges 0, 2, 5, 7, 10.
    const int32_t x0 = L + i * W / steps, x1 = L + (i + 1) * W / steps;
    return QPolygon(QRect(QPoint(x0, T), QPoint(x1 - 1, B - 1)), true);
  }
  if (kind == 2 || kind == 4) {
    const int32_t y0 = T + i * H / steps, y1 = T + (i + 1) * H / steps;
    return QPolygon(QRect(QPoint(L, y0), QPoint(R - 1, y1 - 1)), true);
  }
  // Diagonal bands fill two triangles. With 16 steps, 0 to 7 run from one top corner to the
  // diagonal, and 8 to 15 go on from there to the opposite bottom corner, counting j from 0 again.
  const int32_t h = std::max(steps / 2, 1);
  const bool first = i < h;
  const int32_t j = first ? i : i - h;
  const int32_t x0 = j * W / h, x1 = (j + 1) * W / h, y0 = j * H / h, y1 = (j + 1) * H / h;
  QPolygon p;
  if (kind == 5 || kind == 7) {
    if (first) p << QPoint(L + x0, T) << QPoint(L + x1, T) << QPoint(L, T + y1) << QPoint(L, T + y0);
    else p << QPoint(L + x0, B) << QPoint(L + x1, B) << QPoint(R, T + y1) << QPoint(R, T + y0);
  } else {
    if (first) p << QPoint(R - x0, T) << QPoint(R - x1, T) << QPoint(R, T + y1) << QPoint(R, T + y0);
    else p << QPoint(R - x0, B) << QPoint(R - x1, B) << QPoint(L, T + y1) << QPoint(L, T + y0);
  }
  return p;
}

int32_t MoveShadowStyle(int32_t style, int32_t delta) {
  // Style 3 moved by +1 thus becomes 2. An unknown style counts as the first position.
  static constexpr int32_t kOrder[4] = {0, 1, 3, 2};
  int32_t at = 0;
  for (int32_t i = 0; i < 4; ++i)
    if (kOrder[i] == style) at = i;
  return kOrder[std::clamp(at + delta, 0, 3)];
}

// The second modulo is for negative sums: shape 1 moved by -4 gives -3, then 17.
int32_t MoveShape(int32_t shape, int32_t delta) { return ((shape + delta) % 20 + 20) % 20; }

bool PresetOfStyle(int32_t style, ShadowPreset* p) {
  switch (style) {
    case 1: *p = {2, 2, 0, 0}; return true;
    case 2: *p = {7, 7, 80, -30}; return true;
    case 3: *p = {7, 7, 50, 50}; return true;
    default: return false;
  }
}

int32_t NormalStyle(int32_t style) {
  if (style == 2) return 0;
  if (style == 3) return 1;
  return style == 1 ? 1 : 0;
}

std::string CutEffectText(std::string_view sjis) {
  return std::string(sjis.substr(0, FitLength(sjis, sizeof(TTextEffectRec::text))));
}

bool IsListedFace(const std::string& utf8, std::string* sjis) {
  if (utf8.empty() || utf8[0] == '#' || utf8[0] == '$' || utf8[0] == '&' || utf8[0] == '@') return false;
  std::optional<std::string> s = Utf8ToSjis(utf8);
  // The face field needs one byte for its terminator.
  if (!s || s->size() > sizeof(TTextEffectRec::faceName) - 1) return false;
  if (sjis) *sjis = *s;
  return true;
}

std::string RangeMessage(int32_t low, int32_t high) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d から %d までの値を入力してください。", low, high);
  return buf;
}

}  // namespace qvn::dialogs
