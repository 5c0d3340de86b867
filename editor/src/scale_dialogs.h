// The grid dialog (command 1370) and the picture-scale dialog (command
// 1394): two small modal dialogs of the layout view, with their logic apart
// from the widgets so it runs headless.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "edit_commands.h"  // ItemScale
#include "engine_records.h"

class QCheckBox;
class QLineEdit;

namespace qvn {
class SpinControl;
}

namespace tsly {

// ---- the grid ----

// The four values the grid dialog edits, copied from and back to the
// layout context.
struct GridValues {
  uint32_t width = 10, height = 10;  // mm, 2..100
  int32_t snap = 0, show = 1;
};
GridValues GridValuesOf(const LayoutContext* context);
void SetGridValues(LayoutContext* context, const GridValues& values);

class CGridDlg : public QDialog {
 public:
  explicit CGridDlg(QWidget* parent);
  // Written to the controls at opening, read back by OK.
  GridValues values;
  // Keeps the dialog open (with the range message) on a bad field.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* width_;
  QLineEdit* height_;
  qvn::SpinControl* spinWidth_;
  qvn::SpinControl* spinHeight_;
  QCheckBox* snap_;
  QCheckBox* show_;
};

// Command 1370: the dialog on copies of the context's four values; OK writes
// them back. True on OK.
bool RunGridDialog(QWidget* parent, LayoutContext* context);

// ---- the picture scale ----

// Both dialog fields: 1 to 1000 %.
constexpr int32_t kScalePercentMin = 1, kScalePercentMax = 1000;
// The undo code of the step, "ﾋﾟｸﾁｭｱの拡大・縮小".
constexpr int32_t kUndoPictureScale = 13;

// The command's update rule: exactly one item selected, and it is a
// picture, OLE 1 or metafile item.
bool PicScaleEnabled(const LayoutContext* context);
// The scale at opening: the one selected item's stored scale, else the one
// its frame gives (then stored in the item); 100, 100 without one item.
ItemScale PicScaleAtOpening(LayoutContext* context);
// The percentage shown for an internal scale.
int32_t ScalePercent(int32_t internal);
// OK: one undo step (code 13), the new scale stored, the item's box grown
// or shrunk from its top-left corner by new scale / scale at opening. False
// when there is no selected item with a scale.
bool ApplyPicScale(LayoutContext* context, ItemScale opening, int32_t horizontalPercent, int32_t verticalPercent);

class CPicScaleDlg : public QDialog {
 public:
  CPicScaleDlg(QWidget* parent, LayoutContext* context);
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LayoutContext* context_;
  ItemScale opening_{100, 100};
  QLineEdit* horizontal_;
  QLineEdit* vertical_;
  qvn::SpinControl* spinHorizontal_;
  qvn::SpinControl* spinVertical_;
};

// Command 1394: the dialog, which does its work itself. True on OK.
bool RunPicScaleDialog(QWidget* parent, LayoutContext* context);

// Keeps a window inside the screen: its right edge within the screen's
// width and its bottom within the screen's height, moved without resizing.
void KeepWindowOnScreen(QWidget& window);

// Help of a dialog of the editor: F1 asks for the focused control's help
// context (qvn::SetHelpContext), a right click for the context of the
// control under the pointer, both in the editor's help file.
void InstallEditorHelp(QWidget& form);

}  // namespace tsly
