// Windows: classes, creation and destruction, the per-window state, the
// dispatch of messages to window procedures, and the window properties
// (text, visibility, parent, rectangles, ids).
#include "qvn/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/paint.h"
#include "ui/window_internal.h"

namespace qvn {

namespace ui {

namespace {

// Keeps a WindowData record beside each widget whose handle is used, and runs creation,
// destruction, messages and properties through it. The handle is a number held as a property on
// the widget; DataOf checks that it still leads to a widget and finds or makes the record.
// Dispatch hands a message to the window's procedure or to DefWindowProc, which asks
// ControlMessage before applying its own defaults. CreateWindowExA fills the record before
// WM_CREATE, because the procedure may use the handle at once. DestroyWindow sends its messages
// before it marks the record, since a marked window receives nothing more.
constexpr char kHandleProperty[] = "_qvn_hwnd";  // set by WindowHandleOf
constexpr char kIdProperty[] = "_qvn_ctrlid";

// Process-wide state of the user-interface thread; never destroyed (see app.cpp).
std::unordered_map<uint32_t, std::unique_ptr<WindowData>>& Datas() {
  // The destroyed handler connected in DataOf may run late in the program's exit, when a plain
  // static map could already be gone.
  static auto* m = new std::unordered_map<uint32_t, std::unique_ptr<WindowData>>;
  return *m;
}

std::map<std::string, WindowClass>& Classes() {
  static auto* m = new std::map<std::string, WindowClass>;
  return *m;
}

bool IsBuiltInClass(const std::string& upper) {
  return upper == "BUTTON" || upper == "EDIT" || upper == "COMBOBOX" || upper == "LISTBOX" ||
         upper == "SCROLLBAR" || upper == "STATIC";
}

}  // namespace

void ReportThrown(const char* what, const char* detail) noexcept {
  std::fprintf(stderr, "qvn: %s ended by an exception: %s\n", what, detail);
}

uint32_t ExistingHandle(const QWidget* w) {
  if (!w) return 0;
  bool ok = false;
  const uint32_t h = w->property(kHandleProperty).toUInt(&ok);
  // The way back from number to widget must end at this same widget, so a stale or copied property
  // counts as no handle.
  return ok && WidgetFromHandle(h) == w ? h : 0;
}

WindowData* FindData(const QWidget* w) {
  const uint32_t h = ExistingHandle(w);
  if (!h) return nullptr;
  auto it = Datas().find(h);
  return it == Datas().end() || it->second->destroyed ? nullptr : it->second.get();
}

// True for the widget of a window that DestroyWindow has ended.
bool IsDestroyed(const QWidget* w) {
  // The widget and its property outlive DestroyWindow until the event loop deletes them, so the
  // mark can still be read here. FindData could not tell this case from a widget without a record.
  auto it = Datas().find(ExistingHandle(w));
  return it != Datas().end() && it->second->destroyed;
}

WindowData* DataOf(uint32_t hwnd) {
  QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return nullptr;
  auto it = Datas().find(hwnd);
  // A destroyed record stays in the map until its widget dies. Finding it here stops a second,
  // live record from being made for the same handle.
  if (it != Datas().end()) return it->second->destroyed ? nullptr : it->second.get();
  auto* d = new WindowData;
  Datas().emplace(hwnd, std::unique_ptr<WindowData>(d));
  // Only the number is captured: QObject emits destroyed when the QWidget part is already gone.
  // Pointers returned by DataOf end with this erase.
  QObject::connect(w, &QObject::destroyed, [hwnd] {
    ForgetCapture(hwnd);
    Datas().erase(hwnd);
  });
  return d;
}

// Asking has a side effect: DataOf makes a record for a widget that had none, so even IsWindow can
// leave one behind.
QWidget* LiveWidget(uint32_t hwnd) { return DataOf(hwnd) ? WidgetFromHandle(hwnd) : nullptr; }

intptr_t Dispatch(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  WindowData* d = DataOf(hwnd);
  if (!d) return 0;
  if (!d->proc) return DefWindowProc(hwnd, msg, wParam, lParam);
  WindowProc proc = d->proc;  // the procedure may replace itself or destroy the window
  return proc(hwnd, msg, wParam, lParam);
}

intptr_t DispatchFromEventLoop(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) noexcept {
  // Stays 0 when the procedure throws, so the caller sees the same answer as for a dead window.
  intptr_t result = 0;
  Guarded("a window procedure", [&] { result = Dispatch(hwnd, msg, wParam, lParam); });
  return result;
}

// Plain containers on the way up are looked at with FindData, which gives them no record, and are
// skipped: an edit in a layout widget inside a dialog reports to the dialog. A top-level window
// ends the search even without a procedure, and gets a handle if it has none.
uint32_t NotifyTarget(QWidget* control) {
  for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget()) {
    if (p->isWindow()) return WindowHandleOf(p);
    if (const WindowData* d = FindData(p); d && (d->proc || !d->className.empty())) return ExistingHandle(p);
  }
  return 0;
}

void NotifyCommand(QWidget* control, uint16_t code) {
  const uint32_t target = NotifyTarget(control);
  const uint32_t self = WindowHandleOf(control);
  if (!target) return;
  // WM_COMMAND has only 16 bits for the id beside the code, so larger ids arrive cut; NotifyNotify
  // passes the whole id.
  const auto id = static_cast<uint16_t>(GetDlgCtrlID(self));
  DispatchFromEventLoop(target, WM_COMMAND, MAKEWPARAM(id, code), static_cast<intptr_t>(self));
}

void NotifyNotify(QWidget* control, uint32_t code) {
  const uint32_t target = NotifyTarget(control);
  const uint32_t self = WindowHandleOf(control);
  if (!target) return;
  // The header lives on this stack frame. The dispatch is a direct call, so the pointer is good
  // during the handler and must not be kept after it.
  NMHDR hdr{self, static_cast<uintptr_t>(GetDlgCtrlID(self)), code};
  DispatchFromEventLoop(target, WM_NOTIFY, hdr.idFrom, reinterpret_cast<intptr_t>(&hdr));
}

QString FromSjisQ(std::string_view sjis) { return QString::fromStdU16String(SjisToUtf16(sjis)); }
std::string ToSjisQ(const QString& s) { return Utf8ToSjisLossy(s.toStdString()); }

QRect ToQRect(const DcRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// DcRect ends one past the last pixel while QRect::right() is the last pixel, so the edges are
// computed: left 10 and width 100 give right 110.
DcRect ToDcRect(const QRect& r) { return DcRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int32_t CopyOut(std::string_view sjis, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  CopyToField(buffer, size, sjis);
  return static_cast<int32_t>(FieldLength(buffer, size));
}

std::string WidgetTextSjis(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return ToSjisQ(e->text());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return ToSjisQ(b->text());
  if (auto* l = qobject_cast<QLabel*>(w)) return ToSjisQ(l->text());
  if (auto* c = qobject_cast<QComboBox*>(w)) return ToSjisQ(c->currentText());
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return ToSjisQ(p->toPlainText());
  return ToSjisQ(w->windowTitle());
}

// The kinds are tested as in WidgetTextSjis, so text set here is read back from the same place. A
// kind missing from both falls through to the window title.
bool SetWidgetTextSjis(QWidget* w, std::string_view sjis) {
  const QString text = FromSjisQ(sjis);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (!c->isEditable()) return false;  // a drop-down list has no text of its own
    c->setEditText(text);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->setPlainText(text);
  } else {
    w->setWindowTitle(text);
  }
  return true;
}

}  // namespace ui

using namespace ui;

bool RegisterWindowClass(std::string_view name, WindowClass cls) {
  const std::string upper = AsciiUpper(name);
  if (upper.empty() || IsBuiltInClass(upper)) return false;
  // emplace leaves an existing entry alone, so registering a name twice, in whatever letter case,
  // returns false and keeps the first class.
  return Classes().emplace(upper, std::move(cls)).second;
}

// Windows already made go on working, because CreateWindowExA copied the class and its procedure
// into their records.
bool UnregisterWindowClass(std::string_view name) { return Classes().erase(AsciiUpper(name)) > 0; }

uint32_t CreateWindowExA(uint32_t exStyle, std::string_view className, std::string_view titleSjis, uint32_t style,
                         int32_t x, int32_t y, int32_t width, int32_t height, uint32_t parent, uint32_t id,
                         void* createParams) {
  if (!EnsureApplication()) return 0;
  const std::string upper = AsciiUpper(className);
  QWidget* parentWidget = parent ? LiveWidget(parent) : nullptr;
  // A parent that is given but not live fails the call, rather than giving a window without an
  // owner.
  if (parent && !parentWidget) return 0;
  const bool child = (style & WS_CHILD) != 0;
  if (child && !parentWidget) return 0;

  WindowClass cls;
  // Built-in kinds are tried first and fill cls themselves; for another name it is copied from the
  // registered classes below.
  QWidget* w = CreateBuiltInControl(upper, style, child ? parentWidget : nullptr, cls);
  if (!w) {
    auto it = Classes().find(upper);
    if (it == Classes().end()) return 0;
    cls = it->second;
    w = new PlatformWindow(child ? parentWidget : nullptr);
  }
  // An owned top-level window stays above its owner and goes with it.
  if (!child && parentWidget) w->setParent(parentWidget, Qt::Window);
  const uint32_t h = WindowHandleOf(w);
  if (!h) {
    delete w;
    return 0;
  }
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) pw->setHwnd(h);
  WindowData* d = DataOf(h);
  d->proc = cls.proc;
  d->cls = cls;
  // A name that is not empty marks the window as made here. DestroyWindow and WM_CLOSE rely on it
  // to decide whether the widget may be deleted.
  d->className = upper;
  d->style = style;
  d->exStyle = exStyle;
  d->owner = child ? 0 : parent;
  if (child) w->setProperty(kIdProperty, static_cast<int>(id));
  if (!titleSjis.empty()) SetWidgetTextSjis(w, titleSjis);
  w->setGeometry(x, y, width > 0 ? width : 0, height > 0 ? height : 0);
  if (style & WS_DISABLED) w->setEnabled(false);
  if (exStyle & WS_EX_ACCEPTFILES) DragAcceptFiles(h, true);
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    if (style & WS_HSCROLL) ShowScrollBar(h, SB_HORZ, true);
    if (style & WS_VSCROLL) ShowScrollBar(h, SB_VERT, true);
    pw->layoutClient();
  } else {
    // Comes after the id and title are set, so the first text is in place before the control's
    // signals are connected here.
    BindControl(w);
  }

  const std::string title(titleSjis);
  // The fields run height, width, y, x, the reverse of this function's parameters. The two strings
  // are local, so a procedure that needs them after WM_CREATE must copy them.
  CREATESTRUCTA cs{createParams, parent, id, height, width, y, x, style, exStyle, title.c_str(), upper.c_str()};
  if (Dispatch(h, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!LiveWidget(h)) return 0;  // destroyed while it was being created
  // d may be touched again only after the test above: the procedure could have destroyed the
  // window, and the record goes with its widget.
  d->created = true;
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    Dispatch(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<uint16_t>(pw->clientRect().width()),
                                                    static_cast<uint16_t>(pw->clientRect().height())));
    pw->invalidate(pw->clientRect(), true);
  }
  // Shown last, so WM_SHOWWINDOW follows WM_CREATE and, for this layer's own windows, WM_SIZE.
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

bool DestroyWindow(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  // Read now, because DataOf gives nullptr once the record is marked below.
  const bool made = !DataOf(hwnd)->className.empty();
  // The window first, then its children and owned windows, as they were made.
  std::vector<uint32_t> handles{hwnd};
  for (QWidget* c : w->findChildren<QWidget*>()) {
    // findChildren goes through all levels and includes owned windows, which are Qt children too.
    // Widgets without a live record get no messages.
    if (const uint32_t h = ExistingHandle(c); h && FindData(c)) handles.push_back(h);
  }
  for (uint32_t h : handles) Dispatch(h, WM_DESTROY, 0, 0);
  // Runs backwards, so children finish before their parent: for P with A and B, WM_DESTROY goes P,
  // A, B and WM_NCDESTROY goes B, A, P.
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) Dispatch(*it, WM_NCDESTROY, 0, 0);
  for (uint32_t h : handles) {
    // The handlers above may have destroyed some of these windows already, so each record is
    // looked up afresh. The mark waits until both rounds are over, since Dispatch drops messages
    // for a marked window.
    if (WindowData* d = DataOf(h)) {
      for (auto& [id, timer] : d->timers) delete timer.data();
      d->timers.clear();
      d->destroyed = true;
    }
    ForgetCapture(h);
  }
  // The widget itself goes once the event loop has left whatever handler
  // called us (it may be one of its own); one made elsewhere is only hidden,
  // its maker frees it (it may live on a stack).
  if (QWidget* still = WidgetFromHandle(hwnd)) {
    still->hide();
    if (!made) return true;
    still->deleteLater();
  }
  return true;
}

// For a live window the result can always be called, so a new procedure can pass on what it does
// not handle. It is empty only for a dead handle. Setting an empty procedure brings back the
// default.
WindowProc SetWindowProc(uint32_t hwnd, WindowProc proc) {
  WindowData* d = DataOf(hwnd);
  if (!d) return {};
  WindowProc previous = std::move(d->proc);
  d->proc = std::move(proc);
  // A window without a procedure of its own behaves as the default does.
  if (!previous) previous = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); };
  return previous;
}

intptr_t CallWindowProc(const WindowProc& proc, uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Calls proc itself and not Dispatch, which would start again at the window's current procedure
  // and loop when that one is the caller.
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

intptr_t DefWindowProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return 0;
  bool handled = false;
  // The control's kind answers first, so a message it handles never reaches the defaults below.
  const intptr_t r = ControlMessage(w, msg, wParam, lParam, handled);
  if (handled) return r;
  WindowData* d = DataOf(hwnd);
  const bool child = !w->isWindow();
  switch (msg) {
    case WM_SETTEXT:
      return SetWidgetTextSjis(w, lParam ? reinterpret_cast<const char*>(lParam) : "") ? 1 : 0;
    case WM_GETTEXT:
      return CopyOut(WidgetTextSjis(w), reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      // Counts CP932 bytes, not characters: a full-width character adds 2. WindowText sizes its
      // buffer by this.
      return static_cast<intptr_t>(WidgetTextSjis(w).size());
    case WM_CLOSE:
      // A window the layer made ends here. A widget made elsewhere (a
      // program's main window, often on its stack) is closed as its user
      // would close it: its own closeEvent decides, and its maker frees it.
      if (d->className.empty()) {
        if (w->isWindow()) w->close();
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return EraseBackground(hwnd, static_cast<uint32_t>(wParam)) ? 1 : 0;
    case WM_SETREDRAW:
      SetRedraw(hwnd, wParam != 0);
      return 0;
    case WM_SETCURSOR:
      if (child) {
        if (const uint32_t p = WindowHandleOf(w->parentWidget()); p && Dispatch(p, WM_SETCURSOR, wParam, lParam)) return 1;
      }
      // wParam keeps the handle under the cursor while the message climbs, so a parent's default
      // does not match here and leaves the child to apply its own class cursor.
      if (static_cast<uint32_t>(wParam) == hwnd && LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        ApplyClassCursor(hwnd);
        return 1;
      }
      return 0;
    case WM_SETFONT:
      d->font = static_cast<uint32_t>(wParam);
      if (LOWORD(static_cast<uintptr_t>(lParam))) w->update();
      return 0;
    case WM_GETFONT:
      return d->font;
    case WM_RBUTTONUP: {
      DcPoint p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_CONTEXTMENU carries screen coordinates, while the button message came with client ones.
      ClientToScreen(hwnd, &p);
      Dispatch(hwnd, WM_CONTEXTMENU, hwnd, PointToLParam(p.x, p.y));
      return 0;
    }
    // wParam and lParam are passed up unchanged, so an ancestor still sees which window was
    // clicked. The climb ends at a top-level window.
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      // Unhandled, they go on to the parent.
      if (child) return Dispatch(WindowHandleOf(w->parentWidget()), msg, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

bool IsWindow(uint32_t hwnd) { return LiveWidget(hwnd) != nullptr; }

bool IsWindowVisible(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  return w && w->isVisible();
}

bool IsWindowEnabled(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  // Tests the window's own flag; isEnabled() would also be false when only its parent is disabled.
  return w && !w->testAttribute(Qt::WA_ForceDisabled);
}

bool EnableWindow(uint32_t hwnd, bool enable) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  const bool wasDisabled = w->testAttribute(Qt::WA_ForceDisabled);
  w->setEnabled(enable);
  // Equal values mean a change: disabled before and enable true, or enabled before and enable
  // false. Other calls send no WM_ENABLE.
  if (wasDisabled == enable) Dispatch(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool ShowWindow(uint32_t hwnd, int32_t command) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  // isHidden() is the window's own state. isVisible() would also be false under a hidden parent,
  // and showing a child there would then look like no change.
  const bool wasVisible = !w->isHidden();
  switch (command) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->isWindow() ? w->showNormal() : w->show(); break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      w->setAttribute(Qt::WA_ShowWithoutActivating);
      w->show();
      break;
    default: w->show(); break;
  }
  const bool nowVisible = !w->isHidden();
  if (nowVisible != wasVisible) Dispatch(hwnd, WM_SHOWWINDOW, nowVisible ? 1 : 0, 0);
  return wasVisible;
}

bool SetWindowTextA(uint32_t hwnd, std::string_view textSjis) {
  const std::string text(textSjis);  // zero-terminated for the message
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str())) != 0;
}

int32_t GetWindowTextA(uint32_t hwnd, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  // Leaves an empty string when the handle is dead or the procedure does not fill the buffer.
  buffer[0] = '\0';
  return static_cast<int32_t>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<uintptr_t>(size), reinterpret_cast<intptr_t>(buffer)));
}

int32_t GetWindowTextLengthA(uint32_t hwnd) {
  return static_cast<int32_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::string WindowText(uint32_t hwnd) {
  const int32_t n = GetWindowTextLengthA(hwnd);
  if (n <= 0) return {};
  // One byte more for the terminating zero: a length of 5 needs a buffer of 6. The second resize
  // cuts to what was really copied.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  out.resize(static_cast<size_t>(GetWindowTextA(hwnd, out.data(), n + 1)));
  return out;
}

uint32_t GetParent(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  // An owned top-level window has its owner as Qt parent, so the owner is returned for it.
  return w ? WindowHandleOf(w->parentWidget()) : 0;
}

uint32_t GetWindow(uint32_t hwnd, uint32_t relation) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return 0;
  if (relation == GW_OWNER) return w->isWindow() ? WindowHandleOf(w->parentWidget()) : 0;
  if (relation == GW_CHILD) {
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      // Helper widgets that Qt puts inside controls have no handle and are passed over, so that
      // asking does not give them one.
      if (c && !c->isWindow() && (ExistingHandle(c) || dynamic_cast<PlatformWindow*>(c))) return WindowHandleOf(c);
    }
  }
  return 0;
}

uint32_t SetParent(uint32_t hwnd, uint32_t newParent) {
  QWidget* w = LiveWidget(hwnd);
  QWidget* p = newParent ? LiveWidget(newParent) : nullptr;
  if (!w || (newParent && !p) || w == p || (p && w->isAncestorOf(p))) return 0;
  const uint32_t old = GetParent(hwnd);
  const bool visible = !w->isHidden();
  // Qt's setParent hides the widget and may move it, so position and visibility are saved first
  // and put back after. A return of 0 means failure or no parent before.
  const QPoint pos = w->pos();
  w->setParent(p, p ? Qt::Widget : Qt::Window);
  w->move(pos);
  if (visible) w->show();
  return old;
}

bool IsChild(uint32_t parent, uint32_t hwnd) {
  QWidget* p = LiveWidget(parent);
  QWidget* w = LiveWidget(hwnd);
  // isAncestorOf stops at window borders, so an owned top-level window is not a child of its
  // owner.
  return p && w && p != w && p->isAncestorOf(w);
}

bool GetClientRect(uint32_t hwnd, DcRect* rect) {
  QWidget* w = LiveWidget(hwnd);
  if (!w || !rect) return false;
  auto* pw = dynamic_cast<PlatformWindow*>(w);
  *rect = ToDcRect(pw ? pw->clientRect() : w->rect());
  return true;
}

// Screen coordinates, with the frame for a top-level window. A child's geometry is relative to its
// parent, so its corner is mapped instead.
bool GetWindowRect(uint32_t hwnd, DcRect* rect) {
  QWidget* w = LiveWidget(hwnd);
  if (!w || !rect) return false;
  *rect = ToDcRect(w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
  return true;
}

bool ClientToScreen(uint32_t hwnd, DcPoint* point) {
  QWidget* w = LiveWidget(hwnd);
  if (!w || !point) return false;
  const QPoint g = w->mapToGlobal(QPoint(point->x, point->y));
  *point = DcPoint{g.x(), g.y()};
  return true;
}

bool ScreenToClient(uint32_t hwnd, DcPoint* point) {
  QWidget* w = LiveWidget(hwnd);
  if (!w || !point) return false;
  const QPoint c = w->mapFromGlobal(QPoint(point->x, point->y));
  *point = DcPoint{c.x(), c.y()};
  return true;
}

bool MapWindowPoints(uint32_t from, uint32_t to, DcPoint* points, int32_t count) {
  if (count < 0 || (count > 0 && !points)) return false;
  // Both handles are checked before the loop, so a bad one leaves the points untouched. A handle
  // of 0 stands for the screen and skips its half of the conversion.
  if ((from && !LiveWidget(from)) || (to && !LiveWidget(to))) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (from) ClientToScreen(from, &points[i]);
    if (to) ScreenToClient(to, &points[i]);
  }
  return true;
}

bool MoveWindow(uint32_t hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  w->move(x, y);
  w->resize(width > 0 ? width : 0, height > 0 ? height : 0);
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout is done
    // here at once.
    pw->layoutClient();
    if (repaint) pw->invalidate(pw->clientRect(), true);
  }
  return true;
}

intptr_t GetWindowLongPtr(uint32_t hwnd, int32_t index) {
  WindowData* d = DataOf(hwnd);
  if (!d) return 0;
  QWidget* w = WidgetFromHandle(hwnd);
  switch (index) {
    case GWLP_USERDATA: return d->userData;
    case GWLP_ID: return GetDlgCtrlID(hwnd);
    case GWL_STYLE: {
      // These two bits are taken from the widget, not from the stored style, so they follow
      // ShowWindow and EnableWindow.
      uint32_t s = d->style & ~(WS_VISIBLE | WS_DISABLED);
      if (!w->isHidden()) s |= WS_VISIBLE;
      if (w->testAttribute(Qt::WA_ForceDisabled)) s |= WS_DISABLED;
      return static_cast<intptr_t>(s);
    }
    case GWL_EXSTYLE: return static_cast<intptr_t>(d->exStyle);
    default: return 0;
  }
}

intptr_t SetWindowLongPtr(uint32_t hwnd, int32_t index, intptr_t value) {
  WindowData* d = DataOf(hwnd);
  if (!d) return 0;
  const intptr_t old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWLP_USERDATA: d->userData = value; break;
    case GWLP_ID: WidgetFromHandle(hwnd)->setProperty(kIdProperty, static_cast<int>(value)); break;
    // Only the number is stored; the widget is not shown, disabled or given scroll bars by it.
    case GWL_STYLE: d->style = static_cast<uint32_t>(value); break;
    case GWL_EXSTYLE: d->exStyle = static_cast<uint32_t>(value); break;
    default: return 0;
  }
  return old;
}

int32_t GetDlgCtrlID(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  return w ? w->property(kIdProperty).toInt() : 0;
}

QWidget* FindControlById(QWidget* root, int32_t id) {
  // 0 is what a widget without an id reads as, so it cannot be searched for.
  if (!root || id == 0) return nullptr;
  // Breadth first: the nearest control with the id wins.
  std::deque<QWidget*> queue{root};
  while (!queue.empty()) {
    QWidget* w = queue.front();
    queue.pop_front();
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c || c->isWindow()) continue;
      bool ok = false;
      // A destroyed control stays in the tree until the event loop deletes it. Skipping it lets a
      // new control with the same id be found meanwhile.
      if (c->property(kIdProperty).toInt(&ok) == id && ok && !IsDestroyed(c)) return c;
      queue.push_back(c);
    }
  }
  return nullptr;
}

uint32_t GetDlgItem(uint32_t parent, int32_t id) {
  QWidget* c = FindControlById(LiveWidget(parent), id);
  return c ? WindowHandleOf(c) : 0;
}

// Turns a widget made elsewhere into a control: it gets a handle, a record and an id, and its
// signals are bound to notifications. Returns the handle, or 0 when the window is gone.
uint32_t SetDlgCtrlID(QWidget* widget, int32_t id) {
  if (!widget) return 0;
  const uint32_t h = WindowHandleOf(widget);
  if (!h || !DataOf(h)) return 0;
  widget->setProperty(kIdProperty, static_cast<int>(id));
  BindControl(widget);
  return h;
}

}  // namespace qvn
