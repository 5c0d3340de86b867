// The Lorvex4 program's screen capture as a person uses it, under a private
// X server: xdotool opens the Edit menu, drags a rectangle, opens the
// capture window's pop-up menu and types its items' keys, or Escape. The
// pictures the album's folder gains are read back.
#include <gtest/gtest.h>

#include <QSize>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "fixture.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "testenv.h"
#include "xdo.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

using qvn::test::Xdo;

class CaptureByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "no xdotool";
    if (!qvn::ScreenCaptureAvailable()) GTEST_SKIP() << "no X screen";
    folder_ = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder_ + "/a.bmp", 40, 30, 1);
    const std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + folder_ +
                            "\nTitle0=album\n[Option]\nnFolderViewMode=4\nnLorvexMode=0\n";
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    std::string error;
    pid_ = qvn::StartProgram(qvn::test::BinDir() + "/Lorvex4", {}, &error);
    ASSERT_NE(pid_, 0) << error;
    ASSERT_TRUE(WaitFor([] { return !Xdo({"search", "--onlyvisible", "--name", "^ﾛｰｳﾞｪｸｽ$"}).empty(); }));
    std::this_thread::sleep_for(1500ms);  // the first tick lists the album and selects it
  }
  void TearDown() override {
    if (!pid_) return;
    ::kill(pid_, SIGTERM);  // the window's one close
    if (qvn::WaitForProcess(pid_, 15000).state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid_);
  }
  template <class F>
  static bool WaitFor(F done, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
  // The Edit menu's capture item, then the second the main window waits.
  void StartCapture() {
    const std::string main = Xdo({"search", "--onlyvisible", "--name", "^ﾛｰｳﾞｪｸｽ$"});
    Xdo({"windowfocus", "--sync", QString::fromStdString(main)});
    Xdo({"key", "alt+e"});
    std::this_thread::sleep_for(1000ms);
    Xdo({"key", "p"});
    // Hidden, a second's wait, then the capture window covers the screen.
    ASSERT_TRUE(WaitFor([] { return Xdo({"search", "--onlyvisible", "--name", "^ﾛｰｳﾞｪｸｽ$"}).empty(); }));
    std::this_thread::sleep_for(2000ms);
  }
  std::vector<fs::path> Added() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename() != "a.bmp") out.push_back(e.path());
    return out;
  }
  QSize AddedSize() {
    EXPECT_TRUE(WaitFor([&] { return !Added().empty(); }));
    if (Added().size() != 1) return {};
    std::this_thread::sleep_for(300ms);  // written whole
    qvn::ImagingControl c;
    c.setEnableMethodErrors(false);
    if (c.load(qvn::SjisFromNativePath(Added()[0].string()).value_or("")) != 0) return {};
    return {c.bitmapWidth(), c.bitmapHeight()};
  }
  bool MainWindowBack() {
    return WaitFor([] { return !Xdo({"search", "--onlyvisible", "--name", "^ﾛｰｳﾞｪｸｽ$"}).empty(); });
  }

  std::string folder_;
  qvn::ProcessId pid_ = 0;
};

TEST_F(CaptureByHand, AMarkedRectangleOfTwoHundredByAHundred) {
  StartCapture();
  Xdo({"mousemove", "60", "70", "mousedown", "1", "mousemove", "150", "120", "mousemove", "260", "170", "mouseup",
       "1"});
  std::this_thread::sleep_for(1000ms);
  Xdo({"click", "3"});
  std::this_thread::sleep_for(1000ms);
  Xdo({"key", "c"});
  EXPECT_EQ(AddedSize(), QSize(200, 100));
  EXPECT_TRUE(MainWindowBack());
}

TEST_F(CaptureByHand, TheWholeScreen) {
  StartCapture();
  Xdo({"mousemove", "300", "300", "click", "3"});
  std::this_thread::sleep_for(1000ms);
  Xdo({"key", "a"});
  const qvn::ScreenRect s = qvn::ScreenBounds();
  EXPECT_EQ(AddedSize(), QSize(s.width, s.height));
  EXPECT_TRUE(MainWindowBack());
}

TEST_F(CaptureByHand, EscapeStoresNothing) {
  StartCapture();
  Xdo({"key", "Escape"});
  EXPECT_TRUE(MainWindowBack());
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(Added().empty());
}

}  // namespace
