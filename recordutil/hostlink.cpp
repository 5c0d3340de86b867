#include "hostlink.h"

#include <QApplication>
#include <QWidget>

namespace qvn::recordutil {

namespace {

// The main window of the process: the active window, else the first shown
// ordinary top-level window.
QWidget* MainWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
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

}  // namespace qvn::recordutil
