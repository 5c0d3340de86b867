// The 20 warp shapes of effect text: one point (x, y) of an outline whose
// box is w x h (y growing upward, as fonts report it) bent by the shape at
// amount k (percent / 100), giving y growing downward. The layout engine
// bends the glyph outlines with it and the text-effect dialog draws its
// shape pictures with it.
#pragma once

#include <cmath>
#include <cstdint>

// A shape outside 0-19 as the dialog reads it: -20..39 modulo 20, else 0.
inline int32_t NormalWarpShape(int32_t shape) {
  if (shape >= 0 && shape < 20) return shape;
  if (shape >= -20 && shape < 40) return ((shape % 20) + 20) % 20;
  return 0;
}

inline void WarpPoint(int32_t shape, double k, double w, double h, double x, double y, double* ox, double* oy) {
  constexpr double kPi = 3.1415926535;
  constexpr double kHalfPi = 1.57079632675;
  double X = x, Y = y;
  switch (shape) {
    case 0: Y = ((1 - x / w) * k - 1) * y + h; break;
    case 1: X = (1 - k * y / h) * x, Y = h - y; break;
    case 2: Y = h + (k / w) * (y - h) * x - y; break;
    case 3: X = x - (x - w) * k * (1 - y / h), Y = h - y; break;
    case 4: Y = (1 - k * x / w) * h - y; break;
    case 5: X = x + k * w / h * y, Y = h - y; break;
    case 6: Y = h + (y - h / 2) * k / w * x - y; break;
    case 7: X = x - (x - w / 2) * k / h * y, Y = h - y; break;
    case 8: {
      const double t = x / w;
      Y = h / 2 - (4 * t * k * (1 - t) + 1) * (y - h / 2);
      break;
    }
    case 9: {
      const double t = y / h;
      X = w / 2 + (4 * k * (1 - t) * t + 1) * (x - w / 2), Y = h - y;
      break;
    }
    case 10: Y = h - 2 * h * x * (1 - x / w) * k / w - y; break;
    case 11: X = x + 2 * y * (1 - y / h) * k * w / h, Y = h - y; break;
    case 12: {
      const double t = x / w;
      Y = h - 3 * t * (1 - t) * k * (1 - 2 * t) * h - y;
      break;
    }
    case 13: {
      const double t = y / h;
      X = x + 3 * t * (1 - t) * k * w * (1 - 2 * t), Y = h - y;
      break;
    }
    case 14: {
      const double t = x / w, e = 3 * t * (1 - t) * (1 - 2 * t) * h * k;
      Y = e + (-1 - (2 * e / h + 1) * k) * y + h;
      break;
    }
    case 15: {
      const double t = y / h, e = 3 * t * (1 - t) * (1 - 2 * t) * w * k;
      X = (1 + (2 * e / w + 1) * k) * x - e, Y = h - y;
      break;
    }
    case 16: {
      const double r = ((1 - k) * h + y) / 2, a = (1 - x / w) * kPi;
      X = r * std::cos(a) + h / 2, Y = h - r * std::sin(a);
      break;
    }
    case 17: {
      const double r = ((1 - k) * h + x) / 2, a = (y / h) * kPi - kHalfPi;
      X = r * std::cos(a), Y = h / 2 - r * std::sin(a);
      break;
    }
    case 18: {
      const double r = ((1 - k) * h + (h - y)) / 2, a = (x / w) * kPi + kPi;
      X = r * std::cos(a) + h / 2, Y = -r * std::sin(a);
      break;
    }
    case 19: {
      const double r = ((1 - k) * h + (w - x)) / 2, a = (1 - y / h) * kPi + kHalfPi;
      X = r * std::cos(a) + h, Y = h / 2 - r * std::sin(a);
      break;
    }
    default: break;
  }
  *ox = X, *oy = Y;
}

