// The alarm dialog: two lines, a longer text, a clip beside them and a
// sound, closed with OK.
#pragma once

#include <QDialog>
#include <memory>

#include "qvn/media/player.h"

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace qvn::pavo {

class TDspAlerm1 : public QDialog {
 public:
  static constexpr int kClientWidth = 425;
  static constexpr int kClientHeight = 153;
  static constexpr int kPanel1Width = 153;

  explicit TDspAlerm1(QWidget* owner);
  ~TDspAlerm1() override;

  // FRepeat: the clip repeats while nonzero.
  void SetRepeat(int32_t repeat) { repeat_ = repeat; }
  void SetTexts(const QString& text1, const QString& text2, const QString& body);
  // Creates FAviPlayer ("MediaPlayer1" and the number given), shown in Panel2.
  MediaPlayer& CreateAviPlayer(int32_t number);
  MediaPlayer* AviPlayer() { return avi_.get(); }
  MediaPlayer& MediaPlayer2() { return *sound_; }
  // Without a clip: Panel1 goes and the dialog is narrower by its width.
  void DropClipPanel();
  // Places the dialog in the middle of the screen (before it is shown).
  void CentreOnScreen();

  // BBOk: the one way the dialog closes (Enter, Esc, the button, a close of
  // the window, an unanswered run).
  void OkClick();
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Timer1Tick();
  void PlayerEnd(MediaPlayer* player);

  QFrame* panel1_;
  QFrame* panel2_;
  QFrame* panel3_;
  QLineEdit* edit1_;
  QLineEdit* edit2_;
  QPlainTextEdit* memo1_;
  QPushButton* ok_;
  QTimer* timer1_;
  std::unique_ptr<MediaPlayer> avi_;
  std::unique_ptr<MediaPlayer> sound_;
  int32_t repeat_ = 0;
  bool closing_ = false;
};

}  // namespace qvn::pavo
