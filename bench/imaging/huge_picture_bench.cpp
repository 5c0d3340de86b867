// Huge-picture refusal benchmark (not a test). Writes a 16384 x 16384 one-bit
// PNG of about 32 KB, which the picture library would keep as 2 GiB of pixel
// cache, loads it through the control and prints the time to the refusal
// and the process's peak memory. Goal: refused within 1 s, peak at most
// 1.3 GiB. Exit code 1 when a goal is missed or the picture loads.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "pngbuild.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/system/tempfiles.h"

int main() {
  qvn::PrivateTempDir dir;
  if (!dir.ok()) return 2;
  const std::string path = qvn::JoinPath(dir.path(), "big.png");
  const std::string png = qvn::test::BlankGreyPng(16384, 16384, 1);
  if (!qvn::WriteFileAtomically(path, png)) return 2;

  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  const auto t0 = std::chrono::steady_clock::now();
  const int16_t rc = control.load(path);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double peakMiB = double(u.ru_maxrss) / 1024.0;
  const bool ok = rc != 0 && ms <= 1000 && peakMiB <= 1.3 * 1024;
  std::printf("16384 x 16384 1-bit PNG (%zu bytes): result %d, %.1f ms, peak %.1f MiB%s\n", png.size(), rc, ms,
              peakMiB, ok ? "" : "  OVER GOAL");
  return ok ? 0 : 1;
}
