// Screen capture against a private X server (xvfb): a window of known colour
// captured from the screen gives its pixels, the window under a point is its
// frame, the desktop is the whole screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "../picturepixels.h"
#include "qvn/imaging.h"
#include "qvn/ui/app.h"

namespace {

class ScreenCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    if (!qvn::ScreenCaptureAvailable()) GTEST_SKIP() << "no X server to capture";
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette pal = window_->palette();
    pal.setColor(QPalette::Window, QColor(0x12, 0x80, 0xE0));
    window_->setPalette(pal);
    window_->setAutoFillBackground(true);
    window_->setGeometry(100, 120, 200, 150);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::qWait(200);  // painted and flushed to the server
  }
  std::unique_ptr<QWidget> window_;
};

TEST_F(ScreenCapture, AWindowOfKnownColourGivesItsPixels) {
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.capture(0, 100, 120, 200, 150), 0);
  const imagingtest::Rgb p = imagingtest::PictureOf(c);
  ASSERT_EQ(p.w, 200);
  ASSERT_EQ(p.h, 150);
  EXPECT_EQ(c.bitmapBits(), 24);
  size_t wrong = 0;
  for (uint32_t v : p.px) wrong += (v & 0xFFFFFF) != 0x1280E0u;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(ScreenCapture, TheWholeScreenAndARectangleReachingBeyondIt) {
  const qvn::ScreenRect s = qvn::ScreenBounds();
  ASSERT_GT(s.width, 300);
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.capture(0, 0, 0, static_cast<float>(s.width), static_cast<float>(s.height)), 0);
  imagingtest::Rgb p = imagingtest::PictureOf(c);
  ASSERT_EQ(p.w, s.width);
  ASSERT_EQ(p.h, s.height);
  EXPECT_EQ(p.at(150, 200), 0x1280E0u);
  // Half beyond the left edge: the picture keeps the asked size, black where no screen is.
  ASSERT_EQ(c.capture(0, -10, 120, 20, 5), 0);
  p = imagingtest::PictureOf(c);
  ASSERT_EQ(p.w, 20);
  EXPECT_EQ(p.at(0, 0), 0u);
  EXPECT_EQ(p.at(9, 4), 0u);
  // Wholly off the screen, or empty: refused, the picture kept.
  EXPECT_EQ(c.capture(0, static_cast<float>(s.width), 0, 10, 10), qvn::imaging_error::InvalidArgument);
  EXPECT_EQ(c.capture(0, 0, 0, 0, 10), qvn::imaging_error::InvalidArgument);
  EXPECT_EQ(c.bitmapWidth(), 20);
}

TEST_F(ScreenCapture, TheWindowUnderAPointIsItsFrameAndTheDesktopIsTheScreen) {
  const qvn::ScreenRect w = qvn::ScreenWindowAt(150, 200);
  EXPECT_EQ(w.left, 100);
  EXPECT_EQ(w.top, 120);
  EXPECT_EQ(w.width, 200);
  EXPECT_EQ(w.height, 150);
  const qvn::ScreenRect s = qvn::ScreenBounds();
  const qvn::ScreenRect d = qvn::ScreenWindowAt(s.width - 2, s.height - 2);
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.top, 0);
  EXPECT_EQ(d.width, s.width);
  EXPECT_EQ(d.height, s.height);
}

}  // namespace
