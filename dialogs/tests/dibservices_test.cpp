// DIB services through the library's exports.
#include "dibservices.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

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
  auto realize = Export<int32_t (*)(uint32_t, uint32_t, int32_t)>("RealizeImgPalette");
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

// Peak resident memory of the process in bytes.
uint64_t PeakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;
}

// A small picture into a huge rectangle: only the part the clip box shows is
// worked on, so the call needs no memory of the rectangle's size, and that
// part shows the right corner of the picture.
TEST(DibServicesTest, GrayRenderingWorksOnlyOnTheVisiblePart) {
  auto renderGray =
      Export<int32_t (*)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>("RenderGrayDIB");
  ASSERT_TRUE(renderGray);
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  const uint32_t hdc = qvn::RegisterDc(std::make_unique<qvn::DeviceContext>(&image));
  const uint32_t dib = MarkedDib(20, 10);
  const uint64_t before = PeakResidentBytes();
  // The red corner of the picture covers the whole visible part.
  EXPECT_EQ(renderGray(hdc, dib, 0, 0, 8192, 8192, 0), 1);
  EXPECT_LT(PeakResidentBytes() - before, 64u << 20);
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.pixel(63, 63) & 0xFFFFFF, 0xFF0000u);
  // The green corner, from a rectangle reaching in from the left.
  image.fill(Qt::white);
  EXPECT_EQ(renderGray(hdc, dib, 64 - 8192, 0, 8192, 8192, 0), 1);
  EXPECT_LT(PeakResidentBytes() - before, 64u << 20);
  EXPECT_EQ(image.pixel(63, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(image.pixel(0, 63) & 0xFFFFFF, 0x00FF00u);
  // Entirely outside: nothing painted, and no failure.
  image.fill(Qt::white);
  EXPECT_EQ(renderGray(hdc, dib, 100, 100, 8192, 8192, 0), 1);
  EXPECT_EQ(image.pixel(63, 63) & 0xFFFFFF, 0xFFFFFFu);
  // A rectangle inside the clip box is painted whole, as before.
  EXPECT_EQ(renderGray(hdc, dib, 2, 2, 40, 20, 0), 1);
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.pixel(41, 2) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(image.pixel(42, 2) & 0xFFFFFF, 0xFFFFFFu);
  qvn::DeleteDcHandle(hdc);
  ::GlobalFree(dib);
}

TEST(DibServicesTest, GrayRenderingPlansTheVisiblePartOfEachAxis) {
  struct Case {
    int32_t clip0, clip1, pos, len, pic;
    AxisPart want;
  } cases[] = {
      {0, 100, 10, 40, 20, {true, 0, 20, 40, 10, 40}},          // inside: whole
      {0, 100, 200, 40, 20, {false, 0, 0, 0, 0, 0}},            // outside
      {0, 100, 0, 8192, 20, {true, 0, 2, 128, 0, 819.2}},       // a corner of a huge one
      {0, 4000, 0, 2000, 10, {true, 0, 10, 640, 0, 2000}},      // grows by 64 at most
      {0, 100, -50, 100, 100, {true, 49, 100, 51, -1, 51}},     // left part cut off
      {0, 100, 10, -40, 20, {true, 0, 20, -40, 10, -40}},       // mirrored: whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << "+" << c.len);
    const AxisPart a = PlanAxis(c.clip0, c.clip1, c.pos, c.len, c.pic);
    EXPECT_EQ(a.visible, c.want.visible);
    if (!a.visible) continue;
    EXPECT_EQ(a.src0, c.want.src0);
    EXPECT_EQ(a.src1, c.want.src1);
    EXPECT_EQ(a.work, c.want.work);
    EXPECT_DOUBLE_EQ(a.dst0, c.want.dst0);
    EXPECT_DOUBLE_EQ(a.dstLen, c.want.dstLen);
  }
}

TEST(DibServicesTest, SetImgDibReportsTheControlsCode) {
  auto setImgDib = Export<int32_t (*)(qvn::ImagingControl*, uint32_t)>("SetImgDIB");
  ASSERT_TRUE(setImgDib);
  qvn::ImagingControl control;
  const uint32_t dib = MarkedDib(4, 4);
  EXPECT_EQ(setImgDib(&control, dib), 0);
  EXPECT_EQ(control.bitmapWidth(), 4);
  EXPECT_NE(setImgDib(&control, 0), 0);
  EXPECT_NE(setImgDib(nullptr, dib), 0);
  ::GlobalFree(dib);
}

}  // namespace

// A plain 24-bit picture is painted from its own bits: the pixels are those
// the imaging control paints from its copy, for pictures of either row order
// drawn smaller, larger, clipped and mirrored.
TEST(DibServicesTest, RenderOfA24BitPicturePaintsWhatTheControlPaints) {
  auto render = Export<int32_t (*)(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>("RenderDIB");
  ASSERT_TRUE(render);
  const struct {
    int w, h;
    bool topDown;
    int x, y, width, height;
  } cases[] = {
      {401, 301, false, 5, 7, 120, 90},   {401, 301, true, 5, 7, 120, 90},  {13, 9, false, -10, 3, 150, 97},
      {13, 9, true, 40, 60, -37, 25},     {640, 480, false, 0, 0, 160, 120}, {3, 3, false, 10, 10, 0, 5},
  };
  for (const auto& c : cases) {
    const uint32_t dib = qvn::CreateDib(c.w, c.h, 24);
    {
      qvn::GlobalLockGuard lock(dib);
      auto* info = reinterpret_cast<qvn::BITMAPINFOHEADER*>(lock.data());
      if (c.topDown) info->biHeight = -info->biHeight;
      const uint32_t stride = qvn::DibStride(c.w, 24);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w * 3; ++x) lock.data()[40 + size_t(y) * stride + x] = uint8_t(x * 5 + y * 11);
    }
    QImage byRender(200, 150, QImage::Format_RGB32), byControl(200, 150, QImage::Format_RGB32);
    byRender.fill(Qt::white);
    byControl.fill(Qt::white);
    const uint32_t a = qvn::RegisterDc(std::make_unique<qvn::DeviceContext>(&byRender));
    const uint32_t b = qvn::RegisterDc(std::make_unique<qvn::DeviceContext>(&byControl));
    qvn::DcFromHandle(a)->setClipRect(qvn::DcRect{0, 0, 190, 140});
    qvn::DcFromHandle(b)->setClipRect(qvn::DcRect{0, 0, 190, 140});
    EXPECT_EQ(render(a, dib, c.x, c.y, c.width, c.height, 0), 1) << c.w << "x" << c.h;
    qvn::ImagingControl control;
    control.setEnableMethodErrors(false);
    ASSERT_EQ(control.setDib(dib), 0);
    control.paint(b, float(c.x), float(c.y), float(c.width), float(c.height));
    EXPECT_EQ(byRender, byControl) << c.w << "x" << c.h << (c.topDown ? " top-down" : "") << " at " << c.x << ","
                                   << c.y << " " << c.width << "x" << c.height;
    qvn::DeleteDcHandle(a);
    qvn::DeleteDcHandle(b);
    ::GlobalFree(dib);
  }
}
