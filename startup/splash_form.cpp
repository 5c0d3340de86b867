#include "splash_form.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace qvn::pavo {

void ClickPanel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QFrame::mousePressEvent(event);
}

void ClickPanel::mouseReleaseEvent(QMouseEvent* event) {
  // A click is a press and a release of the left button over the panel.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QFrame::mouseReleaseEvent(event);
  if (click && onClick) onClick();
}

TSplashDlg1::TSplashDlg1(QWidget* owner)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      player_(std::make_unique<MediaPlayer>("MediaPlayer1")) {
  setObjectName("SplashDlg1");
  setWindowTitle(QString());
  // The thin border of a pop-up window; the panel fills what is inside it.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setStyleSheet(QString());
  panel_ = new ClickPanel(this);
  panel_->setObjectName("Panel1");
  player_->setDeviceType(MediaDeviceType::AviVideo);
  player_->setDisplay(panel_);
  setGeometry(0, 0, kWidth, kHeight);
  panel_->setGeometry(contentsRect());
}

TSplashDlg1::~TSplashDlg1() = default;

void TSplashDlg1::ShowCentred() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  setGeometry(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2, width(),
              height());
  panel_->setGeometry(contentsRect());
  show();
  raise();
}

}  // namespace qvn::pavo
