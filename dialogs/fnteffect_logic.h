// The text-effect dialog's rules apart from its widgets: the colour grids'
// first values, the preview gradient's colours and bands, the keyboard
// moves among shadow styles and warp shapes, the shadow presets, the
// record's normalisation and the font list's filter.
#pragma once

#include <QPolygon>
#include <QRect>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/text_effect_rec.h"

namespace qvn::dialogs {

constexpr int kGridColumns = 12, kGridRows = 4;
// The grids' first colours (0x00BBGGRR), rows top to bottom.
extern const uint32_t kEffectGridColors[kGridRows][kGridColumns];

// PaintGradient's colours for step 0 .. steps - 1 (0x00BBGGRR).
std::vector<uint32_t> GradientColors(int32_t kind, int32_t steps, uint32_t start, uint32_t end);
// PaintGradient's area of step i within the rectangle (kinds 1 to 8).
QPolygon GradientBand(int32_t kind, int32_t steps, int32_t i, const QRect& r);

// Shadow styles in their on-screen order 0, 1, 3, 2; a move (-1 up, +1
// down) stops at the ends.
int32_t MoveShadowStyle(int32_t style, int32_t delta);
// Warp shapes: left and right move by a column (4 shapes), up and down by
// 1, wrapping modulo 20.
int32_t MoveShape(int32_t shape, int32_t delta);
// The shape of button SB<column><row> (both from 1).
constexpr int32_t ShapeOfButton(int32_t column, int32_t row) { return (column - 1) * 4 + row - 1; }

struct ShadowPreset {
  int32_t offsetX, offsetY, transformX, transformY;
};
// The values a style brings while nothing was typed by hand (style 0: none).
bool PresetOfStyle(int32_t style, ShadowPreset* preset);

// Style 2 and 3 are read as 0 and 1 (and written so).
int32_t NormalStyle(int32_t style);
// The text written back: at most 1023 bytes, cut on a character boundary.
std::string CutEffectText(std::string_view sjis);
// Whether a family is listed: not beginning with '#', '$', '&' or '@', and
// with a CP932 name that fits the record's face field.
bool IsListedFace(const std::string& utf8, std::string* sjis);

// "%d から %d までの値を入力してください。" with the range (UTF-8).
std::string RangeMessage(int32_t low, int32_t high);

}  // namespace qvn::dialogs
