// The main window's switch between the picture view and the information
// view of one 12-megapixel (4000 x 3000) JPEG picture of a folder album,
// offscreen, each switch timed from the command to the window painted: the
// first showing of the picture (which decodes it) and then 10 switches each
// way. Goal: every switch at most 200 ms. Prints every figure; exits 1 when
// the goal is missed.
//   build/bin/browser_viewswitch_bench
#include <sys/stat.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mainfrm.h"
#include "spin.h"
#include "qvn/ui/app.h"
#include "tjthumb.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs a command of the window and paints it; milliseconds.
template <class F>
double Timed(TMainFrm& main, F command) {
  const auto t0 = Clock::now();
  command();
  QApplication::processEvents();
  main.repaint();
  return MsSince(t0);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/lxswitch-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string base = tmpl, album = base + "/album", data = base + "/data";
  for (const std::string& d : {album, data}) ::mkdir(d.c_str(), 0700);
  setenv("QVN_DATA_DIR", data.c_str(), 1);
  setenv("QVN_REGISTRY", (base + "/registry.sqlite3").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qvn::EnsureApplication();
  {
    const std::string jpeg = lxtest::MakePhotoLikeJpeg(4000, 3000, 7);
    std::ofstream(album + "/photo.jpg", std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  }
  std::ofstream(data + "/Lorvex4.ini") << "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" << album
                                        << "\nTitle0=Bench\n[Option]\nnFolderViewMode=4\nnLorvexMode=0\nfInFrame=1\n";
  int status = 0;
  {
    TMainFrm main;
    main.resize(800, 600);
    main.show();
    if (!bench::SpinUntil([&] { return main.lxEnable() == 1; }, 10000)) return 2;
    QTreeWidgetItem* albumItem = main.treeView()->topLevelItem(0);
    albumItem->setExpanded(true);
    if (!bench::SpinUntil([&] { return albumItem->childCount() == 1; }, 10000)) return 2;
    const double first = Timed(main, [&] { main.treeView()->setCurrentItem(albumItem->child(0)); });
    std::vector<double> toInfo, toPicture;
    for (int i = 0; i < 10; ++i) {
      toInfo.push_back(Timed(main, [&] { main.SetPictureMode(1, true); }));
      toPicture.push_back(Timed(main, [&] { main.SetPictureMode(0, true); }));
    }
    const double worstInfo = *std::max_element(toInfo.begin(), toInfo.end());
    const double worstPicture = *std::max_element(toPicture.begin(), toPicture.end());
    std::sort(toInfo.begin(), toInfo.end());
    std::sort(toPicture.begin(), toPicture.end());
    std::printf("picture 4000 x 3000 JPEG: first showing %.1f ms\n", first);
    std::printf("to the information view: median %.1f ms, longest %.1f ms\n", toInfo[toInfo.size() / 2], worstInfo);
    std::printf("to the picture view:     median %.1f ms, longest %.1f ms\n", toPicture[toPicture.size() / 2],
                worstPicture);
    const bool met = worstInfo <= 200 && worstPicture <= 200;
    std::printf("goal: every switch at most 200 ms: %s\n", met ? "met" : "MISSED");
    status = met ? 0 : 1;
    main.close();
  }
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return status;
}
