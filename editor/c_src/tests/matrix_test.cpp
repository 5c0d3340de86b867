#include "matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

Matrix3 M(double a00, double a01, double a10, double a11, double a20, double a21) {
  return Matrix3{{a00, a01, 0, a10, a11, 0, a20, a21, 1}};
}

void ExpectExactly(const Matrix3& got, const Matrix3& want) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got.m[i], want.m[i]) << "entry " << i;
}
void ExpectNear(const Matrix3& got, const Matrix3& want, double eps) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], eps) << "entry " << i;
}

// The elimination without row exchanges, written out independently: the
// results that must stay bit for bit wherever it works.
Matrix3 PlainElimination(const Matrix3& s) {
  double a[3][3];
  for (int i = 0; i < 9; ++i) a[i / 3][i % 3] = s.m[i];
  for (int k = 0; k < 3; ++k) {
    double p = a[k][k];
    bool ok = std::fabs(p) > 1e-99;
    for (int j = 0; j < 3; ++j) a[k][j] = ok ? a[k][j] / p : 1e99;
    a[k][k] = ok ? 1 / p : 1e99;
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      double f = a[i][k];
      for (int j = 0; j < 3; ++j)
        if (j != k) a[i][j] -= a[k][j] * f;
      a[i][k] = p == 0 ? f : -f / p;
    }
  }
  Matrix3 r;
  for (int i = 0; i < 9; ++i) {
    double v = a[i / 3][i % 3];
    r.m[i] = std::fabs(v) > 1e90 ? 0 : v;
  }
  return r;
}

TEST(MatrixTest, InverseOfATranslationIsTheOppositeTranslation) {
  Matrix3 m = MatIdentity();
  MatTranslate(m, 10.0, 10.0);
  Matrix3 inv;
  MatInvert(m, inv);
  ExpectExactly(inv, M(1, 0, 0, 1, -10, -10));
}

TEST(MatrixTest, GeneralMatricesInvertBitForBitAsTheEliminationWithoutExchanges) {
  Matrix3 m = MatIdentity();
  MatScale(m, 2.5, 0.75);
  MatRotate(m, 0.3);
  MatTranslate(m, 123.25, -47.5);
  Matrix3 inv;
  MatInvert(m, inv);
  ExpectExactly(inv, PlainElimination(m));
  Matrix3 product;
  MatMultiply(m, inv, product);
  ExpectNear(product, MatIdentity(), 1e-12);
}

TEST(MatrixTest, QuarterTurnsAndTheirProductsInvertCorrectly) {
  // A quarter turn has zeros on the diagonal: rows must be exchanged.
  Matrix3 turn = MatIdentity();
  MatRotate90(turn);
  Matrix3 inv;
  MatInvert(turn, inv);
  ExpectExactly(inv, M(0, -1, 1, 0, 0, 0));

  const Matrix3 cases[] = {
      [] { Matrix3 m = MatIdentity(); MatScale(m, 2, 3); MatRotate90(m); MatTranslate(m, 100, 50); return m; }(),
      [] { Matrix3 m = MatIdentity(); MatRotate90(m); MatRotate90(m); MatRotate90(m); MatTranslate(m, -7, 9); return m; }(),
      [] { Matrix3 m = MatIdentity(); MatTranslate(m, 5, 5); MatRotate90(m); MatScale(m, 0.5, 4); return m; }(),
  };
  for (const Matrix3& m : cases) {
    MatInvert(m, inv);
    Matrix3 product;
    MatMultiply(m, inv, product);
    ExpectNear(product, MatIdentity(), 1e-12);
  }

  // An item turned a quarter turn, drawn on a page: the composed transform
  // maps back to the item's own points.
  ItemHeader page{};
  page.matrix = M(2, 0, 0, 2, 20, 30);
  MatInvert(page.matrix, page.inverse);
  ItemHeader item{};
  Matrix3 im = MatIdentity();
  MatRotate90(im);
  MatTranslate(im, 500, 400);
  item.matrix = im;
  PageApplyItemMatrix(page, item);
  Matrix3 product;
  MatMultiply(page.matrix, page.inverse, product);
  ExpectNear(product, MatIdentity(), 1e-12);
  for (Point32 p : {Point32{0, 0}, Point32{120, 80}, Point32{33, 71}}) {
    Point32 d = PageToDevice(page, p.x, p.y);
    Point32 back = DeviceToPage(page, d);
    EXPECT_EQ(back.x, p.x);
    EXPECT_EQ(back.y, p.y);
  }
}

TEST(MatrixTest, SingularMatricesGiveTheClippedFiniteResult) {
  struct Case {
    Matrix3 m;
    bool plain;  // the result is that of the elimination without exchanges
  };
  const Case cases[] = {
      {M(0, 0, 0, 1, 3, 4), true},  // a zero row
      {M(1, 2, 2, 4, 0, 0), true},  // dependent rows
      {Matrix3{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, true},
      // Nearly singular and needing rows exchanged: the exchanged elimination
      // finds a tiny pivot; its huge entries are clipped like the plain ones.
      {M(0, 1e-95, 1, 0, 0, 0), false},
      {M(0, 1e-98, 1e98, 0, 5, 5), false},
      {Matrix3{{0, 1e-98, 0, 1e-98, 0, 0, 0, 0, 1e-98}}, false},
  };
  for (const Case& c : cases) {
    Matrix3 inv;
    MatInvert(c.m, inv);
    for (double v : inv.m) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_LE(std::fabs(v), 1e90);
    }
    if (c.plain) ExpectExactly(inv, PlainElimination(c.m));
  }
}

TEST(MatrixTest, FourQuarterTurnsAreTheIdentityExactly) {
  Matrix3 m = MatIdentity();
  for (int i = 0; i < 4; ++i) MatRotate90(m);
  ExpectExactly(m, MatIdentity());
  Matrix3 r = MatIdentity();
  MatRotate(r, std::numbers::pi / 2);
  Matrix3 q = MatIdentity();
  MatRotate90(q);
  ExpectNear(r, q, 1e-15);
}

TEST(MatrixTest, ConversionsRoundNegativeValuesTowardZero) {
  struct Case {
    Matrix3 m;
    double x, y;
    Point32 device;
  };
  const Case toDevice[] = {
      {M(1, 0, 0, 1, 0, 0), -1.5, -1.7, {-1, -1}},  // -1.0 and -1.2 cut toward zero
      {M(1, 0, 0, 1, 0, 0), -0.4, -2.5, {0, -2}},
      {M(1, 0, 0, 1, 0, 0), 1.5, 2.49, {2, 2}},
      {M(0.5, 0, 0, 0.5, -10, -10), 3, -5, {-8, -12}},  // -8.5 -> -8, -12.5 -> -12
  };
  for (const Case& c : toDevice) {
    ItemHeader t{};
    t.matrix = c.m;
    Point32 d = PageToDevice(t, c.x, c.y);
    EXPECT_EQ(d.x, c.device.x) << c.x;
    EXPECT_EQ(d.y, c.device.y) << c.y;
  }

  struct Back {
    Matrix3 m;
    Point32 device;
    Point32 page;
  };
  const Back toPage[] = {
      // Axis-aligned: (d - m20) / m00 + 0.4, cut toward zero.
      {M(2, 0, 0, 2, 0, 0), {-3, 3}, {-1, 1}},      // -1.1 -> -1, 1.9 -> 1
      {M(2, 0, 0, 2, 0, 0), {-1, 1}, {0, 0}},       // 0.1 -> 0 and 0.9 -> 0
      {M(1, 0, 0, 1, 10, 10), {9, 8}, {0, -1}},     // -0.6 -> 0, -1.6 -> -1
      // Quarter-turned: x from d.y through m01, y from d.x through m10.
      {M(0, 1, -1, 0, 0, 0), {-3, 5}, {5, 3}},
      {M(0, 2, -2, 0, 0, 0), {3, -3}, {-1, -1}},    // -1.1 -> -1, -1.1 -> -1
      // Turned by another angle: through the inverse, rounded with 0.5.
      {M(0.6, 0.8, -0.8, 0.6, 100, 50), {110, 55}, {10, -4}},  // 10.5 -> 10, -4.5 -> -4
  };
  for (const Back& c : toPage) {
    ItemHeader t{};
    t.matrix = c.m;
    MatInvert(c.m, t.inverse);
    Point32 p = DeviceToPage(t, c.device);
    EXPECT_EQ(p.x, c.page.x) << c.device.x << "," << c.device.y;
    EXPECT_EQ(p.y, c.page.y) << c.device.x << "," << c.device.y;
  }
}

}  // namespace

namespace {

TEST(MatrixTest, AnItemSquashedToNoWidthAndTurnedTakesTheSingularPath) {
  // Turned, squashed to no width, turned again and moved: singular, but
  // rounding leaves a determinant of about 3e-17 instead of 0.
  struct Case {
    double before, after;
  } cases[] = {{0.3, 0.7}, {1.1, -0.4}, {std::numbers::pi / 7, 2.0}};
  for (const Case& c : cases) {
    Matrix3 m = MatIdentity();
    MatRotate(m, c.before);
    MatScale(m, 0.0, 1.0);
    MatRotate(m, c.after);
    MatTranslate(m, 500, 300);
    Matrix3 inv;
    MatInvert(m, inv);
    for (double v : inv.m) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_LT(std::fabs(v), 1e6) << "a rounding residue was taken for a pivot";
    }
  }
}

TEST(MatrixTest, SmallButRealScalesStillInvert) {
  // A page shown at a small zoom, far from the origin: every pivot is small
  // beside the translation, yet real.
  Matrix3 m = MatIdentity();
  MatScale(m, 0.01, 0.02);
  MatRotate(m, 0.5);
  MatTranslate(m, 40000, -25000);
  Matrix3 inv, product;
  MatInvert(m, inv);
  MatMultiply(m, inv, product);
  ExpectNear(product, MatIdentity(), 1e-9);
}

}  // namespace
