// A postcard page holding one photograph of 4000 x 3000 pixels and 50 other
// items, painted as the program paints: the editor's main frame with the
// shell's host and the dialogs library loaded. Prints the first paint after
// opening the layout file (a fresh run's: no display copy made yet) and the
// repaint after each selection change made with the mouse (the photograph
// selected and deselected). Wall-clock and CPU times are printed (on a busy
// machine the wall clock shows the others' work too); the goals are checked
// on the CPU time of this thread. Exits 1 when the first paint takes more
// than 300 ms or the median repaint more than 16 ms, 2 when the benchmark
// could not run.
#include <QApplication>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_layout.h"
#include "display_copies.h"
#include "engine_host.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "picture_cache.h"
#include "qvn/imaging.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of this thread in ms.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000, kOtherItems = 50;

// The postcard: the photograph over the upper half, the other items below.
std::string WritePostcard() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/photo_page_bench-XXXXXX";
  if (!mkdtemp(folder.data())) return {};
  LayoutContext* ctx = LayoutOpen(0, 0);
  LayoutPage* page = LayoutCurrentPage(ctx);
  auto* photo = PictureItemCreate(page, 0, 0);
  photo->dib = bench::Photo(kPhotoWidth, kPhotoHeight, 7);
  photo->natural = Rect32{0, 0, kPhotoWidth, kPhotoHeight};
  ItemCommonSetRect(&photo->header, 100, 100, 900, 700);
  page->items = ListToId(ListAppend(ListFromId(page->items), &photo->header));
  for (int i = 1; i <= kOtherItems; ++i) {
    ItemHeader* item = bench::MakeItem(page, i, 0);
    const int32_t x = 40 + (i * 37) % 800, y = 760 + (i * 53) % 600;
    ItemCommonSetRect(item, x, y, x + 60 + i % 40, y + 40 + i % 30);
    page->items = ListToId(ListAppend(ListFromId(page->items), item));
  }
  const std::string path = folder + "/postcard.lay";
  const bool saved = SaveLayoutFile(ctx, path).status == LayoutFileStatus::Ok;
  LayoutClose(ctx, 0);
  return saved ? path : std::string();
}

void Click(uint32_t view, int x, int y) {
  qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(x, y));
  qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(x, y));
}

int32_t Selected(tsly::CMainFrame& frame) {
  const LayoutPage* page = LayoutCurrentPage(frame.document()->context());
  return page ? ItemCountSelected(page) : -1;
}

}  // namespace

int main() {
  if (!qvn::EnsureApplication() || !qvn::RegisterImagingControlClass()) return 2;
  tsly::TsyDll::Instance().Load();
  if (!tsly::TsyDll::Instance().loaded()) {
    std::fprintf(stderr, "photo_page_bench: the dialogs library could not be loaded\n");
    return 2;
  }
  // The program's own services for the engine: pictures are painted by the
  // dialogs library.
  tsly::ShellEngineHost host;
  SetEngineHost(&host);
  tsly::CMainFrame frame(tsly::WindowPlacement{});
  frame.resize(800, 700);
  frame.show();
  const uint32_t view = frame.view()->hwnd();
  qvn::UpdateWindow(view);

  const std::string path = WritePostcard();
  if (path.empty()) return 2;
  // Each open starts without display copies, as a fresh run does.
  std::vector<double> opens, reads, cpus;
  for (int i = 0; i < 3; ++i) {
    tsly::DisplayCopyClear();
    PictureCacheClear();
    frame.document()->SetModifiedFlag(false);
    const double cpu = CpuMs();
    const Clock::time_point t = Clock::now();
    if (!frame.OpenLayoutFile(path)) return 2;
    const Clock::time_point read = Clock::now();
    qvn::InvalidateRect(view, nullptr, false);
    qvn::UpdateWindow(view);
    opens.push_back(Ms(Clock::now() - t));
    reads.push_back(Ms(read - t));
    cpus.push_back(CpuMs() - cpu);
  }
  const double firstOpen = opens.front(), firstCpu = cpus.front();
  std::printf("opening the postcard (one %d x %d photograph, %d other items) to its first paint: first %.1f ms "
              "(reading the file %.1f ms, painting %.1f ms), CPU %.1f ms; ",
              kPhotoWidth, kPhotoHeight, kOtherItems, firstOpen, reads.front(), firstOpen - reads.front(), firstCpu);
  std::sort(opens.begin(), opens.end());
  std::sort(cpus.begin(), cpus.end());
  std::printf("median %.1f ms, CPU %.1f ms (goal 300 ms)\n", opens[opens.size() / 2], cpus[cpus.size() / 2]);

  // Client points on the photograph, on another item and on empty paper.
  const int photo[2] = {150, 100}, empty[2] = {700, 200};
  Click(view, photo[0], photo[1]);
  qvn::UpdateWindow(view);
  if (Selected(frame) != 1) {
    std::fprintf(stderr, "photo_page_bench: the click missed the photograph\n");
    return 2;
  }
  std::vector<double> clicks, repaints, repaintCpus;
  for (int i = 0; i < 40; ++i) {
    const int* at = i % 2 ? photo : empty;
    const Clock::time_point t = Clock::now();
    Click(view, at[0], at[1]);
    const Clock::time_point clicked = Clock::now();
    const double cpu = CpuMs();
    qvn::UpdateWindow(view);
    repaintCpus.push_back(CpuMs() - cpu);
    clicks.push_back(Ms(clicked - t));
    repaints.push_back(Ms(Clock::now() - clicked));
  }
  std::sort(clicks.begin(), clicks.end());
  std::sort(repaints.begin(), repaints.end());
  std::sort(repaintCpus.begin(), repaintCpus.end());
  const double median = repaintCpus[repaintCpus.size() / 2];
  std::printf("repaint after a selection change (the photograph selected and deselected): median %.2f ms, "
              "worst %.2f ms, CPU median %.2f ms (goal 16 ms)\n",
              repaints[repaints.size() / 2], repaints.back(), median);
  std::printf("the click itself (press and release, undo step included): median %.2f ms, worst %.2f ms\n",
              clicks[clicks.size() / 2], clicks.back());
  std::printf("display copies kept: %zu, %.1f MB\n", tsly::DisplayCopyCount(), tsly::DisplayCopyBytes() / 1048576.0);
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
  return firstCpu <= 300.0 && median <= 16.0 ? 0 : 1;
}
