// The geometry of effect text, apart from any device: the glyph outlines
// parsed and flattened, the frame polygon, the 20 warp shapes with rotation
// and slant, the fitting into the item's rectangle, the shadow outline and
// the strips of the gradient fills. Pure integer and floating-point logic,
// so that every table of the effect can be tested headless.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_records.h"
#include "records/text_effect_warp.h"

// Outline units are 0.1 mm until fitted, device pixels after.
struct EffectOutline {
  std::vector<Point32> points;
  std::vector<int32_t> sizes;  // points per polygon, the frame polygon last
  Rect32 box{};
};

// Limits of one outline, with room kept for the 17 points and the one
// polygon of the frame.
constexpr int32_t kEffectPointCapacity = 32767;
constexpr int32_t kEffectPolygonCapacity = 4096;
constexpr int32_t kFramePoints = 17;
constexpr int32_t kFlatnessTolerance = 32;  // outline units
constexpr int32_t kEffectGlyphHeight = 2000;
constexpr int32_t kEffectStrips = 128;

// Values of the error flag of a drawing.
constexpr int32_t kEffectErrorNone = 0, kEffectErrorCapacity = 1, kEffectErrorFont = 2;

// The settings of a record made safe for arithmetic: percentages, degrees
// and the shape brought into their ranges (values read from files are not
// trusted), kinds kept as they are.
struct EffectSettings {
  int32_t warpShape, warpAmount, rotation, slant;
  int32_t shadowStyle, shadowOffsetX, shadowOffsetY, shadowTransformX, shadowTransformY;
  bool vertical;
};
EffectSettings EffectSettingsOf(const TTextEffectRec& record);
// The record's text up to its zero or the end of its field.
uint32_t EffectTextLength(const TTextEffectRec& record);

// EffectMatrix: p -> t + s * (M * p).
struct EffectMatrix {
  double s = 1.0;
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};
};
EffectMatrix EffectMatIdentity();
void EffectMatTranslate(EffectMatrix& a, double dx, double dy, double dz);
void EffectMatRotate(EffectMatrix& a, int axisA, int axisB, double degrees);
EffectMatrix EffectMatShear(double sx, double sy);
// The map that applies b first, then a.
EffectMatrix EffectMatCompose(const EffectMatrix& a, const EffectMatrix& b);
void EffectMatApply(const EffectMatrix& a, const double in[3], double out[3]);

// A double as an int32 without undefined conversion: NaN gives 0, values
// beyond the range give its ends.
int32_t SaturateToInt(double v);
// Rounded half away from zero, saturated.
int32_t RoundHalfAway(double v);

// The whole outline through the shape, rotation and slant of the settings.
void WarpOutline(EffectOutline& outline, const EffectSettings& s);

// Appends the 17-point frame polygon around the bounding box of all points
// and moves everything to (0, 0). False for an outline without points.
bool AddFrameOutline(EffectOutline& outline);
// Scales the outline into the rectangle's size at (0, 0). False when the
// outline has no extent (nothing can be fitted).
bool FitOutline(EffectOutline& outline, const Rect32& rect);
// Offsets and transforms the shadow by the settings; w, h: the fitted box.
void ShadowOutline(EffectOutline& shadow, const EffectSettings& s, int32_t w, int32_t h);
// Fits text and shadow together, with a margin of 8 around both.
bool FitOutlineWithShadow(EffectOutline& text, EffectOutline& shadow, const Rect32& rect);
void MoveOutline(EffectOutline& outline, int32_t dx, int32_t dy);

// The glyph walk's sink for curves: 16.16 fixed-point values.
struct FixedPoint {
  int32_t x, y;
};
// A fixed-point value rounded to a whole unit (bit 15 rounds up).
int32_t FixedToUnit(int32_t v);
// Adds the points between start and end of a quadratic curve (not the end
// point) until they lie within the tolerance.
void FlattenCurve(FixedPoint start, FixedPoint control, FixedPoint end, int depth, std::vector<FixedPoint>& out);

// Appends the polygons of one glyph in the native outline form (buffer of
// size bytes), converted from device pixels to 0.1 mm at the resolution and
// moved by the pen position (device pixels). Returns kEffectErrorNone, or
// kEffectErrorCapacity when the outline would outgrow its limits (the
// glyph's polygons up to there stay).
int32_t ParseGlyphOutline(const uint8_t* buffer, uint32_t size, int32_t dpiX, int32_t dpiY, int32_t penX,
                          int32_t penY, EffectOutline& outline);

// One strip of a fill: a four-point polygon in its colour.
struct FillStrip {
  Point32 p[4];
  uint32_t color;  // 0x00BBGGRR
};
// The strips of a fill kind over W x H (kind 0: one polygon; kinds beyond 8:
// none).
std::vector<FillStrip> EffectFillStrips(int32_t kind, int32_t width, int32_t height, uint32_t color1,
                                        uint32_t color2);
// The colour of strip i of a kind.
uint32_t EffectStripColor(int32_t kind, int32_t i, uint32_t color1, uint32_t color2);
