// The start-up window: a borderless tool window with a thin border whose
// panel shows the start-up clip.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "qvn/media/player.h"

namespace qvn::pavo {

// The panel that shows the clip; a click on it calls the form's handler.
class ClickPanel : public QFrame {
 public:
  using QFrame::QFrame;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

class TSplashDlg1 : public QFrame {
 public:
  static constexpr int kWidth = 580;
  static constexpr int kHeight = 435;

  explicit TSplashDlg1(QWidget* owner);
  ~TSplashDlg1() override;

  ClickPanel* Panel1() const { return panel_; }
  MediaPlayer& MediaPlayer1() { return *player_; }

  // Shows the form in the middle of the screen.
  void ShowCentred();

 private:
  ClickPanel* panel_;
  std::unique_ptr<MediaPlayer> player_;
};

}  // namespace qvn::pavo
