// Opens and saves a 100-page layout file of 20 mixed items per page (one
// 320 x 240 picture on every page) and sets the times against a plain `cp`
// of the same file, measured in the same run. Prints the median times, the
// file size and the bytes per second; exits 1 when opening takes more than
// 100 ms or saving (with its flush to disk) more than 200 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_layout.h"
#include "layout_context.h"
#include "layout_file.h"

extern char** environ;

namespace {

constexpr int kRuns = 7;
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

bool Copy(const std::string& from, const std::string& to, bool flush) {
  const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (!flush) return true;
  const int fd = open(to.c_str(), O_RDONLY);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  char folderTemplate[] = "/tmp/layout_file_bench-XXXXXX";
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp ? std::string(tmp) + "/layout_file_bench-XXXXXX" : folderTemplate;
  if (!mkdtemp(folder.data())) return 2;
  const std::string path = folder + "/bench.lay", copy = folder + "/copy.lay";

  LayoutContext* ctx = LayoutOpen(0, 1);
  bench::Fill(ctx);
  const double saveMs = MedianMs([&] { return SaveLayoutFile(ctx, path).status == LayoutFileStatus::Ok; });
  const double openMs = MedianMs([&] {
    LayoutFileResult r = LoadLayoutFile(0, path);
    if (r.context) LayoutClose(r.context, 0);
    return r.status == LayoutFileStatus::Ok;
  });
  const double cpMs = MedianMs([&] { return Copy(path, copy, false); });
  const double cpSyncMs = MedianMs([&] { return Copy(path, copy, true); });

  struct stat st{};
  stat(path.c_str(), &st);
  const double mb = double(st.st_size) / 1e6;
  auto rate = [&](double ms) { return mb / (ms / 1000.0); };
  std::printf("layout of %d pages x %d items, file %.2f MB\n", kPages, kItemsPerPage, mb);
  std::printf("open:               %8.2f ms  %8.1f MB/s (limit 100 ms)\n", openMs, rate(openMs));
  std::printf("save (flushed):     %8.2f ms  %8.1f MB/s (limit 200 ms)\n", saveMs, rate(saveMs));
  std::printf("cp:                 %8.2f ms  %8.1f MB/s\n", cpMs, rate(cpMs));
  std::printf("cp + flush:         %8.2f ms  %8.1f MB/s\n", cpSyncMs, rate(cpSyncMs));
  std::printf("open / cp: %.2f   save / (cp + flush): %.2f\n", openMs / cpMs, saveMs / cpSyncMs);

  LayoutClose(ctx, 1);
  unlink(path.c_str());
  unlink(copy.c_str());
  rmdir(folder.c_str());
  return openMs <= 100.0 && saveMs <= 200.0 ? 0 : 1;
}
