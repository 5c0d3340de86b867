// The main window's thumbnail grid over an album of photo-like 4000 x 3000
// JPEG pictures (the folder plug-in), offscreen:
//   - cold: time to the first paint of the grid with its visible thumbnails,
//     and to every thumbnail made (scrolling through the grid), against one
//     single-threaded `vipsthumbnail -s 64` run over the same files;
//   - warm (cache files from the cold run, a new window): the grid complete
//     within 200 ms of the listing;
//   - the longest time the event loop was blocked while thumbnails were made;
//   - the listing of the album (the folder plug-in's format check included)
//     in the first window of the process and again in a second one: at most
//     300 ms and 100 ms for 1000 pictures (and in proportion above).
// Exits 1 when a bound is missed.
//
//   build/bin/browser_grid_bench [count] [--listing]    (default 1000)
// With --listing only the two listings are measured (no thumbnails, no
// vipsthumbnail).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vipsthumbnail.h"
#include "mainfrm.h"
#include "spin.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "tjthumb.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDistinct = 8;  // the other files are further names of these

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Watches the event loop: the longest gap between two ticks of a 1 ms timer.
class LoopWatch {
 public:
  LoopWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      if (armed_) longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
      last_ = now;
      armed_ = true;
    });
    timer_.start(1);
  }
  void reset() { armed_ = false, longest_ = 0; }
  double longest() const { return longest_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  bool armed_ = false;
  double longest_ = 0;
};

struct GridRun {
  double listing = 0;    // the album listed
  double visible = 0;    // the visible thumbnails painted, from the listing's end
  double all = 0;        // every thumbnail made, from the listing's end
  double blocked = 0;    // longest event-loop block while thumbnails were made
  int made = 0;
};

GridRun OpenAlbumInGrid(LoopWatch& watch, bool listingOnly) {
  GridRun run;
  TMainFrm main;
  main.resize(640, 461);
  main.show();
  bench::SpinUntil([&] { return main.lxEnable() == 1; }, 10000);
  QTreeWidgetItem* album = main.treeView()->topLevelItem(0);
  auto t0 = Clock::now();
  album->setExpanded(true);  // lists the album and shows it in the grid
  run.listing = Since(t0);
  if (listingOnly) {
    main.close();
    return run;
  }
  auto* scroll = main.findChild<QScrollArea*>("ScrollBox1");
  t0 = Clock::now();
  watch.reset();
  main.grid()->repaint();
  bench::SpinUntil([&] { return !main.thumbnailsPending(); }, 600000);
  run.visible = Since(t0);
  // Scroll through the grid a page at a time until every cell was painted.
  QScrollBar* bar = scroll->verticalScrollBar();
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + scroll->viewport()->height());
    main.grid()->repaint();
    bench::SpinUntil([&] { return !main.thumbnailsPending(); }, 600000);
  }
  run.all = Since(t0);
  run.blocked = watch.longest();
  const LxNode* folder = main.albumTree().selected();
  run.made = folder ? static_cast<int>(folder->children().size()) : 0;
  main.close();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const bool listingOnly = argc > 2 && std::string(argv[2]) == "--listing";
  char tmpl[] = "/tmp/lxgrid-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string base = tmpl, album = base + "/album", data = base + "/data", vipsOut = base + "/vips";
  for (const std::string& d : {album, data, vipsOut}) ::mkdir(d.c_str(), 0700);
  setenv("QVN_DATA_DIR", data.c_str(), 1);
  setenv("QVN_REGISTRY", (base + "/registry.sqlite3").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qvn::EnsureApplication();

  std::printf("making %d pictures of 4000 x 3000 ...\n", count);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/p%04d.jpg", i);
    const std::string path = album + name;
    if (i < kDistinct) {
      std::string jpeg = lxtest::MakePhotoLikeJpeg(4000, 3000, static_cast<unsigned>(i + 1));
      std::ofstream(path, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    } else {
      char from[64];
      std::snprintf(from, sizeof from, "/p%04d.jpg", i % kDistinct);
      if (::link((album + from).c_str(), path.c_str()) != 0) return 2;
    }
    files.push_back(path);
  }
  std::ofstream(data + "/Lorvex4.ini") << "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" << album
                                        << "\nTitle0=Bench\n[Option]\nnFolderViewMode=5\n";

  const double vips = listingOnly ? 0 : bench::RunVipsThumbnail(files, vipsOut);
  LoopWatch watch;
  GridRun cold = OpenAlbumInGrid(watch, listingOnly);
  GridRun warm = OpenAlbumInGrid(watch, listingOnly);
  // The goals are those of 1000 pictures; a larger album gets them in
  // proportion (a listing has a fixed part, so smaller albums keep them).
  const double scale = std::max(1.0, count / 1000.0);
  const double firstGoal = 0.3 * scale, warmGoal = 0.1 * scale;
  const bool listingsOk = cold.listing <= firstGoal && warm.listing <= warmGoal;
  if (listingOnly) {
    std::printf("listing %d pictures with the format check: first in the process %.3f s (goal %.3f), "
                "warm %.3f s (goal %.3f)\n",
                count, cold.listing, firstGoal, warm.listing, warmGoal);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return listingsOk ? 0 : 1;
  }

  const double ratio = vips > 0 ? cold.all / vips : 0;
  std::printf("vipsthumbnail (one thread): %.3f s\n", vips);
  std::printf("cold: listing %.3f s, visible thumbnails %.3f s (%.2fx of vipsthumbnail), all %.3f s (%.2fx)\n",
              cold.listing, cold.visible, vips > 0 ? cold.visible / vips : 0, cold.all, ratio);
  std::printf("warm: listing %.3f s, visible thumbnails %.3f s, all %.3f s\n", warm.listing, warm.visible, warm.all);
  std::printf("longest event-loop block while thumbnails were made: cold %.1f ms, warm %.1f ms\n",
              1000 * cold.blocked, 1000 * warm.blocked);
  std::printf("listing %d pictures with the format check: first in the process %.3f s (goal %.3f), "
              "warm %.3f s (goal %.3f)\n",
              count, cold.listing, firstGoal, warm.listing, warmGoal);
  std::printf("bounds: all thumbnails at most 1.0x vipsthumbnail; warm grid within 200 ms of the listing; "
              "blocks under 100 ms; the listings within their goals\n");
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  const bool ok = ratio <= 1.0 && warm.visible <= 0.2 && cold.blocked < 0.1 && warm.blocked < 0.1 &&
                  listingsOk;
  return ok ? 0 : 1;
}
