/*
 * Runs two modal dialogs over a layout context, one for the grid's spacing and switches, the other
 * for the horizontal and vertical scale of the one selected item. Both are built from the same
 * helpers for fields, buttons and help. The grid dialog edits a copy: RunGridDialog fills it from
 * the context, and writes it back only after OK. The picture dialog keeps the context and does its
 * change in accept. There the scale read at opening is the base of the calculation, since the
 * item's box grows by new scale over opening scale. Internally 100 % is 254.
 */
#include "scale_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "edit_undo.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "layout_context.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

const char* AppCaption() { return qvn::Sj("ﾃｯｻﾘｰ32"); }

// A field with its spin at its right end, as the dialogs' templates place
// them: label, edit, unit.
QLineEdit* SpinField(QWidget* parent, QGridLayout* grid, int row, const char* label, const char* unit, int32_t editId,
                     int32_t spinId, const char* spinName, uint32_t spinStyle, qvn::SpinControl** spin) {
  auto* edit = new QLineEdit(parent);
  // RunGridDialog looks the grid's fields up by this name, for example "Edit1371", and the spins
  // by spinName, so the names and ids given here and there must stay in step.
  edit->setObjectName(QString("Edit%1").arg(editId));
  qvn::SetDlgCtrlID(edit, editId);
  edit->setFixedWidth(64);
  auto* l = new QLabel(Q(label), parent);
  // The buddy makes the access key in the label, such as Alt+W, move the focus to the edit.
  l->setBuddy(edit);
  grid->addWidget(l, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(new QLabel(Q(unit), parent), row, 2);
  *spin = new qvn::SpinControl(parent, spinId, edit,
                               qvn::UDS_SETBUDDYINT | qvn::UDS_ALIGNRIGHT | qvn::UDS_ARROWKEYS | spinStyle);
  (*spin)->setObjectName(spinName);
  return edit;
}

QPushButton* Button(QWidget* parent, QHBoxLayout* row, const char* text, int32_t id) {
  auto* b = new QPushButton(Q(text), parent);
  qvn::SetDlgCtrlID(b, id);
  // Qt makes push buttons in a dialog auto-default. With that left on, a focused Cancel or Help
  // button would take over the Enter key from OK.
  b->setAutoDefault(false);
  row->addWidget(b);
  return b;
}

// The buttons of both dialogs: OK (default), Cancel, Help with its topic.
void AddButtons(QDialog& dialog, QVBoxLayout* top, uint32_t topic, uint32_t okHelp) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* ok = Button(&dialog, row, "OK", 1);
  ok->setDefault(true);
  QPushButton* cancel = Button(&dialog, row, "ｷｬﾝｾﾙ", 2);
  QPushButton* help = Button(&dialog, row, "ﾍﾙﾌﾟ(&H)", 9);
  // The three help contexts are consecutive, so a caller passes just the first: 1904 gives OK
  // 1904, Cancel 1905 and Help 1906.
  qvn::SetHelpContext(*ok, okHelp);
  qvn::SetHelpContext(*cancel, okHelp + 1);
  qvn::SetHelpContext(*help, okHelp + 2);
  // accept is virtual, so the click reaches the dialog's own override with its range checks, not
  // just the base class.
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, &dialog, [&dialog, topic] {
    qvn::Help(qvn::WindowHandleOf(&dialog), TsyDll::Instance().helpFile(), qvn::HelpCommand::Context, topic);
  });
  top->addLayout(row);
}

// Right clicks on a form's controls, and the caption's help button, ask for
// their help.
class ContextHelp : public QObject {
 public:
  using QObject::QObject;
  // One filter object serves the form and its controls. Returning true ends the event here;
  // returning false leaves it to the widget as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::QueryWhatsThis && watched->isWidgetType()) {
      // Qt asks this before it offers "What's This" help; accepting says that the widget has some.
      // A context of 0 counts as none.
      event->setAccepted(qvn::HelpContextOf(static_cast<QWidget*>(watched)) != 0);
      return true;
    }
    if ((event->type() == QEvent::ContextMenu || event->type() == QEvent::WhatsThis) && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (const uint32_t context = qvn::HelpContextOf(w)) {
        qvn::Help(qvn::WindowHandleOf(w->window()), TsyDll::Instance().helpFile(), qvn::HelpCommand::ContextPopup,
                  context);
        return true;
      }
    }
    return false;
  }
};

}  // namespace

// Works on the frame, title bar and borders included, and moves the window only if its right or
// bottom edge is past the available area. With an area from 0 to 1919 and a frame 400 wide at x =
// 1700, the right edge is 2099, so x becomes 1919 - 400 + 1 = 1520.
void KeepWindowOnScreen(QWidget& window) {
  if (window.isMaximized()) return;
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect f = window.frameGeometry();
  QPoint at = f.topLeft();
  // QRect::right() is left + width - 1, hence the + 1. The max keeps a window wider than the area
  // at its left edge, so that its beginning stays in view; the next line does the same for the
  // height.
  if (f.right() > area.right()) at.setX(std::max(area.left(), area.right() - f.width() + 1));
  if (f.bottom() > area.bottom()) at.setY(std::max(area.top(), area.bottom() - f.height() + 1));
  if (at != f.topLeft()) window.move(at);
}

// Call this after the form's controls have been created: the filter goes only onto children that
// exist at this moment. The form owns the filter, and both end together.
void InstallEditorHelp(QWidget& form) {
  qvn::InstallF1Help(form, [&form](uint32_t context) {
    if (context)
      qvn::Help(qvn::WindowHandleOf(&form), TsyDll::Instance().helpFile(), qvn::HelpCommand::ContextPopup, context);
  });
  auto* filter = new ContextHelp(&form);
  form.installEventFilter(filter);
  for (QWidget* child : form.findChildren<QWidget*>()) child->installEventFilter(filter);
}

// ---- the grid ----

GridValues GridValuesOf(const LayoutContext* c) {
  // Without a context the defaults of GridValues come back: 10 by 10, no snapping, grid shown.
  GridValues v;
  if (!c) return v;
  v.width = static_cast<uint32_t>(c->gridX);
  v.height = static_cast<uint32_t>(c->gridY);
  v.snap = c->snapToGrid;
  v.show = c->gridShown;
  return v;
}

void SetGridValues(LayoutContext* c, const GridValues& v) {
  if (!c) return;
  c->gridX = static_cast<int32_t>(v.width);
  c->gridY = static_cast<int32_t>(v.height);
  c->snapToGrid = v.snap;
  c->gridShown = v.show;
}

// Builds the controls but leaves them without values; RunGridDialog sets those before the dialog
// runs.
CGridDlg::CGridDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CGridDlg");
  setWindowTitle(Q("ｸﾞﾘｯﾄﾞの設定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(Q(" ｸﾞﾘｯﾄﾞの間隔 "), this);
  auto* grid = new QGridLayout(group);
  width_ = SpinField(group, grid, 0, "幅(&W)：", "mm", 1371, 1375, "Spin1", 0, &spinWidth_);
  height_ = SpinField(group, grid, 1, "高さ(&E)：", "mm", 1372, 1376, "Spin2", 0, &spinHeight_);
  top->addWidget(group);
  snap_ = new QCheckBox(Q("ｸﾞﾘｯﾄﾞに吸着"), this);
  snap_->setObjectName("Snap");
  qvn::SetDlgCtrlID(snap_, 1373);
  show_ = new QCheckBox(Q("ｸﾞﾘｯﾄﾞを表示"), this);
  show_->setObjectName("Show");
  qvn::SetDlgCtrlID(show_, 1374);
  top->addWidget(snap_);
  top->addWidget(show_);
  AddButtons(*this, top, 4000, 1904);
  qvn::SetHelpContext(*width_, 1900);
  qvn::SetHelpContext(*height_, 1901);
  qvn::SetHelpContext(*snap_, 1902);
  qvn::SetHelpContext(*show_, 1903);
  // The same limits as in accept. They bind the spins only, so a number typed into the edit is
  // tested again on OK.
  for (qvn::SpinControl* s : {spinWidth_, spinHeight_}) s->setRange(2, 100);
  InstallEditorHelp(*this);
  qvn::FixDialogSize(*this);
}

void CGridDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepWindowOnScreen(*this);
}

// Both fields are checked before anything is written, so a bad height leaves the width in values
// unchanged too.
void CGridDlg::accept() {
  const std::optional<int32_t> w = qvn::CheckIntRange(*width_, 2, 100, AppCaption());
  if (!w) return;
  const std::optional<int32_t> h = qvn::CheckIntRange(*height_, 2, 100, AppCaption());
  if (!h) return;
  values.width = static_cast<uint32_t>(*w);
  values.height = static_cast<uint32_t>(*h);
  values.snap = snap_->isChecked() ? 1 : 0;
  values.show = show_->isChecked() ? 1 : 0;
  QDialog::accept();
}

// False without a context or when the dialog is not accepted; in both cases the context keeps its
// values.
bool RunGridDialog(QWidget* parent, LayoutContext* context) {
  if (!context) return false;
  CGridDlg dialog(parent);
  dialog.values = GridValuesOf(context);
  // The values into the controls (the spins set the numbers).
  dialog.findChild<qvn::SpinControl*>("Spin1")->setPos(static_cast<int32_t>(dialog.values.width));
  dialog.findChild<qvn::SpinControl*>("Spin2")->setPos(static_cast<int32_t>(dialog.values.height));
  // A stored value outside the range still shows as it is.
  dialog.findChild<QLineEdit*>("Edit1371")->setText(QString::number(dialog.values.width));
  dialog.findChild<QLineEdit*>("Edit1372")->setText(QString::number(dialog.values.height));
  dialog.findChild<QCheckBox*>("Snap")->setChecked(dialog.values.snap != 0);
  dialog.findChild<QCheckBox*>("Show")->setChecked(dialog.values.show != 0);
  if (qvn::RunModal(dialog) != QDialog::Accepted) return false;
  SetGridValues(context, dialog.values);
  return true;
}

// ---- the picture scale ----

bool PicScaleEnabled(const LayoutContext* context) {
  // The cast only serves the parameter type of LayoutCurrentPage, which takes a non-const context.
  const LayoutPage* page = context ? LayoutCurrentPage(const_cast<LayoutContext*>(context)) : nullptr;
  if (!page || ItemCountSelected(page) != 1) return false;
  return ItemHasScale(ItemFirstSelected(page, nullptr));
}

// This can write to the item: a scale worked out from the frame is stored at once, before OK, and
// so remains even if the dialog is then cancelled.
ItemScale PicScaleAtOpening(LayoutContext* context) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page || ItemCountSelected(page) != 1) return {100, 100};
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  if (!ItemHasScale(item)) return {100, 100};
  const ItemScale stored = ItemStoredScale(item);
  // A zero in either direction counts as no stored scale, and then both directions are taken from
  // the frame. It also keeps a zero divisor out of the later calculation for such items.
  if (stored.horizontal != 0 && stored.vertical != 0) return stored;
  const ItemScale computed = ItemFrameScale(item);
  ItemStoreScale(item, computed);
  return computed;
}

// Rounds down: 254 gives 100, 127 gives 50. The product is taken in 64 bits so that a large scale
// cannot overflow.
int32_t ScalePercent(int32_t internal) { return static_cast<int32_t>(int64_t(internal) * 100 / 254); }

namespace {

// The way back from a percentage: 100 gives 254, 50 gives 127. The dialog's range of 1 to 1000
// gives 2 to 2540, so the substitutes 5 and 32767 are reached only by values from outside that
// range.
int32_t InternalScale(int32_t percent) {
  const int64_t v = int64_t(percent) * 254 / 100;
  return v < 1 ? 5 : v > 32767 ? 32767 : static_cast<int32_t>(v);
}

// Resizes by the ratio of two internal scales: an extent of 600 going from 254 to 127 becomes 300.
// With a zero scale before, there is no ratio and the extent stays.
int32_t Scaled(int32_t extent, int32_t now, int32_t before) {
  if (before == 0) return extent;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(extent) * now / before, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace

bool ApplyPicScale(LayoutContext* context, ItemScale opening, int32_t horizontalPercent, int32_t verticalPercent) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return false;
  // The undo step is opened before the item's scale or box is touched.
  UndoBegin(context, kUndoPictureScale);
  ItemHeader* item = ItemFirstSelected(page, nullptr);
  if (!ItemHasScale(item)) return false;
  const ItemScale now{InternalScale(horizontalPercent), InternalScale(verticalPercent)};
  ItemStoreScale(item, now);
  // The item is invalidated twice: here with its old box, and after the resize with the new one,
  // so that a shrinking picture leaves no remains.
  ItemInvalidate(context, item);
  const Rect32 box = item->box;
  // Taken in 64 bits, as the difference of two extreme coordinates can exceed 32 bits; it is then
  // limited to half the 32-bit range before scaling.
  const int64_t width = int64_t(box.right) - box.left, height = int64_t(box.bottom) - box.top;
  const int32_t w = Scaled(static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN / 2, INT32_MAX / 2)),
                           now.horizontal, opening.horizontal);
  const int32_t h = Scaled(static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN / 2, INT32_MAX / 2)),
                           now.vertical, opening.vertical);
  // Adds with saturation, so a corner far out stops at the 32-bit limit and does not wrap round.
  auto add = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
  };
  // The top-left corner stays and only the right and bottom move. Go on with the returned pointer,
  // which replaces the one passed in and may be null.
  item = ItemSetRect(context, item, box.left, box.top, add(box.left, w), add(box.top, h));
  if (item) {
    // The resize stores the scale its new frame gives; the one chosen stays.
    ItemStoreScale(item, now);
    ItemInvalidate(context, item);
  }
  LayoutSetModified(context, 1);
  return true;
}

CPicScaleDlg::CPicScaleDlg(QWidget* parent, LayoutContext* context) : QDialog(parent), context_(context) {
  setObjectName("CPicScaleDlg");
  setWindowTitle(Q("ﾋﾟｸﾁｭｱの拡大・縮小"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // The labels' two access keys: the Latin letter for a Latin keyboard, the
  // kana for a kana keyboard; Qt underlines the first.
  horizontal_ = SpinField(this, grid, 0, "横(&Yﾖ):", "%", 1398, 1397, "Spin1", qvn::UDS_NOTHOUSANDS, &spinHorizontal_);
  vertical_ = SpinField(this, grid, 1, "縦(&Tﾀ):", "%", 1395, 1396, "Spin2", qvn::UDS_NOTHOUSANDS, &spinVertical_);
  top->addLayout(grid);
  AddButtons(*this, top, 3490, 1132);
  qvn::SetHelpContext(*horizontal_, 1130);
  qvn::SetHelpContext(*vertical_, 1131);
  for (qvn::SpinControl* s : {spinHorizontal_, spinVertical_}) s->setRange(kScalePercentMin, kScalePercentMax);
  InstallEditorHelp(*this);
  qvn::FixDialogSize(*this);
  // Kept in internal units for accept, because the percentages shown are rounded down and would
  // give a less exact ratio.
  opening_ = PicScaleAtOpening(context_);
  horizontal_->setText(QString::number(ScalePercent(opening_.horizontal)));
  vertical_->setText(QString::number(ScalePercent(opening_.vertical)));
}

void CPicScaleDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepWindowOnScreen(*this);
}

// Nothing is changed until both fields pass. The item is then altered before the dialog closes, so
// the caller only has to report the result.
void CPicScaleDlg::accept() {
  const std::optional<int32_t> h = qvn::CheckIntRange(*horizontal_, kScalePercentMin, kScalePercentMax, AppCaption());
  if (!h) return;
  const std::optional<int32_t> v = qvn::CheckIntRange(*vertical_, kScalePercentMin, kScalePercentMax, AppCaption());
  if (!v) return;
  ApplyPicScale(context_, opening_, *h, *v);
  QDialog::accept();
}

bool RunPicScaleDialog(QWidget* parent, LayoutContext* context) {
  // Tested before the dialog is built, because its constructor can already store a scale in the
  // item.
  if (!PicScaleEnabled(context)) return false;
  CPicScaleDlg dialog(parent, context);
  return qvn::RunModal(dialog) == QDialog::Accepted;
}

}  // namespace tsly
