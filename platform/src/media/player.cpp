// The media player: commands, the playing clock, the picture in the display
// widget and the media log.
#include "qvn/media/player.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "media/media_internal.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "ui/ui_internal.h"

namespace qvn {

namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds. A tick only polls: the position comes from the steady clock, so a late tick delays
// a picture but never slows the clip.
constexpr int kTickMs = 10;
// A play with waiting on returns at the latest this long after the clip's
// length, whatever happens to the timers.
constexpr int64_t kWaitSlackMs = 5000;

// The clip's picture over the display widget: fitted inside it keeping its
// proportions (never enlarged), centred; mouse input goes through to the
// display.
class VideoSurface : public QWidget {
 public:
  // A child widget neither follows its parent's size nor appears by itself once the parent is
  // visible, hence the event filter and the show().
  explicit VideoSurface(QWidget* display) : QWidget(display) {
    setObjectName("qvnMediaSurface");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    display->installEventFilter(this);
    setGeometry(display->contentsRect());
    show();
  }
  void setFrame(const QImage& frame) {
    frame_ = frame;
    update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize)
      setGeometry(static_cast<QWidget*>(parent())->contentsRect());
    // False lets the display handle its own events, the resize included.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    if (frame_.isNull()) return;
    QSize size = frame_.size();
    // Scaled only when one side does not fit: a 640x480 frame in a 320x320 widget becomes 320x240,
    // drawn at (0, 40).
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, size != frame_.size());
    p.drawImage(target, frame_);
  }

 private:
  QImage frame_;
};

const char* DeviceName(MediaDeviceType type) {
  return type == MediaDeviceType::AviVideo ? "avivideo" : "waveaudio";
}

}  // namespace

// While playing is true, source and timer are set and the current position is derived from
// playFrom and playStart; position itself is brought up to date only when playing ends.
struct MediaPlayer::Impl {
  std::string name;
  MediaDeviceType device = MediaDeviceType::AviVideo;
  std::string fileSjis;
  // Not owned: the pointer turns null when the widget is destroyed, and the clip goes on without a
  // picture.
  QPointer<QWidget> display;
  QPointer<VideoSurface> surface;
  bool enabled = true;
  int32_t tag = 0;
  bool wait = false, notify = false;
  std::function<void()> onNotify;

  std::unique_ptr<media::MediaSource> source;
  media::SoundOutput sound;
  QTimer* timer = nullptr;
  bool playing = false;
  bool notifyPending = false;
  int64_t position = 0;
  int64_t playFrom = 0;
  Clock::time_point playStart;
  QEventLoop* waitLoop = nullptr;
  // Outlives the player for whoever holds a copy: the timer's callback and a waiting play() read
  // it before touching the player again.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void Log(const char* command, bool ok, const char* soundState = nullptr) {
    ui::JsonLine line;
    line.str("player", name)
        .str("command", command)
        .str("file", ui::FromSjis(fileSjis))
        .str("device", DeviceName(device))
        .boolean("wait", wait)
        .boolean("notify", notify)
        .boolean("ok", ok)
        .num("position", position);
    if (soundState) line.str("sound", soundState);
    ui::AppendLineToEnvFile("QVN_MEDIA_LOG", line.line());
  }
  // The settings hold for one command: logs it and clears them.
  bool Done(const char* command, bool ok, const char* soundState = nullptr) {
    // Logged before the settings are cleared, so the line shows those the command ran with.
    Log(command, ok, soundState);
    wait = notify = false;
    return ok;
  }

  // With playFrom 2000 and 500 ms elapsed this gives 2500; past the clip's end it stays at the
  // length.
  int64_t Now() const {
    if (!playing) return position;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - playStart).count();
    return std::min(playFrom + elapsed, source ? source->lengthMs() : 0);
  }
  void ShowAt(int64_t ms) {
    if (!source || !source->hasVideo()) return;
    // AdvanceTo only goes forward, and runs even without a surface so that decoding keeps up with
    // the clock. Of several frames due at once, only the last is drawn.
    if (source->AdvanceTo(ms) && surface) surface->setFrame(source->frame());
  }
  void EnsureSurface() {
    if (surface || !display || !source || !source->hasVideo()) return;
    surface = new VideoSurface(display);
    surface->setFrame(source->frame());
  }
  void Halt() {
    if (!playing) return;
    // Read before playing is cleared; afterwards Now() would just return the old position.
    position = Now();
    playing = false;
    notifyPending = false;
    if (timer) timer->stop();
    sound.Stop();
  }
  void Tick();
};

void MediaPlayer::Impl::Tick() {
  if (!playing || !source) return;
  const int64_t now = Now();
  ShowAt(now);
  if (now < source->lengthMs()) return;
  // The end of the clip: stop, then tell the owner when it asked.
  position = source->lengthMs();
  // All state is settled before the handler runs, so the handler finds a stopped player and may
  // start it again.
  playing = false;
  timer->stop();
  sound.Stop();
  const bool tell = notifyPending;
  notifyPending = false;
  Log("end", true);
  if (waitLoop) waitLoop->quit();
  if (tell && onNotify) {
    // The handler may replace itself or free the player: nothing of it is
    // touched afterwards.
    std::function<void()> handler = onNotify;
    handler();
  }
}

MediaPlayer::MediaPlayer(std::string name) : d_(std::make_unique<Impl>()) { d_->name = std::move(name); }

MediaPlayer::~MediaPlayer() {
  *d_->alive = false;
  // Also joins the sound thread, so no sound outlives the player.
  d_->Halt();
  if (d_->waitLoop) d_->waitLoop->quit();
  if (d_->timer) d_->timer->deleteLater();  // it may be delivering the tick that freed us
  if (d_->surface) d_->surface->deleteLater();
}

const std::string& MediaPlayer::name() const { return d_->name; }
void MediaPlayer::setDeviceType(MediaDeviceType type) { d_->device = type; }
MediaDeviceType MediaPlayer::deviceType() const { return d_->device; }
void MediaPlayer::setFileName(std::string pathSjis) { d_->fileSjis = std::move(pathSjis); }
const std::string& MediaPlayer::fileName() const { return d_->fileSjis; }
void MediaPlayer::setDisplay(QWidget* display) {
  if (d_->surface) d_->surface->deleteLater();
  // deleteLater leaves the old surface alive until the event loop runs; without this EnsureSurface
  // would take it for the current one and make none on the new display.
  d_->surface = nullptr;
  d_->display = display;
  d_->EnsureSurface();
}
bool MediaPlayer::enabled() const { return d_->enabled; }
void MediaPlayer::setEnabled(bool enabled) { d_->enabled = enabled; }
int32_t MediaPlayer::tag() const { return d_->tag; }
void MediaPlayer::setTag(int32_t tag) { d_->tag = tag; }
void MediaPlayer::setWait(bool wait) { d_->wait = wait; }
void MediaPlayer::setNotify(bool notify) { d_->notify = notify; }
void MediaPlayer::setOnNotify(std::function<void()> handler) { d_->onNotify = std::move(handler); }
bool MediaPlayer::isOpen() const { return d_->source != nullptr; }
bool MediaPlayer::isPlaying() const { return d_->playing; }
int64_t MediaPlayer::lengthMs() const { return d_->source ? d_->source->lengthMs() : 0; }
int64_t MediaPlayer::positionMs() const { return d_->Now(); }

bool MediaPlayer::open() {
  Impl& d = *d_;
  EnsureApplication();
  d.Halt();
  if (d.surface) d.surface->deleteLater();
  d.surface = nullptr;
  d.source.reset();
  // After Halt, which stores the old clip's position here.
  d.position = 0;
  if (!d.fileSjis.empty())
    d.source = media::MediaSource::Open(NativePathFromSjis(d.fileSjis), d.device == MediaDeviceType::AviVideo);
  const bool ok = d.source != nullptr;
  if (ok && !d.timer) {
    d.timer = new QTimer;
    d.timer->setTimerType(Qt::PreciseTimer);
    d.timer->setInterval(kTickMs);
    Impl* self = &d;
    QObject::connect(d.timer, &QTimer::timeout, [self, alive = std::weak_ptr<bool>(d.alive)] {
      if (auto a = alive.lock(); a && *a) self->Tick();
    });
  }
  if (ok) {
    // Puts up the first frame even when its time is later than 0; EnsureSurface then copies it to
    // the new surface.
    d.source->AdvanceTo(0);
    d.EnsureSurface();
  }
  return d.Done("open", ok);
}

bool MediaPlayer::play() {
  Impl& d = *d_;
  if (!d.source) return d.Done("play", false);
  d.Halt();
  // A clip standing at its end plays again from the start; any other resumes where it stopped.
  if (d.position >= d.source->lengthMs()) {
    d.position = 0;
    d.source->SeekStart();
  }
  d.playFrom = d.position;
  d.playStart = Clock::now();
  d.playing = true;
  // Taken after Halt, which clears it, and before Done, which clears notify.
  d.notifyPending = d.notify;
  const bool sound = d.source->hasSound();
  // Milliseconds to sample frames: 1500 ms skips one and a half times kRate. A failed start only
  // changes the log; the clip plays on by the clock.
  const bool audible = sound && d.sound.Start(d.source->path(), d.position * media::SoundTrack::kRate / 1000);
  // Copied because Done clears the setting.
  const bool wait = d.wait;
  d.Done("play", true, sound ? (audible ? "alsa" : "silent") : "none");
  d.timer->start();
  d.ShowAt(d.position);
  if (wait) {
    std::shared_ptr<bool> alive = d.alive;
    QEventLoop loop;
    d.waitLoop = &loop;
    // The limit counts from the starting position: a clip of 8000 ms played from 3000 waits at
    // most 10000 ms. With the loop as context, the shot is dropped once the loop is gone.
    QTimer::singleShot(static_cast<int>(d.source->lengthMs() - d.position + kWaitSlackMs), &loop, &QEventLoop::quit);
    loop.exec();
    // The player may have been freed while the loop ran; the local copy of the flag tells, and
    // then nothing of d is touched.
    if (*alive) d.waitLoop = nullptr;
  }
  return true;
}

bool MediaPlayer::rewind() {
  Impl& d = *d_;
  const bool ok = d.source != nullptr;
  if (ok) {
    d.Halt();
    d.position = 0;
    d.source->SeekStart();
    // SeekStart forgot the shown frame, so the first one counts as new and is drawn again.
    d.ShowAt(0);
  }
  return d.Done("rewind", ok);
}

bool MediaPlayer::step() {
  Impl& d = *d_;
  // Only a video device steps, by a tenth of the clip's length.
  const bool ok = d.source && d.device == MediaDeviceType::AviVideo && d.source->hasVideo();
  if (ok) {
    d.Halt();
    const int64_t length = d.source->lengthMs();
    // At least 1 ms and never past the end: with a length of 5000, position 4800 goes to 5000, not
    // 5300.
    const int64_t target = std::min(length, d.position + std::max<int64_t>(1, length / 10));
    // Frames already passed can only be reached by decoding again from the start.
    if (target < d.source->shownAt()) d.source->SeekStart();
    d.position = target;
    d.ShowAt(target);
  }
  return d.Done("step", ok);
}

bool MediaPlayer::stop() {
  Impl& d = *d_;
  const bool ok = d.source != nullptr;
  // Keeps the position, so a later play() resumes from here.
  d.Halt();
  return d.Done("stop", ok);
}

bool MediaPlayer::close() {
  Impl& d = *d_;
  const bool ok = d.source != nullptr;
  d.Halt();
  // Released after Halt, which still reads the clip's length. The file name stays, so open() can
  // load it again.
  d.source.reset();
  d.position = 0;
  if (d.surface) d.surface->deleteLater();
  d.surface = nullptr;
  return d.Done("close", ok);
}

}  // namespace qvn
