// The figure-attribute panel ("図形属性"): a modeless window beside the main
// frame that shows the line and fill attributes of the current item and
// applies every change at once to the selected items (one undo step each).
// Holding Ctrl while it reloads makes the current item's attributes the
// drawing style of new shapes and lines. The tables, the reload and the
// rules of a change are plain functions, so they run headless.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine_records.h"
#include "qvn/ui/controls.h"

class QComboBox;
class QRadioButton;

namespace tsly {

// Control ids of the panel.
constexpr int32_t kIdLineWidth = 1277, kIdLineType = 1275, kIdArrows = 1231, kIdTransparent = 1438,
                  kIdFilled = 1439, kIdLineColour = 1288, kIdBackColour = 1292, kIdPattern = 1290;
// Commands between the panel and the main frame: the panel applied a change
// (the frame repaints its style sample), the selection changed (the panel
// reloads).
constexpr int32_t kCmdInvalidateSample = 1409, kCmdSelectionChanged = 1410;

// The colour lists: forty colours (0x00BBGGRR), then "その他の色..." (-1).
extern const std::array<ColorRef, 40> kShapeColours;
constexpr intptr_t kOtherColour = -1;
// The item data of every entry of a list, in order (empty for other ids).
std::vector<intptr_t> ShapeAttrEntries(int32_t controlId);

// The attributes the panel shows: a copy of the drawing style, else of the
// current item's attributes or the plain polyline template (see the .cpp).
// With `ctrl` the result becomes the drawing style; with an active context
// the drawing style's arrow code is cleared.
PolylineItem ShapeAttrReload(LayoutContext* context, bool ctrl);

// The entry each control shows for a record; -1 leaves the line-type list
// as it was (its type is not listed).
struct ShapeAttrSelection {
  int width = 0, lineType = 0, arrow = 0, lineColour = 0, backColour = 0, pattern = 0;
  bool filled = false;  // "塗りつぶし(&F)", else "透過(&T)"
  bool operator==(const ShapeAttrSelection&) const = default;
};
ShapeAttrSelection ShapeAttrSelectionOf(const PolylineItem& record);

// What choosing entry `entry` of a list (or clicking a fill button, entry
// ignored) does: the attributes to apply in order, the entries to select in
// the other lists (-1: none), whether the colour dialog decides the colour
// first, and whether the panel reloads afterwards. `nt`: the system is
// Windows NT (width and type are independent); `current`: the current item.
struct AttrApply {
  int32_t id;
  int32_t value;
  bool operator==(const AttrApply&) const = default;
};
struct ShapeAttrChange {
  std::vector<AttrApply> applies;
  int selectWidth = -1, selectType = -1;
  bool askColour = false;  // "その他の色...": the colour dialog gives the value of applies[0]
  bool reload = false;
};
ShapeAttrChange ShapeAttrChangeOf(int32_t controlId, int entry, bool nt, const ItemHeader* current);

// Applies one attribute to the selection of the context's current page
// (LayoutApplyAttribute) and marks the layout modified when anything was
// selected.
void ApplyShapeAttribute(LayoutContext* context, const AttrApply& apply);
// The engine's attribute change of the selection (LayoutApplyAttribute),
// marking the layout changed when something was selected (the engine does
// not): the panel's and the tool bar's font combos' way.
void ApplySelectionAttribute(LayoutContext* context, int32_t id, intptr_t value);

// The system colour dialog as the panel runs it (no initial colour, no
// flags); true with the colour on OK.
bool ChooseShapeColour(uint32_t owner, ColorRef* colour);

// The screen point of a window's client area's top left: below its menu bar.
QPoint ClientAreaTopLeft(const QWidget& window);

class CShapeAttrDlg : public QDialog {
 public:
  // `context` gives the active layout context (none without a document);
  // `frame` is the main frame's window, which gets the focus on Ctrl+D and
  // the command 1409 after each change.
  CShapeAttrDlg(QWidget* owner, std::function<LayoutContext*()> context, uint32_t frame);
  ~CShapeAttrDlg() override;

  // Command 1410: reloads the controls from the selection.
  void RefreshFromSelection();
  QComboBox* list(int32_t id) const;
  // Told when the panel is shown or hidden.
  std::function<void(bool visible)> onVisibility;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void reject() override { hide(); }
  void accept() override { hide(); }

 private:
  intptr_t Proc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void OnChange(int32_t id);
  void FocusFrame();
  void Select(int32_t id, int entry);
  void DrawEntry(const qvn::DRAWITEMSTRUCT& dis);
  std::function<LayoutContext*()> context_;
  uint32_t frame_;
  uint32_t hwnd_ = 0;
  QRadioButton* transparent_ = nullptr;
  QRadioButton* filled_ = nullptr;
  bool placed_ = false;  // put at the owner's client area when first shown
};

}  // namespace tsly
