// The editor's window: start-up to the first painted empty page (the main
// frame made, shown and its view painted), and scrolling a page of 200
// shapes drawn with the mouse at 200 %, each step repainted at once, and
// opening the 100-page benchmark layout file to its first painted page.
// Prints the times in milliseconds (the median and the worst scrolling
// step); exits 1 when the median scrolling step takes more than 3 ms.
#include <QApplication>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_layout.h"
#include "edit_mouse.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Drag(uint32_t hwnd, int x1, int y1, int x2, int y2) {
  qvn::SendMessage(hwnd, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(x1, y1));
  qvn::SendMessage(hwnd, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam(x2, y2));
  qvn::SendMessage(hwnd, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(x2, y2));
}

// The benchmark layout written into a fresh folder; "" when it failed.
std::string WriteBenchLayout() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsly_view_bench-XXXXXX";
  if (!mkdtemp(folder.data())) return {};
  // The frame's engine is running: this layout is one more context of it,
  // and closing it must not end the engine (the frame's layout lives on).
  LayoutContext* ctx = LayoutOpen(0, 0);
  bench::Fill(ctx);
  const std::string path = folder + "/bench.lay";
  const bool saved = SaveLayoutFile(ctx, path).status == LayoutFileStatus::Ok;
  LayoutClose(ctx, 0);
  return saved ? path : std::string();
}

// Opening the file in the frame until its first page is painted, in ms;
// negative when it did not open.
double OpenToFirstPaintMs(tsly::CMainFrame& frame, const std::string& path) {
  const Clock::time_point t = Clock::now();
  if (!frame.OpenLayoutFile(path)) return -1;
  const uint32_t view = frame.view()->hwnd();
  qvn::InvalidateRect(view, nullptr, false);
  qvn::UpdateWindow(view);
  return Ms(Clock::now() - t);
}

}  // namespace

int main() {
  const Clock::time_point start = Clock::now();
  if (!qvn::EnsureApplication()) return 2;
  tsly::CMainFrame frame(tsly::WindowPlacement{});
  frame.resize(800, 700);
  frame.show();
  const uint32_t view = frame.view()->hwnd();
  qvn::InvalidateRect(view, nullptr, false);
  qvn::UpdateWindow(view);
  std::printf("start-up to the first painted empty page: %.1f ms\n", Ms(Clock::now() - start));

  LayoutContext* ctx = frame.document()->context();
  const int32_t tools[] = {kToolRectangle, kToolEllipse, kToolRoundRect, kToolLine};
  for (int i = 0; i < 200; ++i) {
    PageSetTool(LayoutCurrentPage(ctx), tools[i % 4]);
    const int x = 110 + (i * 37) % 300, y = 90 + (i * 53) % 450;
    Drag(view, x, y, x + 30 + i % 60, y + 20 + i % 50);
  }
  PageSetTool(LayoutCurrentPage(ctx), kToolSelect);
  ctx->zoom = 200;
  frame.view()->UpdateScrollSizes();
  std::vector<double> times;
  for (int i = 0; i < 60; ++i) {
    const Clock::time_point t = Clock::now();
    qvn::SendMessage(view, qvn::WM_VSCROLL, i < 30 ? qvn::SB_LINEDOWN : qvn::SB_LINEUP, 0);
    qvn::UpdateWindow(view);
    times.push_back(Ms(Clock::now() - t));
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("scrolling 200 items at 200 %%: median %.2f ms, worst %.2f ms per step (goal: median 3 ms)\n", median,
              times.back());

  const std::string path = WriteBenchLayout();
  if (path.empty()) return 2;
  frame.document()->SetModifiedFlag(false);
  std::vector<double> opens;
  for (int i = 0; i < 5; ++i) opens.push_back(OpenToFirstPaintMs(frame, path));
  const double firstOpen = opens.front();
  std::sort(opens.begin(), opens.end());
  if (opens.front() < 0) return 2;
  std::printf("opening the %d-page file to its first painted page: first %.1f ms, median %.1f ms\n", bench::kPages,
              firstOpen, opens[opens.size() / 2]);
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
  return median > 3.0 ? 1 : 0;
}
