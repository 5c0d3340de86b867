// The layout view's commands apart from their windows: what each command
// does to the layout context, and the update rule that enables, checks or
// names its menu item and button. The frame binds them to its actions
// (frame_view_commands.cpp); everything here runs headless.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine_records.h"

namespace tsly {

// Undo codes of the view's own item commands.
constexpr int32_t kUndoTextConversion = 6;
constexpr int32_t kUndoCorners = 7;
constexpr int32_t kUndoClosePolyline = 8;
constexpr int32_t kUndoFillPicture = 9;
constexpr int32_t kUndoBlurredShadow = 10;
constexpr int32_t kUndoBackground = 11;

// What an update rule reads besides the layout context: the frame's windows
// and the clipboard.
struct CommandFacts {
  LayoutContext* context = nullptr;
  bool itemPanelVisible = false;
  bool printFormVisible = false;
  bool browserShown = false;
  bool sampleWindowVisible = false;
  bool attrPanelVisible = false;
  bool clipboardHasLayout = false;  // private format, bitmap or metafile
  bool documentModified = false;
};

// The state an update rule gives a command's menu items and buttons.
struct CommandUi {
  bool enabled = true;
  bool checked = false;
  std::string text;  // UTF-8; empty: the item keeps its text
};

// The rule of a command id; none for ids without one (they stay enabled).
// Commands of the "single" set are disabled and unchecked while several
// items are selected, before their own rule.
std::optional<CommandUi> ViewCommandRule(int id, const CommandFacts& facts);
bool IsSingleRule(int id);

// The tool as the check marks read it: a rectangle shows as the rounded
// rectangle or ellipse its template draws, a polyline tool as line, arrow
// or polyline by the polyline template.
int32_t ToolForCheck(const LayoutPage* page);
// The tool of a drawing-tool command (-1 for other ids).
int32_t ToolOfCommand(int id);
// A drawing-tool command: the page's tool, and for the polyline and
// rectangle tools the template they start from.
void ChooseTool(LayoutContext* context, int id);

// Zoom commands 1314 to 1318: their percent (0 for other ids).
int32_t ZoomOfCommand(int id);
// Page commands 1205 and 1196 to 1204: their slot (-1 for other ids).
int32_t SlotOfCommand(int id);

// The current page's first selected item, and the selected count.
ItemHeader* CurrentItem(const LayoutContext* context);
int32_t SelectedCount(const LayoutContext* context);

// Item commands on the current item; each answers whether it changed the
// layout (the undo step is recorded first).
bool SetCornerStyle(LayoutContext* context, int32_t style);
bool ToggleClosedPolyline(LayoutContext* context);
bool ToggleBackground(LayoutContext* context);
bool ToggleBlurredShadow(LayoutContext* context);
// The current shape's or polyline's fill picture: none when it has none.
Handle32* FillPictureOf(ItemHeader* item);
// Removes the fill picture when there is one (true), else false.
bool RemoveFillPicture(LayoutContext* context);
// A chosen picture becomes the current item's fill picture.
bool SetFillPicture(LayoutContext* context, Handle32 dib);
// Turns the selection by 90 degrees; a picture item's DIB is replaced by
// the turned copy from `rotate` and the old one freed. When no copy comes
// the item keeps its picture.
bool RotateSelection(LayoutContext* context, const std::function<Handle32(Handle32)>& rotate);
// The conversion between text and effect text of the current item (undo
// code 6 first). onlyEffectText: only an effect text is converted.
// Returns the new item, or none.
ItemHeader* ConvertCurrentText(LayoutContext* context, bool onlyEffectText);

// The display switches 1391 rulers, 1392 grid, 1384 snap, 1422 draw
// adjust, 1425 fast drawing: the setting (-1 for other ids), and its toggle.
int32_t DisplaySwitch(const LayoutContext* context, int id);
bool ToggleDisplaySwitch(LayoutContext* context, int id);

// The undo item's text for the engine's undo code (UTF-8).
std::string UndoMenuText(int32_t code);

// Effect text's blurred shadow needs more than 256 colours on the screen.
constexpr const char* kFewColoursMessage = "現在の画面の色数では、この機能は動作しません。";

}  // namespace tsly
