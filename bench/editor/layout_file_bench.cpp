// Opens and saves a 100-page layout file of 20 mixed items per page (one
// 320 x 240 picture on every page) and sets the times against `cp` of the
// same file, measured in the same run. The save is the editor's own, in a
// fresh process as a user meets it: the file (written by another process)
// opened in the main frame, shown and painted, then saved by its document
// over its file as the save command does, flushed to disk; the first save
// of the process is one of the runs. Prints the median times of 7 runs (and
// the first save), the file size and the bytes per second; exits 1 when
// opening takes more than 100 ms or the save more than twice as long as
// `cp` with its flush to disk.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_layout.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "tsly_doc.h"
#include "tsly_view.h"

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr double kOpenLimitMs = 100.0, kSaveLimitRatio = 2.0;
using bench::kItemsPerPage;
using bench::kPages;

double MedianMs(const std::function<bool()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(2);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Copy(const std::string& from, const std::string& to, bool flush) {
  if (!Run({"cp", from, to})) return false;
  if (!flush) return true;
  const int fd = open(to.c_str(), O_RDONLY);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// In a process of its own: the engine's first (and last) context.
bool WriteBenchLayout(const std::string& path) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  bench::Fill(ctx);
  const bool saved = SaveLayoutFile(ctx, path).status == LayoutFileStatus::Ok;
  LayoutClose(ctx, 1);
  return saved;
}

void Paint(tsly::CMainFrame& frame) {
  const uint32_t view = frame.view()->hwnd();
  qvn::InvalidateRect(view, nullptr, false);
  qvn::UpdateWindow(view);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qvn::EnsureApplication()) return 2;
  // The file is written by a process of its own: nothing of its writing
  // warms this one.
  if (argc == 3 && std::string(argv[1]) == "--write") return WriteBenchLayout(argv[2]) ? 0 : 2;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/layout_file_bench-XXXXXX";
  if (!mkdtemp(folder.data())) return 2;
  const std::string path = folder + "/bench.lay", copy = folder + "/copy.lay";
  if (!Run({"/proc/self/exe", "--write", path})) return 2;

  // The editor's window, as a user has it, with the file open.
  tsly::CMainFrame frame(tsly::WindowPlacement{});
  frame.resize(800, 700);
  frame.show();
  if (!frame.OpenLayoutFile(path)) return 2;
  Paint(frame);
  tsly::CTsy2Doc& doc = *frame.document();
  const uint32_t owner = qvn::WindowHandleOf(&frame);
  double firstSaveMs = -1;
  const double saveMs = MedianMs([&] {
    const auto t0 = std::chrono::steady_clock::now();
    const bool saved = doc.OnSaveDocument(path, owner);
    if (firstSaveMs < 0)
      firstSaveMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return saved;
  });

  const double openMs = MedianMs([&] {
    LayoutFileResult r = LoadLayoutFile(0, path);
    if (r.context) LayoutClose(r.context, 0);
    return r.status == LayoutFileStatus::Ok;
  });
  const double cpMs = MedianMs([&] { return Copy(path, copy, false); });
  const double cpSyncMs = MedianMs([&] { return Copy(path, copy, true); });
  // The layout writer alone, on a layout of its own (one more context of
  // the running engine), for comparison.
  LayoutContext* ctx = LayoutOpen(0, 0);
  bench::Fill(ctx);
  const double writerMs = MedianMs([&] { return SaveLayoutFile(ctx, copy).status == LayoutFileStatus::Ok; });
  LayoutClose(ctx, 0);

  struct stat st{};
  stat(path.c_str(), &st);
  const double mb = double(st.st_size) / 1e6;
  auto rate = [&](double ms) { return mb / (ms / 1000.0); };
  std::printf("layout of %d pages x %d items, file %.2f MB\n", kPages, kItemsPerPage, mb);
  std::printf("open:                 %8.2f ms  %8.1f MB/s (limit %.0f ms)\n", openMs, rate(openMs), kOpenLimitMs);
  std::printf("save in the editor:   %8.2f ms  %8.1f MB/s (limit %.0f x cp + flush; first save %.2f ms)\n", saveMs,
              rate(saveMs), kSaveLimitRatio, firstSaveMs);
  std::printf("layout writer alone:  %8.2f ms  %8.1f MB/s\n", writerMs, rate(writerMs));
  std::printf("cp:                   %8.2f ms  %8.1f MB/s\n", cpMs, rate(cpMs));
  std::printf("cp + flush:           %8.2f ms  %8.1f MB/s\n", cpSyncMs, rate(cpSyncMs));
  std::printf("open / cp: %.2f   save / (cp + flush): %.2f\n", openMs / cpMs, saveMs / cpSyncMs);

  unlink(path.c_str());
  unlink(copy.c_str());
  rmdir(folder.c_str());
  return openMs <= kOpenLimitMs && saveMs <= kSaveLimitRatio * cpSyncMs ? 0 : 1;
}
