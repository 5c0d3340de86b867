// Inside the window layer: the state each window carries, the widget of
// this layer's own windows, and the calls its units share. Not installed.
#pragma once

#include <optional>

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <map>
#include <set>
#include <exception>
#include <string>

#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"

class QScrollBar;
class QTimer;

namespace qvn::ui {

// One scroll bar's values as SetScrollInfo keeps them.
struct ScrollValues {
  int32_t min = 0, max = 100;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t trackPos = 0;
  bool shown = false;
};

// What every window with a handle carries beside its widget.
struct WindowData {
  WindowProc proc;  // empty: DefWindowProc
  WindowClass cls;  // class styles, background and cursor
  std::string className;  // upper case; empty for a widget made elsewhere
  uint32_t style = 0, exStyle = 0;
  intptr_t userData = 0;
  uint32_t owner = 0;
  uint32_t font = 0;
  bool created = false;    // WM_CREATE has run
  bool destroyed = false;  // DestroyWindow ran; the widget goes with the event loop
  int redrawOff = 0;       // WM_SETREDRAW false
  bool acceptFiles = false;
  std::map<uintptr_t, QPointer<QTimer>> timers;
  ScrollValues bars[2];    // SB_HORZ, SB_VERT
};

// The data of a live window (created on first use for any widget with a
// handle); nullptr for a stale handle or a destroyed window.
WindowData* DataOf(uint32_t hwnd);
// The data a widget already has (none is made), else nullptr.
WindowData* FindData(const QWidget* w);
bool IsDestroyed(const QWidget* w);
// The handle a widget already has (none is assigned), else 0.
uint32_t ExistingHandle(const QWidget* w);
void ReportThrown(const char* what, const char* detail) noexcept;
// Runs f, reporting (never passing on) anything it throws: for code that
// the event loop calls.
template <class F>
void Guarded(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    ReportThrown(what, e.what());
  } catch (...) {
    ReportThrown(what, "unknown exception");
  }
}

// The widget of a live window (not destroyed), else nullptr.
QWidget* LiveWidget(uint32_t hwnd);

// Runs the window's procedure (or DefWindowProc) on the message.
intptr_t Dispatch(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// The same from the event loop (Qt events, posted messages, timers): nothing
// thrown gets into Qt; it is reported on stderr.
intptr_t DispatchFromEventLoop(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) noexcept;

// The window that a control's notifications go to: the nearest ancestor with a
// procedure of its own or made by this layer, else the top-level window.
uint32_t NotifyTarget(QWidget* control);
void NotifyCommand(QWidget* control, uint16_t code);
void NotifyNotify(QWidget* control, uint32_t code);

// The widget of this layer's own windows: client area with a back buffer,
// optional scroll bars at the right and bottom edges, Qt input as messages.
class PlatformWindow : public QWidget {
 public:
  explicit PlatformWindow(QWidget* parent);
  ~PlatformWindow() override;

  uint32_t hwnd() const { return hwnd_; }
  void setHwnd(uint32_t h) { hwnd_ = h; }

  // Painting (paint.cpp).
  QImage& buffer() { return buffer_; }
  QRect clientRect() const { return QRect(0, 0, buffer_.width(), buffer_.height()); }
  void invalidate(const QRegion& r, bool erase);
  void validate(const QRegion& r);
  const QRegion& invalid() const { return invalid_; }
  bool eraseWanted() const { return erase_; }
  // Takes the marked area for a paint (clears it and the erase wish).
  QRegion takeInvalid();
  void schedulePaint();
  void runPaintPass();
  void showBuffer(const QRegion& r);
  std::set<uint32_t>& openDcs() { return dcs_; }

  // Scroll bars (scrollinfo.cpp).
  QScrollBar* bar(int which, bool create);
  void layoutClient();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void resizeBuffer(QSize size);
  uint32_t hwnd_ = 0;
  QImage buffer_;
  QRegion invalid_;
  bool erase_ = false;
  bool paintPosted_ = false;
  int paints_ = 0;  // BeginPaint calls, to tell whether WM_PAINT painted
  std::set<uint32_t> dcs_;
  QScrollBar* bars_[2] = {nullptr, nullptr};
};

PlatformWindow* PlatformWindowOf(uint32_t hwnd);

// Input (input.cpp).
// The MK_ flags of the buttons and keys now.
uint32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
uint32_t VirtualKeyOf(int qtKey);
// A mouse event of Qt as the message it becomes, sent to the window (or to
// the capturing window); true when a message went out.
void SendMouseMessage(PlatformWindow* w, QMouseEvent* e, bool doubleClick);
void SendKeyMessages(uint32_t hwnd, QKeyEvent* e, bool down);
void DropUrls(uint32_t hwnd, const QList<QUrl>& urls, QPoint client);
// The cursor of a window: its class cursor, or what SetCursor chose for it.
void ApplyClassCursor(uint32_t hwnd);
// Ends the capture when it is this window (it is being destroyed).
void ForgetCapture(uint32_t hwnd);

// Control kinds (controls.cpp).
// Creates the widget of a built-in control class (and gives its class
// values), or nullptr for another class.
QWidget* CreateBuiltInControl(const std::string& upperClass, uint32_t style, QWidget* parent, WindowClass& cls);
// The report list ("SysListView32", listview.cpp): its window and procedure.
QWidget* CreateReportList(QWidget* parent, WindowClass& cls);
// Connects a control's Qt signals to its parent's notifications (once).
void BindControl(QWidget* control);
// The messages of a control's kind; handled false when it is not one of them.
intptr_t ControlMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
// Row heights of owner-drawn combo and list boxes (ownerdraw.cpp).
intptr_t OwnerDrawMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);

// Painting (paint.cpp).
void SetRedraw(uint32_t hwnd, bool on);
// Fills the marked area with the class background; false when the class has none.
bool EraseBackground(uint32_t hwnd, uint32_t hdc);

// Scroll bars of any window (scrollinfo.cpp).
// Connects a Qt scroll bar so that its actions become WM_HSCROLL /
// WM_VSCROLL to `target` (lParam: ctl, 0 for a window's own bar) and its
// thumb stays where the values put it.
void ConnectScrollBar(QScrollBar* bar, uint32_t owner, int which, bool control);
intptr_t ScrollBarControlMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
// The whole number of a field's text: optional sign, digits (full-width ones
// too), with separators ("," between digits) when allowed; nullopt for
// anything else or no digits.
std::optional<int64_t> FieldInteger(const QString& text, bool separators);
// The messages of spin controls (qvn/ui/spin.h); handled false for any other widget.
intptr_t SpinMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);

// Text: a widget's text as CP932 and back.
std::string WidgetTextSjis(QWidget* w);
bool SetWidgetTextSjis(QWidget* w, std::string_view sjis);
QString FromSjisQ(std::string_view sjis);
std::string ToSjisQ(const QString& s);
QRect ToQRect(const DcRect& r);
DcRect ToDcRect(const QRect& r);
// Copies text into a caller's buffer of `size` bytes (cut whole characters,
// zero-terminated); returns the bytes copied.
int32_t CopyOut(std::string_view sjis, char* buffer, size_t size);

}  // namespace qvn::ui
