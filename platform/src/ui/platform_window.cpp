// The widget of this layer's windows: Qt events in, messages out.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include "qvn/gdi/gdi.h"
#include "qvn/ui/app.h"
#include "ui/window_internal.h"

namespace qvn::ui {

PlatformWindow::PlatformWindow(QWidget* parent) : QWidget(parent) {
  // Without tracking Qt reports mouse moves just while a button is held.
  setMouseTracking(true);
  // paintEvent copies finished pixels, so Qt need not fill the background first, which would cost
  // time and flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

PlatformWindow::~PlatformWindow() {
  // Contexts still open on the buffer must not outlive it.
  for (uint32_t hdc : dcs_) DeleteDC(hdc);
}

bool PlatformWindow::event(QEvent* e) {
  // Tab and Backtab are keys like any other for a window procedure.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Caught here because QWidget::event would use these keys to move the focus before
    // keyPressEvent saw them.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QWidget::event(e);
}

// WM_SIZE is not sent from here: layoutClient works out the client size without the bars, and
// resizeBuffer sends the message if that size changed.
void PlatformWindow::resizeEvent(QResizeEvent*) { layoutClient(); }

void PlatformWindow::moveEvent(QMoveEvent*) {
  // Qt can move the widget before it has a handle or after its window data has gone.
  if (!hwnd_ || !DataOf(hwnd_)) return;
  DispatchFromEventLoop(hwnd_, WM_MOVE, 0, PointToLParam(x(), y()));
}

void PlatformWindow::mousePressEvent(QMouseEvent* e) { SendMouseMessage(this, e, false); }
void PlatformWindow::mouseReleaseEvent(QMouseEvent* e) { SendMouseMessage(this, e, false); }
void PlatformWindow::mouseDoubleClickEvent(QMouseEvent* e) { SendMouseMessage(this, e, true); }
void PlatformWindow::mouseMoveEvent(QMouseEvent* e) { SendMouseMessage(this, e, false); }

void PlatformWindow::wheelEvent(QWheelEvent* e) {
  // One notch of a common wheel is 120 in both systems. A turn towards the user gives -120, which
  // travels as 0xFF88 in the high word.
  const int delta = e->angleDelta().y();
  // WM_MOUSEWHEEL carries screen coordinates, not client ones.
  const QPoint g = e->globalPosition().toPoint();
  const uint32_t keys = MouseKeyFlags(e->buttons(), e->modifiers());
  DispatchFromEventLoop(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<uint16_t>(keys), static_cast<uint16_t>(delta)),
                        PointToLParam(g.x(), g.y()));
}

void PlatformWindow::keyPressEvent(QKeyEvent* e) { SendKeyMessages(hwnd_, e, true); }
void PlatformWindow::keyReleaseEvent(QKeyEvent* e) { SendKeyMessages(hwnd_, e, false); }

void PlatformWindow::focusInEvent(QFocusEvent*) {
  if (DataOf(hwnd_)) DispatchFromEventLoop(hwnd_, WM_SETFOCUS, 0, 0);
}

void PlatformWindow::focusOutEvent(QFocusEvent*) {
  if (!DataOf(hwnd_)) return;
  QWidget* next = QApplication::focusWidget();
  // The window gaining the focus is named if it belongs to this application; otherwise the
  // parameter is 0.
  DispatchFromEventLoop(hwnd_, WM_KILLFOCUS, next && next != this ? WindowHandleOf(next) : 0, 0);
}

void PlatformWindow::closeEvent(QCloseEvent* e) {
  // The window procedure decides: the default destroys the window.
  e->ignore();
  // Because the event was refused, Qt neither hides nor closes the widget by itself.
  if (DataOf(hwnd_)) DispatchFromEventLoop(hwnd_, WM_CLOSE, 0, 0);
}

void PlatformWindow::dragEnterEvent(QDragEnterEvent* e) {
  const WindowData* d = DataOf(hwnd_);
  if (d && d->acceptFiles && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void PlatformWindow::dropEvent(QDropEvent* e) {
  const WindowData* d = DataOf(hwnd_);
  // Tested again at the drop, since the window may have stopped accepting files after the drag
  // entered.
  if (!d || !d->acceptFiles || !e->mimeData()->hasUrls()) return;
  e->acceptProposedAction();
  DropUrls(hwnd_, e->mimeData()->urls(), e->position().toPoint());
}

}  // namespace qvn::ui
