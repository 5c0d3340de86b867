/*
 * Tool window that wraps one content widget and takes its size from it. The close button and a
 * WM_CLOSE message both end in closeEvent, which hands the decision to onClose. Activation changes
 * are passed on through onActivate.
 */
#include "qvn/ui/miniframe.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"

namespace qvn {

MiniFrameWindow::MiniFrameWindow(QWidget* owner, const QString& title)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Keeps the window at its layout's size hint, so it follows the content and cannot be resized by
  // hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // WM_CLOSE from anywhere is the window's own close.
  const uint32_t self = WindowHandleOf(this);
  SetWindowProc(self, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m == WM_CLOSE) {
      close();
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  });
}

// The window procedure captures this, so it must not outlive the object.
MiniFrameWindow::~MiniFrameWindow() { SetWindowProc(WindowHandleOf(this), nullptr); }

void MiniFrameWindow::setContent(QWidget* content) {
  if (content_) layout()->removeWidget(content_);
  content_ = content;
  if (!content) return;
  content->setParent(this);
  layout()->addWidget(content);
  content->show();
  adjustSize();
}

void MiniFrameWindow::centreOnOwner() {
  adjustSize();
  QRect area;
  if (QWidget* owner = parentWidget(); owner && owner->isVisible()) {
    area = owner->frameGeometry();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  if (area.isEmpty()) return;
  const QSize f = frameGeometry().size();
  // For an 800 pixel wide area starting at 0, center().x() is 399, so a 200 pixel frame goes to
  // 299.
  move(area.center().x() - f.width() / 2, area.center().y() - f.height() / 2);
}

void MiniFrameWindow::closeEvent(QCloseEvent* event) {
  // The window stays; what a close means is the owner's choice.
  event->ignore();
  // With onClose set, nothing here hides the window; the handler must.
  if (onClose) onClose();
  else hide();
}

void MiniFrameWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && onActivate) onActivate(isActiveWindow());
}

}  // namespace qvn
