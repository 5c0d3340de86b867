// The mini-frame tool window: a small captioned window with a close button
// (the system menu), owned by a main window and kept above it. A close
// (the caption's button, WM_CLOSE from this or another program) is told to
// onClose, which decides; without one the window hides. Activation changes
// are told to onActivate.
#pragma once

#include <QWidget>
#include <functional>

#include "qvn/export.h"

namespace qvn {

class QVN_EXPORT MiniFrameWindow : public QWidget {
 public:
  MiniFrameWindow(QWidget* owner, const QString& title);
  ~MiniFrameWindow() override;

  // Puts the content at 0, 0 and sizes the window's client area to it.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // Centres the window on its owner (on the screen without one).
  void centreOnOwner();

  std::function<void()> onClose;
  std::function<void(bool active)> onActivate;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* content_ = nullptr;
};

}  // namespace qvn
