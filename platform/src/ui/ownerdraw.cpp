// Owner-drawn combo boxes and list boxes: a delegate paints each row (and a
// filter the closed combo's face) from the parent's WM_DRAWITEM into an
// image of the row's size.
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QStyleOptionComboBox>

#include "qvn/gdi/gdi.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "ui/window_internal.h"

namespace qvn {

namespace {

// Holds the row height and also marks a control as owner-drawn: while the property is unset,
// SetOwnerDrawFixed has not yet equipped the control.
constexpr char kItemHeightProperty[] = "_qvn_itemheight";

// Asks the control's parent to draw one row into `target` at `rect`.
void DrawRow(QWidget* control, QPainter* target, const QRect& rect, int row, uintptr_t data, uint32_t state) {
  if (rect.isEmpty()) return;
  QImage image(rect.size(), QImage::Format_RGB32);
  // A new QImage has undefined pixels. The fill makes whatever the parent leaves unpainted white,
  // and the whole row when there is no parent to ask.
  image.fill(Qt::white);
  const uint32_t hdc = CreateImageDC(&image, 96, 96, 0);
  if (!hdc) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = qobject_cast<QComboBox*>(control) ? ODT_COMBOBOX : ODT_LISTBOX;
  const uint32_t hwnd = WindowHandleOf(control);
  dis.CtlID = static_cast<uint32_t>(GetDlgCtrlID(hwnd));
  dis.itemID = static_cast<uint32_t>(row);
  dis.itemAction = ODA_DRAWENTIRE;
  // The disabled flag is added here, so list rows and the combo's face both get it.
  dis.itemState = state | (control->isEnabled() ? 0 : ODS_DISABLED);
  dis.hwndItem = hwnd;
  dis.hDC = hdc;
  // The DC covers just this row's image, so the rectangle starts at 0,0; the row's real position
  // comes in only at drawImage.
  dis.rcItem = DcRect{0, 0, rect.width(), rect.height()};
  dis.itemData = data;
  // The message carries the address of a local struct, which is valid only until this function
  // returns.
  if (const uint32_t parent = ui::NotifyTarget(control)) SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<intptr_t>(&dis));
  DeleteDC(hdc);
  target->drawImage(rect.topLeft(), image);
}

int ItemHeight(const QWidget* control) { return control->property(kItemHeightProperty).toInt(); }

// Translates Qt's item state into ODS_ flags and passes the row's Qt::UserRole value on as
// itemData, 0 when the row has none. The control is the delegate's parent and so deletes it, which
// keeps control_ valid for painting.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(QWidget* control) : QStyledItemDelegate(control), control_(control) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const uint32_t state = ((option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                           ((option.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0);
    DrawRow(control_, painter, option.rect, index.row(),
            static_cast<uintptr_t>(index.data(Qt::UserRole).toLongLong()), state);
  }
  // The width stays Qt's own; the height is read from the property at each call, so the delegate
  // holds no copy of it.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight(control_));
  }

 private:
  QWidget* control_;
};

// The closed combo box: its frame and button from the style, its face from
// the parent.
class ComboFaceFilter : public QObject {
 public:
  using QObject::QObject;
  // Returning true for a paint event keeps the combo box from painting over the result; all other
  // events pass through untouched.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* c = qobject_cast<QComboBox*>(watched);
    if (!c || event->type() != QEvent::Paint) return false;
    QStylePainter painter(c);
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = false;
    option.frame = c->hasFrame();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect face = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    // With nothing selected the row is -1, which reaches the parent as itemID 0xffffffff with
    // itemData 0.
    const int row = c->currentIndex();
    const uintptr_t data = row >= 0 ? static_cast<uintptr_t>(c->itemData(row).toLongLong()) : 0;
    // ODS_COMBOBOXEDIT lets the parent tell the closed face from a row of the list. A focused face
    // is also marked selected.
    DrawRow(c, &painter, face, row, data,
            ODS_COMBOBOXEDIT | (c->hasFocus() ? ODS_SELECTED | ODS_FOCUS : 0));
    return true;
  }
};

}  // namespace

bool SetOwnerDrawFixed(QWidget* control, int32_t itemHeight) {
  auto* combo = qobject_cast<QComboBox*>(control);
  auto* list = qobject_cast<QListWidget*>(control);
  if (!combo && !list) return false;
  // Must be read before the property is set below; otherwise each call would look like a repeat
  // and the delegate would never be installed.
  const bool first = !control->property(kItemHeightProperty).isValid();
  control->setProperty(kItemHeightProperty, std::max(itemHeight, 1));
  if (!first) {
    control->update();
    return true;
  }
  if (combo) {
    combo->setItemDelegate(new OwnerDrawDelegate(combo));
    combo->installEventFilter(new ComboFaceFilter(combo));
  } else {
    list->setItemDelegate(new OwnerDrawDelegate(list));
    // Every row has the same height, so the view need not measure each item.
    list->setUniformItemSizes(true);
  }
  return true;
}

namespace ui {

// CB_SETITEMHEIGHT / LB_SETITEMHEIGHT and their readers for owner-drawn
// controls; handled false for others.
intptr_t OwnerDrawMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  (void)wParam;
  handled = false;
  if (!w->property(kItemHeightProperty).isValid()) return 0;
  const bool combo = qobject_cast<QComboBox*>(w) != nullptr;
  // The message must match the kind of control: an LB_ message sent to a combo box stays
  // unhandled.
  if (msg == (combo ? CB_SETITEMHEIGHT : LB_SETITEMHEIGHT)) {
    handled = true;
    // Heights from 1 to 255 are accepted. Others return -1 but still count as handled, and the old
    // height stays.
    if (lParam <= 0 || lParam > 255) return -1;
    SetOwnerDrawFixed(w, static_cast<int32_t>(lParam));
    return 0;
  }
  if (msg == (combo ? CB_GETITEMHEIGHT : LB_GETITEMHEIGHT)) {
    handled = true;
    return ItemHeight(w);
  }
  return 0;
}

}  // namespace ui

}  // namespace qvn
