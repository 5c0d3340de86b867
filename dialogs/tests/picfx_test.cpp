// The picture-effect editor driven by script: its rules as tables, the
// editor form shown offscreen and driven through its handlers, and the
// export through the modal runner.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "picfx.h"
#include "picfx_logic.h"
#include "setfxopt.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"
#include "tsydll.h"

namespace {

using namespace qvn::dialogs;
using namespace qvn::dialogs::picfx;

// Pictures -------------------------------------------------------------------------------

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
  bool operator==(const Rgb& o) const {
    if (w != o.w || h != o.h) return false;
    for (size_t i = 0; i < px.size(); ++i)
      if ((px[i] & 0xFFFFFF) != (o.px[i] & 0xFFFFFF)) return false;
    return true;
  }
};

Rgb PixelsOfDib(uint32_t dib) {
  Rgb p;
  qvn::GlobalLockGuard lock(dib);
  EXPECT_TRUE(qvn::DibToRgb32(lock.data(), lock.size(), &p.px, &p.w, &p.h));
  return p;
}

// A 24-bit DIB with a pattern of colours; the caller frees it.
uint32_t PatternDib(int w, int h) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  auto layout = qvn::ParseDib(lock.data(), lock.size());
  uint8_t* base = static_cast<uint8_t*>(lock.data()) + layout->bitsOffset;
  const uint32_t stride = qvn::DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = base + size_t(h - 1 - y) * stride + size_t(x) * 3;
      p[0] = uint8_t(x * 7 + y * 3), p[1] = uint8_t(x * 13 ^ y * 5), p[2] = uint8_t((x + 2 * y) * 11);
    }
  return dib;
}

// The effect-parameter dialog as a script: OK or cancel with set values.
class ScriptedOptions : public FxOptionAccess {
 public:
  void SetHelpContext(uint32_t c) override { help = c; }
  void SetEffectIndex(int i) override { index = i; }
  int EffectIndex() const override { return index; }
  void SetPictureSize(int32_t w, int32_t h) override { width = w, height = h; }
  bool ShowModal() override {
    ++shown;
    if (whileShown) whileShown();
    return ok;
  }
  FxValues Values() const override { return values; }
  // What happens while the dialog is open.
  std::function<void()> whileShown;
  uint32_t help = 0;
  int index = -1, shown = 0;
  int32_t width = 0, height = 0;
  bool ok = true;
  FxValues values;
};

class ScriptedColorRes : public ColorResAccess {
 public:
  void SelectBits(int b) override { bits = b; }
  void SetPicture(uint32_t dib) override { hasPicture = dib != 0; }
  bool ShowModal() override { return ok; }
  ColorResArgs Choice() const override { return choice; }
  int bits = 0;
  bool hasPicture = false, ok = true;
  ColorResArgs choice{24, 4, 0, 0};
};

// The picture-to-window mapping of the editor's current view.
QPoint WindowPoint(TPicEffectDlg1& dlg, double px, double py) {
  qvn::ImagingControl& c = dlg.Current();
  const double zx = c.dstWidth() / c.srcWidth(), zy = c.dstHeight() / c.srcHeight();
  return QPoint(int(std::lround(px * zx + c.dstLeft())), int(std::lround(py * zy + c.dstTop())));
}

// Press, moves of one pixel at a time, release (window pixels).
void DragOn(TPicEffectDlg1& dlg, QPoint from, QPoint to) {
  QWidget* vp = dlg.CurrentView().viewport();
  QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QPoint at = from;
  while (at != to) {
    at += QPoint(to.x() > at.x() ? 1 : to.x() < at.x() ? -1 : 0, to.y() > at.y() ? 1 : to.y() < at.y() ? -1 : 0);
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
}

// A rectangle drawn with the mouse (picture pixels).
void MarkRect(TPicEffectDlg1& dlg, int l, int t, int r, int b) {
  DragOn(dlg, WindowPoint(dlg, l, t), WindowPoint(dlg, r, b));
}

// The editor shown offscreen with a picture of w x h.
struct Editor {
  ScriptedOptions options;
  ScriptedColorRes colorRes;
  std::unique_ptr<TPicEffectDlg1> dlg;
  uint32_t original = 0;

  Editor(int w = 60, int h = 40) {
    qvn::EnsureApplication();
    dlg = std::make_unique<TPicEffectDlg1>(nullptr, &options, &colorRes);
    dlg->resize(500, 400);
    dlg->show();
    original = PatternDib(w, h);
    dlg->Prepare(original);
    QApplication::processEvents();
  }
  ~Editor() {
    dlg.reset();
    GlobalFree(original);
  }
  // The picture OK would give.
  Rgb Result() {
    dlg->PasteFloater();
    const uint32_t dib = dlg->TakeResult();
    Rgb p = PixelsOfDib(dib);
    GlobalFree(dib);
    return p;
  }
  Rgb Current() {
    const uint32_t dib = dlg->Current().getDib();
    Rgb p = PixelsOfDib(dib);
    GlobalFree(dib);
    return p;
  }
  QPoint Window(double px, double py) { return WindowPoint(*dlg, px, py); }
  // A rectangle drawn with the mouse (picture pixels).
  void Mark(int l, int t, int r, int b) { MarkRect(*dlg, l, t, r, b); }
  void Drag(QPoint from, QPoint to) { DragOn(*dlg, from, to); }
};

// The same operations on a plain control, for comparison.
Rgb Direct(uint32_t dib, const std::function<void(qvn::ImagingControl&)>& op) {
  qvn::ImagingControl c;
  c.setBitmap(dib);
  op(c);
  const uint32_t out = c.getDib();
  Rgb p = PixelsOfDib(out);
  GlobalFree(out);
  return p;
}

// Rules ------------------------------------------------------------------------------------

TEST(PicFxRules, ZoomStepsStopAt25And800) {
  std::vector<float> up{25};
  while (ZoomIn(up.back()) != up.back()) up.push_back(ZoomIn(up.back()));
  EXPECT_EQ(up, (std::vector<float>{25, 50, 100, 200, 400, 800}));
  EXPECT_EQ(ZoomOut(25), 25);
  EXPECT_EQ(ZoomOut(100), 50);
  EXPECT_EQ(ZoomText(400), "400 %");
  struct Case {
    bool floater;
    float f;
    bool large, small;
  } cases[] = {{false, 100, true, true}, {false, 800, false, true}, {false, 25, true, false}, {true, 100, false, false}};
  for (const Case& c : cases) {
    const ZoomButtons z = ZoomButtonState(c.floater, c.f);
    EXPECT_EQ(z.large, c.large) << c.f;
    EXPECT_EQ(z.small, c.small) << c.f;
  }
}

TEST(PicFxRules, DragLimitsAndAutoScroll) {
  struct Case {
    double l, t;
    bool ok;
  } cases[] = {{0, 0, true}, {-1, 0, false}, {0, -1, false}, {69, 59, true}, {70, 0, false}, {0, 60, false}};
  // A 30 x 20 floater over a 100 x 80 picture at zoom 1.
  for (const Case& c : cases) EXPECT_EQ(FloaterMoveAllowed(c.l, c.t, 30, 20, 100, 80, 1, 1), c.ok) << c.l << "," << c.t;
  // At zoom 2 the window limits double.
  EXPECT_TRUE(FloaterMoveAllowed(139, 0, 30, 20, 100, 80, 2, 2));
  EXPECT_FALSE(FloaterMoveAllowed(140, 0, 30, 20, 100, 80, 2, 2));
  EXPECT_EQ(AutoScrollStep(190, 200, 0, 0, 100), -4);
  EXPECT_EQ(AutoScrollStep(190, 200, 97, 0, 100), 0);
  EXPECT_EQ(AutoScrollStep(10, 200, 50, 0, 100), 4);
  EXPECT_EQ(AutoScrollStep(10, 200, 3, 0, 100), 0);
  EXPECT_EQ(AutoScrollStep(100, 200, 50, 0, 100), 0);
}

TEST(PicFxRules, SaveNameIsTheFirstFreeUpperHexNumber) {
  std::set<std::string> files{"IMG00000.bmp", "IMG00001.bmp", "IMG00002.bmp", "IMG0000A.bmp"};
  EXPECT_EQ(ProposedSaveName([&](const std::string& f) { return files.count(f) > 0; }), "IMG00003");
  EXPECT_EQ(ProposedSaveName([](const std::string&) { return false; }), "IMG00000");
  EXPECT_EQ(ProposedSaveName([](const std::string& f) { return f != "IMG0000F.bmp"; }), "IMG0000F");
}

TEST(PicFxRules, EveryEffectRowRunsItsCommandAndOthersNothing) {
  const std::pair<int, FxCommand> map[] = {
      {0, FxCommand::RotateSpc}, {1, FxCommand::Shear},      {2, FxCommand::Resize},     {3, FxCommand::Posterize},
      {4, FxCommand::Mosaic},    {5, FxCommand::Average},    {7, FxCommand::Sharpen},    {8, FxCommand::AddNoise},
      {9, FxCommand::Emboss},    {10, FxCommand::Underlay},  {20, FxCommand::Halftone},  {24, FxCommand::Hue},
      {25, FxCommand::Saturation}, {26, FxCommand::Gamma},   {27, FxCommand::IntensityDetect},
      {29, FxCommand::IntensityContrast}};
  for (auto [index, id] : map) {
    ASSERT_TRUE(CommandForEffectIndex(index)) << index;
    EXPECT_EQ(*CommandForEffectIndex(index), id) << index;
  }
  for (int index : {-1, 6, 11, 19, 21, 22, 23, 28, 30}) EXPECT_FALSE(CommandForEffectIndex(index)) << index;
  EXPECT_EQ(CommandDef(FxCommand::IntensityDetect).help, 3870u);
  EXPECT_EQ(CommandDef(FxCommand::RotateSpc).help, 3600u);
}

TEST(PicFxRules, ResizeLimits) {
  EXPECT_TRUE(ResizeAllowed(800, 640, 100, 80));
  EXPECT_FALSE(ResizeAllowed(801, 10, 100, 80));
  EXPECT_FALSE(ResizeAllowed(0, 10, 100, 80));
}

// Four 24-bit copies (rows padded to four bytes) within 1 GiB.
TEST(PicFxRules, WhatACommandMayHold) {
  const struct {
    double w, h;
    bool fits;
  } cases[] = {{8000, 6000, true},    {8192, 10922, true}, {8192, 10923, false}, {12000, 9000, false},
               {16384, 16384, false}, {1, 1, true},        {0, 0, true},         {-1, 10, false}};
  for (const auto& c : cases) EXPECT_EQ(CommandFits(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

// The editor -----------------------------------------------------------------------------------

struct Parameterised {
  FxCommand id;
  FxValues values;
  std::function<void(qvn::ImagingControl&)> same;  // what the command does to the whole picture
};

std::vector<Parameterised> ParameterisedCommands() {
  using C = qvn::ImagingControl;
  return {
      {FxCommand::Mosaic, {10, 0, 0, 0}, [](C& c) { c.mosaic(10); }},
      {FxCommand::Average, {5, 0, 0, 0}, [](C& c) { c.average(5); }},
      {FxCommand::Sharpen, {40, 0, 0, 0}, [](C& c) { c.sharpen(400); }},
      {FxCommand::AddNoise, {30, 0, 0, 2}, [](C& c) { c.addNoise(300, 2); }},
      {FxCommand::Emboss, {50, 0, 0, 3}, [](C& c) { c.emboss(3, 500); }},
      {FxCommand::Halftone, {45, 0, 0, 1}, nullptr},
      {FxCommand::IntensityContrast, {20, -30, 0, 0}, [](C& c) { c.intensity(140); c.contrast(-210); }},
      {FxCommand::Hue, {90, 0, 0, 0}, [](C& c) { c.hue(90); }},
      {FxCommand::Saturation, {-40, 0, 0, 0}, [](C& c) { c.saturation(-400); }},
      {FxCommand::Posterize, {4, 0, 0, 0}, [](C& c) { c.posterize(4); }},
      {FxCommand::Gamma, {180, 0, 0, 0}, [](C& c) { c.gammaCorrect(180); }},
      {FxCommand::IntensityDetect, {60, 200, 0, 0}, [](C& c) { c.intensityDetect(60, 200); }},
      {FxCommand::Shear, {20, 0, 1, 0}, nullptr},
      {FxCommand::Underlay, {0, 0, 0, 1}, nullptr},
      {FxCommand::RotateSpc, {30, 0, 0, 0}, nullptr},
      {FxCommand::Resize, {90, 50, 0, 0}, [](C& c) { c.size(90, 50, 1); }},
  };
}

TEST(PicFxEditor, APreviewEqualsItsCommandPixelForPixel) {
  for (const Parameterised& p : ParameterisedCommands()) {
    Editor preview, command;
    preview.options.values = command.options.values = p.values;
    preview.options.SetEffectIndex(CommandDef(p.id).index);
    preview.dlg->RunCurrentEffect();
    command.dlg->RunCommand(p.id, true);
    EXPECT_EQ(command.options.shown, 1) << CommandDef(p.id).name;
    EXPECT_EQ(command.options.help, CommandDef(p.id).help);
    const Rgb a = preview.Result(), b = command.Result();
    EXPECT_TRUE(a == b) << CommandDef(p.id).name;
    if (p.same) {
      EXPECT_TRUE(b == Direct(command.original, p.same)) << CommandDef(p.id).name;
    }
  }
}

TEST(PicFxEditor, BrightnessAndContrastPassSevenTimesTheSlider) {
  Editor e;
  e.options.values = {-100, 100, 0, 0};
  e.dlg->RunCommand(FxCommand::IntensityContrast, true);
  EXPECT_TRUE(e.Result() == Direct(e.original, [](qvn::ImagingControl& c) {
    c.intensity(-700);
    c.contrast(700);
  }));
}

TEST(PicFxEditor, CommandsWithoutDialogOnTheWholePicture) {
  using C = qvn::ImagingControl;
  const std::pair<FxCommand, std::function<void(C&)>> cases[] = {
      {FxCommand::VertRev, [](C& c) { c.flip(); }},
      {FxCommand::HorzRev, [](C& c) { c.reverse(); }},
      {FxCommand::Invert, [](C& c) { c.invert(); }},
      {FxCommand::HistoEq, [](C& c) { c.histogramEqualize(); }},
      {FxCommand::StretchIntensity, [](C& c) { c.stretchIntensity(); }},
      {FxCommand::Rotate180, [](C& c) { c.rotate(18000, false, 0xFFFFFF); }},
      {FxCommand::Grayscale, [](C& c) { c.grayscale(8); c.colorRes(24, 4, 0, 0); }},
  };
  for (const auto& [id, op] : cases) {
    Editor e;
    e.dlg->RunCommand(id, true);
    EXPECT_EQ(e.options.shown, 0);
    EXPECT_TRUE(e.dlg->FloaterState()) << CommandDef(id).name;
    EXPECT_TRUE(e.Result() == Direct(e.original, op)) << CommandDef(id).name;
  }
}

// The command-line picture tool's negation.
TEST(PicFxEditor, InvertEqualsTheCommandLineToolsNegate) {
  const std::string gm = "/usr/bin/gm";
  ASSERT_EQ(::access(gm.c_str(), X_OK), 0) << "gm (package graphicsmagick) is not installed";
  Editor e(37, 23);
  const std::string dir = qvn::test::MakeTempDir("gm");
  {
    qvn::ImagingControl c;
    c.setBitmap(e.original);
    ASSERT_EQ(c.save(dir + "/in.bmp", qvn::imaging_format::Bmp, 24, 0), 0);
  }
  std::string error;
  qvn::ProcessId pid =
      qvn::StartProgram(gm, {"convert", dir + "/in.bmp", "-negate", "-type", "TrueColor", dir + "/out.bmp"}, &error);
  ASSERT_NE(pid, 0) << error;
  qvn::ProcessWait w = qvn::WaitForProcess(pid, 30000);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  ASSERT_EQ(w.exitCode, 0);
  qvn::ImagingControl theirs;
  ASSERT_EQ(theirs.load(dir + "/out.bmp"), 0);
  const uint32_t dib = theirs.getDib();
  const Rgb expected = PixelsOfDib(dib);
  GlobalFree(dib);
  e.dlg->RunCommand(FxCommand::Invert, true);
  EXPECT_TRUE(e.Result() == expected);
}

TEST(PicFxEditor, MosaicTenGivesTenByTenTiles) {
  Editor e(45, 32);
  e.options.values = {10, 0, 0, 0};
  e.dlg->RunCommand(FxCommand::Mosaic, true);
  const Rgb r = e.Result();
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) ASSERT_EQ(r.at(x, y), r.at(x / 10 * 10, y / 10 * 10)) << x << "," << y;
  // Neighbouring tiles differ in this pattern.
  EXPECT_NE(r.at(0, 0), r.at(10, 0));
  EXPECT_NE(r.at(0, 0), r.at(0, 10));
}

TEST(PicFxEditor, RotationsOf30Then45EqualOneOf75FromTheOriginal) {
  Editor twice, once;
  twice.options.values = {30, 0, 0, 0};
  twice.dlg->RunCommand(FxCommand::RotateSpc, true);
  EXPECT_EQ(twice.dlg->FRotationAngle, 30);
  twice.options.values = {45, 0, 0, 0};
  twice.dlg->RunCommand(FxCommand::RotateSpc, true);
  EXPECT_EQ(twice.dlg->FRotationAngle, 75);
  once.options.values = {75, 0, 0, 0};
  once.dlg->RunCommand(FxCommand::RotateSpc, true);
  EXPECT_TRUE(twice.Result() == once.Result());
  EXPECT_TRUE(once.Result() == Direct(once.original, [](qvn::ImagingControl& c) { c.rotate(7500, false, 0xFFFFFF); }));
}

TEST(PicFxEditor, CancelledRotationKeepsTheAngleAndPicture) {
  Editor e;
  e.options.values = {30, 0, 0, 0};
  e.dlg->RunCommand(FxCommand::RotateSpc, true);
  const Rgb before = e.Current();
  e.options.ok = false;
  e.options.values = {60, 0, 0, 0};
  e.dlg->RunCommand(FxCommand::RotateSpc, true);
  EXPECT_EQ(e.dlg->FRotationAngle, 30);
  EXPECT_TRUE(e.Current() == before);
}

TEST(PicFxEditor, QuarterTurnsAccumulateAndResizeAtNinety) {
  Editor e(60, 40);
  e.dlg->RunCommand(FxCommand::Rotate90, true);
  EXPECT_EQ(e.dlg->Current().floaterWidth(), 40);
  EXPECT_EQ(e.dlg->Current().floaterHeight(), 60);
  e.dlg->RunCommand(FxCommand::Rotate180, true);
  EXPECT_EQ(e.dlg->FRotationAngle, 270);
  EXPECT_EQ(e.dlg->Current().floaterWidth(), 40);
  // A command with reset rotation starts the angle again.
  e.dlg->RunCommand(FxCommand::Invert, true);
  EXPECT_EQ(e.dlg->FRotationAngle, 0);
}

TEST(PicFxEditor, UndoAndRedoAlternate) {
  Editor e;
  const Rgb start = e.Current();
  EXPECT_FALSE(e.dlg->UndoAvailable());
  e.dlg->RunCommand(FxCommand::Invert, true);
  e.dlg->MFxDeleteClick();  // drops the floating result: the picture stays
  e.dlg->RunCommand(FxCommand::Invert, true);
  e.dlg->PasteFloater();
  const Rgb after = e.Current();
  EXPECT_TRUE(after == Direct(e.original, [](qvn::ImagingControl& c) { c.invert(); }));
  EXPECT_TRUE(e.dlg->UndoAvailable());
  e.dlg->MFxUndoClick();
  const Rgb undone = e.Current();
  EXPECT_TRUE(undone == start);
  EXPECT_FALSE(e.dlg->FloaterState());
  for (int i = 0; i < 3; ++i) {
    e.dlg->MFxUndoClick();
    EXPECT_TRUE(e.Current() == after) << i;
    e.dlg->MFxUndoClick();
    EXPECT_TRUE(e.Current() == undone) << i;
  }
}

TEST(PicFxEditor, ReloadRestoresTheCallersPictureAndKeepsTheUndoStep) {
  Editor e;
  e.dlg->RunCommand(FxCommand::Invert, true);
  e.dlg->PasteFloater();
  const Rgb edited = e.Current();
  e.dlg->MFxOriginalClick();
  EXPECT_TRUE(e.Current() == PixelsOfDib(e.original));
  e.dlg->MFxUndoClick();
  EXPECT_TRUE(e.Current() == edited);
}

TEST(PicFxEditor, ZoomStopsAt25And800) {
  Editor e;
  QPushButton* large = e.dlg->Button("BBLarge");
  QPushButton* small = e.dlg->Button("BBSmall");
  for (int i = 0; i < 5; ++i) large->click();
  EXPECT_EQ(e.dlg->Zoom(), 800);
  EXPECT_EQ(e.dlg->RateText(), "800 %");
  EXPECT_FALSE(large->isEnabled());
  EXPECT_TRUE(small->isEnabled());
  for (int i = 0; i < 8; ++i) e.dlg->BBSmallClick();
  EXPECT_EQ(e.dlg->Zoom(), 25);
  EXPECT_EQ(e.dlg->RateText(), "25 %");
  EXPECT_FALSE(small->isEnabled());
  EXPECT_TRUE(large->isEnabled());
  // The undo picture shows at the same zoom.
  e.dlg->RunCommand(FxCommand::Invert, true);
  EXPECT_FALSE(large->isEnabled());  // a floater exists
  EXPECT_FALSE(small->isEnabled());
  e.dlg->MFxUndoClick();
  EXPECT_EQ(e.dlg->Zoom(), 25);
}

TEST(PicFxEditor, MarkingMakesAFloaterThatDragsWithinTheLimits) {
  Editor e(60, 40);
  e.Mark(10, 10, 30, 25);
  qvn::ImagingControl& c = e.dlg->Current();
  ASSERT_TRUE(e.dlg->FloaterState());
  EXPECT_EQ(c.floaterWidth(), 20);
  EXPECT_EQ(c.floaterHeight(), 15);
  EXPECT_TRUE(e.dlg->FMoved);
  // Five pixels right and down.
  e.Drag(e.Window(15, 15), e.Window(20, 20));
  EXPECT_EQ(c.rgnLeft(), 15);
  EXPECT_EQ(c.rgnTop(), 15);
  // Towards the left and top edges: it stops at them.
  e.Drag(e.Window(20, 20), e.Window(0, 0));
  EXPECT_EQ(c.rgnLeft(), 0);
  EXPECT_EQ(c.rgnTop(), 0);
  // Far to the right: its right edge stops one pixel before the picture's.
  e.Drag(e.Window(5, 5), e.Window(59, 20));
  EXPECT_EQ(c.rgnLeft(), 39);
  EXPECT_EQ(c.rgnTop(), 15);
  // A click beside the floater writes it into the picture.
  const Rgb before = PixelsOfDib(e.original);
  e.Drag(e.Window(2, 2), e.Window(2, 2));
  EXPECT_FALSE(e.dlg->FloaterState());
  const Rgb after = e.Current();
  EXPECT_EQ(after.at(39, 15), before.at(10, 10));
  EXPECT_EQ(after.at(58, 29), before.at(29, 24));
  EXPECT_EQ(after.at(10, 10), before.at(10, 10));  // the place it left keeps its pixels
}

TEST(PicFxEditor, AnEmptyRegionMakesNoFloater) {
  Editor e;
  e.Mark(10, 10, 10, 30);
  EXPECT_FALSE(e.dlg->FloaterState());
  EXPECT_FALSE(e.dlg->Current().hasRgn());
}

TEST(PicFxEditor, AnEffectOnAMarkedAreaChangesOnlyThatArea) {
  Editor e;
  e.Mark(5, 5, 25, 20);
  e.dlg->RunCommand(FxCommand::Invert, true);
  const Rgb r = e.Result(), o = PixelsOfDib(e.original);
  EXPECT_EQ(r.at(5, 5), o.at(5, 5) ^ 0xFFFFFF);
  EXPECT_EQ(r.at(24, 19), o.at(24, 19) ^ 0xFFFFFF);
  EXPECT_EQ(r.at(25, 20), o.at(25, 20));
  EXPECT_EQ(r.at(4, 5), o.at(4, 5));
}

TEST(PicFxEditor, TrimCutsThePictureToTheSelection) {
  Editor e;
  e.Mark(5, 6, 25, 20);
  e.dlg->RunCommand(FxCommand::Trim, true);
  EXPECT_FALSE(e.dlg->FloaterState());
  const Rgb r = e.Current(), o = PixelsOfDib(e.original);
  ASSERT_EQ(r.w, 20);
  ASSERT_EQ(r.h, 14);
  EXPECT_EQ(r.at(0, 0), o.at(5, 6));
  EXPECT_EQ(r.at(19, 13), o.at(24, 19));
}

TEST(PicFxEditor, ResizeAndItsRefusals) {
  Editor e(60, 40);
  e.options.values = {120, 30, 0, 0};
  e.dlg->RunCommand(FxCommand::Resize, true);
  EXPECT_EQ(e.options.width, 60);
  EXPECT_EQ(e.options.height, 40);
  EXPECT_FALSE(e.dlg->FloaterState());
  EXPECT_EQ(e.dlg->Current().bitmapWidth(), 120);
  EXPECT_EQ(e.dlg->Current().bitmapHeight(), 30);
  // Beyond 8 times the side: refused before allocating, with the message.
  std::vector<std::string> boxes;
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  e.options.values = {961, 30, 0, 0};
  e.dlg->RunCommand(FxCommand::Resize, true);
  qvn::SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾘｻｲｽﾞに失敗しました");
  EXPECT_EQ(e.dlg->Current().bitmapWidth(), 120);
  EXPECT_FALSE(e.dlg->Current().hasRgn());
  // Cancelled from the menu: the selection is dropped all the same.
  e.Mark(5, 5, 20, 20);
  e.options.ok = false;
  e.dlg->RunCommand(FxCommand::Resize, true);
  EXPECT_FALSE(e.dlg->FloaterState());
  EXPECT_FALSE(e.dlg->Current().hasRgn());
}

TEST(PicFxEditor, TrimIsEnabledOnlyWithARegion) {
  Editor e;
  QPushButton* trans = e.dlg->Button("BBTrans");
  trans->click();
  EXPECT_FALSE(e.dlg->Action("MFxTrim")->isEnabled());
  e.dlg->Menu("PM_Trans")->hide();
  e.Mark(5, 5, 20, 20);
  trans->click();
  EXPECT_TRUE(e.dlg->Action("MFxTrim")->isEnabled());
  e.dlg->Menu("PM_Trans")->hide();
}

TEST(PicFxEditor, ShearKeepsTheShearedRegion) {
  Editor e(60, 40);
  e.options.values = {20, 0, 1, 0};
  e.dlg->RunCommand(FxCommand::Shear, true);
  qvn::ImagingControl& c = e.dlg->Current();
  // The floater grew by the largest move and the region took its shape.
  EXPECT_GT(c.floaterWidth(), 60);
  EXPECT_EQ(c.rgnWidth(), c.floaterWidth());
}

TEST(PicFxEditor, ColourResolutionOffersTheDepthAndAppliesTheChoice) {
  Editor e;
  e.colorRes.choice = {8, 2, 0, 0};  // 8 bits, optimal palette, no dithering
  e.dlg->RunCommand(FxCommand::ColorResolution, true);
  EXPECT_EQ(e.colorRes.bits, 24);  // the picture's depth
  EXPECT_FALSE(e.colorRes.hasPicture);
  EXPECT_EQ(e.dlg->Current().bitmapBits(), 8);
  EXPECT_TRUE(e.dlg->UndoAvailable());
}

TEST(PicFxEditor, AnUnmovedPastedFloaterIsWrittenByOk) {
  Editor e(60, 40);
  {
    // A small red picture on the clipboard.
    qvn::ImagingControl red;
    red.createBitmap(8, 6, 24);
    red.fill(0x0000FF);
    ASSERT_EQ(red.copy(0), 0);
  }
  e.dlg->MFxPasteClick();
  ASSERT_TRUE(e.dlg->FloaterState());
  EXPECT_FALSE(e.dlg->FMoved);
  const Rgb r = e.Result();
  EXPECT_EQ(r.at(0, 0), 0xFF0000u);
  EXPECT_EQ(r.at(7, 5), 0xFF0000u);
  EXPECT_EQ(r.at(8, 5), PixelsOfDib(e.original).at(8, 5));
}

TEST(PicFxEditor, TheSaveNameIsCheckedInTheFolderTheDialogOpensIn) {
  const std::string home = qvn::test::MakeTempDir("home");
  const char* oldHome = std::getenv("HOME");
  const std::string keep = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  qvn::test::WriteFile(home + "/IMG00000.bmp", "x");
  EXPECT_EQ(TPicEffectDlg1::SaveFolder(), home);
  std::vector<std::string> named;
  qvn::SetDialogHook([&](QDialog& d) {
    for (QObject* o : d.findChildren<QObject*>())
      if (auto* line = qobject_cast<QLineEdit*>(o)) named.push_back(line->text().toStdString());
    d.reject();
  });
  Editor e;
  e.dlg->MFxSaveAsClick();
  qvn::SetDialogHook({});
  ::setenv("HOME", keep.c_str(), 1);
  bool proposed = false;
  for (const std::string& n : named) proposed = proposed || n.find("IMG00001") != std::string::npos;
  EXPECT_TRUE(proposed);
}

// The export: cancelled at once without a display or script, the caller's
// DIB untouched; OK through the runner gives the edited picture.
TEST(PicFxExport, CancelReturnsZeroAndLeavesTheInput) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  ASSERT_NE(doPicEffectDlg, nullptr);
  const uint32_t dib = PatternDib(20, 10);
  const Rgb before = PixelsOfDib(dib);
  qvn::SetDialogHook([](QDialog& d) { d.reject(); });
  EXPECT_EQ(doPicEffectDlg(dib), 0u);
  qvn::SetDialogHook([](QDialog& d) {
    if (auto* invert = d.findChild<QAction*>("MFxInvert")) invert->trigger();
    if (auto* ok = d.findChild<QPushButton*>("BBOk")) ok->click();
  });
  const uint32_t edited = doPicEffectDlg(dib);
  qvn::SetDialogHook({});
  ASSERT_NE(edited, 0u);
  EXPECT_NE(edited, dib);
  EXPECT_TRUE(PixelsOfDib(edited) == Direct(dib, [](qvn::ImagingControl& c) { c.invert(); }));
  EXPECT_TRUE(PixelsOfDib(dib) == before);
  GlobalFree(edited);
  GlobalFree(dib);
}

}  // namespace

namespace {

TEST(PicFxEditor, AQuarterTurnOfTheWholePictureTurnsThePicture) {
  Editor e(60, 40);
  e.dlg->RunCommand(FxCommand::Rotate90, true);
  const Rgb r = e.Result();
  EXPECT_TRUE(r == Direct(e.original, [](qvn::ImagingControl& c) { c.rotate(9000, true, 0xFFFFFF); }));
  EXPECT_EQ(r.w, 40);
  EXPECT_EQ(r.h, 60);
}

TEST(PicFxEditor, AQuarterTurnOfAMarkedAreaStaysInThePicture) {
  Editor e(60, 40);
  e.Mark(10, 10, 30, 20);
  e.dlg->RunCommand(FxCommand::Rotate90, true);
  const Rgb r = e.Result();
  EXPECT_EQ(r.w, 60);
  EXPECT_EQ(r.h, 40);
}

}  // namespace

namespace {

// The export with its real parameter dialog: the slider set to 10, a
// preview, then OK. The preview floats the same pixels the command leaves.
TEST(PicFxExport, TheParameterDialogsPreviewEqualsTheCommandAndMosaicTenMakesTenPixelTiles) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  ASSERT_NE(doPicEffectDlg, nullptr);
  const uint32_t dib = PatternDib(45, 32);
  Rgb preview;
  int parameterRuns = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "PicEffectDlg1") {
      if (auto* mosaic = d.findChild<QAction*>("MFxMosaic")) mosaic->trigger();
      if (auto* ok = d.findChild<QPushButton*>("BBOk")) ok->click();
      return;
    }
    if (d.objectName() == "SetFxOptDlg1") {
      ++parameterRuns;
      auto& opt = static_cast<TSetFxOptDlg1&>(d);
      opt.TBPnlEdit1->setValue(10);
      opt.PreviewEffect(false);
      // The editor's shown picture control (the library's own objects).
      for (auto* view : d.parentWidget()->findChildren<qvn::ImagingView*>())
        if (!view->isHidden())
          if (const uint32_t floater = view->control().floater()) preview = PixelsOfDib(floater);
      opt.BBOk->click();
      return;
    }
    d.reject();
  });
  const uint32_t edited = doPicEffectDlg(dib);
  qvn::SetDialogHook({});
  EXPECT_EQ(parameterRuns, 1);
  ASSERT_NE(edited, 0u);
  const Rgb r = PixelsOfDib(edited);
  EXPECT_TRUE(r == preview);
  EXPECT_TRUE(r == Direct(dib, [](qvn::ImagingControl& c) { c.mosaic(10); }));
  GlobalFree(edited);
  GlobalFree(dib);
}

}  // namespace

namespace {

// Dragging the floater near the view's right edge scrolls 4 pixels a move
// while the bar can move; the floater stays under the pointer.
TEST(PicFxEditor, DraggingNearTheEdgeScrollsByFourPixels) {
  Editor e(60, 40);
  for (int i = 0; i < 3; ++i) e.dlg->BBLargeClick();  // 800 %: 480 x 320 window pixels
  QApplication::processEvents();
  PicFxView& view = e.dlg->CurrentView();
  QScrollBar* bar = view.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 8);
  e.Mark(2, 2, 8, 8);
  ASSERT_TRUE(e.dlg->FloaterState());
  QWidget* vp = view.viewport();
  const QPoint start = e.Window(5, 5);
  const QPoint nearEdge(vp->width() - 10, start.y());
  QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  const int before = bar->value();
  for (int i = 0; i < 3; ++i) {
    QMouseEvent move(QEvent::MouseMove, nearEdge, vp->mapToGlobal(nearEdge), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
  }
  EXPECT_EQ(bar->value(), before + 12);
  QMouseEvent release(QEvent::MouseButtonRelease, nearEdge, vp->mapToGlobal(nearEdge), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
  // Away from the edges nothing scrolls.
  const int after = bar->value();
  const QPoint middle(vp->width() / 2, vp->height() / 2);
  QMouseEvent move(QEvent::MouseMove, middle, vp->mapToGlobal(middle), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  EXPECT_EQ(bar->value(), after);
}

}  // namespace

namespace {

// A work copy too large to allocate (a 45-degree shear of a picture 16384
// pixels high) fails the command with the memory message; the picture and
// the editor stay.
TEST(PicFxEditor, ACommandTooLargeToAllocateSaysSoAndKeepsThePicture) {
  Editor e(2, 16384);  // sheared: 16385 x 16384 pixels, one more row of them than allowed
  std::vector<std::string> boxes;
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  e.options.values = {45, 0, 1, 0};
  e.dlg->RunCommand(FxCommand::Shear, true);
  qvn::SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾒﾓﾘが不足しています。");
  EXPECT_TRUE(e.Result() == PixelsOfDib(e.original));
  // The editor goes on working.
  e.dlg->MFxDeleteClick();
  e.dlg->RunCommand(FxCommand::Invert, true);
  EXPECT_TRUE(e.Result() == Direct(e.original, [](qvn::ImagingControl& c) { c.invert(); }));
}

}  // namespace

namespace {

// A copy of a 24-bit DIB reduced to bits per pixel (1, 4 and 8 with the
// optimal palette, 16 as 5-5-5); the caller frees it.
uint32_t DibAtDepth(uint32_t dib24, int bits) {
  qvn::ImagingControl c;
  c.setBitmap(dib24);
  c.colorRes(int16_t(bits), bits <= 8 ? 2 : 4, 0, 0);
  EXPECT_EQ(c.bitmapBits(), bits);
  return c.getDib();
}

// Undo after an effect whose result still floats: the first undo shows the
// picture before it, the second the effect's result, the third the one
// before again.
TEST(PicFxEditor, ASecondUndoBringsAFloatingEffectBack) {
  using C = qvn::ImagingControl;
  const std::pair<FxCommand, std::function<void(C&)>> cases[] = {
      {FxCommand::Invert, [](C& c) { c.invert(); }},
      {FxCommand::Rotate90, [](C& c) { c.rotate(9000, true, 0xFFFFFF); }},
  };
  for (const auto& [id, op] : cases) {
    Editor e(60, 40);
    const Rgb start = e.Current();
    e.dlg->RunCommand(id, true);
    ASSERT_TRUE(e.dlg->FloaterState()) << CommandDef(id).name;
    e.dlg->MFxUndoClick();
    EXPECT_FALSE(e.dlg->FloaterState());
    EXPECT_TRUE(e.Current() == start) << CommandDef(id).name;
    e.dlg->MFxUndoClick();
    EXPECT_TRUE(e.Current() == Direct(e.original, op)) << CommandDef(id).name;
    e.dlg->MFxUndoClick();
    EXPECT_TRUE(e.Current() == start) << CommandDef(id).name;
  }
}

// A pasted selection that was never moved is dropped by undo, as by a click
// beside it; the undo step is the picture before the paste.
TEST(PicFxEditor, UndoDropsAnUnmovedPastedFloater) {
  Editor e(60, 40);
  {
    qvn::ImagingControl red;
    red.createBitmap(8, 6, 24);
    red.fill(0x0000FF);
    ASSERT_EQ(red.copy(0), 0);
  }
  e.dlg->MFxPasteClick();
  ASSERT_TRUE(e.dlg->FloaterState());
  e.dlg->MFxUndoClick();
  EXPECT_TRUE(e.Current() == PixelsOfDib(e.original));
  e.dlg->MFxUndoClick();
  EXPECT_TRUE(e.Current() == PixelsOfDib(e.original));
}

// Blur and the other effects take pictures below 24 bits (screen captures
// are 16 bits, grey pictures 8): through the export with the real parameter
// dialog, the result is the 24-bit blur of the widened picture.
TEST(PicFxExport, BlurWorksOnPicturesBelow24Bits) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  ASSERT_NE(doPicEffectDlg, nullptr);
  const uint32_t pattern = PatternDib(31, 17);
  for (int bits : {1, 4, 8, 16}) {
    const uint32_t dib = DibAtDepth(pattern, bits);
    std::vector<std::string> boxes;
    auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return qvn::IDOK;
    });
    qvn::SetDialogHook([&](QDialog& d) {
      if (d.objectName() == "PicEffectDlg1") {
        if (auto* blur = d.findChild<QAction*>("MFxAverage")) blur->trigger();
        if (auto* ok = d.findChild<QPushButton*>("BBOk")) ok->click();
        return;
      }
      if (d.objectName() == "SetFxOptDlg1") {
        auto& opt = static_cast<TSetFxOptDlg1&>(d);
        opt.TBPnlEdit1->setValue(3);
        opt.BBOk->click();
        return;
      }
      d.reject();
    });
    const uint32_t edited = doPicEffectDlg(dib);
    qvn::SetDialogHook({});
    qvn::SetMessageBoxHook(previous);
    EXPECT_TRUE(boxes.empty()) << bits << ": " << (boxes.empty() ? "" : boxes[0]);
    ASSERT_NE(edited, 0u) << bits;
    const Rgb r = PixelsOfDib(edited);
    EXPECT_TRUE(r == Direct(dib, [](qvn::ImagingControl& c) {
      c.colorRes(24, 4, 0, 0);
      c.average(3);
    })) << bits;
    EXPECT_FALSE(r == PixelsOfDib(dib)) << bits;
    GlobalFree(edited);
    GlobalFree(dib);
  }
  GlobalFree(pattern);
}

// The commands without a dialog on each depth below 24 bits give what the
// control gives for the picture widened to 24 bits.
TEST(PicFxEditor, EffectsOnPicturesBelow24Bits) {
  using C = qvn::ImagingControl;
  const std::pair<FxCommand, std::function<void(C&)>> cases[] = {
      {FxCommand::Invert, [](C& c) { c.invert(); }},
      {FxCommand::VertRev, [](C& c) { c.flip(); }},
      {FxCommand::Average, [](C& c) { c.average(5); }},
      {FxCommand::Mosaic, [](C& c) { c.mosaic(5); }},
  };
  const uint32_t pattern = PatternDib(30, 20);
  for (int bits : {1, 4, 8, 16}) {
    for (const auto& [id, op] : cases) {
      Editor e(2, 2);
      const uint32_t dib = DibAtDepth(pattern, bits);
      e.dlg->Prepare(dib);
      e.options.values = {5, 0, 0, 0};
      e.dlg->RunCommand(id, true);
      EXPECT_TRUE(e.Result() == Direct(dib, [&run = op](C& c) {
        c.colorRes(24, 4, 0, 0);
        run(c);
      })) << bits << " " << CommandDef(id).name;
      GlobalFree(dib);
    }
  }
  GlobalFree(pattern);
}

// A preview that fails (a shear too large to allocate) shows one box, the
// command's own message, not the control's error as well.
TEST(PicFxExport, AFailedPreviewShowsOneBox) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  ASSERT_NE(doPicEffectDlg, nullptr);
  const uint32_t dib = PatternDib(2, 16384);
  std::vector<std::string> boxes;
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "PicEffectDlg1") {
      if (auto* shear = d.findChild<QAction*>("MFxShear")) shear->trigger();
      d.reject();
      return;
    }
    if (d.objectName() == "SetFxOptDlg1") {
      auto& opt = static_cast<TSetFxOptDlg1&>(d);
      opt.CBPnlComboBox1->setCurrentIndex(1);
      opt.TBPnlEdit1->setValue(45);
      opt.PreviewEffect(false);
      opt.BBCancel->click();
      return;
    }
    d.reject();
  });
  EXPECT_EQ(doPicEffectDlg(dib), 0u);
  qvn::SetDialogHook({});
  qvn::SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾒﾓﾘが不足しています。");
  GlobalFree(dib);
}

// OK that cannot make the result (no memory handle left for it) says so
// and keeps the editor open with the picture; OK once memory is back gives
// the edited picture. Only cancel gives 0.
TEST(PicFxExport, OkThatCannotMakeTheResultStaysOpen) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  ASSERT_NE(doPicEffectDlg, nullptr);
  const uint32_t dib = PatternDib(20, 10);
  std::vector<std::string> boxes;
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  bool stayedOpen = false;
  qvn::SetDialogHook([&](QDialog& d) {
    if (auto* invert = d.findChild<QAction*>("MFxInvert")) invert->trigger();
    auto* ok = d.findChild<QPushButton*>("BBOk");
    ASSERT_NE(ok, nullptr);
    std::vector<uint32_t> hog;
    while (const uint32_t h = GlobalAlloc(0, 0)) hog.push_back(h);
    ok->click();
    for (uint32_t h : hog) GlobalFree(h);
    stayedOpen = d.isVisible() && d.result() == 0;
    ok->click();
  });
  const uint32_t edited = doPicEffectDlg(dib);
  qvn::SetDialogHook({});
  qvn::SetMessageBoxHook(previous);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ﾒﾓﾘが不足しています。");
  ASSERT_NE(edited, 0u);
  EXPECT_TRUE(PixelsOfDib(edited) == Direct(dib, [](qvn::ImagingControl& c) { c.invert(); }));
  GlobalFree(edited);
  GlobalFree(dib);
}

}  // namespace

namespace {

// The bytes of a DIB.
std::string DibBytes(uint32_t dib) {
  qvn::GlobalLockGuard lock(dib);
  return std::string(reinterpret_cast<const char*>(lock.data()), lock.size());
}

// A person's work in the editor through the export: menu items by name, a
// rectangle drawn with the mouse, the floater dragged, and the answers of
// the real sub-dialogs (the size dialog's width and height or its cancel, a
// parameter dialog's first value with its preview box ticked or not, or its
// cancel after a preview, the colour-resolution dialog's depth entry).
struct Act {
  enum Kind { Item, Mark, Move, Size, SizeCancelled, Param, Colours } kind;
  const char* item = nullptr;
  int a = 0, b = 0, c = 0, d = 0;
  bool preview = true, ok = true;
};
Act Do(const char* item) { return {Act::Item, item}; }
Act MarkAct(int l, int t, int r, int b) { return {Act::Mark, nullptr, l, t, r, b}; }
// The floater taken at the picture point (x, y) and dragged by (dx, dy).
Act MoveAct(int x, int y, int dx, int dy) { return {Act::Move, nullptr, x, y, dx, dy}; }
Act SizeAct(int w, int h) { return {Act::Size, "MFxResize", w, h}; }
Act SizeCancelledAct() { return {Act::SizeCancelled, "MFxResize"}; }
// The dialog of `item` answered with OK and the first value; with the
// preview box ticked the value is previewed first.
Act ParamAct(const char* item, int value, bool preview) { return {Act::Param, item, value, 0, 0, 0, preview, true}; }
// The dialog of `item` cancelled after a preview (the box ticked; a list's
// entry changed).
Act CancelAct(const char* item) { return {Act::Param, item, 0, 0, 0, 0, true, false}; }
Act ColoursAct(int bitEntry) { return {Act::Colours, "MFxColorResolution", bitEntry}; }

struct EditorRun {
  uint32_t result = 0;
  std::vector<std::string> boxes;
  int subDialogs = 0;
};

// Runs the acts in the editor of DoPicEffectDlg(dib), then `check` with the
// editor, then OK.
EditorRun RunEditor(uint32_t dib, const std::vector<Act>& acts,
                    const std::function<void(TPicEffectDlg1&)>& check = {}) {
  auto doPicEffectDlg = tsytest::Export<uint32_t (*)(uint32_t)>("DoPicEffectDlg");
  EditorRun run;
  if (!doPicEffectDlg) {
    ADD_FAILURE() << "no DoPicEffectDlg";
    return run;
  }
  Act answer{Act::Item};
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    run.boxes.push_back(r.text);
    return qvn::IDOK;
  });
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "PicEffectDlg1") {
      auto& editor = static_cast<TPicEffectDlg1&>(d);
      for (const Act& a : acts) {
        answer = a;
        if (a.kind == Act::Mark) {
          MarkRect(editor, a.a, a.b, a.c, a.d);
        } else if (a.kind == Act::Move) {
          DragOn(editor, WindowPoint(editor, a.a, a.b), WindowPoint(editor, a.a + a.c, a.b + a.d));
        } else if (QAction* item = editor.Action(a.item)) {
          item->trigger();
        } else {
          ADD_FAILURE() << "no menu item " << a.item;
        }
      }
      if (check) check(editor);
      editor.Button("BBOk")->click();
      return;
    }
    ++run.subDialogs;
    if (d.objectName() == "SetFxOptDlg1") {
      auto& opt = static_cast<TSetFxOptDlg1&>(d);
      if (answer.kind == Act::Param) {
        // Ticking the box previews, as a click does.
        if (opt.CBCheck->isChecked() != answer.preview) opt.CBCheck->click();
        if (!answer.ok) {
          // Ticking alone previews nothing new: a person ticking the
          // underlay's box picks a background type to see it.
          if (opt.PnlComboBox1->isVisibleTo(&opt) && opt.CBPnlComboBox1->count() > 1) {
            opt.CBPnlComboBox1->setCurrentIndex((opt.CBPnlComboBox1->currentIndex() + 1) % opt.CBPnlComboBox1->count());
            opt.PreviewEffect(false);
          }
          opt.BBCancel->click();
          return;
        }
        opt.TBPnlEdit1->setValue(answer.a);
        opt.Edit1->setText(QString::number(answer.a));
        if (answer.preview) opt.PreviewEffect(false);
        opt.BBOk->click();
        return;
      }
      if (answer.kind != Act::Size) {
        opt.BBCancel->click();
        return;
      }
      opt.TBPnlEdit1->setValue(answer.a);
      opt.TBPnlEdit2->setValue(answer.b);
      opt.Edit1->setText(QString::number(answer.a));
      opt.Edit2->setText(QString::number(answer.b));
      opt.BBOk->click();
      return;
    }
    if (d.objectName() == "SetColorRes1") {
      auto& colours = static_cast<TSetColorRes1&>(d);
      colours.RGBit->SetItemIndex(answer.a);
      colours.BBOk->click();
      return;
    }
    d.reject();
  });
  run.result = doPicEffectDlg(dib);
  qvn::SetDialogHook({});
  qvn::SetMessageBoxHook(previous);
  return run;
}

// The original with what `op` makes of its rectangle (l, t, w, h) put at
// (x, y).
Rgb Placed(uint32_t dib, int l, int t, int w, int h, int x0, int y0,
           const std::function<void(qvn::ImagingControl&)>& op) {
  Rgb whole = PixelsOfDib(dib);
  const Rgb part = Direct(dib, [&](qvn::ImagingControl& c) {
    c.crop(float(l), float(t), float(w), float(h));
    if (op) op(c);
  });
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) whole.px[size_t(y0 + y) * whole.w + size_t(x0 + x)] = part.at(x, y);
  return whole;
}

// The original with a rectangle replaced by what `op` makes of it.
Rgb WithArea(uint32_t dib, int l, int t, int w, int h, const std::function<void(qvn::ImagingControl&)>& op) {
  return Placed(dib, l, t, w, h, l, t, op);
}

// Every applied effect stays: a result still floating is part of the
// picture that the next step works on, and undo returns to the picture as
// it was shown before the last command.
TEST(PicFxExport, SequencesOfEffectsKeepEveryAppliedEffect) {
  using C = qvn::ImagingControl;
  const uint32_t dib = PatternDib(45, 32);
  auto invert = [](C& c) { c.invert(); };
  struct Case {
    const char* name;
    std::vector<Act> acts;
    Rgb expected;
  };
  const Case cases[] = {
      {"invert, resize", {Do("MFxInvert"), SizeAct(90, 50)}, Direct(dib, [](C& c) {
         c.invert();
         c.size(90, 50, 1);
       })},
      {"invert, resize cancelled", {Do("MFxInvert"), SizeCancelledAct()}, Direct(dib, invert)},
      {"invert, resize, undo", {Do("MFxInvert"), SizeAct(90, 50), Do("MFxUndo")}, Direct(dib, invert)},
      {"invert, colours 24", {Do("MFxInvert"), ColoursAct(4)}, Direct(dib, invert)},
      {"invert, colours 24, undo", {Do("MFxInvert"), ColoursAct(4), Do("MFxUndo")}, Direct(dib, invert)},
      {"invert, reload", {Do("MFxInvert"), Do("MFxOriginal")}, PixelsOfDib(dib)},
      {"invert, reload, undo", {Do("MFxInvert"), Do("MFxOriginal"), Do("MFxUndo")}, Direct(dib, invert)},
      {"invert, flip", {Do("MFxInvert"), Do("MFxVertRev")}, Direct(dib, [](C& c) {
         c.invert();
         c.flip();
       })},
      {"invert, flip, undo", {Do("MFxInvert"), Do("MFxVertRev"), Do("MFxUndo")}, Direct(dib, invert)},
      {"invert, flip, undo, undo", {Do("MFxInvert"), Do("MFxVertRev"), Do("MFxUndo"), Do("MFxUndo")},
       Direct(dib, [](C& c) {
         c.invert();
         c.flip();
       })},
      {"invert, quarter turn, undo", {Do("MFxInvert"), Do("MFxRotate90"), Do("MFxUndo")}, Direct(dib, invert)},
      {"invert, quarter turn, undo, undo", {Do("MFxInvert"), Do("MFxRotate90"), Do("MFxUndo"), Do("MFxUndo")},
       Direct(dib, [](C& c) {
         c.invert();
         c.rotate(9000, true, 0xFFFFFF);
       })},
      {"invert, grey, undo", {Do("MFxInvert"), Do("MFxGrayscale"), Do("MFxUndo")}, Direct(dib, invert)},
      {"rectangle, invert, flip", {MarkAct(5, 6, 25, 20), Do("MFxInvert"), Do("MFxVertRev")},
       WithArea(dib, 5, 6, 20, 14, [](C& c) {
         c.invert();
         c.flip();
       })},
      {"rectangle, invert, flip, undo", {MarkAct(5, 6, 25, 20), Do("MFxInvert"), Do("MFxVertRev"), Do("MFxUndo")},
       WithArea(dib, 5, 6, 20, 14, invert)},
  };
  for (const Case& k : cases) {
    const EditorRun run = RunEditor(dib, k.acts);
    EXPECT_TRUE(run.boxes.empty()) << k.name << ": " << (run.boxes.empty() ? "" : run.boxes[0]);
    if (!run.result) {
      ADD_FAILURE() << k.name << ": no result";
      continue;
    }
    const Rgb r = PixelsOfDib(run.result);
    EXPECT_TRUE(r == k.expected) << k.name << ": " << r.w << " x " << r.h;
    GlobalFree(run.result);
  }
  GlobalFree(dib);
}

// A resize that fails says so with its own message, drops the selection,
// and OK gives the picture from before the resize, bit for bit: here the
// size asked for is one whose copies the editor could not hold (12000 x
// 9000 at 24 bits, four times 324 MB).
TEST(PicFxExport, AFailedResizeGivesThePictureFromBeforeIt) {
  const uint32_t pattern = PatternDib(2000, 1500);
  const uint32_t dib = DibAtDepth(pattern, 1);
  GlobalFree(pattern);
  const EditorRun plain = RunEditor(dib, {});
  ASSERT_NE(plain.result, 0u);
  struct Case {
    const char* name;
    std::vector<Act> acts;
    std::string expected;
  } cases[] = {
      {"resize", {SizeAct(12000, 9000)}, DibBytes(plain.result)},
      {"invert, resize", {Do("MFxInvert"), SizeAct(12000, 9000)}, {}},
  };
  GlobalFree(plain.result);
  {
    // The inverted picture as OK gives it before the resize.
    const EditorRun inverted = RunEditor(dib, {Do("MFxInvert")});
    ASSERT_NE(inverted.result, 0u);
    cases[1].expected = DibBytes(inverted.result);
    GlobalFree(inverted.result);
  }
  for (const Case& k : cases) {
    const EditorRun run = RunEditor(dib, k.acts, [&](TPicEffectDlg1& editor) {
      EXPECT_FALSE(editor.FloaterState()) << k.name;
      EXPECT_FALSE(editor.Current().hasRgn()) << k.name;
    });
    EXPECT_EQ(run.boxes, std::vector<std::string>{"ﾘｻｲｽﾞに失敗しました"}) << k.name;
    ASSERT_NE(run.result, 0u) << k.name;
    EXPECT_TRUE(DibBytes(run.result) == k.expected) << k.name;
    GlobalFree(run.result);
  }
  GlobalFree(dib);
}

// A resize whose undo copy and display cannot be made (no memory handle
// left while it runs) fails as a resize, not as an effect: its message, the
// picture as it was (with the effect applied before it), no selection.
TEST(PicFxEditor, AResizeThatFailsOnTheWayKeepsThePicture) {
  Editor e(60, 40);
  e.dlg->RunCommand(FxCommand::Invert, true);
  std::vector<uint32_t> hog;
  auto release = [&] {
    for (uint32_t h : hog) GlobalFree(h);
    hog.clear();
  };
  e.options.values = {120, 80, 0, 0};
  e.options.whileShown = [&] {
    while (const uint32_t h = GlobalAlloc(0, 0)) hog.push_back(h);
  };
  std::vector<std::string> boxes;
  auto previous = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    release();
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  e.dlg->RunCommand(FxCommand::Resize, true);
  qvn::SetMessageBoxHook(previous);
  release();
  EXPECT_EQ(boxes, std::vector<std::string>{"ﾘｻｲｽﾞに失敗しました"});
  EXPECT_FALSE(e.dlg->FloaterState());
  EXPECT_FALSE(e.dlg->Current().hasRgn());
  EXPECT_TRUE(e.Result() == Direct(e.original, [](qvn::ImagingControl& c) { c.invert(); }));
}

// A picture whose 24-bit copies would exceed what a command may hold (a
// 16384 x 16384 picture of one bit, handed in by the host) is refused by
// every command and by the reload before it changes anything: the memory message, no
// sub-dialog, the picture and the selection as they were, no undo copy.
TEST(PicFxExport, CommandsOnAPictureTooLargeForTheirCopiesAreRefused) {
  const uint32_t dib = qvn::CreateDib(16384, 16384, 1);
  ASSERT_NE(dib, 0u);
  {
    qvn::GlobalLockGuard lock(dib);
    auto layout = qvn::ParseDib(lock.data(), lock.size());
    uint8_t* bits = static_cast<uint8_t*>(lock.data()) + layout->bitsOffset;
    const uint32_t stride = qvn::DibStride(16384, 1);
    for (uint32_t y = 0; y < 16384; ++y) bits[size_t(y) * stride + (y % stride)] = uint8_t(0x80 | y);
    // 96 dpi and the colour count written out, as the editor gives every
    // picture back.
    auto* header = reinterpret_cast<qvn::BITMAPINFOHEADER*>(lock.data());
    header->biXPelsPerMeter = header->biYPelsPerMeter = 3780;
    header->biClrUsed = 2;
  }
  const std::string input = DibBytes(dib);
  const char* commands[] = {"MFxInvert", "MFxVertRev", "MFxRotate90", "MFxMosaic", "MFxResize",
                            "MFxColorResolution", "MFxOriginal"};
  std::vector<Act> acts{MarkAct(10, 10, 50, 40)};
  for (const char* c : commands) acts.push_back(Do(c));
  const EditorRun run = RunEditor(dib, acts, [&](TPicEffectDlg1& editor) {
    qvn::ImagingControl& c = editor.Current();
    EXPECT_TRUE(editor.FloaterState());
    EXPECT_EQ(c.rgnLeft(), 10);
    EXPECT_EQ(c.rgnTop(), 10);
    EXPECT_EQ(c.rgnWidth(), 40);
    EXPECT_EQ(c.rgnHeight(), 30);
    EXPECT_EQ(c.floaterWidth(), 40);
    EXPECT_EQ(c.floaterHeight(), 30);
    EXPECT_EQ(c.bitmapBits(), 1);
    EXPECT_FALSE(editor.UndoAvailable());
    // The person drops the selection; OK gives the picture.
    editor.Action("MFxDelete")->trigger();
  });
  EXPECT_EQ(run.boxes, std::vector<std::string>(std::size(commands), "ﾒﾓﾘが不足しています。"));
  EXPECT_EQ(run.subDialogs, 0);
  ASSERT_NE(run.result, 0u);
  EXPECT_TRUE(DibBytes(run.result) == input);
  GlobalFree(run.result);
  GlobalFree(dib);
}

}  // namespace

namespace {

using Op = std::function<void(qvn::ImagingControl&)>;

// The mean difference of two pictures of one size per colour channel (-1
// for pictures of different sizes), which tells a near miss from another
// picture.
double MeanError(const Rgb& a, const Rgb& b) {
  if (a.w != b.w || a.h != b.h || a.px.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.px.size(); ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int(a.px[i] >> shift & 0xFF) - int(b.px[i] >> shift & 0xFF));
  return sum / double(a.px.size() * 3);
}

// The row of an effect as its dialog reads it on opening: the built-in row
// with its preview box and first value as given (the file the dialog reads
// is the library's, so it is written there).
void RememberRow(int index, bool preview, int32_t value1) {
  TEffectOption row = BuiltInEffectOptions()[size_t(index)];
  row.Preview = preview ? 1 : 0;
  row.Value1 = value1;
  ASSERT_TRUE(SaveEffectOption(EffectOptionsIniPath(), row));
}

void RememberBuiltInRows() {
  for (const TEffectOption& row : BuiltInEffectOptions()) ASSERT_TRUE(SaveEffectOption(EffectOptionsIniPath(), row));
}

struct Sequence {
  std::string name;
  std::vector<Act> acts;
  Rgb expected;
  std::vector<std::string> boxes{};
};

// Runs each sequence through the export and compares OK's picture bit for
// bit.
void RunSequences(uint32_t dib, const std::vector<Sequence>& sequences, const std::function<void()>& before = {}) {
  for (const Sequence& k : sequences) {
    if (before) before();
    const EditorRun run = RunEditor(dib, k.acts);
    EXPECT_EQ(run.boxes, k.boxes) << k.name;
    if (!run.result) {
      ADD_FAILURE() << k.name << ": no result";
      continue;
    }
    const Rgb r = PixelsOfDib(run.result);
    EXPECT_TRUE(r == k.expected) << k.name << ": " << r.w << " x " << r.h << ", mean error "
                                 << MeanError(r, k.expected);
    GlobalFree(run.result);
  }
}

Op Invert() {
  return [](qvn::ImagingControl& c) { c.invert(); };
}
// The control's own free turn: no resize, white fill.
Op Turn(int degrees) {
  return [degrees](qvn::ImagingControl& c) { c.rotate(degrees * 100, false, 0xFFFFFF); };
}
Op Then(Op first, Op second) {
  return [first, second](qvn::ImagingControl& c) {
    first(c);
    second(c);
  };
}

// A free turn after an effect turns the picture as it was shown, with the
// effect's result and a moved selection in it; turns add up to one turn of
// that picture; undo gives the picture before the last turn. With the
// preview box ticked the dialog previews on opening and after the value is
// set; unticked it previews nothing.
TEST(PicFxExport, FreeRotationTurnsThePictureAsShown) {
  const uint32_t dib = PatternDib(45, 32);
  for (bool preview : {true, false}) {
    auto turn = [&](int degrees) { return ParamAct("MFxRotateSpc", degrees, preview); };
    const Act mark = MarkAct(5, 6, 25, 20);
    const std::vector<Sequence> sequences = {
        {"invert, 0", {Do("MFxInvert"), turn(0)}, Direct(dib, Then(Invert(), Turn(0)))},
        {"invert, 0, undo", {Do("MFxInvert"), turn(0), Do("MFxUndo")}, Direct(dib, Invert())},
        {"invert, 30", {Do("MFxInvert"), turn(30)}, Direct(dib, Then(Invert(), Turn(30)))},
        {"invert, 30, undo", {Do("MFxInvert"), turn(30), Do("MFxUndo")}, Direct(dib, Invert())},
        {"rectangle, invert, 0", {mark, Do("MFxInvert"), turn(0)}, WithArea(dib, 5, 6, 20, 14, Then(Invert(), Turn(0)))},
        {"rectangle, invert, 30", {mark, Do("MFxInvert"), turn(30)},
         WithArea(dib, 5, 6, 20, 14, Then(Invert(), Turn(30)))},
        {"rectangle, invert, 30, undo", {mark, Do("MFxInvert"), turn(30), Do("MFxUndo")},
         WithArea(dib, 5, 6, 20, 14, Invert())},
        {"rectangle moved, 30", {mark, MoveAct(10, 10, 8, 7), turn(30)}, Placed(dib, 5, 6, 20, 14, 13, 13, Turn(30))},
        {"rectangle moved, 30, undo", {mark, MoveAct(10, 10, 8, 7), turn(30), Do("MFxUndo")},
         Placed(dib, 5, 6, 20, 14, 13, 13, nullptr)},
        {"rectangle moved, 30, 45", {mark, MoveAct(10, 10, 8, 7), turn(30), turn(45)},
         Placed(dib, 5, 6, 20, 14, 13, 13, Turn(75))},
        {"invert, 30, 45", {Do("MFxInvert"), turn(30), turn(45)}, Direct(dib, Then(Invert(), Turn(75)))},
        {"invert, 30, 45, undo", {Do("MFxInvert"), turn(30), turn(45), Do("MFxUndo")},
         Direct(dib, Then(Invert(), Turn(30)))},
    };
    std::vector<Sequence> named = sequences;
    for (Sequence& k : named) k.name += preview ? " (preview)" : " (no preview)";
    // The dialog opens on 10 degrees (a preview of it first, when ticked).
    RunSequences(dib, named, [&] { RememberRow(effect_index::Rotate, preview, 10); });
  }
  RememberBuiltInRows();
  GlobalFree(dib);
}

// A parameter dialog closed with cancel after its preview changes neither
// the picture nor the undo step nor the turn: undo after it removes the
// effect before it. Every effect row with a command, the underlay with its
// box ticked by hand. A resize that fails keeps the undo step too.
TEST(PicFxExport, ACancelledOrFailedCommandKeepsTheUndoStep) {
  const uint32_t dib = PatternDib(45, 32);
  const Rgb original = PixelsOfDib(dib);
  std::vector<Sequence> sequences;
  for (int index = 0; index < kEffectOptionCount; ++index) {
    const std::optional<FxCommand> id = CommandForEffectIndex(index);
    if (!id) continue;
    const char* item = CommandDef(*id).name;
    sequences.push_back({std::string("invert, ") + item + " cancelled, undo",
                         {Do("MFxInvert"), CancelAct(item), Do("MFxUndo")},
                         original});
  }
  for (bool preview : {true, false})
    sequences.push_back({std::string("30, mosaic cancelled, 45") + (preview ? " (preview)" : " (no preview)"),
                         {ParamAct("MFxRotateSpc", 30, preview), CancelAct("MFxMosaic"),
                          ParamAct("MFxRotateSpc", 45, preview)},
                         Direct(dib, Turn(75))});
  RunSequences(dib, sequences, [] { RememberBuiltInRows(); });
  GlobalFree(dib);

  // 2000 x 1500 made 8 times larger: its copies would not fit.
  const uint32_t pattern = PatternDib(2000, 1500);
  const uint32_t large = DibAtDepth(pattern, 1);
  GlobalFree(pattern);
  RunSequences(large,
               {{"invert, failed resize, undo",
                 {Do("MFxInvert"), SizeAct(16000, 12000), Do("MFxUndo")},
                 PixelsOfDib(large),
                 {"ﾘｻｲｽﾞに失敗しました"}}},
               [] { RememberBuiltInRows(); });
  GlobalFree(large);
}

// A pasted selection that an effect changed is part of the picture before
// the next step: undo after the effect gives the picture with the pasted
// block, as OK before the effect would. A pasted selection left alone is
// still dropped by undo, delete and a second paste.
TEST(PicFxExport, AnEffectOnAPastedSelectionKeepsItInTheUndoStep) {
  const uint32_t dib = PatternDib(45, 32);
  const Rgb original = PixelsOfDib(dib);
  const Act mark = MarkAct(10, 8, 22, 18), copy = Do("MFxCopy"), paste = Do("MFxPaste");
  const std::vector<Sequence> sequences = {
      {"paste, invert", {mark, copy, paste, Do("MFxInvert")}, Placed(dib, 10, 8, 12, 10, 0, 0, Invert())},
      {"paste, invert, undo", {mark, copy, paste, Do("MFxInvert"), Do("MFxUndo")},
       Placed(dib, 10, 8, 12, 10, 0, 0, nullptr)},
      {"paste, invert, undo, undo", {mark, copy, paste, Do("MFxInvert"), Do("MFxUndo"), Do("MFxUndo")},
       Placed(dib, 10, 8, 12, 10, 0, 0, Invert())},
      {"paste, move, invert, undo", {mark, copy, paste, MoveAct(3, 3, 5, 4), Do("MFxInvert"), Do("MFxUndo")},
       Placed(dib, 10, 8, 12, 10, 5, 4, nullptr)},
      {"paste, undo", {mark, copy, paste, Do("MFxUndo")}, original},
      {"paste, delete", {mark, copy, paste, Do("MFxDelete")}, original},
      {"paste, paste, undo", {mark, copy, paste, paste, Do("MFxUndo")}, original},
  };
  RunSequences(dib, sequences);
  GlobalFree(dib);
}

}  // namespace
