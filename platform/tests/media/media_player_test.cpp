// The platform's media player with clips and sounds written by the test.
#include <gtest/gtest.h>
#include <malloc.h>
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

// Gives each test its own directory with a clip of 1000 ms (10 frames at 10 fps), a sound of 400
// ms and a log file. The expected lengths and waiting times in the tests derive from these
// figures.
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
    // Set before the test body makes a player, and removed in TearDown so that later tests do not
    // inherit the path.
    setenv("QVN_MEDIA_LOG", log_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QVN_MEDIA_LOG"); }
  // Counts exact matches in the raw text without parsing it, so it relies on the log having no
  // space after the colon. The closing quote keeps a longer command with the same beginning from
  // matching.
  int Count(const std::string& command) const {
    const std::string text = qvn::test::ReadFile(log_);
    const std::string key = "\"command\":\"" + command + "\"";
    int n = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
    return n;
  }
  // Keeps handling events while the time passes, since a plain sleep would leave timers and queued
  // events undelivered. The short sleep in each round avoids a busy loop.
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
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here, so an ordinary open would hang the test.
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
    // A file that was refused must also report a length of about 0.
    EXPECT_NEAR(player.lengthMs(), c.length, 50) << c.file;
  }
}

// A plain PCM wave file of `frames` silent frames with the rate and channel
// count its header claims, written byte by byte.
std::string RawWave(uint32_t rate, uint16_t channels, uint32_t frames) {
  // Appends the low n bytes of v, lowest first, as RIFF wants them: 8000 in four bytes is 40 1F 00
  // 00.
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const uint32_t data = frames * channels * 2;
  std::string w = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data chunk's head make 36.
  le(w, 36 + data, 4);
  w += "WAVEfmt ";
  le(w, 16, 4);
  le(w, 1, 2);  // PCM
  le(w, channels, 2);
  le(w, rate, 4);
  le(w, rate * channels * 2, 4);
  le(w, channels * 2u, 2);
  le(w, 16, 2);
  w += "data";
  le(w, data, 4);
  w.append(data, '\0');
  return w;
}

// Rates and channel counts no sound card plays are refused before the
// resampler is built for them (a header claiming megahertz would cost it
// seconds and gigabytes).
TEST_F(MediaPlayerTest, RefusesSoundOfImpossibleRatesOrChannelCounts) {
  // Several cases sit on either side of a limit: 1000 Hz opens and 999 does not, 8 channels open
  // and 9 do not.
  const struct {
    uint32_t rate;
    uint16_t channels;
    bool opens;
  } cases[] = {
      {8000, 1, true}, {1000, 2, true}, {8000, 8, true},     {570000000, 1, false},
      {999, 1, false}, {8000, 9, false}, {384001, 1, false},
  };
  for (const auto& c : cases) {
    const std::string file = dir_ + "/raw.wav";
    // Ordinary rates get a tenth of a second, 800 frames at 8000 Hz. The huge rate gets just 16
    // frames, because a tenth of a second of it would be a file of 114 MB.
    qvn::test::WriteFile(file, RawWave(c.rate, c.channels, c.rate < 400000 ? c.rate / 10 : 16));
    MediaPlayer player("p");
    player.setDeviceType(MediaDeviceType::WaveAudio);
    player.setFileName(file);
    EXPECT_EQ(player.open(), c.opens) << c.rate << " Hz, " << c.channels << " channels";
  }
}

// A long sound is opened without being decoded (it is decoded as it
// plays): opening holds no decoded track, and the length is the whole of
// what plays, past any ten-minute mark.
TEST_F(MediaPlayerTest, ALongSoundOpensWithoutBeingDecodedAndPlaysWhole) {
  const std::string file = dir_ + "/long.wav";
  ASSERT_TRUE(pavotest::WriteWave(file, 15 * 60 * 1000));
  MediaPlayer player("p");
  player.setDeviceType(MediaDeviceType::WaveAudio);
  player.setFileName(file);
  const size_t before = mallinfo2().uordblks;
  ASSERT_TRUE(player.open());
  const size_t after = mallinfo2().uordblks;
  // The values are unsigned, so a heap that shrank is counted as 0 instead of wrapping to a huge
  // number. The limit is 16 MiB.
  EXPECT_LT(after > before ? after - before : 0, size_t(16) << 20);  // ten minutes decoded would be 100 MiB
  EXPECT_NEAR(player.lengthMs(), 15 * 60 * 1000, 50);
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
  // The sound lasts 400 ms; the lower bound leaves a little room for timing, the upper one for a
  // slow machine.
  EXPECT_GE(t.elapsed(), 380);
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.positionMs(), player.lengthMs());
  EXPECT_EQ(notices, 1);
  // The settings held for that play only: the next one neither waits nor
  // notifies.
  t.restart();
  ASSERT_TRUE(player.play());
  // Returning well before the 400 ms are over shows that this play did not wait.
  EXPECT_LT(t.elapsed(), 200);
  EXPECT_TRUE(player.isPlaying());
  RunFor(700);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(notices, 1);
  // Both plays log their end, although only the first one notified.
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
  // Opening with a display set puts a child widget on it, which is found by its object name.
  EXPECT_NE(display.findChild<QWidget*>("qvnMediaSurface"), nullptr);
  ASSERT_TRUE(player.play());
  RunFor(300);
  ASSERT_TRUE(player.stop());
  const int64_t stoppedAt = player.positionMs();
  // The bounds are wide because 300 ms of real time passed on a machine that may be busy.
  EXPECT_GE(stoppedAt, 250);
  EXPECT_LT(stoppedAt, 900);
  RunFor(100);
  EXPECT_EQ(player.positionMs(), stoppedAt);
  ASSERT_TRUE(player.rewind());
  EXPECT_EQ(player.positionMs(), 0);
  ASSERT_TRUE(player.step());
  // A step is one frame, so the clip of 10 frames advances by a tenth of its length, about 100 ms,
  // and the second step reaches a fifth.
  EXPECT_NEAR(player.positionMs(), player.lengthMs() / 10, 1);
  ASSERT_TRUE(player.step());
  EXPECT_NEAR(player.positionMs(), player.lengthMs() / 5, 2);
  ASSERT_TRUE(player.close());
  EXPECT_FALSE(player.isOpen());
  EXPECT_FALSE(player.play());
  EXPECT_FALSE(player.step());
  qvn::ProcessPendingEvents();
  // The surface is removed by a deferred deletion, which has to be delivered before the check
  // below can hold.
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
  // Waiting brings the first play to the end before it returns. The setting is used up by that
  // play, so the second returns at once.
  player.setWait(true);
  ASSERT_TRUE(player.play());
  EXPECT_EQ(player.positionMs(), player.lengthMs());
  ASSERT_TRUE(player.play());
  RunFor(100);
  // Playing on from the old position would leave it near 1000, so a small value shows the restart.
  EXPECT_LT(player.positionMs(), 500);
  EXPECT_TRUE(player.isPlaying());
}

TEST_F(MediaPlayerTest, TheEndHandlerMayFreeThePlayer) {
  auto player = std::make_unique<MediaPlayer>("p");
  player->setFileName(wave_);
  player->setDeviceType(MediaDeviceType::WaveAudio);
  ASSERT_TRUE(player->open());
  bool ended = false;
  // The handler destroys the player that is calling it, and with it possibly the stored handler
  // itself. The reset therefore comes last, and nothing captured is touched after it.
  player->setOnNotify([&] {
    ended = true;
    player.reset();
  });
  player->setNotify(true);
  ASSERT_TRUE(player->play());
  // Nothing waits in play here, so the end arrives while these events are handled; 800 ms is twice
  // the length of the sound.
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
  // Far less than the clip's 1000 ms, so both must still be playing.
  RunFor(200);
  EXPECT_TRUE(a.isPlaying());
  EXPECT_TRUE(b.isPlaying());
}

}  // namespace
