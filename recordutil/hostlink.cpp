#include "hostlink.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"

namespace qvn::recordutil {

namespace {

// The main window of the process: the one the host declared, else the
// active window, else the first shown ordinary top-level window.
QWidget* MainWindow() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app)) return nullptr;
  const QVariant declared = app->property(kMainWindowProperty);
  if (declared.isValid())
    if (QWidget* w = WidgetFromHandle(declared.toUInt())) return w;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop) return w;
  }
  return nullptr;
}

}  // namespace

QWidget* HostWidget() {
  QWidget* w = MainWindow();
  // A window's parent widget is its owner; walk up to the last one.
  while (w && w->parentWidget() && w->parentWidget() != w) w = w->parentWidget();
  return w;
}

uint32_t HostWindow() {
  QWidget* w = HostWidget();
  return w ? WindowHandleOf(w) : 0;
}

intptr_t SendToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const uint32_t host = HostWindow();
  return host ? SendMessage(host, msg, wParam, lParam) : 0;
}

}  // namespace qvn::recordutil
