// Imaging control benchmark (not a test). Generates a photo-like 4000 x 3000
// JPEG at quality 90 and prints two ratios measured in this run:
//  1. full decode through the control into its 24-bit DIB / in-process
//     tjDecompress2 of the same file into a plain buffer (goal <= 1.3);
//  2. a full decode followed by a resize to 128 pixels / a load told its
//     largest side of 128 followed by the same resize (goal >= 1.5).
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double BestMs(int runs, F f) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

std::vector<unsigned char> MakeJpeg(int w, int h) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
      const int r = x * 255 / w, g = y * 255 / h, b = ((x + y) / 8) % 256;
      p[0] = static_cast<unsigned char>(std::clamp(r + noise(rng), 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(g + noise(rng), 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(b + noise(rng), 0, 255));
    }
  tjhandle c = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long len = 0;
  tjCompress2(c, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &len, TJSAMP_420, 90, 0);
  std::vector<unsigned char> jpeg(out, out + len);
  tjFree(out);
  tjDestroy(c);
  return jpeg;
}

}  // namespace

int main() {
  const int W = 4000, H = 3000;
  const std::vector<unsigned char> jpeg = MakeJpeg(W, H);
  const uint32_t mem = qvn::GlobalFromBytes(jpeg.data(), jpeg.size());

  std::vector<unsigned char> plain(size_t(W) * H * 3);
  tjhandle d = tjInitDecompress();
  const double tj = BestMs(5, [&] {
    tjDecompress2(d, jpeg.data(), jpeg.size(), plain.data(), W, W * 3, H, TJPF_BGR, 0);
  });
  tjDestroy(d);

  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  const double full = BestMs(5, [&] {
    control.setLoadMaxSide(0);
    control.loadMemory(mem, 24, 0, 0);
  });
  const double copyOut = BestMs(5, [&] { GlobalFree(control.getDib()); });

  const double fullThenResize = BestMs(5, [&] {
    control.setLoadMaxSide(0);
    control.loadMemory(mem, 0, 0, 0);
    control.size(128, 96, 1);
    GlobalFree(control.getDib());
  });
  const double thumb = BestMs(5, [&] {
    control.setLoadMaxSide(128);
    control.loadMemory(mem, 0, 0, 0);
    control.size(128, 96, 1);
    GlobalFree(control.getDib());
  });
  GlobalFree(mem);

  std::printf("jpeg %dx%d, %zu bytes\n", W, H, jpeg.size());
  std::printf("tjDecompress2 into a buffer: %.1f ms\n", tj);
  std::printf("control full decode to a 24-bit DIB: %.1f ms\n", full);
  std::printf("handing the DIB out as a new handle: %.1f ms\n", copyOut);
  std::printf("ratio full decode / tjDecompress2: %.2f (goal <= 1.30)\n", full / tj);
  std::printf("full decode + resize to 128: %.1f ms; told largest side 128: %.1f ms\n",
              fullThenResize, thumb);
  std::printf("ratio (full + resize) / thumbnail load: %.2f (goal >= 1.50)\n", fullThenResize / thumb);
  return 0;
}
