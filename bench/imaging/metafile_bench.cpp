// Metafile playback benchmark (not a test). Plays each file named on the
// command line (enhanced or old-format metafiles, e.g. the fuzz seeds under
// platform/fuzz/corpus/emf and .../metafile) into a 1024 x 1024 target and
// prints, per file, the time and the growth of the process's peak memory
// beyond the target's own buffer. Goal for any file under 64 KiB: at most
// 1 s and 256 MB. Run one file per process for a clean peak.
#include <sys/resource.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"

namespace {

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int worst = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QImage target(1024, 1024, QImage::Format_RGB32);
    target.fill(0xFFFFFFFFu);
    const long before = PeakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    bool played = false;
    const qvn::DcRect rect{0, 0, 1024, 1024};
    if (bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
      const uint32_t dc = qvn::CreateImageDC(&target, 96, 96, qvn::DT_RASDISPLAY);
      played = qvn::PlayEnhMetafileBits(dc, bytes.data(), bytes.size(), rect);
      qvn::DeleteDC(dc);
    } else {
      played = qvn::RenderMetafile(bytes.data(), bytes.size(), target, rect);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double mb = double(PeakKiB() - before) / 1024.0;
    const bool ok = ms <= 1000 && mb <= 256;
    std::printf("%-60s %6zu bytes  %8.1f ms  %7.1f MB  %s%s\n", argv[i], bytes.size(), ms, mb,
                played ? "played" : "stopped", ok ? "" : "  OVER GOAL");
    if (!ok) worst = 1;
  }
  return worst;
}
