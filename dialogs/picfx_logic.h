// The picture-effect editor's rules that need no window: zoom steps, the
// floater's drag limits, automatic scrolling, the proposed save name, the
// effect commands with their menus and which command an effect row runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvn::dialogs::picfx {

// Zoom factors of the editor: 25, 50, 100, 200, 400, 800 percent.
inline constexpr float kZoomMin = 25.f, kZoomMax = 800.f;
// The enlarging button doubles, the reducing one halves; at the limit they
// keep the factor.
float ZoomIn(float factor);
float ZoomOut(float factor);
struct ZoomButtons {
  bool large, small;
};
// Both off while a floater exists.
ZoomButtons ZoomButtonState(bool floaterState, float factor);
// "100 %": the rounded factor.
std::string ZoomText(float factor);

// The floater may move to (left, top) (window pixels relative to the
// picture's window origin): not past the picture's left or top edge, and its
// right or bottom edge not reaching the picture's scaled width or height.
bool FloaterMoveAllowed(double newLeft, double newTop, double rgnWidth, double rgnHeight, double bitmapWidth,
                        double bitmapHeight, double zoomX, double zoomY);

// One axis of automatic scrolling while dragging: -4 near the far edge (16
// pixels) when the bar can move on, 4 near the near edge, else 0.
int AutoScrollStep(int pointer, int extent, int barPos, int barMin, int barMax);

// The first "IMG%05X" name (upper-case hex, no extension) for which
// `exists(name + ".bmp")` is false, from 0 to 0xFFFFF; "" when all exist.
std::string ProposedSaveName(const std::function<bool(const std::string&)>& exists);

// The effect commands in menu order.
enum class FxCommand : int {
  VertRev, HorzRev, Rotate90, Rotate180, Rotate270, RotateSpc, Shear, Trim, Resize,
  Mosaic, Average, Sharpen, AddNoise, Emboss, Underlay, Edge,
  Halftone, Grayscale, ColorResolution, Invert, IntensityContrast, Hue, Saturation, Posterize, HistoEq,
  StretchIntensity, Gamma, IntensityDetect, Count
};
enum class FxMenu { Trans, TransRotate, Pic, Color };
struct FxCommandDef {
  FxCommand id;
  const char* name;     // the menu item's name
  const char* caption;  // UTF-8
  FxMenu menu;
  int index;          // effect row, -1 without a parameter dialog
  uint32_t help;      // the dialog's help context, 0 without
  bool separatorBefore;
};
const FxCommandDef& CommandDef(FxCommand id);
inline constexpr int kCommandCount = static_cast<int>(FxCommand::Count);

// The command that runs an effect row without its dialog (the preview);
// nullopt for rows without one.
std::optional<FxCommand> CommandForEffectIndex(int index);

// A resize that the editor refuses before allocating: a side of 0 or less,
// or more than 8 times the side before.
bool ResizeAllowed(double width, double height, double oldWidth, double oldHeight);

// A command holds several copies of the picture at 24 bits at once: the undo
// copy, the floating selection, the work copy and the picture with the
// result written in. The editor takes on a picture of width x height only
// while those copies stay within 1 GiB; beyond it a command is refused
// before it changes anything (and a resize does not make such a picture).
inline constexpr int kCommandCopies = 4;
inline constexpr uint64_t kCommandMemoryLimit = uint64_t(1) << 30;
bool CommandFits(double width, double height);

}  // namespace qvn::dialogs::picfx
