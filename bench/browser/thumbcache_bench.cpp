// Re-opening an album of 1000 photo-like 4000 x 3000 JPEG pictures whose
// thumbnails are all in the cache files, against making the thumbnails from
// the pictures (the plug-in decodes each picture at 1/8 scale), in the same
// run. Every warm thumbnail must come from the cache files, at least 20x
// faster. Prints the ratio; exits nonzero when the bound is missed.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "albumaccess.h"
#include "codec.h"
#include "lxreg.h"
#include "qvn/ui/app.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "thumbcache.h"
#include "tjthumb.h"

using namespace lorvex;

namespace {

constexpr int kPictures = 1000;
constexpr int kDistinct = 8;  // the rest are further names of these files

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Run {
  double seconds = 0;
  int thumbnails = 0;
};

// Opens the album afresh (a new configuration, tree and cache, as a new run
// of the browser) and fetches every thumbnail.
Run OpenAlbumAndFetchAll(const std::string& folder) {
  std::unique_ptr<PictureCodec> codec = MakeImagingCodec();
  TLxReg config;
  AlbumTree tree;
  ThumbnailCache cache(config, *codec);
  AlbumAccess access(tree, cache, *codec);
  LxNode* root = access.AddAlbumNode(config, "lxfakecam.dll", "Bench", false,
                                     "/root:" + qvn::SjisFromNativePath(folder).value(), 0);
  Run run;
  if (!root || !access.ListAlbum(*root->info(), 0, false)) return run;
  auto start = std::chrono::steady_clock::now();
  for (const auto& child : root->children()) {
    uint32_t dib = access.GetThumbnail(*child->info(), 0);
    if (dib) {
      ++run.thumbnails;
      ::GlobalFree(dib);
    }
  }
  run.seconds = Seconds(std::chrono::steady_clock::now() - start);
  tree.Clear();  // the last node record closes the cache and writes the index
  return run;
}

int CountLines(const std::string& file, const std::string& prefix) {
  std::ifstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/lxbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string base = tmpl;
  const std::string album = base + "/album";
  ::mkdir(album.c_str(), 0700);
  ::setenv("QVN_DATA_DIR", (base + "/data").c_str(), 1);
  ::setenv("QVN_REGISTRY", (base + "/registry.sqlite3").c_str(), 1);
  qvn::EnsureApplication();

  std::printf("making %d pictures of 4000 x 3000 ...\n", kPictures);
  for (int i = 0; i < kDistinct; ++i) {
    std::string jpeg = lxtest::MakePhotoLikeJpeg(4000, 3000, static_cast<unsigned>(i + 1));
    char name[64];
    std::snprintf(name, sizeof name, "/p%04d.jpg", i);
    std::ofstream(album + name, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  }
  for (int i = kDistinct; i < kPictures; ++i) {
    char from[64], to[64];
    std::snprintf(from, sizeof from, "/p%04d.jpg", i % kDistinct);
    std::snprintf(to, sizeof to, "/p%04d.jpg", i);
    if (::link((album + from).c_str(), (album + to).c_str()) != 0) return 2;
  }

  Run cold = OpenAlbumAndFetchAll(album);
  std::string dat = qvn::JoinPath(qvn::DataFolder(), "Lorvex4.dat");
  uint64_t datBytes = FileSizeOf(dat);

  const std::string log = base + "/calls.txt";
  ::setenv("LXFAKE_LOG", log.c_str(), 1);
  Run warm = OpenAlbumAndFetchAll(album);
  ::unsetenv("LXFAKE_LOG");
  int fetchedFromPlugin = CountLines(log, "GetPicIdx");

  double ratio = warm.seconds > 0 ? cold.seconds / warm.seconds : 0;
  std::printf("made from the pictures: %d thumbnails in %.3f s (%.2f ms each)\n", cold.thumbnails, cold.seconds,
              1000 * cold.seconds / std::max(1, cold.thumbnails));
  std::printf("from the cache files:   %d thumbnails in %.3f s (%.3f ms each)\n", warm.thumbnails, warm.seconds,
              1000 * warm.seconds / std::max(1, warm.thumbnails));
  // Read before the folder goes: a size read after it would be 0.
  const bool datUnchanged = FileSizeOf(dat) == datBytes;
  std::printf("cache data %llu bytes, unchanged by the rerun: %s; thumbnails the plug-in made on rerun: %d\n",
              static_cast<unsigned long long>(datBytes), datUnchanged ? "yes" : "no", fetchedFromPlugin);
  std::printf("ratio: %.1fx (required: at least 20x)\n", ratio);

  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  bool ok = cold.thumbnails == kPictures && warm.thumbnails == kPictures && fetchedFromPlugin == 0 &&
            datUnchanged && ratio >= 20;
  return ok ? 0 : 1;
}
