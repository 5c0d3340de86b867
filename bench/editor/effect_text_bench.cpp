// Renders one postcard-size effect text ("謹賀新年", diagonal gradient, bent
// along a half circle, with a blurred perspective shadow) the way the editor
// draws it: on the screen at 96 dpi (the first drawing builds outlines,
// gradients and the blur; a repaint of the unchanged item comes from the
// caches) and once for a 600 dpi printer. Prints the median times and the
// peak memory; exits 1 when a screen rendering blocks for more than 100 ms
// or a repaint of the unchanged item is not faster than its first drawing
// (the blur of the shadow is made at every drawing, as the device's clip
// decides what it covers; outlines and gradients come from the caches).
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect_render.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"

namespace {

constexpr int kRuns = 5;

double Ms(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

TTextEffectRec Greeting(int32_t w, int32_t h) {
  TTextEffectRec r{};
  const std::string text = qvn::Utf8ToSjisLossy("謹賀新年");
  std::memcpy(r.text, text.data(), text.size());
  qvn::CopyToField(r.faceName, sizeof r.faceName, qvn::Sj("ＭＳ 明朝"));
  r.rect = {0, 0, w, h};
  r.fillKind = 5, r.fillStartColor = 0x0000FF, r.fillEndColor = 0x00FFFF;
  r.shadowStyle = 2, r.shadowOffsetX = 7, r.shadowOffsetY = 7, r.shadowTransformX = 80, r.shadowTransformY = -30;
  r.shadowFillKind = 0, r.shadowStartColor = 0x808080, r.blurredShadow = 1;
  r.warpShape = 16, r.warpAmount = 30;
  return r;
}

struct Target {
  QImage image;
  uint32_t dc;
  LayoutContext context{};
  Target(int w, int h, int dpi, int technology) : image(w, h, QImage::Format_RGB32) {
    image.fill(Qt::white);
    dc = qvn::CreateImageDC(&image, dpi, dpi, technology);
    context.dc = dc;
  }
  ~Target() { qvn::DeleteDC(dc); }
};

// One rendering with fresh caches (first) or of the unchanged record again.
struct Item {
  TTextEffectRec record, work{};
  OutlineCache text{}, shadow{};
  explicit Item(const TTextEffectRec& r) : record(r) {}
  ~Item() {
    FreeOutlineBlocks(&text);
    FreeOutlineBlocks(&shadow);
  }
  void Draw(Target& t) {
    RenderEffectText(&t.context, &record, &work, &text, &shadow);
    qvn::DcFromHandle(t.dc)->endPainting();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // A postcard, 100 x 148 mm.
  const int sw = 378, sh = 559, pw = 2362, ph = 3496;
  Target screen(sw, sh, 96, qvn::DT_RASDISPLAY);
  std::vector<double> first, cached;
  for (int i = 0; i < kRuns; ++i) {
    Item item(Greeting(sw, sh));
    first.push_back(Ms([&] { item.Draw(screen); }));
    cached.push_back(Ms([&] { item.Draw(screen); }));
  }
  const long screenPeak = PeakMb();
  double print = 0;
  {
    Target printer(pw, ph, 600, qvn::DT_RASPRINTER);
    Item item(Greeting(pw, ph));
    print = Ms([&] { item.Draw(printer); });
    if (GetEffectDrawError() != 0) std::printf("drawing error %d\n", GetEffectDrawError());
  }
  const double f = Median(first), c = Median(cached);
  std::printf("effect text, postcard at 96 dpi:   first drawing %.1f ms, unchanged repaint %.1f ms (%.1fx)\n", f, c,
              c > 0 ? f / c : 0.0);
  std::printf("effect text, postcard at 600 dpi:  %.1f ms\n", print);
  std::printf("peak memory: %ld MiB after the screen drawings, %ld MiB after the printer drawing\n", screenPeak,
              PeakMb());
  std::printf("memory a 600 dpi drawing asks for: %llu MiB\n",
              static_cast<unsigned long long>(EffectMemoryNeed(pw, ph, true) >> 20));
  bool ok = true;
  if (f > 100 || c > 100) {
    std::printf("FAIL: a screen drawing blocks the editor for more than 100 ms\n");
    ok = false;
  }
  if (c >= f) {
    std::printf("FAIL: an unchanged repaint is not taken from the caches\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
