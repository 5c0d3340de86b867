/*
 * Holds the editor's decisions that need only plain numbers: the zoom steps, the limits of a drag,
 * the scrolling during one, a free file name, the command table and the size checks. The functions
 * keep no state, so callers pass in the current values and apply the answer themselves. The
 * command table ties a command's id to its menu entry and parameter page, and can be looked up
 * from either the id or the page.
 */
#include "picfx_logic.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace qvn::dialogs::picfx {

// A factor already past the limit comes back unchanged instead of being pulled down to it.
float ZoomIn(float factor) { return factor >= kZoomMax ? factor : std::min(kZoomMax, factor * 2.f); }

float ZoomOut(float factor) { return factor <= kZoomMin ? factor : std::max(kZoomMin, factor / 2.f); }

ZoomButtons ZoomButtonState(bool floaterState, float factor) {
  if (floaterState) return {false, false};
  return {factor < kZoomMax, factor > kZoomMin};
}

std::string ZoomText(float factor) { return std::to_string(std::lround(factor)) + " %"; }

// The new position is in zoomed pixels, the sizes in picture pixels. With a 100 wide region, a 400
// wide picture and zoom 2, a left of 599 passes but 600 is refused, because touching the far edge
// counts as outside. A region as wide as the picture can therefore not move.
bool FloaterMoveAllowed(double newLeft, double newTop, double rgnWidth, double rgnHeight, double bitmapWidth,
                        double bitmapHeight, double zoomX, double zoomY) {
  if (newLeft < 0 || newTop < 0) return false;
  if (rgnWidth * zoomX + newLeft >= bitmapWidth * zoomX) return false;
  if (rgnHeight * zoomY + newTop >= bitmapHeight * zoomY) return false;
  return true;
}

// The result has the opposite sign to the bar's travel: -4 is given when the bar has room to grow
// by 4. With extent 200, pointer 185 triggers it and 184 does not.
int AutoScrollStep(int pointer, int extent, int barPos, int barMin, int barMax) {
  if (pointer + 16 > extent && barPos + 4 < barMax) return -4;
  if (pointer - 16 < 0 && barPos - 4 > barMin) return 4;
  return 0;
}

// The name is tested with its extension but returned without it; empty means that every number is
// taken.
std::string ProposedSaveName(const std::function<bool(const std::string&)>& exists) {
  char name[16];
  for (unsigned n = 0; n <= 0xFFFFF; ++n) {
    std::snprintf(name, sizeof name, "IMG%05X", n);
    if (!exists(std::string(name) + ".bmp")) return name;
  }
  return {};
}

namespace {

using C = FxCommand;
using M = FxMenu;
// Rows must stay in the order of the enumerators, since CommandDef indexes by position. An index
// of -1 means no page in the parameter dialog.
constexpr std::array<FxCommandDef, kCommandCount> kCommands{{
    {C::VertRev, "MFxVertRev", "上下変換  (&F)", M::Trans, -1, 0, false},
    {C::HorzRev, "MFxHorzRev", "左右変換 (&R)", M::Trans, -1, 0, false},
    {C::Rotate90, "MFxRotate90", " 90°- 時計回り (&9)", M::TransRotate, -1, 0, false},
    {C::Rotate180, "MFxRotate180", "180°- 時計回り (&1)", M::TransRotate, -1, 0, false},
    {C::Rotate270, "MFxRotate270", "270°- 時計回り (&2)", M::TransRotate, -1, 0, false},
    {C::RotateSpc, "MFxRotateSpc", "角度指定 (&A)...", M::TransRotate, 0, 3600, false},
    {C::Shear, "MFxShear", "傾き (&S)...", M::Trans, 1, 3610, false},
    {C::Trim, "MFxTrim", "ﾄﾘﾐﾝｸﾞ （&T)", M::Trans, -1, 0, false},
    {C::Resize, "MFxResize", "ｻｲｽﾞ変更 (&Z)...", M::Trans, 2, 3620, false},
    {C::Mosaic, "MFxMosaic", "ﾓｻﾞｲｸ (&M)...", M::Pic, 4, 3640, false},
    {C::Average, "MFxAverage", "ぼかし (&A)...", M::Pic, 5, 3650, false},
    {C::Sharpen, "MFxSharpen", "ｼｬｰﾌﾟﾈｽ (&S)...", M::Pic, 7, 3660, false},
    {C::AddNoise, "MFxAddNoise", "ﾉｲｽﾞ (&N)...", M::Pic, 8, 3670, false},
    {C::Emboss, "MFxEmboss", "ｴﾝﾎﾞｽ (&B)...", M::Pic, 9, 3690, false},
    {C::Underlay, "MFxUnderlay", "重ね合せ (&U)...", M::Pic, 10, 3700, false},
    {C::Edge, "MFxEdge", "ｴｯｼﾞの強調 (&G)", M::Pic, -1, 0, false},
    {C::Halftone, "MFxHalftone", "ﾊｰﾌﾄｰﾝ (&V)...", M::Color, 20, 3800, false},
    {C::Grayscale, "MFxGrayscale", "ｸﾞﾚｰｽｹｰﾙ (&G)", M::Color, -1, 0, false},
    {C::ColorResolution, "MFxColorResolution", "ｶﾗｰ階層 (&R)...", M::Color, -1, 0, false},
    {C::Invert, "MFxInvert", "色の反転 (&I)", M::Color, -1, 0, true},
    {C::IntensityContrast, "MFxIntensity_Contrast", "明るさとｺﾝﾄﾗｽﾄ (&B)...", M::Color, 29, 3820, false},
    {C::Hue, "MFxHue", "色相 (&U)...", M::Color, 24, 3840, false},
    {C::Saturation, "MFxSaturation", "彩度 (&S)...", M::Color, 25, 3850, false},
    {C::Posterize, "MFxPosterize", "ﾎﾟｽﾀﾗｲｽﾞ(&P)...", M::Color, 3, 3630, false},
    {C::HistoEq, "MFxHistoEq", "ｺﾝﾄﾗｽﾄ平均化 (&Q)", M::Color, -1, 0, false},
    {C::StretchIntensity, "MFxStretchIntensity", "ｺﾝﾄﾗｽﾄ強調 (&T)", M::Color, -1, 0, false},
    {C::Gamma, "MFxGamma", "ｶﾞﾝﾏ調整 (&M)...", M::Color, 26, 3860, false},
    {C::IntensityDetect, "MFxIntensityDetect", "輝度範囲の色抽出 (&D)...", M::Color, 27, 3870, false},
}};

}  // namespace

const FxCommandDef& CommandDef(FxCommand id) { return kCommands[static_cast<size_t>(id)]; }

std::optional<FxCommand> CommandForEffectIndex(int index) {
  for (const FxCommandDef& c : kCommands)
    if (c.index >= 0 && c.index == index) return c.id;
  return std::nullopt;
}

bool ResizeAllowed(double width, double height, double oldWidth, double oldHeight) {
  // Written as negations so that NaN is refused too.
  if (!(width >= 1) || !(height >= 1)) return false;
  return width <= 8 * oldWidth && height <= 8 * oldHeight;
}

bool CommandFits(double width, double height) {
  if (!(width >= 0) || !(height >= 0)) return false;
  // Keeps the rounding and the byte count below within their integer types.
  if (width > 1e9 || height > 1e9) return false;
  const uint64_t w = static_cast<uint64_t>(std::lround(width)), h = static_cast<uint64_t>(std::lround(height));
  // Rows of 24-bit pixels, each padded to four bytes.
  const uint64_t copy = (w * 3 + 3) / 4 * 4 * h;
  // A width of 5 takes 15 bytes, padded to 16, per row; a zero side costs nothing and passes.
  return copy * kCommandCopies <= kCommandMemoryLimit;
}

}  // namespace qvn::dialogs::picfx
