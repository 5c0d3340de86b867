// The paper previews of the paper list, checked by their pixels.
#include <gtest/gtest.h>

#include <QImage>

#include "item_templates.h"
#include "paper_preview.h"
#include "qvn/gdi/gdi.h"

namespace {

constexpr uint32_t kCyan = 0xFF00FFFFu, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kDarkGrey = 0xFF404040u;

// One 100 x 140 slot drawn into a fresh white picture.
QImage DrawSlot(int32_t index, int32_t selected) {
  QImage img(100, 140, QImage::Format_RGB32);
  img.fill(kWhite);
  const uint32_t dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  DRAWITEMSTRUCT record{};
  record.CtlType = qvn::ODT_BUTTON;
  record.itemAction = qvn::ODA_DRAWENTIRE;
  record.hDC = dc;
  record.rcItem = qvn::DcRect{0, 0, 100, 140};
  DrawPaperPreview(0, &record, index, selected);
  qvn::DeleteDC(dc);
  return img;
}

// Text is smoothed: its ink is every pixel darker than mid-grey.
int CountInk(const QImage& img, QRect area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
  return n;
}

int CountColour(const QImage& img, QRect area, uint32_t colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) == colour;
  return n;
}

TEST(PaperPreviewTest, PostcardSlotShowsTheScaledPaperItsShadowAndName) {
  // The postcard (100 x 148 mm) at k = 100 / 4500: 22 x 32 pixels about (50, 50).
  const QImage img = DrawSlot(0, 1);
  EXPECT_EQ(img.pixel(3, 3), kCyan);
  EXPECT_EQ(img.pixel(50, 50), kCyan);  // only outlined
  for (QPoint p : {QPoint(39, 50), QPoint(60, 50), QPoint(50, 34), QPoint(50, 65)}) EXPECT_EQ(img.pixel(p), kBlack) << p.x();
  EXPECT_EQ(img.pixel(38, 50), kCyan);
  EXPECT_EQ(img.pixel(50, 33), kCyan);
  // The shadow: dark grey inside a black outline, along the right and bottom edges only.
  EXPECT_GT(CountColour(img, QRect(61, 36, 3, 32), kDarkGrey), 20);
  EXPECT_GT(CountColour(img, QRect(41, 66, 22, 3), kDarkGrey), 10);
  EXPECT_EQ(CountColour(img, QRect(0, 0, 100, 35), kDarkGrey), 0);
  // The name under the square, centred.
  const int left = CountInk(img, QRect(0, 100, 50, 40)), right = CountInk(img, QRect(50, 100, 50, 40));
  EXPECT_GT(left + right, 30);
  EXPECT_NEAR(double(left) / (left + right), 0.5, 0.2);
  EXPECT_EQ(CountInk(img, QRect(0, 70, 100, 29)), 0);
}

TEST(PaperPreviewTest, LandscapePaperIsWideAndUnselectedSlotWhite) {
  const QImage img = DrawSlot(3, 0);  // A4 landscape, 297 x 210 mm: 66 x 46 pixels
  EXPECT_EQ(img.pixel(3, 3), kWhite);
  EXPECT_EQ(img.pixel(17, 50), kBlack);
  EXPECT_EQ(img.pixel(82, 50), kBlack);
  EXPECT_EQ(img.pixel(50, 27), kBlack);
  EXPECT_EQ(img.pixel(50, 72), kBlack);
  EXPECT_EQ(CountColour(img, img.rect(), kCyan), 0);
}

TEST(PaperPreviewTest, IndexOutsideTheTableDrawsNothing) {
  for (int32_t index : {-1, kPaperCount}) {
    const QImage img = DrawSlot(index, 1);
    EXPECT_EQ(CountColour(img, img.rect(), kWhite), 100 * 140) << index;
  }
  DrawPaperPreview(0, nullptr, 0, 1);
}

}  // namespace
