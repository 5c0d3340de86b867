// The visible imaging view offscreen: window <-> picture mapping at the
// zoom limits, fitted pictures, scroll bars and marking with the mouse; and
// screen capture where no X server is there.
#include "qvn/imaging_view.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "picturepixels.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"

namespace {

using qvn::ComputeViewMapping;
using qvn::ImagingView;

TEST(ViewMapping, ZoomLimitsMapWindowAndPictureBothWays) {
  struct Case {
    double zoom;
    QPoint scroll;
    QPointF window, picture;
  } cases[] = {
      // 25 %: a 400 x 400 picture is 100 x 100, centred in a 200 x 200 window.
      {25, {0, 0}, {50, 50}, {0, 0}},
      {25, {0, 0}, {150, 150}, {400, 400}},
      {25, {0, 0}, {60, 70}, {40, 80}},
      // 800 %: 3200 x 3200, scrolled by (800, 1600): each picture pixel 8 window pixels.
      {800, {800, 1600}, {0, 0}, {100, 200}},
      {800, {800, 1600}, {12, 4}, {101.5, 200.5}},
      // Beyond the limits the zoom is held at them.
      {5, {0, 0}, {150, 150}, {400, 400}},
      {5000, {800, 1600}, {0, 0}, {100, 200}},
  };
  for (const Case& c : cases) {
    const qvn::ViewMapping m = ComputeViewMapping({400, 400}, {200, 200}, qvn::kPaintAtZoom, c.zoom, c.scroll);
    EXPECT_EQ(m.toPicture(c.window), c.picture) << c.zoom;
    EXPECT_EQ(m.toWindow(c.picture), c.window) << c.zoom;
  }
}

TEST(ViewMapping, AFittedPictureKeepsItsAspectAndIsCentred) {
  const qvn::ViewMapping m = ComputeViewMapping({400, 100}, {200, 200}, qvn::kPaintFit, 800, {30, 30});
  EXPECT_DOUBLE_EQ(m.zoomX, 0.5);
  EXPECT_DOUBLE_EQ(m.zoomY, 0.5);
  EXPECT_EQ(m.toWindow({0, 0}), QPointF(0, 75));
  EXPECT_EQ(m.toWindow({400, 100}), QPointF(200, 125));
}

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    control_.setEnableMethodErrors(false);
    ASSERT_EQ(control_.createBitmap(400, 300, 24), 0);
    ASSERT_EQ(control_.fill(0x0000FF), 0);  // red
    view_ = std::make_unique<ImagingView>(control_);
    view_->resize(200, 150);
    view_->show();
    Settle();
  }
  // Lets the scroll bars come and go and the viewport take its size.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void Drag(std::initializer_list<QPoint> points) {
    QWidget* vp = view_->viewport();
    auto it = points.begin();
    QTest::mousePress(vp, Qt::LeftButton, {}, *it);
    for (++it; it != points.end(); ++it) QTest::mouseMove(vp, *it);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, *(points.end() - 1));
  }
  qvn::ImagingControl control_;
  std::unique_ptr<ImagingView> view_;
};

TEST_F(View, ZoomScrollBarsFollowThePaintProperties) {
  EXPECT_EQ(view_->horizontalScrollBar()->maximum(), 400 - view_->viewport()->width());
  view_->setPaintZoomFactor(800);
  Settle();
  EXPECT_EQ(control_.paintZoomFactor(), 800.f);
  EXPECT_EQ(view_->horizontalScrollBar()->maximum(), 3200 - view_->viewport()->width());
  view_->setPaintZoomFactor(1000);
  EXPECT_EQ(control_.paintZoomFactor(), 800.f);
  view_->setPaintZoomFactor(10);
  Settle();
  EXPECT_EQ(control_.paintZoomFactor(), 25.f);
  EXPECT_EQ(view_->horizontalScrollBar()->maximum(), 0);  // 100 x 75 fits
  view_->setPaintZoomFactor(100);
  view_->setPaintSizeMode(qvn::kPaintFit);
  Settle();
  EXPECT_EQ(view_->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(view_->verticalScrollBar()->maximum(), 0);
}

TEST_F(View, ItPaintsThePictureAtItsZoom) {
  view_->setPaintZoomFactor(25);  // 100 x 75, centred
  Settle();
  const QImage shot = view_->viewport()->grab().toImage();
  const QPoint centre(view_->viewport()->width() / 2, view_->viewport()->height() / 2);
  EXPECT_EQ(shot.pixelColor(centre), QColor(255, 0, 0));
  EXPECT_NE(shot.pixelColor(1, 1), QColor(255, 0, 0));  // outside the picture
}

// A 20 x 10 blue floater placed over picture pixel (left, top) as the
// picture editor places it: from the control's display rectangle and zoom.
void PlaceBlueFloater(qvn::ImagingControl& control, float left, float top) {
  qvn::ImagingControl blue;
  blue.setEnableMethodErrors(false);
  ASSERT_EQ(blue.createBitmap(20, 10, 24), 0);
  ASSERT_EQ(blue.fill(0xFF0000), 0);
  const uint32_t dib = blue.getDib();
  ASSERT_EQ(control.setFloater(dib), 0);
  GlobalFree(dib);
  const float zoom = control.paintZoomFactor() / 100.f;
  ASSERT_EQ(control.setFloaterDstRect(left * zoom + control.dstLeft(), top * zoom + control.dstTop(),
                                      control.floaterWidth() * zoom, control.floaterHeight() * zoom),
            0);
  control.setFloaterVisible(true);
}

TEST_F(View, TheFloaterIsDrawnAtItsWindowRectangleAndHitTested) {
  struct Case {
    float zoom;
    int scroll;
    QPoint inside, outside;  // window points just within and beyond its bottom-right corner
  } cases[] = {
      // Picture (50, 40): window (50, 40) to (70, 50).
      {100, 0, {69, 49}, {70, 50}},
      // At 200 % scrolled by 100: window (0, 80) to (40, 100).
      {200, 100, {39, 99}, {40, 100}},
  };
  for (const Case& c : cases) {
    view_->setPaintZoomFactor(c.zoom);
    Settle();
    view_->horizontalScrollBar()->setValue(c.scroll);
    PlaceBlueFloater(control_, 50, 40);
    const QImage shot = view_->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(c.inside), QColor(0, 0, 255)) << c.zoom;
    EXPECT_EQ(shot.pixelColor(c.outside), QColor(255, 0, 0)) << c.zoom;
    EXPECT_TRUE(view_->floaterAt(c.inside)) << c.zoom;
    EXPECT_FALSE(view_->floaterAt(c.outside)) << c.zoom;
    // A clip rectangle cuts what is drawn; a hidden floater is not drawn.
    ASSERT_EQ(control_.setFloaterDstClipRect(0, 0, static_cast<float>(c.inside.x()), 500), 0);
    EXPECT_EQ(view_->viewport()->grab().toImage().pixelColor(c.inside), QColor(255, 0, 0)) << c.zoom;
    EXPECT_FALSE(view_->floaterAt(c.inside)) << c.zoom;
    ASSERT_EQ(control_.setFloaterDstClipRect(0, 0, 0, 0), 0);
    control_.setFloaterVisible(false);
    EXPECT_EQ(view_->viewport()->grab().toImage().pixelColor(c.inside), QColor(255, 0, 0)) << c.zoom;
  }
}

TEST_F(View, TheControlsAreaRepaintShowsWhatWasDrawnIntoThePicture) {
  ASSERT_EQ(control_.fill(0x00FF00), 0);  // green, not yet shown
  EXPECT_EQ(view_->viewport()->grab().toImage().pixelColor(5, 5), QColor(255, 0, 0));
  ASSERT_EQ(control_.repaintRect(0, 0, 10, 10, false), 0);
  EXPECT_EQ(view_->viewport()->grab().toImage().pixelColor(5, 5), QColor(0, 255, 0));
  // A view gone before its control leaves the repaint harmless.
  view_.reset();
  EXPECT_EQ(control_.repaintRect(0, 0, 10, 10, false), 0);
}

TEST_F(View, ARectangleDraggedAtZoomGivesItsPictureSize) {
  view_->setMarkingMode(ImagingView::kMarkRect);
  Drag({{10, 20}, {60, 40}, {110, 70}});
  ASSERT_TRUE(view_->hasMark());
  EXPECT_EQ(view_->markBounds(), QRect(10, 20, 100, 50));
  // At 200 % the same drag is half the picture pixels, counted from the scroll position.
  view_->setPaintZoomFactor(200);
  Settle();
  view_->horizontalScrollBar()->setValue(100);
  Drag({{110, 70}, {10, 20}});  // dragged backwards
  EXPECT_EQ(view_->markBounds(), QRect(55, 10, 50, 25));
  // A click (the first of a double click too) keeps the mark; a drag that
  // comes back to its start drops it.
  Drag({{30, 30}});
  EXPECT_EQ(view_->markBounds(), QRect(55, 10, 50, 25));
  Drag({{30, 30}, {60, 60}, {30, 30}});
  EXPECT_FALSE(view_->hasMark());
}

TEST_F(View, AFreeHandOutlineIsBoundedByItsPointsAndCutAtThePicture) {
  view_->setMarkingMode(ImagingView::kMarkFreehand);
  Drag({{20, 20}, {80, 10}, {120, 90}, {30, 60}});
  EXPECT_EQ(view_->markOutline().size(), 4);
  EXPECT_EQ(view_->markBounds(), QRect(20, 10, 100, 80));
  view_->setPaintSizeMode(qvn::kPaintFit);  // 200 x 150 window, 400 x 300 picture: scale 0.5
  Settle();
  Drag({{-50, -50}, {300, 10}, {100, 300}});
  EXPECT_EQ(view_->markBounds(), QRect(0, 0, 400, 300));
}

TEST_F(View, TheMarkIsTheControlsRegionSoAnEffectChangesOnlyTheMarkedPixels) {
  view_->setMarkingMode(ImagingView::kMarkRect);
  Drag({{10, 20}, {60, 40}, {110, 70}});  // picture (10, 20) to (110, 70)
  ASSERT_TRUE(control_.hasRgn());
  EXPECT_EQ(QRect(int(control_.rgnLeft()), int(control_.rgnTop()), int(control_.rgnWidth()), int(control_.rgnHeight())),
            QRect(10, 20, 100, 50));
  ASSERT_EQ(control_.invert(), 0);
  imagingtest::Rgb p = imagingtest::PictureOf(control_);
  EXPECT_EQ(p.at(10, 20), 0x00FFFFu);  // red inverted
  EXPECT_EQ(p.at(109, 69), 0x00FFFFu);
  EXPECT_EQ(p.at(110, 69), 0xFF0000u);  // just beside: unchanged
  EXPECT_EQ(p.at(9, 20), 0xFF0000u);
  EXPECT_EQ(p.at(10, 70), 0xFF0000u);
  // A free-hand mark replaces it with its polygon: a triangle holds its
  // corner but not the opposite one of its bounds.
  view_->setMarkingMode(ImagingView::kMarkFreehand);
  Drag({{150, 10}, {190, 10}, {150, 50}});
  ASSERT_TRUE(control_.hasRgn());
  EXPECT_EQ(control_.rgnLeft(), 150.f);
  EXPECT_TRUE(control_.isPtInRgn(152, 12));
  EXPECT_FALSE(control_.isPtInRgn(188, 48));
  EXPECT_FALSE(control_.isPtInRgn(20, 30));
  // A dropped mark frees it, and so does clearing it.
  view_->setMarkingMode(ImagingView::kMarkRect);
  Drag({{30, 30}, {60, 60}, {30, 30}});
  EXPECT_FALSE(view_->hasMark());
  EXPECT_FALSE(control_.hasRgn());
  Drag({{10, 10}, {50, 50}});
  ASSERT_TRUE(control_.hasRgn());
  view_->clearMark();
  EXPECT_FALSE(control_.hasRgn());
}

TEST_F(View, WithoutMarkingModeNothingIsMarked) {
  Drag({{10, 10}, {100, 100}});
  EXPECT_FALSE(view_->hasMark());
}

TEST(ScreenCapture, WithoutAnXServerTheScreenIsRefusedCleanly) {
  unsetenv("DISPLAY");
  EXPECT_FALSE(qvn::ScreenCaptureAvailable());
  EXPECT_EQ(qvn::ScreenBounds().width, 0);
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_EQ(c.capture(0, 0, 0, 10, 10), qvn::imaging_error::Failure);
  EXPECT_FALSE(c.hasBitmap());
  c.setEnableMethodErrors(true);
  EXPECT_THROW(c.capture(0, 0, 0, 10, 10), qvn::ImagingException);
}

}  // namespace

namespace {

TEST(DeviceContextCapture, TakesTheRectangleOfTheContextsPixels) {
  qvn::EnsureApplication();
  qvn::ImagingControl source, target;
  source.setEnableMethodErrors(false);
  target.setEnableMethodErrors(false);
  ASSERT_EQ(source.createBitmap(50, 40, 24), 0);
  ASSERT_EQ(source.fill(0xFF0000), 0);  // blue (0x00BBGGRR)
  const uint32_t dc = source.getBitmapDc();
  ASSERT_NE(dc, 0u);
  ASSERT_EQ(target.capture(dc, 10, 5, 20, 10), 0);
  const imagingtest::Rgb p = imagingtest::PictureOf(target);
  ASSERT_EQ(p.w, 20);
  ASSERT_EQ(p.h, 10);
  EXPECT_EQ(target.bitmapBits(), 24);
  EXPECT_EQ(p.at(0, 0), 0x0000FFu);
  EXPECT_EQ(p.at(19, 9), 0x0000FFu);
  EXPECT_EQ(target.capture(dc, 0, 0, 0, 10), qvn::imaging_error::InvalidArgument);
  EXPECT_EQ(source.releaseBitmapDc(), 0);
  EXPECT_EQ(target.capture(dc, 0, 0, 5, 5), qvn::imaging_error::BadDc);  // released
  EXPECT_EQ(target.bitmapWidth(), 20);  // a failed capture keeps the picture
}

}  // namespace
