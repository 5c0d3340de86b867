// A second user of the thumbnail cache for the tests: a process that writes
// thumbnails into the cache files of the data folder ($QVN_DATA_DIR) through
// the browser's own cache code, as a browser does while it fills a grid.
//
//   lxcachewriter WRITER COUNT GOFILE [AFTERBYTES]
//
// Waits (at most 30 s) until GOFILE exists and, with AFTERBYTES, until the
// data file holds that many bytes; then opens the cache, stores COUNT
// thumbnails "\W<WRITER>_<i>.JPG" of (8 + i) x (8 + WRITER) pixels, saves the
// index after every tenth, and closes the cache. Exit code 0, or 2 when it
// waited in vain or the arguments are wrong.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixture.h"
#include "qvn/system/paths.h"

namespace {

bool WaitFor(const std::string& path, uint64_t bytes) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::access(path.c_str(), F_OK) != 0 || lorvex::FileSizeOf(path) < bytes) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int writer = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const uint64_t after = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0;
  if (!WaitFor(argv[3], 0) || (after > 0 && !WaitFor(lorvex::DefaultCacheDataPath(), after))) return 2;
  std::unique_ptr<lorvex::PictureCodec> codec = lxtest::MakeTestCodec();
  lorvex::TLxReg config;
  config.fUseMemCache = 0;
  lorvex::ThumbnailCache cache(config, *codec);
  cache.OpenForFirstRecord();
  for (int i = 0; i < count; ++i) {
    const uint32_t dib = lxtest::MakePatternDib(8 + i, 8 + writer, writer + i);
    const std::string name = "\\W" + std::to_string(writer) + "_" + std::to_string(i) + ".JPG";
    cache.StoreThumbnail(name, static_cast<uint32_t>(1000 + i), "24:01:02:03:04:06", false, dib);
    ::GlobalFree(dib);
    if (i % 10 == 9) cache.SaveThumbnailIndex(false);
  }
  cache.CloseThumbnailCache();
  return 0;
}
