// 3 x 3 matrices for row vectors, and the rounding rules between page units
// (0.1 mm) and device pixels. Every operation post-multiplies in place.
#pragma once

#include "engine_records.h"

Matrix3 MatIdentity();
// out = a x b (out may be a or b).
void MatMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out);
void MatTranslate(Matrix3& m, double tx, double ty);
void MatScale(Matrix3& m, double sx, double sy);
void MatRotate(Matrix3& m, double radians);
// The exact quarter turn in the sense of MatRotate(m, pi/2).
void MatRotate90(Matrix3& m);
// dst = inverse of src (src and dst may be the same record). A singular or
// nearly singular matrix gives a finite matrix with zeroed entries.
void MatInvert(const Matrix3& src, Matrix3& dst);

// page matrix := item matrix x page matrix; page inverse recomputed. Callers
// save the page's header first and restore it afterwards.
void PageApplyItemMatrix(ItemHeader& page, const ItemHeader& item);

// Far beyond any device (half a billion pixels), and small enough that
// sums and differences of two device coordinates stay in 32 bits.
constexpr int32_t kDeviceLimit = 1 << 29;
// Page (or item) coordinates to device pixels through the matrix in force:
// each coordinate rounded by adding 0.5 and cutting toward zero, and held
// to +-kDeviceLimit.
Point32 PageToDevice(const ItemHeader& transform, double x, double y);
// Device pixels back to page (or item) coordinates through the matrix and
// its inverse; axis-aligned and quarter-turned transforms round with 0.4.
Point32 DeviceToPage(const ItemHeader& transform, Point32 device);
