// Picture-effect editor benchmark (not a test): every effect command of the
// editor, run as its preview runs it (the whole frame: undo copy, work copy
// of the whole picture, the operations, the floater made of the result), on
// a photo-like 24-bit picture of 1 and of 12 megapixels, median of 3 runs
// in one editor session per size (as a dialog's previews run). Goals: 100 ms at 1 megapixel, 1 s at 12. Prints
// every figure; exits 1 when a goal is missed.
//   QT_QPA_PLATFORM=offscreen build/bin/picfx_bench [command name]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picfx.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"

using namespace qvn::dialogs;
using namespace qvn::dialogs::picfx;

namespace {

using Clock = std::chrono::steady_clock;

// The parameter dialog as the preview reads it: fixed values.
class FixedOptions : public FxOptionAccess {
 public:
  void SetHelpContext(uint32_t) override {}
  void SetEffectIndex(int i) override { index = i; }
  int EffectIndex() const override { return index; }
  void SetPictureSize(int32_t, int32_t) override {}
  bool ShowModal() override { return true; }
  FxValues Values() const override { return values; }
  int index = -1;
  FxValues values;
};

class FixedColorRes : public ColorResAccess {
 public:
  void SelectBits(int) override {}
  void SetPicture(uint32_t) override {}
  bool ShowModal() override { return true; }
  ColorResArgs Choice() const override { return {8, 2, 1, 0}; }
};

uint32_t PhotoDib(int w, int h) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  auto layout = qvn::ParseDib(lock.data(), lock.size());
  uint8_t* base = static_cast<uint8_t*>(lock.data()) + layout->bitsOffset;
  const uint32_t stride = qvn::DibStride(w, 24);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = base + size_t(y) * stride + size_t(x) * 3;
      p[0] = uint8_t(std::clamp(((x / 40 + y / 40) % 2) * 60 + 80 + noise(rng), 0, 255));
      p[1] = uint8_t(std::clamp(y * 180 / h + 30 + noise(rng), 0, 255));
      p[2] = uint8_t(std::clamp(x * 200 / w + 20 + noise(rng), 0, 255));
    }
  return dib;
}

// Values a user would take for each parameterised command.
FxValues ValuesFor(FxCommand id, int w, int h) {
  switch (id) {
    case FxCommand::RotateSpc: return {30, 0, 0, 0};
    case FxCommand::Shear: return {20, 0, 1, 0};
    case FxCommand::Resize: return {w / 2, h / 2, 0, 0};
    case FxCommand::Mosaic: return {10, 0, 0, 0};
    case FxCommand::Average: return {5, 0, 0, 0};
    case FxCommand::Sharpen: return {50, 0, 0, 0};
    case FxCommand::AddNoise: return {20, 0, 0, 0};
    case FxCommand::Emboss: return {50, 0, 0, 2};
    case FxCommand::Underlay: return {0, 0, 0, 0};
    case FxCommand::Halftone: return {45, 0, 0, 0};
    case FxCommand::IntensityContrast: return {20, 30, 0, 0};
    case FxCommand::Hue: return {90, 0, 0, 0};
    case FxCommand::Saturation: return {50, 0, 0, 0};
    case FxCommand::Posterize: return {8, 0, 0, 0};
    case FxCommand::Gamma: return {150, 0, 0, 0};
    case FxCommand::IntensityDetect: return {60, 200, 0, 0};
    default: return {};
  }
}

// One editor per picture size, as a user's session with its dialog's
// previews: each run starts from the picture without selection (the
// floating result of the run before is dropped, untimed).
struct Session {
  FixedOptions options;
  FixedColorRes colorRes;
  std::unique_ptr<TPicEffectDlg1> editor;
  Session(uint32_t dib) {
    editor = std::make_unique<TPicEffectDlg1>(nullptr, &options, &colorRes);
    editor->resize(800, 600);
    editor->Prepare(dib);
  }
  double Run(FxCommand id, int w, int h) {
    options.index = CommandDef(id).index;
    options.values = ValuesFor(id, w, h);
    const Clock::time_point start = Clock::now();
    // Parameterised commands run as their preview; the others as the menu
    // runs them (they have no preview).
    editor->RunCommand(id, CommandDef(id).index < 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    editor->MFxUndoClick();  // back to the picture before the command
    return ms;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  struct Size {
    int w, h;
    double goalMs;
  } sizes[] = {{1155, 866, 100}, {4000, 3000, 1000}};
  bool missed = false;
  std::printf("%-24s %12s %12s\n", "command", "1 MP (ms)", "12 MP (ms)");
  std::vector<uint32_t> dibs;
  std::vector<std::unique_ptr<Session>> sessions;
  for (const Size& s : sizes) {
    dibs.push_back(PhotoDib(s.w, s.h));
    sessions.push_back(std::make_unique<Session>(dibs.back()));
    sessions.back()->Run(FxCommand::Invert, s.w, s.h);  // the session's first copies
  }
  const std::string only = argc > 1 ? argv[1] : "";
  for (int i = 0; i < kCommandCount; ++i) {
    const FxCommand id = static_cast<FxCommand>(i);
    if (!only.empty() && only != CommandDef(id).name) continue;
    std::printf("%-24s", CommandDef(id).name);
    for (size_t k = 0; k < 2; ++k) {
      std::vector<double> runs;
      for (int r = 0; r < 3; ++r) runs.push_back(sessions[k]->Run(id, sizes[k].w, sizes[k].h));
      std::sort(runs.begin(), runs.end());
      const double ms = runs[1];
      const bool over = ms > sizes[k].goalMs;
      missed = missed || over;
      std::printf(" %11.1f%s", ms, over ? "!" : " ");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  sessions.clear();
  for (uint32_t d : dibs) GlobalFree(d);
  std::printf(missed ? "a goal was missed (marked !)\n" : "all goals met\n");
  return missed ? 1 : 0;
}
