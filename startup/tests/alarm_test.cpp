// The alarm dialog in the host's process, through DisplayAlerm.
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "pavodll.h"
#include "qvn/text/text.h"
#include "qvn/ui/modal.h"

namespace {

using namespace pavotest;

// A snapshot copied out while the dialog is open. The tests read it after DisplayAlerm has
// returned, so it holds values and no pointers into the dialog.
struct Seen {
  QSize size;
  bool clipPanel = false;
  QString edit1, edit2, memo, title;
  bool onTop = false;
};

// Drives each alarm dialog: records what it shows, lets it run for
// `runMs`, calls `inside` (for a nested alarm), then presses OK.
class AlarmDriver {
 public:
  // The hook keeps `this`, so the driver has to stay in place for as long as alarms may open; the
  // destructor clears the hook before the object goes.
  AlarmDriver(int runMs, std::function<void()> inside = {}) : runMs_(runMs), inside_(std::move(inside)) {
    qvn::SetDialogHook([this](QDialog& d) { Drive(d); });
  }
  ~AlarmDriver() { qvn::SetDialogHook({}); }
  std::vector<Seen> seen;

 private:
  void Drive(QDialog& d) {
    Seen s;
    s.size = d.size();
    s.title = d.windowTitle();
    s.onTop = d.windowFlags() & Qt::WindowStaysOnTopHint;
    // isVisibleTo asks whether the panel would show once its dialog does, so the answer does not
    // depend on the dialog being on the screen already.
    s.clipPanel = d.findChild<QFrame*>("Panel1")->isVisibleTo(&d);
    s.edit1 = d.findChild<QLineEdit*>("Edit1")->text();
    s.edit2 = d.findChild<QLineEdit*>("Edit2")->text();
    s.memo = d.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    // Recorded before `inside` runs, so an outer alarm is seen[0] and the one nested in it is
    // seen[1].
    seen.push_back(s);
    RunEventsFor(runMs_);
    // The exchange empties inside_ before the call. A nested alarm comes back into Drive through
    // the same hook, finds nothing to call and just closes; otherwise it would nest without end.
    if (auto inside = std::exchange(inside_, {})) inside();
    d.findChild<QPushButton*>("BBOk")->click();
  }
  int runMs_;
  std::function<void()> inside_;
};

TEST(AlarmTest, ShowsTheTextsAndTheClipAndTellsTheOwner) {
  const std::string log = UseMediaLog();
  const std::string clip = MakeClip();
  RecordingWindow owner;
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  // The clip lasts one second, so in 1500 ms it ends once and starts again, which gives the two
  // plays expected below.
  AlarmDriver driver(1500);
  // The last argument 1 keeps the alarm in this process, where the hook can reach it; the call
  // returns only after the driver has pressed OK.
  EXPECT_EQ(display(owner.hwnd, clip.c_str(), "", qvn::Sj("会議"), "10:00", "line 1\r\nline 2", 1, 1), 0);
  ASSERT_EQ(driver.seen.size(), 1u);
  const Seen& s = driver.seen[0];
  EXPECT_EQ(s.size, QSize(425, 153));
  EXPECT_TRUE(s.clipPanel);
  EXPECT_TRUE(s.onTop);
  EXPECT_EQ(s.title, QString::fromUtf8("ｱﾗｰﾑ"));
  EXPECT_EQ(s.edit1, QString::fromUtf8("会議"));
  EXPECT_EQ(s.edit2, "10:00");
  // The body went in with "\r\n"; the memo's toPlainText gives its lines back joined by "\n"
  // alone.
  EXPECT_EQ(s.memo, "line 1\nline 2");
  // The clip's player is numbered by the library's counter.
  const std::vector<std::string> players = ClipPlayers(log);
  ASSERT_EQ(players.size(), 1u);
  const std::string& player = players[0];
  EXPECT_GE(CountMedia(log, player, "play"), 2) << "the clip repeats";
  EXPECT_EQ(CountMedia(log, player, "step"), CountMedia(log, player, "end"));
  EXPECT_EQ(CountMedia(log, player, "close"), 1);
  // The message may still be in the queue when the call returns, so the loop runs until it is
  // counted.
  ASSERT_TRUE(WaitUntil([&] { return owner.Count(kWmAlarmClosed) == 1; }, 2000));
  unsetenv("QVN_MEDIA_LOG");
}

TEST(AlarmTest, WithoutAClipTheDialogIsNarrower) {
  const std::string dir = qvn::test::MakeTempDir();
  // No name, a name without a file, and a file that exists but holds no clip. The junk file is
  // written just below, before the first call.
  const struct {
    std::string clip;
  } cases[] = {{""}, {dir + "/missing.avi"}, {dir + "/junk.avi"}};
  qvn::test::WriteFile(dir + "/junk.avi", "RIFF....AVI junk");
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  for (const auto& c : cases) {
    AlarmDriver driver(0);
    display(0, c.clip.c_str(), nullptr, "a", nullptr, nullptr, 0, 1);
    ASSERT_EQ(driver.seen.size(), 1u) << c.clip;
    // The width loses 153 when the clip panel is hidden: 425 - 153 = 272. The height stays the
    // same.
    EXPECT_EQ(driver.seen[0].size, QSize(425 - 153, 153)) << c.clip;
    EXPECT_FALSE(driver.seen[0].clipPanel) << c.clip;
  }
}

TEST(AlarmTest, TwoAlarmsShowTheSameClip) {
  const std::string log = UseMediaLog();
  const std::string clip = MakeClip();
  RecordingWindow owner;
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  // The second alarm opens from within the first one's hook, after 400 ms of play, so both dialogs
  // hold the same file open at once.
  AlarmDriver driver(400, [&] { display(owner.hwnd, clip.c_str(), "", "second", "", "", 0, 1); });
  display(owner.hwnd, clip.c_str(), "", "first", "", "", 0, 1);
  ASSERT_EQ(driver.seen.size(), 2u);
  EXPECT_TRUE(driver.seen[0].clipPanel);
  EXPECT_TRUE(driver.seen[1].clipPanel);
  EXPECT_EQ(driver.seen[1].edit1, "second");
  const std::vector<std::string> players = ClipPlayers(log);
  ASSERT_EQ(players.size(), 2u);
  // Separate names in the log show that each dialog has its own player, which lets the loop below
  // count the opens and plays of each one.
  EXPECT_NE(players[0], players[1]);
  for (const std::string& p : players) {
    EXPECT_EQ(CountMedia(log, p, "open"), 1) << p;
    EXPECT_GE(CountMedia(log, p, "play"), 1) << p;
  }
  ASSERT_TRUE(WaitUntil([&] { return owner.Count(kWmAlarmClosed) == 2; }, 2000));
  unsetenv("QVN_MEDIA_LOG");
}

TEST(AlarmTest, TheSoundPlaysOnceWhileTheClipRepeats) {
  const std::string log = UseMediaLog();
  const std::string clip = MakeClip();
  const std::string wave = MakeWave("bell.wav", 500);
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  // 2600 ms leaves room for five runs of the 500 ms sound, so a single play shows that it does not
  // repeat. The one-second clip ends about twice in that time.
  AlarmDriver driver(2600);
  display(0, clip.c_str(), wave.c_str(), "a", "b", "c", 1, 1);
  EXPECT_EQ(CountMedia(log, "MediaPlayer2", "open"), 1);
  EXPECT_EQ(CountMedia(log, "MediaPlayer2", "play"), 1);
  EXPECT_EQ(CountMedia(log, "MediaPlayer2", "end"), 1);
  const std::string text = qvn::test::ReadFile(log);
  EXPECT_NE(text.find("\"command\":\"play\",\"file\":\"" + wave), std::string::npos);
  const std::vector<std::string> players = ClipPlayers(log);
  // ClipPlayers matches names that begin with MediaPlayer1, so the sound's MediaPlayer2 is not
  // counted here.
  ASSERT_EQ(players.size(), 1u);
  EXPECT_GE(CountMedia(log, players[0], "play"), 2);
  unsetenv("QVN_MEDIA_LOG");
}

// Enter, Esc, a close of the window and a run nobody answers all take the
// OK path: the players stop and close, the owner is told once.
TEST(AlarmTest, EveryWayOfClosingIsTheOkPath) {
  const std::string clip = MakeClip();
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  const struct {
    const char* how;
    std::function<void(QDialog&)> close;
  } cases[] = {
      {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"enter", [](QDialog& d) { QTest::keyClick(d.findChild<QPushButton*>("BBOk"), Qt::Key_Return); }},
      {"close", [](QDialog& d) { d.close(); }},
      {"nobody", nullptr},
  };
  for (const auto& c : cases) {
    // A new log for each case, so that the closes counted below belong to this case alone.
    const std::string log = UseMediaLog();
    RecordingWindow owner;
    // The "nobody" case has no function and sets no hook: display has to come back without any
    // help from the test.
    if (c.close)
      qvn::SetDialogHook([&](QDialog& d) {
        RunEventsFor(300);
        c.close(d);
        EXPECT_FALSE(d.isVisible()) << c.how;
      });
    display(owner.hwnd, clip.c_str(), "", "t", "", "", 1, 1);
    // The hook refers to this round's `c`, so it is cleared before the round ends.
    qvn::SetDialogHook({});
    const std::vector<std::string> players = ClipPlayers(log);
    ASSERT_EQ(players.size(), 1u) << c.how;
    EXPECT_EQ(CountMedia(log, players[0], "close"), 1) << c.how;
    EXPECT_TRUE(WaitUntil([&] { return owner.Count(kWmAlarmClosed) == 1; }, 2000)) << c.how;
    // WaitUntil stops at the first message. The further 50 ms give a second one time to arrive and
    // be caught by the exact count.
    RunEventsFor(50);
    EXPECT_EQ(owner.Count(kWmAlarmClosed), 1) << c.how;
  }
  unsetenv("QVN_MEDIA_LOG");
}

TEST(AlarmTest, OnlyTheOwnerOfTheLatestAlarmIsTold) {
  // Both windows are made before the first alarm, because each constructor clears the message list
  // they share; Count then tells them apart by handle.
  RecordingWindow first, second;
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  AlarmDriver driver(0, [&] { display(second.hwnd, "", "", "inner", "", "", 0, 1); });
  display(first.hwnd, "", "", "outer", "", "", 0, 1);
  // A fixed run instead of a wait for a count: the zero expected for `first` means something only
  // after late messages have had time to arrive.
  RunEventsFor(200);
  // Both closings go to the owner of the latest call.
  EXPECT_EQ(second.Count(kWmAlarmClosed), 2);
  EXPECT_EQ(first.Count(kWmAlarmClosed), 0);
}

}  // namespace
