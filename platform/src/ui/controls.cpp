// Controls: the built-in control classes, their notifications to the
// parent, the messages of each kind, and owner-drawn buttons.
#include "qvn/ui/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QValidator>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/paint.h"
#include "ui/window_internal.h"

namespace qvn::ui {

namespace {

// Set by BindControl on a widget it has connected, so that a second call does not make each
// notification go out twice.
constexpr char kBoundProperty[] = "_qvn_bound";
constexpr char kQuietProperty[] = "_qvn_quiet";  // set while a message changes the selection
constexpr char kPressedProperty[] = "_qvn_pressed";
constexpr char kDroppedWidthProperty[] = "_qvn_dropw";

// Focus changes of controls as their notifications.
class FocusNotifier : public QObject {
 public:
  using QObject::QObject;
  // Sees focus events before the widget does and always returns false, so the widget still handles
  // them itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool in = event->type() == QEvent::FocusIn;
    if (!in && event->type() != QEvent::FocusOut) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
      NotifyCommand(w, in ? EN_SETFOCUS : EN_KILLFOCUS);
    } else if (qobject_cast<QComboBox*>(w)) {
      // QListWidget is also a QAbstractItemView, so the list box test has to come before the
      // general view test below; otherwise list boxes would send the NM_ codes.
      NotifyCommand(w, in ? CBN_SETFOCUS : CBN_KILLFOCUS);
    } else if (qobject_cast<QListWidget*>(w)) {
      NotifyCommand(w, in ? LBN_SETFOCUS : LBN_KILLFOCUS);
    } else if (qobject_cast<QAbstractItemView*>(w)) {
      NotifyNotify(w, in ? NM_SETFOCUS : NM_KILLFOCUS);
    }
    return false;
  }
};

// One filter serves all controls. It is a child of the application object and dies with it; the
// QPointer then reads null, and the next call makes a new filter for the new application.
FocusNotifier* TheFocusNotifier() {
  static QPointer<FocusNotifier>* p = new QPointer<FocusNotifier>;
  if (!*p) *p = new FocusNotifier(QCoreApplication::instance());
  return p->data();
}

bool Quiet(QWidget* w) { return w->property(kQuietProperty).toBool(); }

// Runs a change made by a message without the notification a person's
// change would give.
template <class F>
void Quietly(QWidget* w, F&& f) {
  // The flag covers only signals emitted while f runs, which holds because the handlers in
  // BindControl are called directly. It is a plain flag and not a count: a nested call would clear
  // it for the rest of the outer one.
  w->setProperty(kQuietProperty, true);
  f();
  w->setProperty(kQuietProperty, false);
}

const char* TextArg(intptr_t lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

// Writes an item's text with its terminating zero into a buffer the caller
// sized by the length message (the message carries no size).
intptr_t CopyItemText(const QString& text, intptr_t lParam) {
  // A null buffer gives -1, the same value as CB_ERR and LB_ERR. Otherwise the result is the
  // length without the terminating zero, so the caller's buffer must hold one byte more than the
  // length message reported.
  if (!lParam) return -1;
  const std::string s = ToSjisQ(text);
  std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
  return static_cast<intptr_t>(s.size());
}

// Case-insensitive whole-text search after `start` (-1: from the top), wrapping.
int FindExact(const QStringList& items, intptr_t start, const char* textSjis) {
  const int n = static_cast<int>(items.size());
  const std::string wanted = AsciiUpper(textSjis);
  // With three items and start 1 the search visits 2, 0, 1, so the start item itself comes last.
  // If start is the last item, first equals n and the remainder below brings it back to 0. An
  // empty list never enters the loop, so there is no division by zero.
  const int first = start < 0 || start >= n ? 0 : static_cast<int>(start) + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (AsciiUpper(ToSjisQ(items[i])) == wanted) return i;
  }
  return -1;
}

QStringList ComboItems(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

QStringList ListItems(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

// Handles the check state and clicks of push, check and radio buttons. BM_SETCHECK does not emit
// Qt's clicked signal and so sends no BN_CLICKED, while BM_CLICK goes through click() and notifies
// the parent like a person's click. With any other message handled becomes false and the caller
// goes on.
intptr_t ButtonMessage(QAbstractButton* b, uint32_t msg, uintptr_t wParam, bool& handled) {
  handled = true;
  switch (msg) {
    case BM_GETCHECK: return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK: b->setChecked(wParam == BST_CHECKED); return 0;
    case BM_CLICK: b->click(); return 0;
    default: handled = false; return 0;
  }
}

// The text limit of an edit control (EM_LIMITTEXT, CB_LIMITTEXT): CP932
// bytes, 0 for the largest.
uint32_t TextLimit(uintptr_t wParam) {
  // The value is capped before it is narrowed to 32 bits; 0x100000005 would otherwise turn into a
  // limit of 5.
  return wParam ? static_cast<uint32_t>(std::min<uintptr_t>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
}

// What a text would be in CP932: its bytes (a character without a CP932
// form counted as the one "?" it would be stored as) and those characters,
// sorted (a lone surrogate stands for itself).
struct SjisMeasure {
  size_t bytes = 0;
  // A character that occurs twice is listed twice, so adding another copy of one already present
  // can be noticed.
  std::vector<char32_t> strays;
};

// Converts one character at a time so that those without a CP932 form can be told apart. "aあ"
// followed by an emoji measures 1 + 2 + 1 = 4 bytes with the emoji as the one stray.
SjisMeasure MeasureSjis(const QString& text) {
  SjisMeasure m;
  const std::u16string units = text.toStdU16String();
  for (size_t i = 0; i < units.size();) {
    const bool pair = QChar::isHighSurrogate(units[i]) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1]);
    const size_t n = pair ? 2 : 1;
    if (std::optional<std::string> sjis = Utf16ToSjis(std::u16string_view(units).substr(i, n))) {
      m.bytes += sjis->size();
    } else {
      m.bytes += 1;
      m.strays.push_back(pair ? QChar::surrogateToUcs4(units[i], units[i + 1]) : char32_t(units[i]));
    }
    i += n;
  }
  // std::includes in SjisByteLimit::validate needs both lists sorted.
  std::sort(m.strays.begin(), m.strays.end());
  return m;
}

// Holds what a person enters into a line edit to what the system's CP932
// text keeps: a change that brings in a character without a CP932 form, or
// that would take the text past the limit in bytes (and past the text before
// the change), is refused whole, as the line edit refuses what its validator
// finds invalid; it would otherwise show a character that is stored as "?".
// Text the program sets is taken as it is.
class SjisByteLimit : public QValidator {
 public:
  // The edit owns the validator as its child. shown_ is taken from the current text and then
  // follows textChanged, which comes after validation, so validate can compare a proposed text
  // with the one before it. The connection ends when this validator is deleted.
  SjisByteLimit(QLineEdit* edit, uint32_t bytes) : QValidator(edit), edit_(edit), bytes_(bytes) {
    shown_ = MeasureSjis(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = MeasureSjis(text); });
  }
  State validate(QString& input, int&) const override {
    // Only a person's change marks the text as modified: the program's
    // setText does not, and is never refused.
    if (!edit_->isModified()) return Acceptable;
    const SjisMeasure m = MeasureSjis(input);
    // Characters without a form that were there before (the program's) may
    // stay or go; none may come in.
    if (!std::includes(shown_.strays.begin(), shown_.strays.end(), m.strays.begin(), m.strays.end())) return Invalid;
    // The second test lets an overlong text shrink. With a limit of 10 and a text of 14 bytes set
    // by the program, a deletion down to 12 is accepted, but typing up to 15 is refused.
    return m.bytes <= bytes_ || m.bytes <= shown_.bytes ? Acceptable : Invalid;
  }

 private:
  QLineEdit* edit_;
  uint32_t bytes_;
  SjisMeasure shown_;  // the text as it stands
};

void LimitLineEditBytes(QLineEdit* e, uint32_t bytes) {
  // The character count no longer limits; the bytes do.
  e->setMaxLength(32767);
  // setValidator does not delete the validator it replaces, so an earlier limit is deleted here,
  // after the new one is in place. A validator of another kind belongs to someone else and is left
  // alive. The class has no Q_OBJECT, hence dynamic_cast.
  const QValidator* before = e->validator();
  e->setValidator(new SjisByteLimit(e, bytes));
  if (dynamic_cast<const SjisByteLimit*>(before)) delete before;
}

intptr_t EditMessage(QLineEdit* e, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = true;
  switch (msg) {
    case EM_LIMITTEXT: LimitLineEditBytes(e, TextLimit(wParam)); return 0;
    case EM_SETREADONLY: e->setReadOnly(wParam != 0); return 1;
    // A negative start removes the selection and a negative end means the end of the text. Both
    // positions are cut to the text length and may come in either order: in a text of 5, (3, -1)
    // selects 3 to 5, and (4, 1) selects the same as (1, 4).
    case EM_SETSEL: {
      const int len = static_cast<int>(e->text().size());
      const auto start = static_cast<intptr_t>(wParam);
      if (start < 0) {
        e->deselect();
      } else {
        const int a = static_cast<int>(std::min<intptr_t>(start, len));
        const int b = lParam < 0 ? len : static_cast<int>(std::min<intptr_t>(lParam, len));
        e->setSelection(std::min(a, b), std::abs(b - a));
      }
      return 0;
    }
    // Without a selection both ends are the cursor position. The pointers are optional and receive
    // full 32-bit values; the return value has room for only 16 bits of each.
    case EM_GETSEL: {
      const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
      const int end = e->hasSelectedText() ? e->selectionEnd() : start;
      if (wParam) *reinterpret_cast<uint32_t*>(wParam) = static_cast<uint32_t>(start);
      if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(end);
      return MAKELPARAM(static_cast<uint16_t>(start), static_cast<uint16_t>(end));
    }
    default: handled = false; return 0;
  }
}

intptr_t ComboMessage(QComboBox* c, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = true;
  const int n = c->count();
  // Read as signed, so that a wParam of -1 fails the range checks below as a negative index
  // instead of looking like a huge one.
  const auto index = static_cast<intptr_t>(wParam);
  switch (msg) {
    case CB_ADDSTRING: c->addItem(FromSjisQ(TextArg(lParam))); return c->count() - 1;
    case CB_INSERTSTRING: {
      // An index outside the list, including -1, appends at the end; the result is the place
      // actually used.
      const int at = index < 0 || index > n ? n : static_cast<int>(index);
      Quietly(c, [&] { c->insertItem(at, FromSjisQ(TextArg(lParam))); });
      return at;
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= n) return CB_ERR;
      // Removing an item can move Qt's current index, which would otherwise be reported to the
      // parent as a selection by the user.
      Quietly(c, [&] { c->removeItem(static_cast<int>(index)); });
      return c->count();
    case CB_RESETCONTENT: Quietly(c, [&] { c->clear(); }); return 0;
    case CB_GETCOUNT: return n;
    case CB_GETCURSEL: return c->currentIndex();
    case CB_SETCURSEL:
      // An index out of range clears the selection and also returns CB_ERR, so -1 is the way to
      // select nothing even though the result reads as an error.
      Quietly(c, [&] { c->setCurrentIndex(index >= 0 && index < n ? static_cast<int>(index) : -1); });
      return index >= 0 && index < n ? index : CB_ERR;
    case CB_GETLBTEXT: return index < 0 || index >= n ? CB_ERR : CopyItemText(c->itemText(static_cast<int>(index)), lParam);
    case CB_GETLBTEXTLEN:
      return index < 0 || index >= n ? CB_ERR : static_cast<intptr_t>(ToSjisQ(c->itemText(static_cast<int>(index))).size());
    case CB_GETITEMDATA:
      // An item that was never given data has an empty variant, which reads as 0.
      return index < 0 || index >= n ? CB_ERR : static_cast<intptr_t>(c->itemData(static_cast<int>(index)).toLongLong());
    case CB_SETITEMDATA:
      if (index < 0 || index >= n) return CB_ERR;
      c->setItemData(static_cast<int>(index), QVariant::fromValue(static_cast<qlonglong>(lParam)));
      return 0;
    // A null text is an error here, while an empty string is searched for like any other. The
    // wParam is the item after which the search starts.
    case CB_FINDSTRINGEXACT: return lParam ? FindExact(ComboItems(c), index, TextArg(lParam)) : CB_ERR;
    case CB_SHOWDROPDOWN: wParam ? c->showPopup() : c->hidePopup(); return 1;
    case CB_GETDROPPEDSTATE: return c->view() && c->view()->isVisible() ? 1 : 0;
    case CB_SETDROPPEDWIDTH: {
      const int width = static_cast<int>(std::min<uintptr_t>(wParam, 0x7FFF));
      // The width is remembered apart from the view, because CB_GETDROPPEDWIDTH answers with the
      // larger of it and the control's own width: 300 set on a control 120 wide gives 300, 80
      // gives 120.
      c->setProperty(kDroppedWidthProperty, width);
      if (c->view()) c->view()->setMinimumWidth(width);
      return width;
    }
    case CB_GETDROPPEDWIDTH: return std::max(c->property(kDroppedWidthProperty).toInt(), c->width());
    case CB_LIMITTEXT:
      // Only an editable combo box has a line edit; for the others the message changes nothing and
      // still returns 1.
      if (c->lineEdit()) LimitLineEditBytes(c->lineEdit(), TextLimit(wParam));
      return 1;
    default: handled = false; return 0;
  }
}

// Mirrors ComboMessage for list boxes: the same index rules, the same silence for changes made by
// messages, and texts measured in CP932 bytes.
intptr_t ListMessage(QListWidget* l, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = true;
  const int n = l->count();
  const auto index = static_cast<intptr_t>(wParam);
  switch (msg) {
    case LB_ADDSTRING: l->addItem(FromSjisQ(TextArg(lParam))); return l->count() - 1;
    case LB_INSERTSTRING: {
      const int at = index < 0 || index > n ? n : static_cast<int>(index);
      Quietly(l, [&] { l->insertItem(at, FromSjisQ(TextArg(lParam))); });
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= n) return LB_ERR;
      // takeItem only detaches the item and hands it to the caller, so it has to be deleted here.
      Quietly(l, [&] { delete l->takeItem(static_cast<int>(index)); });
      return l->count();
    case LB_RESETCONTENT: Quietly(l, [&] { l->clear(); }); return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL: return l->currentRow();
    case LB_SETCURSEL:
      Quietly(l, [&] { l->setCurrentRow(index >= 0 && index < n ? static_cast<int>(index) : -1); });
      return index >= 0 && index < n ? index : LB_ERR;
    case LB_GETTEXT: return index < 0 || index >= n ? LB_ERR : CopyItemText(l->item(static_cast<int>(index))->text(), lParam);
    case LB_GETTEXTLEN:
      return index < 0 || index >= n ? LB_ERR : static_cast<intptr_t>(ToSjisQ(l->item(static_cast<int>(index))->text()).size());
    case LB_GETITEMDATA:
      return index < 0 || index >= n ? LB_ERR : static_cast<intptr_t>(l->item(static_cast<int>(index))->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
      if (index < 0 || index >= n) return LB_ERR;
      // The caller's value is kept under Qt::UserRole, apart from the item's text; LB_GETITEMDATA
      // reads the same role.
      l->item(static_cast<int>(index))->setData(Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(lParam)));
      return 0;
    case LB_FINDSTRINGEXACT: return lParam ? FindExact(ListItems(l), index, TextArg(lParam)) : LB_ERR;
    default: handled = false; return 0;
  }
}

// The procedure of owner-drawn buttons: painted by their parent through
// WM_DRAWITEM, clicked like any button.
intptr_t OwnerDrawButtonProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return 0;
  // A copy taken on entry. setPressed changes the property and asks for a repaint, but not this
  // variable, so each case below judges by the state before the message.
  const bool pressed = w->property(kPressedProperty).toBool();
  auto setPressed = [&](bool on) {
    w->setProperty(kPressedProperty, on);
    InvalidateRect(hwnd, nullptr, false);
  };
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      const uint32_t hdc = BeginPaint(hwnd, &ps);
      if (!hdc) return 0;
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = static_cast<uint32_t>(GetDlgCtrlID(hwnd));
      dis.itemAction = ODA_DRAWENTIRE;
      // Built afresh at each paint from the pressed property, the focus and the enabled state,
      // which is why changes to any of these must invalidate the button.
      dis.itemState = (pressed ? ODS_SELECTED : 0) | (w->hasFocus() ? ODS_FOCUS : 0) |
                      (w->isEnabled() ? 0 : ODS_DISABLED);
      dis.hwndItem = hwnd;
      dis.hDC = hdc;
      GetClientRect(hwnd, &dis.rcItem);
      if (const uint32_t target = NotifyTarget(w)) {
        // The structure is on the stack and the device context ends with EndPaint, so the parent
        // has to finish drawing within this call. Without a target nothing is drawn, but the paint
        // is still ended.
        SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<intptr_t>(&dis));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // With the capture held, the release reaches this button even when the mouse has left it, so
      // the pressed state can always be undone.
      SetCapture(hwnd);
      setPressed(true);
      // The second press of a double click also tells the parent so.
      if (msg == WM_LBUTTONDBLCLK) NotifyCommand(w, BN_DOUBLECLICKED);
      return 0;
    case WM_LBUTTONUP: {
      if (!pressed) return 0;
      ReleaseCapture();
      setPressed(false);
      DcRect r{};
      GetClientRect(hwnd, &r);
      const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      // A release outside cancels the click. The right and bottom edges are exclusive: in a client
      // area 80 wide, x = 79 still counts and x = 80 does not.
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) NotifyCommand(w, BN_CLICKED);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lParam names the window that gains the capture. If it is another one, the press is dropped
      // without a click; the button capturing again for itself changes nothing.
      if (pressed && static_cast<uint32_t>(lParam) != hwnd) setPressed(false);
      return 0;
    case BM_CLICK:
      // Notifies the parent directly, with no pressed state, capture or repaint.
      NotifyCommand(w, BN_CLICKED);
      return 0;
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, false);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// Makes the widget for a built-in class, whose name must already be in upper case; an unknown name
// gives nullptr. The parent owns the result. cls is filled in here only for an owner-drawn button,
// whose messages go to a procedure of ours, and is passed on to CreateReportList for list views.
QWidget* CreateBuiltInControl(const std::string& upper, uint32_t style, QWidget* parent, WindowClass& cls) {
  if (upper == "BUTTON") {
    // The button type is a number in the masked bits and not a set of flags, so it is compared
    // whole.
    const uint32_t type = style & BS_TYPEMASK;
    if (type == BS_OWNERDRAW) {
      cls = WindowClass{OwnerDrawButtonProc, CS_DBLCLKS, 0, 0};
      return new PlatformWindow(parent);
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
      auto* b = new QCheckBox(parent);
      b->setProperty("_qvn_manual", type == BS_CHECKBOX);
      return b;
    }
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      auto* b = new QRadioButton(parent);
      // Only automatic radio buttons uncheck their siblings. A plain one toggles freely on a
      // click, which lets BindControl undo the change by inverting it.
      b->setAutoExclusive(type == BS_AUTORADIOBUTTON);
      b->setProperty("_qvn_manual", type == BS_RADIOBUTTON);
      return b;
    }
    auto* b = new QPushButton(parent);
    b->setDefault(type == BS_DEFPUSHBUTTON);
    b->setFlat((style & BS_FLAT) != 0);
    return b;
  }
  if (upper == "EDIT") {
    auto* e = new QLineEdit(parent);
    e->setReadOnly((style & ES_READONLY) != 0);
    if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    return e;
  }
  if (upper == "COMBOBOX") {
    auto* c = new QComboBox(parent);
    // The low two bits hold the combo box kind as a number; every kind but the drop-down list gets
    // a text field.
    c->setEditable((style & 0x3) != CBS_DROPDOWNLIST);
    // Without this, pressing Enter in the text field would add the typed text to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    if (style & CBS_OWNERDRAWFIXED) SetOwnerDrawFixed(c, 16);
    return c;
  }
  if (upper == "LISTBOX") {
    auto* l = new QListWidget(parent);
    if (style & LBS_OWNERDRAWFIXED) SetOwnerDrawFixed(l, 16);
    return l;
  }
  if (upper == "SCROLLBAR") return new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  if (upper == "STATIC") return new QLabel(parent);
  if (upper == "SYSLISTVIEW32") return CreateReportList(parent, cls);
  return nullptr;
}

void BindControl(QWidget* w) {
  // A PlatformWindow, such as the owner-drawn button, sends its notifications from its own window
  // procedure, so connecting it here is left out.
  if (!w || w->property(kBoundProperty).toBool() || dynamic_cast<PlatformWindow*>(w)) return;
  w->setProperty(kBoundProperty, true);
  w->installEventFilter(TheFocusNotifier());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // Qt has already toggled the button when clicked arrives. For a manual box that was clear, the
    // handler sets it back to clear before the parent hears BN_CLICKED, and the parent then
    // decides with BM_SETCHECK. setChecked does not emit clicked, so the handler does not call
    // itself.
    QObject::connect(b, &QAbstractButton::clicked, b, [b] {
      // A plain (not automatic) check or radio button is changed by its owner only.
      if (b->property("_qvn_manual").toBool()) Quietly(b, [b] { b->setChecked(!b->isChecked()); });
      NotifyCommand(b, BN_CLICKED);
    });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // textChanged also fires for text set by the program, so EN_CHANGE is sent for both kinds of
    // change.
    QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyCommand(e, EN_CHANGE); });
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {  // a multi-line edit
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m] { NotifyCommand(m, EN_CHANGE); });
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [c] {
      if (!Quiet(c)) NotifyCommand(c, CBN_SELCHANGE);
    });
    // textEdited fires only for a person's typing, so choosing an item or setting the text sends
    // no CBN_EDITCHANGE. The line edit is looked up once, at binding, so the combo box has to be
    // editable by then.
    if (QLineEdit* edit = c->lineEdit()) {
      QObject::connect(edit, &QLineEdit::textEdited, c, [c] { NotifyCommand(c, CBN_EDITCHANGE); });
    }
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    QObject::connect(l, &QListWidget::currentRowChanged, l, [l] {
      if (!Quiet(l)) NotifyCommand(l, LBN_SELCHANGE);
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [l] { NotifyCommand(l, LBN_DBLCLK); });
  } else if (auto* s = qobject_cast<QScrollBar*>(w)) {
    ConnectScrollBar(s, WindowHandleOf(s), s->orientation() == Qt::Vertical ? SB_VERT : SB_HORZ, true);
  }
}

// Offers the message to the handlers in order. Owner drawing comes first so that it can claim a
// message before the plain combo box or list box code sees it. The four widget kinds then answer
// for good, while spin and scroll bar handling gets what remains. If handled is false on return,
// the result means nothing and the caller must treat the message itself.
intptr_t ControlMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = false;
  if (const intptr_t r = OwnerDrawMessage(w, msg, wParam, lParam, handled); handled) return r;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return ButtonMessage(b, msg, wParam, handled);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return EditMessage(e, msg, wParam, lParam, handled);
  if (auto* c = qobject_cast<QComboBox*>(w)) return ComboMessage(c, msg, wParam, lParam, handled);
  if (auto* l = qobject_cast<QListWidget*>(w)) return ListMessage(l, msg, wParam, lParam, handled);
  if (const intptr_t r = SpinMessage(w, msg, wParam, lParam, handled); handled) return r;
  return ScrollBarControlMessage(w, msg, wParam, lParam, handled);
}

}  // namespace qvn::ui

namespace qvn {

// Applies the byte limit to a line edit or to the text field of an editable combo box and ignores
// other widgets. Unlike in EM_LIMITTEXT, 0 is not turned into the largest limit here: it leaves no
// room for typing.
void LimitTextBytes(QWidget* edit, uint32_t bytes) {
  if (auto* e = qobject_cast<QLineEdit*>(edit)) {
    ui::LimitLineEditBytes(e, bytes);
  } else if (auto* c = qobject_cast<QComboBox*>(edit); c && c->lineEdit()) {
    ui::LimitLineEditBytes(c->lineEdit(), bytes);
  }
}

}  // namespace qvn
