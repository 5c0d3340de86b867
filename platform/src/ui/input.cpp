// Input as messages: mouse and keys, capture, cursors, key state, focus,
// timers and dropped files.
#include "qvn/ui/input.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <set>

#include "qvn/memory/handles.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "ui/window_internal.h"

namespace qvn {

namespace ui {

namespace {

// The window holding the capture, or 0. The handle can outlive its window, so GetCapture and the
// router look the widget up before using it.
uint32_t g_capture = 0;
uint32_t g_cursor = 0;
// Virtual keys now held, filled by SendKeyMessages and read by GetAsyncKeyState. The set is
// allocated once and not freed, so it stays usable while static objects are destroyed at exit.
std::set<uint32_t>& KeysDown() {
  static auto* s = new std::set<uint32_t>;
  return *s;
}

// Standard cursors are fixed handles of the "other" kind with generation 0,
// which no table ever hands out.
constexpr uint32_t kCursorBase = static_cast<uint32_t>(HandleKind::Other) << 28;

// Only the index bits count, so a handle from LoadCursorA and its bare id give the same shape. An
// unknown id gives the arrow.
Qt::CursorShape ShapeOfCursor(uint32_t cursor) {
  switch (cursor & kHandleIndexMask) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    default: return Qt::ArrowCursor;
  }
}

// The window that the mouse was last over (or the capture): SetCursor
// changes its cursor.
uint32_t g_mouseWindow = 0;

// The message of a mouse event.
uint32_t MouseMessage(QEvent::Type type, Qt::MouseButton button, bool doubleClick) {
  const int b = button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
  static constexpr uint32_t down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr uint32_t dbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  switch (type) {
    case QEvent::MouseButtonPress: return down[b];
    case QEvent::MouseButtonRelease: return up[b];
    // A window class without CS_DBLCLKS gets the second press as an ordinary button-down, so fast
    // clicking still counts as single clicks.
    case QEvent::MouseButtonDblClick: return doubleClick ? dbl[b] : down[b];
    default: return WM_MOUSEMOVE;
  }
}

// Sends the message of a mouse event to a window at a client point.
void SendMouse(uint32_t hwnd, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods, QPoint client) {
  const WindowData* d = DataOf(hwnd);
  if (!d) return;
  const bool dbl = (d->cls.style & CS_DBLCLKS) != 0;
  const uint32_t msg = MouseMessage(type, button, dbl);
  g_mouseWindow = hwnd;
  // The window is asked for its cursor before it gets the move. While it holds the capture it
  // isn't asked, so the cursor stays as it was during a drag.
  if (msg == WM_MOUSEMOVE && g_capture != hwnd) {
    DispatchFromEventLoop(hwnd, WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, static_cast<uint16_t>(msg)));
  }
  DispatchFromEventLoop(hwnd, msg, MouseKeyFlags(buttons, mods), PointToLParam(client.x(), client.y()));
}

// While a window has the capture, mouse events meant for any other widget
// of the process go to it.
class CaptureRouter : public QObject {
 public:
  using QObject::QObject;
  // Runs on the application object, so it sees an event before the widget under the mouse does.
  // Returning true keeps the event from that widget; returning false lets it go its normal way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (!g_capture || (t != QEvent::MouseMove && t != QEvent::MouseButtonPress &&
                       t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)) {
      return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* holder = LiveWidget(g_capture);
    if (!target || !holder) return false;
    if (target == holder && dynamic_cast<PlatformWindow*>(holder)) return false;  // its own handlers send
    auto* m = static_cast<QMouseEvent*>(event);
    // The point is converted through global coordinates, because the event's own position belongs
    // to another widget. It can be negative or beyond the holder's size when the mouse is outside
    // it.
    const QPoint client = holder->mapFromGlobal(m->globalPosition().toPoint());
    SendMouse(g_capture, t, m->button(), m->buttons(), m->modifiers(), client);
    return true;
  }
};

void InstallCaptureRouter() {
  // Once per application object: a host may replace the one we filter.
  static auto* filtered = new QPointer<QApplication>;
  QApplication* app = EnsureApplication();
  // The QPointer turns null when the application object is destroyed, and the router goes with it
  // as its child. A new application therefore gets a new router, while repeated calls for the same
  // one add nothing.
  if (!app || filtered->data() == app) return;
  *filtered = app;
  app->installEventFilter(new CaptureRouter(app));
}

// Drop lists behind WM_DROPFILES handles.
struct DropList {
  std::vector<std::string> paths;  // CP932
  QPoint client;
};
HandleTable<DropList>& Drops() {
  static auto* t = new HandleTable<DropList>(HandleKind::Other);
  return *t;
}

// Timers without a window, by id.
std::map<uintptr_t, QPointer<QTimer>>& ThreadTimers() {
  static auto* m = new std::map<uintptr_t, QPointer<QTimer>>;
  return *m;
}

// Starts at the first call and gives timer procedures their milliseconds.
QElapsedTimer& Clock() {
  static auto* c = [] {
    auto* t = new QElapsedTimer;
    t->start();
    return t;
  }();
  return *c;
}

}  // namespace

uint32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  uint32_t k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
  if (mods & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// Qt's codes for letters and digits equal the virtual key codes; function keys are shifted, so
// Key_F5 becomes VK_F1 + 4. A result of 0 means the key has no mapping here: SendKeyMessages then
// sends no key message, but its text still arrives as WM_CHAR.
uint32_t VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>(key);  // 'A'..'Z'
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>(key);  // '0'..'9'
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

void SendMouseMessage(PlatformWindow* w, QMouseEvent* e, bool doubleClick) {
  if (!w->hwnd()) return;
  SendMouse(w->hwnd(), doubleClick ? QEvent::MouseButtonDblClick : e->type(), e->button(), e->buttons(),
            e->modifiers(), e->position().toPoint());
}

// Sends the key message first, then the text of a press as WM_CHAR. A release, or a key pressed
// with Alt, produces no characters.
void SendKeyMessages(uint32_t hwnd, QKeyEvent* e, bool down) {
  if (!DataOf(hwnd)) return;
  const uint32_t vk = VirtualKeyOf(e->key());
  // Alt itself doesn't count as pressed with Alt, so it goes out as WM_KEYDOWN and not as
  // WM_SYSKEYDOWN.
  const bool alt = (e->modifiers() & Qt::AltModifier) && vk != VK_MENU;
  if (vk) {
    down ? (void)KeysDown().insert(vk) : (void)KeysDown().erase(vk);
    // lParam: repeat count 1; bit 30 the key was down before; bit 31 released.
    const uint32_t bits = 1u | (e->isAutoRepeat() || !down ? (1u << 30) : 0u) | (down ? 0u : (1u << 31));
    const uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // The bits are 1 for a first press, 0x40000001 for a repeat and 0xC0000001 for a release. The
    // cast through int32_t extends the sign, so a release gives a negative lParam on 64-bit builds
    // too.
    DispatchFromEventLoop(hwnd, msg, vk, static_cast<intptr_t>(static_cast<int32_t>(bits)));
  }
  // The window is looked up again because the handler of the key message may have destroyed it.
  if (!down || alt || e->text().isEmpty() || !DataOf(hwnd)) return;
  // Characters as CP932 bytes: a double-byte character comes as two
  // messages, lead byte first. Characters without a CP932 form are dropped.
  for (const uint8_t c : Utf16ToSjis(e->text().toStdU16String()).value_or(std::string())) {
    DispatchFromEventLoop(hwnd, WM_CHAR, c, 1);
  }
}

// URLs that aren't local files are left out. The drop runs under Guarded because it is called from
// Qt's event handling.
void DropUrls(uint32_t hwnd, const QList<QUrl>& urls, QPoint client) {
  std::vector<std::string> paths;
  for (const QUrl& u : urls) {
    if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
  }
  Guarded("a file drop", [&] { DropFilesOnWindow(hwnd, paths, DcPoint{client.x(), client.y()}); });
}

void ApplyClassCursor(uint32_t hwnd) {
  const WindowData* d = DataOf(hwnd);
  if (!d) return;
  // Must come before SetCursor, which applies the cursor to this window unless another one has the
  // capture.
  g_mouseWindow = hwnd;
  SetCursor(d->cls.cursor ? d->cls.cursor : LoadCursorA(0, IDC_ARROW));
}

// Drops the capture without sending a message; ReleaseCapture adds WM_CAPTURECHANGED. Does nothing
// if another window holds the capture, and a mouse grab that belongs to another widget is left
// alone.
void ForgetCapture(uint32_t hwnd) {
  if (g_capture != hwnd) return;
  g_capture = 0;
  if (QWidget* w = WidgetFromHandle(hwnd); w && QWidget::mouseGrabber() == w) w->releaseMouse();
}

}  // namespace ui

using namespace ui;

// Moves the capture and returns the previous holder's handle. A handle without a live widget
// returns 0 and leaves the current capture in place.
uint32_t SetCapture(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return 0;
  const uint32_t previous = g_capture;
  if (previous == hwnd) return previous;
  InstallCaptureRouter();
  g_capture = hwnd;
  if (QWidget* old = WidgetFromHandle(previous); old && QWidget::mouseGrabber() == old) old->releaseMouse();
  // On a display, moves outside our windows come to the capture too.
  if (HaveDisplay() && w->isVisible()) w->grabMouse();
  // Sent last, when the new capture is already in force, so a handler that calls GetCapture sees
  // the new holder. lParam names that window.
  if (previous && IsWindow(previous)) Dispatch(previous, WM_CAPTURECHANGED, 0, static_cast<intptr_t>(hwnd));
  return previous;
}

bool ReleaseCapture() {
  // Kept in a local because ForgetCapture clears g_capture, and the message still needs the
  // handle.
  const uint32_t previous = g_capture;
  if (!previous) return true;
  ForgetCapture(previous);
  if (IsWindow(previous)) Dispatch(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

uint32_t GetCapture() { return LiveWidget(g_capture) ? g_capture : 0; }

uint32_t LoadCursorA(uint32_t instance, uint32_t id) {
  // Only the standard cursors exist, so a request for a module's own cursor resource gives 0. The
  // id must also fit in the index bits, since it becomes part of the handle.
  if (instance != 0 || id == 0 || id > kHandleIndexMask) return 0;
  switch (id) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_UPARROW:
    case IDC_SIZENWSE: case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_SIZEALL:
    case IDC_NO: case IDC_HAND: case IDC_APPSTARTING:
      return kCursorBase | id;
    default:
      return 0;
  }
}

// The current cursor is one value for the whole process, but it is shown on one widget: the
// capture holder if there is one, else the window the mouse was last over. The value is stored
// even if neither is alive. A cursor of 0 hides the pointer.
uint32_t SetCursor(uint32_t cursor) {
  const uint32_t previous = g_cursor;
  g_cursor = cursor;
  QWidget* w = LiveWidget(GetCapture() ? GetCapture() : g_mouseWindow);
  if (w) {
    if (cursor) {
      w->setCursor(ShapeOfCursor(cursor));
    } else {
      w->setCursor(Qt::BlankCursor);
    }
  }
  return previous;
}

uint32_t GetCursor() { return g_cursor; }

bool GetCursorPos(DcPoint* screen) {
  if (!screen || !EnsureApplication()) return false;
  const QPoint p = QCursor::pos();
  *screen = DcPoint{p.x(), p.y()};
  return true;
}

// Only the high bit is ever set, for a key that is down now. Mouse buttons and modifiers are asked
// of the toolkit; other keys come from KeysDown, which knows just the presses sent through
// SendKeyMessages.
int16_t GetAsyncKeyState(uint32_t vk) {
  constexpr int16_t kDown = static_cast<int16_t>(0x8000);
  if (!EnsureApplication()) return 0;
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  switch (vk) {
    case VK_LBUTTON: return (buttons & Qt::LeftButton) ? kDown : 0;
    case VK_RBUTTON: return (buttons & Qt::RightButton) ? kDown : 0;
    case VK_MBUTTON: return (buttons & Qt::MiddleButton) ? kDown : 0;
    case VK_SHIFT: return ShiftDown() ? kDown : 0;
    case VK_CONTROL: return CtrlDown() ? kDown : 0;
    case VK_MENU: return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) ? kDown : 0;
    default: return KeysDown().count(vk) ? kDown : 0;
  }
}

int16_t GetKeyState(uint32_t vk) { return GetAsyncKeyState(vk); }

// Returns the window that had the focus before, or 0 if there was none. A dead handle also gives 0
// and moves nothing; a handle of 0 takes the focus away.
uint32_t SetFocus(uint32_t hwnd) {
  const uint32_t previous = GetFocus();
  if (hwnd == 0) {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    return previous;
  }
  QWidget* w = LiveWidget(hwnd);
  if (!w) return 0;
  // A widget in an inactive window gets the keyboard only once that window is active, so the
  // window is activated first.
  if (w->window() != QApplication::activeWindow()) w->window()->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
  return previous;
}

uint32_t GetFocus() {
  // Asking for the focus must not create an application, so without one the answer is simply 0.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QWidget* f = QApplication::focusWidget();
  return f ? WindowHandleOf(f) : 0;
}

// Starts a repeating timer and returns its id, or 0 on failure. For a window, a known id replaces
// the old timer. Without a window, a known id does the same, but 0 or an unknown id is exchanged
// for a new one, so the caller must keep the returned value for KillTimer.
uintptr_t SetTimer(uint32_t hwnd, uintptr_t id, uint32_t ms, TimerProc proc) {
  QApplication* app = EnsureApplication();
  if (!app) return 0;
  WindowData* d = hwnd ? DataOf(hwnd) : nullptr;
  if (hwnd && !d) return 0;
  std::map<uintptr_t, QPointer<QTimer>>& timers = d ? d->timers : ThreadTimers();
  if (!hwnd && (id == 0 || !timers.count(id))) {
    // A new id for a timer without a window.
    static uintptr_t next = 0;
    do {
      // Ids run from 1 to 0x7FFF and then start again at 1, so 0 is never given out. An id whose
      // timer still lives is skipped; one whose QTimer is gone may be used again.
      next = next % 0x7FFF + 1;
    } while (timers.count(next) && timers[next]);
    id = next;
  }
  QPointer<QTimer>& slot = timers[id];
  if (slot) delete slot.data();
  // The window's widget owns its timer, so destroying the window ends it and the slot turns null.
  // A timer without a window belongs to the application.
  auto* timer = new QTimer(hwnd ? static_cast<QObject*>(WidgetFromHandle(hwnd)) : app);
  slot = timer;
  // Starts the clock now, so the time passed to a procedure counts from the first SetTimer at the
  // latest.
  Clock();
  QObject::connect(timer, &QTimer::timeout, timer, [hwnd, id, proc] {
    if (hwnd && !IsWindow(hwnd)) return;
    // A procedure replaces the WM_TIMER message. A timer with neither procedure nor window ticks
    // without effect.
    if (proc) {
      Guarded("a timer procedure",
              [&] { proc(hwnd, WM_TIMER, id, static_cast<uint32_t>(Clock().elapsed())); });
    } else if (hwnd) {
      DispatchFromEventLoop(hwnd, WM_TIMER, id, 0);
    }
  });
  // The shortest period is 10 ms, as elsewhere.
  timer->start(static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(ms, 10), 0x7FFFFFFF)));
  return id;
}

bool KillTimer(uint32_t hwnd, uintptr_t id) {
  WindowData* d = hwnd ? DataOf(hwnd) : nullptr;
  if (hwnd && !d) return false;
  std::map<uintptr_t, QPointer<QTimer>>& timers = d ? d->timers : ThreadTimers();
  auto it = timers.find(id);
  if (it == timers.end() || !it->second) return false;
  QTimer* t = it->second.data();
  // Erased before the timer object dies, so the id is free at once and a new SetTimer can't meet
  // the stopped timer.
  timers.erase(it);
  t->stop();
  t->deleteLater();  // it may be the timer whose handler is running
  return true;
}

void DragAcceptFiles(uint32_t hwnd, bool accept) {
  WindowData* d = DataOf(hwnd);
  if (!d) return;
  // The flag lets DropFilesOnWindow through; setAcceptDrops makes Qt deliver drops to the widget
  // at all. Both must change together.
  d->acceptFiles = accept;
  WidgetFromHandle(hwnd)->setAcceptDrops(accept);
}

// Delivers the drop synchronously: the WM_DROPFILES handler has finished when this returns, and
// the handle is valid only until then. Returns false, without a message, if the window takes no
// files or no path can be written in CP932.
bool DropFilesOnWindow(uint32_t hwnd, const std::vector<std::string>& utf8Paths, DcPoint client) {
  const WindowData* d = DataOf(hwnd);
  if (!d || !d->acceptFiles) return false;
  auto list = std::make_unique<DropList>();
  for (const std::string& p : utf8Paths) {
    // Only names with an exact CP932 form: a mangled name would be another file.
    if (!RoundTripsThroughSjis(p)) continue;
    if (std::optional<std::string> sjis = Utf8ToSjis(p)) list->paths.push_back(*sjis);
  }
  if (list->paths.empty()) return false;
  list->client = QPoint(client.x, client.y);
  const uint32_t hdrop = Drops().Add(std::move(list));
  if (!hdrop) return false;
  struct Finish {  // the handle goes even when the handler throws
    uint32_t h;
    // The handler may already have called DragFinish; this covers the one that didn't.
    ~Finish() { Drops().Remove(h); }
  } finish{hdrop};
  Dispatch(hwnd, WM_DROPFILES, hdrop, 0);
  return true;
}

// Three questions in one call. With two files, index 0xFFFFFFFF returns 2, and index 2 returns 0
// as past the end. A valid index with a null buffer returns the length in CP932 bytes without a
// terminator, so the caller can size its buffer first.
uint32_t DragQueryFileA(uint32_t hdrop, uint32_t index, char* buffer, uint32_t size) {
  const DropList* d = Drops().Get(hdrop);
  if (!d) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(d->paths.size());
  if (index >= d->paths.size()) return 0;
  const std::string& p = d->paths[index];
  if (!buffer) return static_cast<uint32_t>(p.size());
  return static_cast<uint32_t>(CopyOut(p, buffer, size));
}

bool DragQueryPoint(uint32_t hdrop, DcPoint* client) {
  const DropList* d = Drops().Get(hdrop);
  if (!d || !client) return false;
  *client = DcPoint{d->client.x(), d->client.y()};
  return true;
}

void DragFinish(uint32_t hdrop) { Drops().Remove(hdrop); }

}  // namespace qvn
