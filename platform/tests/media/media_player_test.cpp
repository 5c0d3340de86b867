// The platform's media player with clips and sounds written by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <memory>

#include "clipwriter.h"
#include "qvn/media/player.h"
#include "qvn/ui/app.h"
#include "testenv.h"

namespace {

using qvn::MediaDeviceType;
using qvn::MediaPlayer;

class MediaPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    dir_ = qvn::test::MakeTempDir("media");
    clip_ = dir_ + "/clip.avi";
    wave_ = dir_ + "/bell.wav";
    ASSERT_TRUE(pavotest::WriteClip(clip_));
    ASSERT_TRUE(pavotest::WriteWave(wave_, 400));
    log_ = dir_ + "/media.jsonl";
    setenv("QVN_MEDIA_LOG", log_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QVN_MEDIA_LOG"); }
  int Count(const std::string& command) const {
    const std::string text = qvn::test::ReadFile(log_);
    const std::string key = "\"command\":\"" + command + "\"";
    int n = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
    return n;
  }
  static void RunFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      qvn::ProcessPendingEvents();
      QThread::msleep(5);
    }
  }
  std::string dir_, clip_, wave_, log_;
};

TEST_F(MediaPlayerTest, OpensOnlyWhatTheDeviceCanPlay) {
  qvn::test::WriteFile(dir_ + "/junk.avi", std::string(5000, '\x11'));
  mkfifo((dir_ + "/fifo.avi").c_str(), 0600);
  const struct {
    std::string file;
    MediaDeviceType device;
    bool opens;
    int64_t length;
  } cases[] = {
      {clip_, MediaDeviceType::AviVideo, true, 1000},
      {wave_, MediaDeviceType::WaveAudio, true, 400},
      {wave_, MediaDeviceType::AviVideo, false, 0},   // no picture
      {clip_, MediaDeviceType::WaveAudio, false, 0},  // no sound
      {dir_ + "/junk.avi", MediaDeviceType::AviVideo, false, 0},
      {dir_ + "/missing.avi", MediaDeviceType::AviVideo, false, 0},
      {dir_, MediaDeviceType::AviVideo, false, 0},
      {dir_ + "/fifo.avi", MediaDeviceType::AviVideo, false, 0},  // never blocks on a reader
      {"", MediaDeviceType::WaveAudio, false, 0},
  };
  for (const auto& c : cases) {
    MediaPlayer player("p");
    player.setDeviceType(c.device);
    player.setFileName(c.file);
    EXPECT_EQ(player.open(), c.opens) << c.file;
    EXPECT_EQ(player.isOpen(), c.opens) << c.file;
    EXPECT_NEAR(player.lengthMs(), c.length, 50) << c.file;
  }
}

TEST_F(MediaPlayerTest, PlayWithWaitingReturnsAtTheEndAndNotifiesOnlyWhenAsked) {
  MediaPlayer player("p");
  player.setFileName(wave_);
  player.setDeviceType(MediaDeviceType::WaveAudio);
  ASSERT_TRUE(player.open());
  int notices = 0;
  player.setOnNotify([&] { ++notices; });
  QElapsedTimer t;
  t.start();
  player.setWait(true);
  player.setNotify(true);
  ASSERT_TRUE(player.play());
  EXPECT_GE(t.elapsed(), 380);
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.positionMs(), player.lengthMs());
  EXPECT_EQ(notices, 1);
  // The settings held for that play only: the next one neither waits nor
  // notifies.
  t.restart();
  ASSERT_TRUE(player.play());
  EXPECT_LT(t.elapsed(), 200);
  EXPECT_TRUE(player.isPlaying());
  RunFor(700);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(Count("end"), 2);
  // A sound device or not, the play was logged with what carried it.
  const std::string text = qvn::test::ReadFile(log_);
  EXPECT_TRUE(text.find("\"sound\":\"alsa\"") != std::string::npos ||
              text.find("\"sound\":\"silent\"") != std::string::npos);
}

TEST_F(MediaPlayerTest, StopRewindAndStep) {
  QWidget display;
  display.resize(200, 150);
  MediaPlayer player("p");
  player.setFileName(clip_);
  player.setDisplay(&display);
  ASSERT_TRUE(player.open());
  EXPECT_NE(display.findChild<QWidget*>("qvnMediaSurface"), nullptr);
  ASSERT_TRUE(player.play());
  RunFor(300);
  ASSERT_TRUE(player.stop());
  const int64_t stoppedAt = player.positionMs();
  EXPECT_GE(stoppedAt, 250);
  EXPECT_LT(stoppedAt, 900);
  RunFor(100);
  EXPECT_EQ(player.positionMs(), stoppedAt);
  ASSERT_TRUE(player.rewind());
  EXPECT_EQ(player.positionMs(), 0);
  ASSERT_TRUE(player.step());
  EXPECT_NEAR(player.positionMs(), player.lengthMs() / 10, 1);
  ASSERT_TRUE(player.step());
  EXPECT_NEAR(player.positionMs(), player.lengthMs() / 5, 2);
  ASSERT_TRUE(player.close());
  EXPECT_FALSE(player.isOpen());
  EXPECT_FALSE(player.play());
  EXPECT_FALSE(player.step());
  qvn::ProcessPendingEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(display.findChild<QWidget*>("qvnMediaSurface"), nullptr);

  MediaPlayer sound("s");
  sound.setDeviceType(MediaDeviceType::WaveAudio);
  sound.setFileName(wave_);
  ASSERT_TRUE(sound.open());
  EXPECT_FALSE(sound.step()) << "a sound does not step";
}

TEST_F(MediaPlayerTest, PlayingAtTheEndStartsFromTheBeginning) {
  MediaPlayer player("p");
  player.setFileName(clip_);
  ASSERT_TRUE(player.open());
  player.setWait(true);
  ASSERT_TRUE(player.play());
  EXPECT_EQ(player.positionMs(), player.lengthMs());
  ASSERT_TRUE(player.play());
  RunFor(100);
  EXPECT_LT(player.positionMs(), 500);
  EXPECT_TRUE(player.isPlaying());
}

TEST_F(MediaPlayerTest, TheEndHandlerMayFreeThePlayer) {
  auto player = std::make_unique<MediaPlayer>("p");
  player->setFileName(wave_);
  player->setDeviceType(MediaDeviceType::WaveAudio);
  ASSERT_TRUE(player->open());
  bool ended = false;
  player->setOnNotify([&] {
    ended = true;
    player.reset();
  });
  player->setNotify(true);
  ASSERT_TRUE(player->play());
  RunFor(800);
  EXPECT_TRUE(ended);
  EXPECT_EQ(player, nullptr);
}

TEST_F(MediaPlayerTest, TwoPlayersShowTheSameFile) {
  MediaPlayer a("a"), b("b");
  a.setFileName(clip_);
  b.setFileName(clip_);
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(a.play());
  ASSERT_TRUE(b.play());
  RunFor(200);
  EXPECT_TRUE(a.isPlaying());
  EXPECT_TRUE(b.isPlaying());
}

}  // namespace
