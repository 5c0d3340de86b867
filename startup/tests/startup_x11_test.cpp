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

namespace {

using namespace pavotest;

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
  ASSERT_TRUE(WaitUntil([&] { return splash->isVisible() && splash->windowHandle()->isExposed(); }, 5000));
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
  if (const char* dir = std::getenv("QVN_SCREENSHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/startup.png");
  EXPECT_EQ(destroy(), 1);
}

}  // namespace
