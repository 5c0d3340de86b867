// The start-up window on an X server: 580 x 435 in the middle of the screen,
// as the X server itself reports it. QVN_SCREENSHOT_DIR=<folder> keeps a
// picture of the window playing.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <map>

#include "pavodll.h"
#include "qvn/text/text.h"
#include "qvn/ui/modal.h"
#include <QDialog>
#include <QPushButton>

namespace {

using namespace pavotest;

// Runs xwininfo and keeps the lines of the form "name: number", so "  Width: 580" becomes
// out["Width"] = 580. Lines without a colon are skipped, and so are those whose text after the
// first colon does not start with a number, because stoi throws on them. If the command cannot be
// started the map is empty.
std::map<std::string, int> XWinInfo(unsigned long window) {
  std::map<std::string, int> out;
  const std::string command = "xwininfo -id " + std::to_string(window);
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    const size_t colon = s.find(':');
    if (colon == std::string::npos) continue;
    std::string key = s.substr(0, colon);
    key.erase(0, key.find_first_not_of(' '));
    try {
      out[key] = std::stoi(s.substr(colon + 1));
    } catch (...) {
    }
  }
  pclose(p);
  return out;
}

// Window 0 stands for the whole screen. Without QVN_SCREENSHOT_DIR nothing is saved.
void Screenshot(const char* name) {
  if (const char* dir = std::getenv("QVN_SCREENSHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/" + name);
}

TEST(StartupX11Test, WindowIs580By435AndCentred) {
  // A clip made for the window (MJPEG wants even sides).
  const std::string clip = qvn::test::MakeTempDir() + "/opening.avi";
  ASSERT_TRUE(WriteClip(clip, 10, 10, 576, 432));
  auto create = Export<CreateStartupFn>("CreateStartup");
  auto play = Export<NoArgFn>("PlayStartup");
  auto process = Export<NoArgFn>("ProcessStartup");
  auto destroy = Export<NoArgFn>("DestroyStartup");
  ASSERT_EQ(create(0, clip.c_str()), 1);
  ASSERT_EQ(play(), 1);
  QWidget* splash = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "SplashDlg1") splash = w;
  ASSERT_NE(splash, nullptr);
  // The X server can report the final place and size only once the window is up, so the test waits
  // for the exposure first.
  ASSERT_TRUE(WaitUntil([&] { return splash->isVisible() && splash->windowHandle()->isExposed(); }, 5000));
  // At least 60 x 10 = 600 ms of play with the host's own calls, so that the picture shows the
  // clip running.
  for (int i = 0; i < 60; ++i) {
    process();
    QThread::msleep(10);
  }
  const auto info = XWinInfo(splash->winId());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(info.at("Width"), 580);
  EXPECT_EQ(info.at("Height"), 435);
  EXPECT_NEAR(info.at("Absolute upper-left X"), (screen.width() - 580) / 2, 1);
  EXPECT_NEAR(info.at("Absolute upper-left Y"), (screen.height() - 435) / 2, 1);
  Screenshot("startup.png");
  EXPECT_EQ(destroy(), 1);
}

// The alarm dialog on the X server: its client area, with and without a clip.
TEST(AlarmX11Test, DialogSizesOnTheScreen) {
  const std::string clip = MakeClip();
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  // The application must exist before the screen is asked for: primaryScreen has none to give
  // without it.
  qvn::EnsureApplication();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const struct {
    const char* clip;
    int width;
    const char* shot;
  } cases[] = {{clip.c_str(), 425, "alarm.png"}, {"", 272, "alarm_noclip.png"}};
  for (const auto& c : cases) {
    std::map<std::string, int> info;
    // Measures from inside the hook, while display is still waiting and the window exists. The
    // click at the end is what lets display return.
    qvn::SetDialogHook([&](QDialog& d) {
      WaitUntil([&] { return d.windowHandle() && d.windowHandle()->isExposed(); }, 5000);
      RunEventsFor(700);
      info = XWinInfo(d.winId());
      Screenshot(c.shot);
      d.findChild<QPushButton*>("BBOk")->click();
    });
    display(0, c.clip, "", qvn::Sj("定例会議"), qvn::Sj("10:00 第2会議室"),
            qvn::Sj("資料を持参してください。\r\n終了は11:30です。"), 1, 1);
    // The hook refers to this round's `info` and `c`, so it goes before they do.
    qvn::SetDialogHook({});
    // A missing name reads as 0 through [], so an unanswered query fails the comparison instead of
    // throwing.
    EXPECT_EQ(info["Width"], c.width) << c.shot;
    EXPECT_EQ(info["Height"], 153) << c.shot;
    // Each width is centred for itself: on a screen 1920 wide, 425 starts at 747 and 272 at 824.
    EXPECT_NEAR(info["Absolute upper-left X"], (screen.width() - c.width) / 2, 1) << c.shot;
    EXPECT_NEAR(info["Absolute upper-left Y"], (screen.height() - 153) / 2, 1) << c.shot;
  }
}

}  // namespace
