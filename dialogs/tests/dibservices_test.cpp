// DIB services through the library's exports.
#include "dibservices.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <memory>

#include "qvn/gdi/dc.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "tsydll.h"

namespace {

using tsytest::Export;
using namespace qvn::dialogs;

// A 24-bit picture: black with one red pixel at the top-left corner and a
// green one at the top-right.
uint32_t MarkedDib(int w, int h) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  auto layout = qvn::ParseDibHandle(dib);
  qvn::GlobalLockGuard lock(dib);
  uint8_t* top = lock.data() + layout->bitsOffset + static_cast<size_t>(layout->height - 1) * layout->stride;
  top[2] = 0xFF;                 // red at (0, 0)
  top[3 * (w - 1) + 1] = 0xFF;   // green at (w-1, 0)
  return dib;
}

// Pixel (x, y) from the top of a 24-bit DIB as 0xRRGGBB.
uint32_t PixelAt(uint32_t dib, int x, int y) {
  auto layout = qvn::ParseDibHandle(dib);
  qvn::GlobalLockGuard lock(dib);
  const int row = layout->topDown ? y : layout->height - 1 - y;
  const uint8_t* p = lock.data() + layout->bitsOffset + static_cast<size_t>(row) * layout->stride + 3 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST(DibServicesTest, RotateTurnsAQuarterClockwise) {
  auto rotate = Export<uint32_t (*)(uint32_t)>("RotateDIB");
  ASSERT_TRUE(rotate);
  const uint32_t dib = MarkedDib(200, 100);
  const uint32_t turned = rotate(dib);
  ASSERT_NE(turned, 0u);
  auto layout = qvn::ParseDibHandle(turned);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 100);
  EXPECT_EQ(layout->height, 200);
  EXPECT_EQ(layout->bitCount, 24);
  // Clockwise: the top-left corner goes to the top-right, the top-right to
  // the bottom-right.
  EXPECT_EQ(PixelAt(turned, 99, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(turned, 99, 199), 0x00FF00u);
  EXPECT_EQ(PixelAt(turned, 0, 0), 0u);
  EXPECT_TRUE(qvn::ParseDibHandle(dib)) << "the caller's handle stays";
  ::GlobalFree(turned);
  ::GlobalFree(dib);
  EXPECT_EQ(rotate(0), 0u);
}

TEST(DibServicesTest, Color256GivesEightBits) {
  auto color256 = Export<uint32_t (*)(uint32_t)>("Color256DIB");
  ASSERT_TRUE(color256);
  const uint32_t dib = MarkedDib(64, 32);
  const uint32_t reduced = color256(dib);
  ASSERT_NE(reduced, 0u);
  auto layout = qvn::ParseDibHandle(reduced);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bitCount, 8);
  EXPECT_EQ(layout->width, 64);
  ::GlobalFree(reduced);
  ::GlobalFree(dib);
  EXPECT_EQ(color256(12345), 0u);
}

TEST(DibServicesTest, ColourClassRules) {
  EXPECT_EQ(ColorClass(1), 1);
  EXPECT_EQ(ColorClass(3), 1);
  EXPECT_EQ(ColorClass(4), 4);
  EXPECT_EQ(ColorClass(7), 4);
  EXPECT_EQ(ColorClass(8), 8);
  EXPECT_EQ(ColorClass(14), 8);
  EXPECT_EQ(ColorClass(15), 24);
  EXPECT_EQ(ColorClass(16), 24);
  EXPECT_EQ(ColorClass(32), 24);
  const ColorResArgs to8{8, 1, 1, 16}, to24{24, 4, 0, 0};
  const struct {
    int colorClass, bits;
    bool keep8;
    std::optional<ColorResArgs> expected;
  } cases[] = {
      {8, 24, false, to8},          {8, 8, true, to8},          {8, 1, true, to8},
      {24, 24, false, std::nullopt}, {24, 4, true, to24},        {24, 1, false, to24},
      {24, 8, false, to24},          {24, 8, true, std::nullopt}, {24, 32, false, std::nullopt},
      {4, 24, false, std::nullopt},  {4, 8, false, to24},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderReduction(c.colorClass, c.bits, c.keep8), c.expected)
        << c.colorClass << " " << c.bits << " " << c.keep8;
  EXPECT_EQ(GrayReduction(24), (ColorResArgs{24, 4, 0, 0}));
  EXPECT_EQ(GrayReduction(8), (ColorResArgs{8, 1, 1, 0}));
  EXPECT_EQ(GrayReduction(4), (ColorResArgs{4, 1, 1, 0}));
  ASSERT_TRUE(AvailableCommitBytes());
  EXPECT_GT(*AvailableCommitBytes(), 0u);
}

TEST(DibServicesTest, RenderPaintsIntoTheDeviceContext) {
  auto render = Export<int32_t (*)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>("RenderDIB");
  auto renderGray =
      Export<int32_t (*)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>("RenderGrayDIB");
  auto realize = Export<int32_t (*)(uint32_t, uint32_t, int32_t)>("RealizeLeadPalette");
  ASSERT_TRUE(render && renderGray && realize);
  QImage image(100, 50, QImage::Format_RGB32);
  image.fill(Qt::white);
  const uint32_t hdc = qvn::RegisterDc(std::make_unique<qvn::DeviceContext>(&image));
  const uint32_t dib = MarkedDib(10, 5);
  EXPECT_EQ(render(hdc, dib, 10, 10, 20, 10, 0), 1);
  EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);  // the red corner, doubled
  EXPECT_EQ(image.pixel(29, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(image.pixel(15, 15) & 0xFFFFFF, 0u);
  EXPECT_EQ(image.pixel(9, 9) & 0xFFFFFF, 0xFFFFFFu);   // outside stays
  EXPECT_EQ(image.pixel(30, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(renderGray(hdc, dib, 50, 0, 10, 5, 0), 1);
  EXPECT_EQ(realize(hdc, dib, 0), 0);
  EXPECT_EQ(render(hdc, 0, 0, 0, 10, 10, 0), 0);    // no picture
  EXPECT_EQ(render(0x12345, dib, 0, 0, 10, 10, 0), 0);  // no device
  EXPECT_EQ(renderGray(hdc, 0, 0, 0, 10, 10, 0), 0);
  qvn::DeleteDcHandle(hdc);
  ::GlobalFree(dib);
}

TEST(DibServicesTest, SetLeadDibReportsTheControlsCode) {
  auto setLeadDib = Export<int32_t (*)(qvn::ImagingControl*, uint32_t)>("SetLeadDIB");
  ASSERT_TRUE(setLeadDib);
  qvn::ImagingControl control;
  const uint32_t dib = MarkedDib(4, 4);
  EXPECT_EQ(setLeadDib(&control, dib), 0);
  EXPECT_EQ(control.bitmapWidth(), 4);
  EXPECT_NE(setLeadDib(&control, 0), 0);
  EXPECT_NE(setLeadDib(nullptr, dib), 0);
  ::GlobalFree(dib);
}

}  // namespace
