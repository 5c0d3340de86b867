#include "matrix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTiny = 1e-99;
constexpr double kHuge = 1e99;
constexpr double kClip = 1e90;
// A pivot below this share of the matrix's largest entry is rounding
// residue: an item squashed to no width and turned has a determinant of
// 1e-17 or so instead of 0, and dividing by it gives entries of 1e34.
constexpr double kRelativeTiny = 1e-12;

double At(const Matrix3& m, int r, int c) { return m.m[r * 3 + c]; }

Matrix3 Make(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
             double a21, double a22) {
  return Matrix3{{a00, a01, a02, a10, a11, a12, a20, a21, a22}};
}

// Cuts toward zero into 32 bits; values beyond the range (or NaN) saturate
// instead of being undefined.
int32_t Trunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Entries beyond 1e90 (and NaN) become 0, so that a nearly singular matrix
// gives a finite inverse whichever way it was eliminated.
Matrix3 Clipped(Matrix3 m) {
  for (int i = 0; i < 9; ++i) {
    const double v = m.m[i];  // packed: copied out and back
    m.m[i] = std::fabs(v) <= kClip ? v : 0.0;  // NaN too becomes 0
  }
  return m;
}

// The smallest usable pivot of a matrix, relative to its size.
double PivotTolerance(const Matrix3& m) {
  double size = 0;
  for (int i = 0; i < 9; ++i) {
    const double v = m.m[i];  // copied out: the record is packed
    if (std::isfinite(v)) size = std::max(size, std::fabs(v));
  }
  return std::max(kTiny, size * kRelativeTiny);
}

// Gauss-Jordan in place without row exchanges. Sets anyTinyPivot when a
// pivot was (nearly) zero; such a pivot counts as zero.
Matrix3 InvertInPlace(const Matrix3& src, bool& anyTinyPivot) {
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = At(src, r, c);
  const double tiny = PivotTolerance(src);
  anyTinyPivot = false;
  for (int k = 0; k < 3; ++k) {
    const bool usable = std::fabs(a[k][k]) > tiny;
    const double p = usable ? a[k][k] : 0.0;
    if (!usable) anyTinyPivot = true;
    for (int j = 0; j < 3; ++j) a[k][j] = usable ? a[k][j] / p : kHuge;
    a[k][k] = usable ? 1.0 / p : kHuge;
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      const double f = a[i][k];
      for (int j = 0; j < 3; ++j) {
        if (j != k) a[i][j] = a[i][j] - a[k][j] * f;
      }
      a[i][k] = p == 0.0 ? f : -f / p;
    }
  }
  Matrix3 out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r * 3 + c] = a[r][c];
  return Clipped(out);
}

// Gauss-Jordan with partial pivoting (row exchanges). False when some
// column has no usable pivot left: the matrix is singular.
bool InvertPivoting(const Matrix3& src, Matrix3& out) {
  double a[3][6];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      a[r][c] = At(src, r, c);
      a[r][c + 3] = r == c ? 1.0 : 0.0;
    }
  }
  const double tiny = PivotTolerance(src);
  for (int k = 0; k < 3; ++k) {
    int best = k;
    for (int r = k + 1; r < 3; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[best][k])) best = r;
    if (!(std::fabs(a[best][k]) > tiny)) return false;
    if (best != k)
      for (int c = 0; c < 6; ++c) std::swap(a[k][c], a[best][c]);
    const double p = a[k][k];
    for (int c = 0; c < 6; ++c) a[k][c] /= p;
    for (int r = 0; r < 3; ++r) {
      if (r == k) continue;
      const double f = a[r][k];
      if (f == 0.0) continue;
      for (int c = 0; c < 6; ++c) a[r][c] -= a[k][c] * f;
    }
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r * 3 + c] = a[r][c + 3];
  return true;
}

}  // namespace

Matrix3 MatIdentity() { return Make(1, 0, 0, 0, 1, 0, 0, 0, 1); }

void MatMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out) {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i * 3 + j] = At(a, i, 0) * At(b, 0, j) + At(a, i, 1) * At(b, 1, j) + At(a, i, 2) * At(b, 2, j);
  out = r;
}

void MatTranslate(Matrix3& m, double tx, double ty) {
  MatMultiply(m, Make(1, 0, 0, 0, 1, 0, tx, ty, 1), m);
}

void MatScale(Matrix3& m, double sx, double sy) {
  MatMultiply(m, Make(sx, 0, 0, 0, sy, 0, 0, 0, 1), m);
}

void MatRotate(Matrix3& m, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  MatMultiply(m, Make(c, s, 0, -s, c, 0, 0, 0, 1), m);
}

void MatRotate90(Matrix3& m) {
  // Every product is by 0, 1 or -1: exact.
  MatMultiply(m, Make(0, 1, 0, -1, 0, 0, 0, 0, 1), m);
}

void MatInvert(const Matrix3& src, Matrix3& dst) {
  bool anyTinyPivot = false;
  Matrix3 plain = InvertInPlace(src, anyTinyPivot);
  if (anyTinyPivot) {
    // A zero on the diagonal (an item turned by a quarter turn, for one)
    // needs rows exchanged; only a truly singular matrix keeps the clipped
    // result of the plain elimination.
    Matrix3 pivoted;
    if (InvertPivoting(src, pivoted)) {
      dst = Clipped(pivoted);
      return;
    }
  }
  dst = plain;
}

void PageApplyItemMatrix(ItemHeader& page, const ItemHeader& item) {
  Matrix3 m;
  MatMultiply(item.matrix, page.matrix, m);
  page.matrix = m;
  Matrix3 inv;
  MatInvert(m, inv);
  page.inverse = inv;
}

Point32 PageToDevice(const ItemHeader& t, double x, double y) {
  const Matrix3 m = t.matrix;
  // Device points are held to kDeviceLimit: the drawing code adds margins
  // and takes differences of them in 32 bits.
  auto device = [](double v) { return std::clamp(Trunc32(v), -kDeviceLimit, kDeviceLimit); };
  return Point32{device(x * At(m, 0, 0) + y * At(m, 1, 0) + At(m, 2, 0) + 0.5),
                 device(x * At(m, 0, 1) + y * At(m, 1, 1) + At(m, 2, 1) + 0.5)};
}

Point32 DeviceToPage(const ItemHeader& t, Point32 d) {
  const Matrix3 m = t.matrix;
  const double dx = d.x, dy = d.y;
  if (At(m, 0, 0) == 0.0 && At(m, 1, 1) == 0.0) {
    return Point32{Trunc32((dy - At(m, 2, 1)) / At(m, 0, 1) + 0.4),
                   Trunc32((dx - At(m, 2, 0)) / At(m, 1, 0) + 0.4)};
  }
  if (At(m, 0, 1) != 0.0 || At(m, 1, 0) != 0.0) {
    const Matrix3 i = t.inverse;
    return Point32{Trunc32(dx * At(i, 0, 0) + dy * At(i, 1, 0) + At(i, 2, 0) + 0.5),
                   Trunc32(dx * At(i, 0, 1) + dy * At(i, 1, 1) + At(i, 2, 1) + 0.5)};
  }
  return Point32{Trunc32((dx - At(m, 2, 0)) / At(m, 0, 0) + 0.4),
                 Trunc32((dy - At(m, 2, 1)) / At(m, 1, 1) + 0.4)};
}
