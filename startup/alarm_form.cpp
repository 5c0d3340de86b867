/*
 * Builds the alarm dialog and drives its clip and sound. Showing it starts a timer whose single
 * tick plays each enabled player with tag 0; when the clip ends, its notification rewinds it and,
 * if repeat is set, plays it again. Button, Esc and window close all meet in OkClick, which sets
 * the tags to 1 so that nothing restarts, closes the players and ends the modal run. The caller
 * then deletes the dialog, and the destructor posts the closing message to the alarm's owner.
 */
#include "alarm_form.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <string>

#include "alarm.h"
#include "helpfile.h"
#include "qvn/gdi/fonts.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/messages.h"

namespace qvn::pavo {

namespace {

// Delay between showing the dialog and starting the players.
constexpr int kTimer1Ms = 100;

// The open alarm dialogs, which OK puts back on top.
QList<QPointer<TDspAlerm1>>& OpenAlarms() {
  // The pointers do not own the dialogs and turn null when one is destroyed, so each use has to
  // test them.
  static QList<QPointer<TDspAlerm1>> list;
  return list;
}

// Paints the field in the button colour, so that it does not look like one that takes input.
void ReadOnlyLine(QLineEdit* edit) {
  edit->setReadOnly(true);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  edit->setPalette(pal);
}

}  // namespace

TDspAlerm1::TDspAlerm1(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      sound_(std::make_unique<MediaPlayer>("MediaPlayer2")) {
  setObjectName("DspAlerm1");
  setWindowTitle(QString::fromUtf8("ｱﾗｰﾑ"));
  setFont(QtFontOfFace(Sj("ＭＳ Ｐゴシック"), 12));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::Text, Qt::black);
  setPalette(pal);

  panel1_ = new QFrame(this);
  panel1_->setObjectName("Panel1");
  panel1_->setGeometry(0, 0, kPanel1Width, kClientHeight);
  // Border 4, then a lowered bevel 2, then the clip's panel of 141 x 141.
  panel2_ = new QFrame(panel1_);
  panel2_->setObjectName("Panel2");
  panel2_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel2_->setLineWidth(2);
  panel2_->setGeometry(4, 4, kPanel1Width - 8, kClientHeight - 8);

  panel3_ = new QFrame(this);
  panel3_->setObjectName("Panel3");
  panel3_->setGeometry(kPanel1Width, 0, kClientWidth - kPanel1Width, kClientHeight);
  // 425 - 153 leaves 272 for this panel; less 8 on each side, the fields are 256 wide.
  const int w = panel3_->width() - 16;
  edit1_ = new QLineEdit(panel3_);
  edit1_->setObjectName("Edit1");
  edit1_->setGeometry(8, 8, w, 22);
  ReadOnlyLine(edit1_);
  SetHelpContext(*edit1_, 940);
  edit2_ = new QLineEdit(panel3_);
  edit2_->setObjectName("Edit2");
  edit2_->setGeometry(8, 34, w, 22);
  ReadOnlyLine(edit2_);
  SetHelpContext(*edit2_, 941);
  memo1_ = new QPlainTextEdit(panel3_);
  memo1_->setObjectName("Memo1");
  memo1_->setReadOnly(true);
  memo1_->setGeometry(8, 60, w, 52);
  SetHelpContext(*memo1_, 941);
  ok_ = new QPushButton(QStringLiteral("OK"), panel3_);
  ok_->setObjectName("BBOk");
  ok_->setDefault(true);
  ok_->setGeometry(panel3_->width() - 8 - 75, kClientHeight - 8 - 25, 75, 25);
  SetHelpContext(*ok_, 10);
  connect(ok_, &QPushButton::clicked, this, [this] { OkClick(); });

  sound_->setDeviceType(MediaDeviceType::WaveAudio);
  // Only the clip asks for an end notification when it starts, and PlayerEnd is where repeating
  // happens, so the sound is not repeated.
  sound_->setOnNotify([this] { PlayerEnd(sound_.get()); });

  timer1_ = new QTimer(this);
  timer1_->setInterval(kTimer1Ms);
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Tick(); });

  // The dialog's help handler becomes the application's: F1 asks for the
  // control's context in the library's help file.
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
  setFixedSize(kClientWidth, kClientHeight);
  ok_->setFocus();
  OpenAlarms().append(this);
}

TDspAlerm1::~TDspAlerm1() {
  OpenAlarms().removeAll(this);
  OpenAlarms().removeAll(nullptr);
  // Both players are gone before the owner is told, and before the base class deletes panel2_,
  // which the clip uses as its display.
  avi_.reset();
  sound_.reset();
  PostMessage(AlarmOwnerWnd(), kWmAlarmClosed, 0, 0);
}

void TDspAlerm1::SetTexts(const QString& text1, const QString& text2, const QString& body) {
  edit1_->setText(text1);
  edit2_->setText(text2);
  memo1_->setPlainText(body);
}

MediaPlayer& TDspAlerm1::CreateAviPlayer(int32_t number) {
  // The number is appended to the name, so number 0 gives "MediaPlayer10". A player made by an
  // earlier call is freed here, and references to it end.
  avi_ = std::make_unique<MediaPlayer>("MediaPlayer1" + std::to_string(number));
  avi_->setDeviceType(MediaDeviceType::AviVideo);
  avi_->setDisplay(panel2_);
  MediaPlayer* player = avi_.get();
  avi_->setOnNotify([this, player] { PlayerEnd(player); });
  return *avi_;
}

void TDspAlerm1::DropClipPanel() {
  // Keeps a second call from taking the panel's width off again; one call brings 425 down to 272.
  if (panel1_->isHidden()) return;
  panel1_->hide();
  panel3_->move(0, 0);
  setFixedSize(width() - kPanel1Width, height());
}

void TDspAlerm1::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  // Uses the present width, so DropClipPanel has to run first: on a screen 1920 wide, x is 747
  // with the clip panel and 824 without it.
  move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TDspAlerm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  timer1_->start();
}

void TDspAlerm1::Timer1Tick() {
  // Stopping at the first tick makes the timer fire once for each showing.
  timer1_->stop();
  if (avi_ && avi_->enabled() && avi_->tag() == 0) {
    avi_->setWait(false);
    avi_->setNotify(true);
    avi_->play();
  }
  if (sound_->enabled() && sound_->tag() == 0) {
    sound_->setWait(false);
    sound_->setNotify(false);
    sound_->play();
  }
}

void TDspAlerm1::PlayerEnd(MediaPlayer* player) {
  if (!player->enabled()) return;
  if (player->tag() == 0) {
    player->setWait(true);
    player->rewind();
    player->step();
  }
  // The tag is read again, so a close that set it to 1 during the rewind prevents the replay.
  if (player->tag() == 0 && repeat_) {
    player->setWait(false);
    player->setNotify(true);
    player->play();
  }
  // Has to stay last: an event handled here can run OkClick, which frees the clip player, so
  // player must not be used afterwards.
  ProcessPendingEvents();
}

void TDspAlerm1::OkClick() {
  // Ending the run can bring further close requests; the first one has done all the work, and
  // later ones must not repeat it.
  if (closing_) return;
  closing_ = true;
  for (const QPointer<TDspAlerm1>& other : OpenAlarms())
    if (other && other != this && other->isVisible()) other->raise();
  hide();
  for (MediaPlayer* player : {avi_.get(), sound_.get()}) {
    if (!player || !player->enabled()) continue;
    // Set before stop, so that an end notification caused by stopping neither rewinds nor replays.
    player->setTag(1);
    player->setWait(true);
    player->stop();
    player->close();
  }
  timer1_->stop();
  avi_.reset();
  // The dialog is freed by its caller once the modal run has ended.
  done(QDialog::Accepted);
}

// Replaces QDialog's own handling of Esc, which would end the run with the players still open.
void TDspAlerm1::reject() { OkClick(); }

void TDspAlerm1::closeEvent(QCloseEvent* event) {
  OkClick();
  event->accept();
}

}  // namespace qvn::pavo
