// Display copies of pictures: the shell's picture painting (the dialogs
// library's render services) gives the same pixels from a copy as painted
// directly, keeps one copy per content, size, adjust flag, 8-bit flag and
// depth within its budget, and leaves printers to the full picture.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "display_copies.h"
#include "layout_context.h"
#include "main_frame.h"
#include "picture_cache.h"
#include "qvn/gdi/emf.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "sample_items.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

class DisplayCopies : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    TsyDll::Instance().Load();
    ASSERT_TRUE(TsyDll::Instance().loaded());
    DisplayCopyClear();
    budget_ = DisplayCopyBudget();
  }
  void TearDown() override {
    SetDisplayCopyBudget(budget_);
    DisplayCopyClear();
  }
  // The host's painting of the DIB into a fresh display image of 300 x 240
  // (a scroll origin of (-7, -5), and a clip when given); the image.
  QImage Paint(uint32_t dib, const Rect32& rect, int32_t keep8, int32_t adjust, const qvn::DcRect* clip,
               int technology = qvn::DT_RASDISPLAY) {
    QImage image(300, 240, QImage::Format_RGB32);
    image.fill(0xFF808080u);
    const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, technology);
    qvn::SetWindowOrgEx(dc, -7, -5, nullptr);
    if (clip) qvn::IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
    EXPECT_NE(host_.RenderDibRect(0, dc, rect, dib, keep8, adjust), 0);
    qvn::DeleteDC(dc);
    return image;
  }
  ShellEngineHost host_;
  size_t budget_ = 0;
};

TEST_F(DisplayCopies, PixelsFromACopyAreThePixelsPaintedDirectly) {
  const uint32_t dib = PatternDib(640, 480, 3);
  const qvn::DcRect part{40, 30, 120, 90};
  const struct {
    Rect32 rect;
    int32_t keep8, adjust;
    const qvn::DcRect* clip;
  } cases[] = {
      {{10, 12, 250, 192}, 0, 0, nullptr},  // reduced
      {{10, 12, 250, 192}, 1, 0, nullptr},
      {{-20, -15, 137, 101}, 0, 0, nullptr},  // partly outside the image
      {{10, 12, 250, 192}, 0, 0, &part},      // a clipped repaint
      {{3, 4, 1203, 904}, 0, 0, &part},       // enlarged, mostly outside
      {{10, 12, 250, 192}, 0, 1, nullptr},    // adjusted
      {{5, 6, 61, 48}, 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    SetDisplayCopyBudget(0);  // no copy fits: painted directly
    const QImage direct = Paint(dib, c.rect, c.keep8, c.adjust, c.clip);
    EXPECT_EQ(DisplayCopyCount(), 0u);
    SetDisplayCopyBudget(budget_);
    const QImage first = Paint(dib, c.rect, c.keep8, c.adjust, c.clip);
    const QImage again = Paint(dib, c.rect, c.keep8, c.adjust, c.clip);
    EXPECT_EQ(first, direct) << c.rect.left << "," << c.rect.top << " adjust " << c.adjust;
    EXPECT_EQ(again, direct) << c.rect.left << "," << c.rect.top << " adjust " << c.adjust;
    DisplayCopyClear();
  }
  ::GlobalFree(dib);
}

TEST_F(DisplayCopies, OneCopyForEachContentSizeAndFlag) {
  const uint32_t dib = PatternDib(400, 300, 5);
  const uint32_t other = PatternDib(400, 300, 6);
  const Rect32 rect{0, 0, 200, 150};
  SetDisplayCopyBudget(0);
  const QImage otherDirect = Paint(other, rect, 0, 0, nullptr);
  SetDisplayCopyBudget(budget_);
  Paint(dib, rect, 0, 0, nullptr);
  Paint(dib, rect, 0, 0, nullptr);
  EXPECT_EQ(DisplayCopyCount(), 1u);
  EXPECT_EQ(DisplayCopyBytes(), 200u * 150u * 4u);
  // The same picture in another block is the same content.
  const uint32_t twin = PatternDib(400, 300, 5);
  Paint(twin, Rect32{30, 40, 230, 190}, 0, 0, nullptr);
  EXPECT_EQ(DisplayCopyCount(), 1u);
  // Another size, the adjust flag, another picture: copies of their own.
  Paint(dib, Rect32{0, 0, 100, 75}, 0, 0, nullptr);
  EXPECT_EQ(DisplayCopyCount(), 2u);
  Paint(dib, rect, 0, 1, nullptr);
  EXPECT_EQ(DisplayCopyCount(), 3u);
  EXPECT_EQ(Paint(other, rect, 0, 0, nullptr), otherDirect);
  EXPECT_EQ(DisplayCopyCount(), 4u);
  // Bits rewritten in place (and said so) give a new copy of the new bits.
  {
    qvn::GlobalLockGuard lock(dib);
    for (uint32_t i = 40; i < lock.size(); ++i) lock.data()[i] = uint8_t(255 - lock.data()[i]);
  }
  PictureCacheForget(dib);
  const size_t before = DisplayCopyCount();
  const QImage fromCopy = Paint(dib, rect, 0, 0, nullptr);
  EXPECT_EQ(DisplayCopyCount(), before + 1);
  SetDisplayCopyBudget(0);
  EXPECT_EQ(Paint(dib, rect, 0, 0, nullptr), fromCopy);
  SetDisplayCopyBudget(budget_);
  // The budget holds: the least recently used copies go first.
  for (const Rect32& r : {rect, Rect32{0, 0, 100, 75}}) Paint(dib, r, 0, 0, nullptr);
  SetDisplayCopyBudget(200u * 150u * 4u * 2);
  EXPECT_LE(DisplayCopyBytes(), 200u * 150u * 4u * 2);
  EXPECT_LE(DisplayCopyCount(), 2u);
  for (uint32_t h : {dib, twin, other}) ::GlobalFree(h);
}

TEST_F(DisplayCopies, PrintersAndMetafilesAreAlwaysPaintedFromThePicture) {
  const uint32_t dib = PatternDib(320, 240, 9);
  Paint(dib, Rect32{0, 0, 160, 120}, 0, 0, nullptr, qvn::DT_RASPRINTER);
  EXPECT_EQ(DisplayCopyCount(), 0u);
  const uint32_t meta = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  ASSERT_NE(meta, 0u);
  EXPECT_NE(host_.RenderDibRect(0, meta, Rect32{0, 0, 160, 120}, dib, 0, 0), 0);
  qvn::DeleteEnhMetaFile(qvn::CloseEnhMetaFile(meta));
  EXPECT_EQ(DisplayCopyCount(), 0u);
  ::GlobalFree(dib);
}

// The editor's view as it paints the screen: a page with a large picture
// item gives the same pixels with display copies as without.
TEST_F(DisplayCopies, TheViewPaintsTheSamePageWithCopies) {
  SetEngineHost(&host_);
  CMainFrame frame(WindowPlacement{});
  LayoutContext* ctx = frame.document()->context();
  LayoutPage* page = LayoutCurrentPage(ctx);
  PictureItem* picture = AppendItem(MakePicture(page, 1600, 1200, 4), page);
  Place(&picture->header, 50, 60, 800, 600);
  AppendItem(MakeShape(page, true), page);
  auto paint = [&] {
    QImage image(420, 640, QImage::Format_RGB32);
    image.fill(0xFFFFFFFFu);
    const uint32_t dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
    const qvn::DcRect area{0, 0, image.width(), image.height()};
    frame.view()->DrawPage(dc, false, -1, &area);
    qvn::DeleteDC(dc);
    return image;
  };
  SetDisplayCopyBudget(0);
  const QImage direct = paint();
  SetDisplayCopyBudget(budget_);
  EXPECT_EQ(paint(), direct);
  EXPECT_EQ(DisplayCopyCount(), 2u);  // the picture and the shape's fill picture
  picture->header.selected = 1;
  EXPECT_EQ(paint().size(), direct.size());
  EXPECT_EQ(DisplayCopyCount(), 2u);  // selection marks are drawn over the copy
  SetEngineHost(nullptr);
}

}  // namespace
