// Every export of tsy_dll.so and of the camera converter stand-in ends
// anything thrown inside it at its boundary: each call is repeated with each
// of its allocations failing in turn, and no exception may reach the host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camerafile.h"
#include "camfixture.h"
#include "failingnew.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "testenv.h"
#include "tsydll.h"

namespace {

using tsytest::Export;

using qvn::test::ExpectBoundaryHolds;

// Turns a returned handle into 1 or 0, because handle values differ between runs and the sweep
// compares results with a fixed set. Freeing it here keeps the repeated calls from piling up
// pictures.
uint32_t FreeAndSay(uint32_t dib) {
  if (dib) GlobalFree(dib);
  return dib ? 1u : 0u;
}

// One source picture and one device context serve all five sweeps, so both are released only after
// the last one. The exports are looked up first, which keeps the lookups out of the swept calls.
TEST(TsyDllBoundaryTest, DibServices) {
  qvn::EnsureApplication();
  const uint32_t dib = qvn::CreateDib(40, 20, 24);
  ASSERT_NE(dib, 0u);
  auto rotate = Export<uint32_t (*)(uint32_t)>("RotateDIB");
  auto color256 = Export<uint32_t (*)(uint32_t)>("Color256DIB");
  auto realize = Export<int32_t (*)(uint32_t, uint32_t, int32_t)>("RealizeImgPalette");
  using RenderFn = int32_t (*)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  auto render = Export<RenderFn>("RenderDIB");
  auto renderGray = Export<RenderFn>("RenderGrayDIB");
  ASSERT_TRUE(rotate && color256 && realize && render && renderGray);
  QImage image(64, 64, QImage::Format_RGB32);
  // The context draws into the local image, so it has to be deleted before the image goes out of
  // scope.
  const uint32_t hdc = qvn::CreateImageDC(&image, 96, 96, 0);
  ASSERT_NE(hdc, 0u);
  ExpectBoundaryHolds<uint32_t>("RotateDIB", [&] { return FreeAndSay(rotate(dib)); }, {0u, 1u});
  ExpectBoundaryHolds<uint32_t>("Color256DIB", [&] { return FreeAndSay(color256(dib)); }, {0u, 1u});
  // 0 is also the result of a normal call, so this sweep shows that nothing is thrown but cannot
  // tell success from failure.
  ExpectBoundaryHolds<int32_t>("RealizeImgPalette", [&] { return realize(hdc, dib, 0); }, {0});
  // The 40x20 picture is enlarged one and a half times to 60x30, which still fits the 64x64 image.
  ExpectBoundaryHolds<int32_t>("RenderDIB", [&] { return render(hdc, dib, 0, 0, 60, 30, 0); }, {0, 1});
  ExpectBoundaryHolds<int32_t>("RenderGrayDIB", [&] { return renderGray(hdc, dib, 0, 0, 60, 30, 0); }, {0, 1});
  qvn::DeleteDC(hdc);
  GlobalFree(dib);
}

// The exports that build forms are left out: Qt's widgets do not survive an
// allocation failing inside their own constructors.
TEST(TsyDllBoundaryTest, FormatString) {
  auto formatString = Export<void (*)(char*, int32_t)>("FormatString");
  ASSERT_TRUE(formatString);
  char buffer[256];
  ExpectBoundaryHolds<int32_t>("FormatString", [&] {
    // The export gets a writable buffer, so the text is put back before each run; otherwise a run
    // could start from the previous one's result.
    std::strcpy(buffer, "'yyyy/mm/dd' \"dd\"");
    formatString(buffer, 3);
    return 0;
  }, {0});
}

TEST(CameraConverterBoundaryTest, ConvQV10) {
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not a call
  // inside the sweep.
  void* lib = dlopen((qvn::test::BinDir() + "/qv10.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using ConvFn = int32_t (*)(uint32_t, const char*, const char*, int32_t);
  auto conv = reinterpret_cast<ConvFn>(dlsym(lib, "ConvQV10"));
  ASSERT_NE(conv, nullptr);
  namespace fx = qvn::camerafile::test;
  const std::string dir = qvn::test::MakeTempDir();
  const std::string cam = dir + "/pic.cam", bmp = dir + "/out.bmp";
  const std::vector<uint8_t> good =
      fx::CameraFile({{qvn::camerafile::kBlockScan, fx::ScanBlock(fx::SplitJpeg(fx::MakeCameraJpeg(fx::TestPixel)))}});
  qvn::test::WriteFile(cam, std::string(good.begin(), good.end()));
  // The input file is written once beforehand, while each run reuses the same output path and may
  // find a file left by an earlier run.
  ExpectBoundaryHolds<int32_t>("ConvQV10", [&] { return conv(0, cam.c_str(), bmp.c_str(), 1); }, {0, 1});
}

}  // namespace
