// The text-effect dialog: edits a caller's effect-text record on three pages
// (text, shadow, warp) and hands every write to the caller's apply
// procedure, which redraws the item while the dialog is open. The form and
// its colour grids are kept from the first call to the library's unload.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "fnteffect_logic.h"
#include "records/text_effect_rec.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace qvn::dialogs {

// A grid of 12 x 4 colours; a click or the arrow keys choose a cell.
class ColorGrid : public QWidget {
 public:
  explicit ColorGrid(QWidget* parent);
  uint32_t color(int col, int row) const { return colors_[row][col]; }
  void setColor(int col, int row, uint32_t c);
  void select(int col, int row);
  int col() const { return col_; }
  int row() const { return row_; }
  std::function<void(int col, int row)> onChosen;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  uint32_t colors_[kGridRows][kGridColumns];
  int col_ = 0, row_ = 0;
};

// A number edit with its up-down: range, step and the fallback value that a
// value out of range is replaced with.
class ValueEdit : public QWidget {
 public:
  ValueEdit(QWidget* parent, const char* name, int32_t low, int32_t high, int32_t step);
  int32_t value() const { return value_; }
  // Sets the value (limited to the range) without counting as typed.
  void setValue(int32_t v);
  void setFallback(int32_t v) { fallback_ = v; }
  QLineEdit* edit() const { return edit_; }
  // Called after a change by hand (typed or stepped).
  std::function<void()> onChanged;
  // Checks the text: out of range shows the range message and restores the
  // fallback.
  void check();

 private:
  void step(int32_t by);
  QLineEdit* edit_;
  int32_t low_, high_, step_, value_ = 0, fallback_ = 0;
  bool loading_ = false;
};

class TFntEffectDlg1 : public QDialog {
 public:
  static constexpr int kResultOk = 1, kResultCancel = 2;

  explicit TFntEffectDlg1(QWidget* parent);
  // The steps of one call: the record and procedure of this call, the
  // pages shown once each, the opening call of the procedure, the form run.
  int run(TTextEffectRec* record, TTextEffectApplyProc apply);

  void RecordToControls();
  void ControlsToRecord();
  bool ApplyEffect();

  int32_t shadowStyle() const { return shadowStyle_; }
  int32_t shape() const { return shape_; }
  void pressShadowStyle(int32_t style, bool byHand);
  void pressShape(int32_t shape);

 protected:
  void reject() override;

 private:
  QWidget* buildTextPage();
  QWidget* buildShadowPage();
  QWidget* buildWarpPage();
  // The fill list, grid, radio buttons and preview of a page (0 text, 1
  // shadow) wired together.
  void connectFillControls(int side, QComboBox* fill, ColorGrid* grid, QRadioButton* start, QRadioButton* end,
                           QWidget* preview);
  void fillFonts();
  void selectFace(const std::string& sjis);
  void fontFallback();
  int32_t callApply();
  void changed();
  void okClicked();
  void updateShadowEnabled();
  void message(const char* utf8);

  TTextEffectRec* record_ = nullptr;
  TTextEffectApplyProc apply_ = nullptr;
  bool okInProgress_ = false;
  bool modifiedByHand_ = false;
  bool loading_ = false;
  int32_t shadowStyle_ = 0, shape_ = 0;

  QTabWidget* pages_;
  QPlainTextEdit* memo_;
  QComboBox* font_;
  QComboBox* style_;
  QCheckBox* vertical_;
  QComboBox* fill_;
  ColorGrid* grid1_;
  QRadioButton* start1_;
  QRadioButton* end1_;
  QWidget* preview1_;
  std::array<QToolButton*, 4> shadowButtons_{};
  std::array<ValueEdit*, 4> shadowValues_{};
  std::array<QWidget*, 4> shadowLabels_{};
  QComboBox* fill2_;
  ColorGrid* grid2_;
  QRadioButton* start2_;
  QRadioButton* end2_;
  QWidget* preview2_;
  QCheckBox* blur_;
  std::array<QToolButton*, 20> shapeButtons_{};
  QLabel* image3_;
  std::array<ValueEdit*, 3> warpValues_{};
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* applyButton_;
  QPushButton* help_;
  // Grid cells the radio buttons point at: start and end of each page.
  int startCell_[2][2] = {{0, 0}, {0, 0}}, endCell_[2][2] = {{0, 1}, {0, 1}};
  QString lastText_;
};

// PaintGradient of the previews: the rectangle in steps of the fill kind.
void PaintGradient(QPainter& canvas, const QRect& rect, uint32_t endColor, uint32_t startColor, int32_t steps,
                   int32_t kind);
// The picture of a warp shape (buttons and Image3): a frame and lines bent
// by the shape's formula, drawn by us.
QPixmap ShapePicture(int32_t shape, int size);

// The form of this library load (created on first use).
TFntEffectDlg1& FontEffectForm();

}  // namespace qvn::dialogs
