// The screen capture window and the capture command under a private X server
// (xvfb): the window alone driven in-process (mouse marking, menu items,
// keys, the pointer stamp), and the command driven by a dialog script over
// the real folder plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "capturefrm.h"
#include "eventwait.h"
#include "fixture.h"
#include "mainfrm.h"
#include "qvn/imaging.h"
#include "qvn/imaging_view.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

using namespace lorvex;
namespace fs = std::filesystem;

namespace {

// A colour set only on the test's own window, so that its pixels can be recognised in a picture.
const QColor kBlock(0x12, 0x80, 0xE0);

// Copies the control's current picture into a QImage for pixel comparisons. The result is a null
// image when there is no picture or it cannot be converted. The memory handle from getDib is freed
// here, so callers have nothing to release.
QImage PictureOf(qvn::ImagingControl& c) {
  const uint32_t dib = c.getDib();
  if (!dib) return {};
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  {
    // The guard lives in its own block so that the memory is unlocked before GlobalFree gets the
    // handle.
    qvn::GlobalLockGuard lock(dib);
    // A failed conversion sets both sizes to 0, so the copy loop below does not run.
    if (!qvn::DibToRgb32(lock.data(), lock.size(), &px, &w, &h)) w = h = 0;
  }
  GlobalFree(dib);
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) memcpy(img.scanLine(y), px.data() + size_t(y) * w, size_t(w) * 4);
  return img;
}

// A plain window of one colour at a known place on the screen.
std::unique_ptr<QWidget> ColourWindow(QRect where) {
  // Without a frame the window covers exactly the given rectangle, which the tests count on when
  // they name pixels by screen coordinates.
  auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, kBlock);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  w->setGeometry(where);
  w->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // Exposure does not mean that the colour has reached the screen yet, so a little more time is
  // given before a snapshot may be taken.
  QTest::qWait(200);
  return w;
}

// Runs the capture window alone over a block of known colour covering x 100 to 299 and y 120 to
// 269. The block is shown before the window is run, so the snapshot contains it. Each value the
// window passes to its callback is recorded in lxEnable_.
class CaptureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    // Skipping leaves form_ empty. The test body is then not run, but TearDown still is.
    if (!CaptureAvailable()) GTEST_SKIP() << "no X screen to capture";
    block_ = ColourWindow(QRect(100, 120, 200, 150));
    form_ = std::make_unique<TCaptureFrm>([this](int32_t v) { lxEnable_.push_back(v); });
  }
  void TearDown() override { qvn::SetDialogHook({}); }
  // Shows the window modally and runs drive from the dialog hook while it is up, then returns the
  // dialog's result. The hook refers to the local drive, so it is removed before returning. If
  // drive does not close the window, the run ends as Rejected.
  int Run(std::function<void(TCaptureFrm&)> drive) {
    qvn::SetDialogHook([&](QDialog&) { drive(*form_); });
    const int r = qvn::RunModal(*form_);
    qvn::SetDialogHook({});
    return r;
  }
  // Finds a menu item by its object name. A name that does not exist gives null, so it must match
  // the one set in the capture window.
  QAction* Item(const char* name) { return form_->findChild<QAction*>(name); }

  std::unique_ptr<QWidget> block_;
  std::unique_ptr<TCaptureFrm> form_;
  std::vector<int32_t> lxEnable_;
};

TEST_F(CaptureWindow, ItCoversTheScreenWithItsSnapshot) {
  const qvn::ScreenRect s = qvn::ScreenBounds();
  Run([&](TCaptureFrm& f) {
    EXPECT_EQ(f.geometry(), QRect(0, 0, s.width, s.height));
    EXPECT_EQ(f.img71().bitmapWidth(), s.width);
    // Only the 0 has been reported while the window is up; the 1 must follow by the time the run
    // has ended.
    EXPECT_EQ(lxEnable_, std::vector<int32_t>{0});
    // The snapshot is the screen, seen through the view at 1:1.
    EXPECT_EQ(PictureOf(f.img71()).pixelColor(150, 200), kBlock);
    EXPECT_EQ(f.view()->pictureAt({150, 200}), QPoint(150, 200));
  });
  EXPECT_EQ(lxEnable_, (std::vector<int32_t>{0, 1}));
}

TEST_F(CaptureWindow, AMarkedRectangleIsTakenAtItsSize) {
  const int r = Run([&](TCaptureFrm& f) {
    QWidget* vp = f.view()->viewport();
    // Dragging from (120, 130) to (320, 230) marks 200 x 100 pixels. The end point is not
    // included, so the last pixel taken is (319, 229), to the right of the block, which ends at x
    // = 299.
    QTest::mousePress(vp, Qt::LeftButton, {}, {120, 130});
    QTest::mouseMove(vp, {200, 180});
    QTest::mouseRelease(vp, Qt::LeftButton, {}, {320, 230});
    Item("MClip")->trigger();
  });
  EXPECT_EQ(r, QDialog::Accepted);
  EXPECT_EQ(form_->captureKind(), kCaptureRect);
  const QImage img = PictureOf(form_->img71());
  EXPECT_EQ(img.size(), QSize(200, 100));
  EXPECT_EQ(img.pixelColor(0, 0), kBlock);     // (120, 130) lies on the block
  EXPECT_NE(img.pixelColor(199, 99), kBlock);  // (319, 229) beyond it
}

// The item must neither close the window nor count as a choice when nothing is marked. The
// Rejected result comes from the run ending afterwards.
TEST_F(CaptureWindow, WithoutAMarkTheRectangleItemLeavesTheWindowUp) {
  const int r = Run([&](TCaptureFrm& f) {
    Item("MClip")->trigger();
    EXPECT_TRUE(f.isVisible());
  });
  EXPECT_EQ(r, QDialog::Rejected);
  EXPECT_EQ(form_->captureKind(), kCaptureNone);
}

TEST_F(CaptureWindow, EscapeAndEnterTakeNothing) {
  // Return is tried as well because dialogs commonly accept on it, and here it must cancel just
  // like Escape. Both keys use the same window object, one run after the other.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    const int r = Run([&](TCaptureFrm& f) { QTest::keyClick(f.view(), key); });
    EXPECT_EQ(r, QDialog::Rejected) << key;
    EXPECT_EQ(form_->captureKind(), kCaptureNone) << key;
  }
}

// The same window object is run twice, so a kind left over from the first run would show up in the
// second.
TEST_F(CaptureWindow, TheKindOfAnEarlierRunIsNotReportedAgain) {
  EXPECT_EQ(Run([&](TCaptureFrm&) { Item("MClipAll")->trigger(); }), QDialog::Accepted);
  EXPECT_EQ(form_->captureKind(), kCaptureAll);
  // Closed another way (nobody chose anything): nothing taken this time.
  EXPECT_EQ(Run([&](TCaptureFrm&) {}), QDialog::Rejected);
  EXPECT_EQ(form_->captureKind(), kCaptureNone);
}

TEST_F(CaptureWindow, TheWindowUnderThePointerIsTakenAsItLookedWhenTheSnapshotWasTaken) {
  // This point lies on the block, so the block is the window to be taken. Its size of 200 x 150 is
  // checked below.
  QCursor::setPos(150, 200);
  QTest::qWait(100);
  const int r = Run([&](TCaptureFrm& f) {
    // Repainted in another colour after the snapshot: the snapshot keeps the old one.
    QPalette pal = block_->palette();
    // The change separates the two possible sources: a picture read from the live screen would be
    // green, while one cut from the snapshot still has the old colour in both corners.
    pal.setColor(QPalette::Window, Qt::green);
    block_->setPalette(pal);
    block_->repaint();
    QTest::qWait(100);
    Q_EMIT f.popupMenu()->aboutToShow();  // the pop-up opens at the pointer
    Item("MCaptureWnd")->trigger();
  });
  EXPECT_EQ(r, QDialog::Accepted);
  EXPECT_EQ(form_->captureKind(), kCaptureWindow);
  const QImage img = PictureOf(form_->img71());
  EXPECT_EQ(img.size(), QSize(200, 150));
  EXPECT_EQ(img.pixelColor(0, 0), kBlock);
  EXPECT_EQ(img.pixelColor(199, 149), kBlock);
}

TEST_F(CaptureWindow, OverTheDesktopTheWindowItemTakesTheWholeScreen) {
  const qvn::ScreenRect s = qvn::ScreenBounds();
  // Five pixels from the bottom right corner the pointer is away from the block. The kind is still
  // kCaptureWindow, although the picture has the size of the whole screen.
  QCursor::setPos(s.width - 5, s.height - 5);
  QTest::qWait(100);
  Run([&](TCaptureFrm& f) {
    Q_EMIT f.popupMenu()->aboutToShow();
    Item("MCaptureWnd")->trigger();
  });
  EXPECT_EQ(form_->captureKind(), kCaptureWindow);
  EXPECT_EQ(form_->img71().bitmapWidth(), s.width);
  EXPECT_EQ(form_->img71().bitmapHeight(), s.height);
}

TEST_F(CaptureWindow, StampingTwiceLeavesOnePointerPictureAtTheSecondPlace) {
  // The comparisons need squares that do not overlap. Their left edges are 90 pixels apart, so
  // this holds while kStampSize is at most 90.
  const QRect first(130, 140, kStampSize, kStampSize), second(220, 200, kStampSize, kStampSize);
  const int r = Run([&](TCaptureFrm& f) {
    // A rectangle marked first stays marked through the double clicks.
    QWidget* vp = f.view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(vp, {300, 300});
    QTest::mouseRelease(vp, Qt::LeftButton, {}, {300, 300});
    // Taken after marking and before any stamp, this is the reference for what a removed stamp
    // must give back.
    const QImage before = PictureOf(f.img71());
    QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, first.topLeft());
    EXPECT_EQ(f.stampPosition(), first.topLeft());
    EXPECT_NE(PictureOf(f.img71()).copy(first), before.copy(first));
    // The second stamp goes straight to the handler with a picture position, not through a mouse
    // event as the first did.
    f.Img71DblClick(second.topLeft());
    const QImage after = PictureOf(f.img71());
    EXPECT_EQ(after.copy(first), before.copy(first));  // the first stamp is gone
    EXPECT_NE(after.copy(second), before.copy(second));
    EXPECT_EQ(after.pixelColor(second.topLeft()), QColor(0, 0, 0));  // the arrow's tip
    // Only the cell changed.
    QImage outside = after, beforeOutside = before;
    // The second square is blanked in both copies, so that comparing the whole images tests
    // everything around it. QRect's bottom and right are inclusive, hence the <= in the loops.
    // Writing to a copy detaches it, so after and before keep their pixels.
    for (QImage* img : {&outside, &beforeOutside})
      for (int y = second.top(); y <= second.bottom(); ++y)
        for (int x = second.left(); x <= second.right(); ++x) img->setPixel(x, y, 0);
    EXPECT_EQ(outside, beforeOutside);
    // A stamp at the screen's corner keeps to the snapshot.
    f.Img71DblClick({f.img71().bitmapWidth() - 4, f.img71().bitmapHeight() - 4});
    // Moving the stamp to the corner must restore the second square too, even though most of the
    // new stamp may fall outside the picture.
    EXPECT_EQ(PictureOf(f.img71()).copy(second), before.copy(second));
    EXPECT_EQ(f.view()->markBounds(), QRect(100, 100, 200, 200));
    // The stamp is put back inside the marked rectangle so that the picture taken can be checked
    // for it.
    f.Img71DblClick(second.topLeft());
    Item("MClip")->trigger();
  });
  EXPECT_EQ(r, QDialog::Accepted);
  EXPECT_EQ(form_->captureKind(), kCaptureRect);
  // The rectangle taken holds the pointer picture where it was stamped.
  const QImage taken = PictureOf(form_->img71());
  ASSERT_EQ(taken.size(), QSize(200, 200));
  // The rectangle starts at (100, 100), so the arrow's tip at (220, 200) on the screen is pixel
  // (120, 100) of the picture taken.
  EXPECT_EQ(taken.pixelColor(second.topLeft() - QPoint(100, 100)), QColor(0, 0, 0));
}

// The command from the main window, over a folder album, driven by a script.
class CaptureCommand : public ::testing::Test {
 protected:
  // The folder, its one picture and the settings are written before the main window is created, so
  // that it comes up with the album. Each later step waits for the one before: the window must be
  // ready before its tree is used, and the album must be listed before a test counts its entries.
  void SetUp() override {
    qvn::EnsureApplication();
    if (!CaptureAvailable()) GTEST_SKIP() << "no X screen to capture";
    folder_ = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder_ + "/a.bmp", 40, 30, 1);
    const std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + folder_ +
                            "\nTitle0=album\n[Option]\nnFolderViewMode=4\nnLorvexMode=0\n";
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    ASSERT_TRUE(lxtest::WaitUntil([&] { return main_->lxEnable() == 1; }));
    QTreeWidgetItem* album = main_->treeView()->topLevelItem(0);
    ASSERT_NE(album, nullptr);
    main_->treeView()->setCurrentItem(album);
    album->setExpanded(true);
    ASSERT_TRUE(lxtest::WaitUntil([&] { return album->childCount() == 1; }));
    // Boxes are recorded and answered at once, so that none can block a test. Installed last, the
    // hook records only what comes after the setup.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook({});
    // The environment belongs to the whole process, so a script left set would also drive dialogs
    // of later tests.
    unsetenv("QVN_DIALOG_SCRIPT");
    // After a skipped setup there is no main window to close.
    if (main_) main_->close();
  }
  // Writes a one-line script into a folder of its own and names it in the environment. It has to
  // be called before CaptureCommand, during which the dialog is driven.
  void Script(const std::string& line) {
    const std::string path = qvn::test::MakeTempDir("script") + "/capture.jsonl";
    qvn::test::WriteFile(path, line + "\n");
    setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  }
  // Reads the folder afresh on each call and accepts the extension in small or capital letters.
  // The order of the entries is unspecified, so callers must not rely on it.
  std::vector<fs::path> Bmps() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().extension() == ".bmp" || e.path().extension() == ".BMP") out.push_back(e.path());
    return out;
  }

  std::string folder_;
  std::unique_ptr<TMainFrm> main_;
  std::vector<qvn::MessageBoxRequest> boxes_;
};

TEST_F(CaptureCommand, TheWholeScreenChosenByScriptIsAddedToTheAlbum) {
  ASSERT_TRUE(main_->action("MCapture")->isEnabled());
  Script(R"({"dialog": "CaptureFrm", "menu": "MClipAll"})");
  // The files are counted right after this returns, so the picture must be stored by then. The
  // tree's new listing may come later and is waited for.
  main_->CaptureCommand();
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(boxes_.empty());
  const std::vector<fs::path> files = Bmps();
  ASSERT_EQ(files.size(), 2u);
  // The picture from the setup is told apart by name, since either file may be listed first.
  const fs::path added = files[0].filename() == "a.bmp" ? files[1] : files[0];
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.load(qvn::SjisFromNativePath(added.string()).value_or("")), 0);
  const qvn::ScreenRect s = qvn::ScreenBounds();
  EXPECT_EQ(c.bitmapWidth(), s.width);
  EXPECT_EQ(c.bitmapHeight(), s.height);
  // The album was listed again: the record is there.
  EXPECT_TRUE(lxtest::WaitUntil([&] { return main_->treeView()->topLevelItem(0)->childCount() == 2; }));
  // The snapshot was given to the album, not kept in the window.
  EXPECT_FALSE(main_->captureWindow()->img71().hasBitmap());
}

TEST_F(CaptureCommand, EscapeStoresNothing) {
  Script(R"({"dialog": "CaptureFrm"})");  // nothing chosen: the window is closed as cancelled
  main_->CaptureCommand();
  EXPECT_EQ(Bmps().size(), 1u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(CaptureCommand, AFailedStoreIsReported) {
  Script(R"({"dialog": "CaptureFrm", "menu": "MClipAll"})");
  // The folder is removed only now, after the album was listed and selected, so the command starts
  // normally and fails at storing.
  fs::remove_all(folder_);  // the album's folder is gone: the plug-in cannot store
  main_->CaptureCommand();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "ﾛｰｳﾞｪｸｽ");
  // rfind with position 0 tests for a prefix. The text after the opening bracket is left
  // unchecked.
  EXPECT_EQ(boxes_[0].text.rfind("画面ｷｬﾌﾟﾁｬｰの保存に失敗しました(", 0), 0u) << boxes_[0].text;
  EXPECT_TRUE(boxes_[0].style & qvn::MB_ICONWARNING);
  EXPECT_TRUE(main_->isVisible());
}

}  // namespace
