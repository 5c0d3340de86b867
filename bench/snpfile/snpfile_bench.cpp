// Thumbnails for a folder of 200 photo-like 4000 x 3000 JPEG files: the
// folder plug-in's GetBmpIdx for every file against one run of
// `VIPS_CONCURRENCY=1 vipsthumbnail -s 64` over the same files, warm cache,
// same run. Prints both times and the ratio; exits 1 when ours takes more
// than 1.5 times as long.
//
//   build/bin/snpfile_bench [count]
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vipsthumbnail.h"
#include "qvn/ui/app.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/picsource.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// A 4000 x 3000 picture with smooth shapes and grain, saved at quality 90,
// so that it decodes like a photograph rather than like a flat colour.
void MakePhoto(const std::string& path) {
  const int w = 4000, h = 3000;
  QImage img(w, h, QImage::Format_RGB32);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int g = grain(rng);
      const int r = (x * 255 / w + g + ((x / 97 + y / 131) % 2) * 40) & 0xFF;
      const int gg = (y * 255 / h + g) & 0xFF;
      const int b = ((x + y) * 255 / (w + h) - g + ((x * y) >> 14) % 60) & 0xFF;
      row[x] = qRgb(r, gg, b);
    }
  }
  if (!img.save(QString::fromStdString(path), "JPEG", 90)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

void ReadAll(const std::vector<std::string>& files) {
  std::vector<char> buf(1 << 20);
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    while (in.read(buf.data(), buf.size())) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  char tmpl[] = "/tmp/snpfile-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string root = tmpl;
  // Private settings and data for the plug-in.
  setenv("QVN_REGISTRY", (root + "/registry.sqlite3").c_str(), 1);
  setenv("QVN_DATA_DIR", (root + "/data").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qvn::EnsureApplication();

  const std::string album = root + "/album";
  const std::string vipsOut = root + "/vips";
  fs::create_directories(album);
  fs::create_directories(vipsOut);
  const std::string first = album + "/photo0000.jpg";
  MakePhoto(first);
  std::vector<std::string> files = {first};
  for (int i = 1; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/photo%04d.jpg", i);
    fs::copy_file(first, album + name);
    files.push_back(album + name);
  }

  void* so = dlopen((qvn::ProgramFolder() + "/snpfile.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!so) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto setupCam = reinterpret_cast<qvn::cam::SetupCamFn>(dlsym(so, "SetupCam"));
  auto openCam = reinterpret_cast<qvn::cam::OpenCamFn>(dlsym(so, "OpenCam"));
  auto closeCam = reinterpret_cast<qvn::cam::CloseCamFn>(dlsym(so, "CloseCam"));
  auto getBmpIdx = reinterpret_cast<qvn::cam::GetBmpIdxFn>(dlsym(so, "GetBmpIdx"));
  const std::string text = qvn::cam::MakeSetupText(qvn::cam::MakeRootOption(album), "bench");
  if (setupCam(0, 0, text.c_str()) != 1) return 2;
  const uint32_t h = openCam(0, 0, nullptr, nullptr);

  ReadAll(files);
  ReadAll(files);
  // One thumbnail first, so that one-time set-up (codecs, the form) is not timed.
  GlobalFree(getBmpIdx(0, h, "\\photo0000.jpg"));

  const double vips = bench::RunVipsThumbnail(files, vipsOut);
  const auto t0 = Clock::now();
  int made = 0;
  for (int i = 0; i < count; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "\\photo%04d.jpg", i);
    const uint32_t dib = getBmpIdx(0, h, path);
    if (dib) ++made;
    GlobalFree(dib);
  }
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count();
  closeCam(0, h);
  fs::remove_all(root);

  const double ratio = ours / vips;
  std::printf("thumbnails of %d photos 4000x3000: snpfile %.3f s (%d made), vipsthumbnail %.3f s, ratio %.2f\n",
              count, ours, made, vips, ratio);
  return made == count && ratio <= 1.5 ? 0 : 1;
}
