// The picture exports through the library: camera files, picture data and
// DIBs to DIBs and JPEG, depth changes, rendering and memo pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camfixture.h"
#include "fifowatch.h"
#include "camerafile.h"
#include "images.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvnutl.h"
#include "testenv.h"

namespace {

using qvnutltest::Export;
namespace fs = std::filesystem;
namespace fx = qvn::camerafile::test;
using File2BmpFn = uint32_t (*)(char*, int32_t);
using Mem2BmpFn = uint32_t (*)(const void*, uint32_t*, int32_t, int32_t);
using Dib2JpgFn = uint32_t (*)(uint32_t, uint32_t*, int32_t, int32_t);
using BitmapConvertFn = uint32_t (*)(int32_t, uint32_t);
using RenderDibFn = void (*)(uint32_t, uint32_t, qvn::DcRect, int32_t);
using Memo2BitmapFn = uint32_t (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t);

// A 24-bit DIB of one colour (0xRRGGBB).
uint32_t SolidDib(int32_t w, int32_t h, uint32_t rgb) {
  // The caller owns the returned handle and must free it with GlobalFree. The guard holds the lock
  // just until the function returns.
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  qvn::GlobalLockGuard lock(dib);
  const auto layout = qvn::ParseDib(lock.data(), lock.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Rows are stepped by the stride and not by w * 3, because DIB rows are padded to 4 bytes:
      // 37 pixels take 111 bytes but the stride is 112. Whether row 0 is the top or the bottom
      // does not matter here, as each pixel gets the same colour.
      uint8_t* p = lock.data() + layout->bitsOffset + size_t(y) * layout->stride + size_t(x) * 3;
      // A 24-bit DIB stores blue first, so 0x336699 lies in memory as 99 66 33.
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
    }
  return dib;
}

// Builds the picture with SolidDib, turns it into the bytes of a BMP file and frees the DIB again,
// so the caller has no handle to release. The result is a std::string because WriteFile takes one;
// as data for U_mem2Bmp it is passed with its explicit size, since it contains zero bytes.
std::string BmpFile(int32_t w, int32_t h, uint32_t rgb) {
  const uint32_t dib = SolidDib(w, h, rgb);
  std::vector<uint8_t> file;
  {
    // The inner scope ends the lock before the handle is freed below.
    qvn::GlobalLockGuard lock(dib);
    file = qvn::DibToBmpFile(lock.data(), lock.size());
  }
  ::GlobalFree(dib);
  return std::string(file.begin(), file.end());
}

// The fields stay 0 when a handle does not parse, so a bad result shows up as a wrong size in an
// expectation instead of a crash.
struct DibInfo {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
};
DibInfo InfoOf(uint32_t dib) {
  const auto layout = qvn::ParseDibHandle(dib);
  if (!layout) return {};
  return {layout->width, layout->height, layout->bitCount};
}

// Pixel (x, y from the top) of a 24-bit DIB as 0xRRGGBB.
uint32_t Pixel24(uint32_t dib, int32_t x, int32_t y) {
  // The handle must hold a 24-bit DIB and x and y must lie inside the picture; none of this is
  // checked here.
  qvn::GlobalLockGuard lock(dib);
  const auto layout = qvn::ParseDib(lock.data(), lock.size());
  // A bottom-up DIB stores its last row first: with a height of 2, y = 0 is found in stored row 1.
  const int32_t row = layout->topDown ? y : layout->height - 1 - y;
  const uint8_t* p = lock.data() + layout->bitsOffset + size_t(row) * layout->stride + size_t(x) * 3;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Counts files and folders at any depth. Tests compare the count before and after a call to see
// whether a temporary file stayed behind.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// A shown host window and the boxes of the call.
class ImagesTest : public ::testing::Test {
 protected:
  // The application must exist before the first widget is made. The host is shown and made active
  // because the exports look for a main window and do nothing without one, as
  // WithoutAMainWindowNothingHappens checks.
  void SetUp() override {
    qvn::EnsureApplication();
    host_ = std::make_unique<QWidget>();
    host_->resize(200, 100);
    host_->show();
    QApplication::setActiveWindow(host_.get());
    // Instead of showing a box, the hook records the request and answers OK. It captures this, so
    // it must not outlive the fixture.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    // The hooks go first: they refer to the fixture or to local variables of a test. Clearing them
    // here also covers a test that an ASSERT ended early.
    qvn::SetMessageBoxHook({});
    qvn::SetDialogHook({});
    host_.reset();
  }
  // Joins the recorded boxes into one text for failure messages, so that an unexpected refusal
  // shows what the library said.
  std::string Texts() const {
    std::string all;
    for (const auto& b : boxes_) all += b.caption + ":" + b.text + "\n";
    return all;
  }
  std::unique_ptr<QWidget> host_;
  std::vector<qvn::MessageBoxRequest> boxes_;
  std::string dir_ = qvn::test::MakeTempDir("画像");
};

// The smaller of the two scales counts. 400 x 200 into 100 x 100 gives 100/400 = 0.25 and so 100 x
// 50; 10 x 10 into 300 x 200 gives 200/10 = 20 and so 200 x 200; 3 x 1 into 10 x 10 is 10 x 3.33,
// which becomes 10 x 3.
TEST(FitRuleTest, KeepsProportionsAndEnlarges) {
  const struct {
    double w, h;
    int32_t maxW, maxH;
    qvn::recordutil::PictureSize want;
  } cases[] = {
      {400, 200, 100, 100, {100, 50}}, {100, 200, 100, 100, {50, 100}}, {400, 200, 100, 50, {100, 50}},
      {100, 200, 50, 100, {50, 100}},  {10, 10, 300, 200, {200, 200}},  {3, 1, 10, 10, {10, 3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qvn::recordutil::FitInto(c.w, c.h, c.maxW, c.maxH), c.want) << c.w << "x" << c.h;
}

// The space left over is split evenly. In the second case the rectangle is 100 wide and 200 high
// and the picture stays 100 x 50, so its top is 20 + (200 - 50) / 2 = 95 and its bottom 145.
TEST(RenderTargetTest, CentresTheFittedPicture) {
  EXPECT_EQ(qvn::recordutil::RenderTarget({0, 0, 200, 100}, 100, 100), (qvn::DcRect{50, 0, 150, 100}));
  EXPECT_EQ(qvn::recordutil::RenderTarget({10, 20, 110, 220}, 100, 50), (qvn::DcRect{10, 95, 110, 145}));
}

TEST_F(ImagesTest, CameraFilesLoadAtTheCameraSizeWhateverTheExtensionCase) {
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  const auto scan = fx::ScanBlock(fx::SplitJpeg(fx::MakeCameraJpeg(fx::TestPixel)));
  const std::string bmp = BmpFile(37, 21, 0x00FF00);
  const struct {
    const char* name;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> blocks;
    int32_t width, height;
  } cases[] = {
      {"shot.cam", {{3, scan}}, 320, 240},
      {"SHOT2.Cam", {{3, scan}}, 320, 240},
      {"copy.CAM", {{3, scan}, {4, std::vector<uint8_t>(bmp.begin(), bmp.end())}}, 37, 21},
      {"last.cam", {{4, std::vector<uint8_t>(bmp.begin(), bmp.end())}, {3, scan}}, 320, 240},
  };
  // TMPDIR must be set, as its value goes straight into a std::string. The loop writes its files
  // after this count, so dir_ has to lie outside TMPDIR for the two counts to match.
  const size_t tempBefore = FilesIn(getenv("TMPDIR"));
  for (const auto& c : cases) {
    const auto bytes = fx::CameraFile(c.blocks);
    qvn::test::WriteFile(dir_ + "/" + c.name, std::string(bytes.begin(), bytes.end()));
    char path[260] = {};
    // The export takes a writable Shift-JIS path in a buffer of 260 bytes, so the UTF-8 name is
    // converted before it is copied in.
    std::strcpy(path, qvn::Utf8ToSjisLossy(dir_ + "/" + c.name).c_str());
    const uint32_t dib = file2Bmp(path, 0);
    ASSERT_NE(dib, 0u) << c.name << Texts();
    EXPECT_EQ(InfoOf(dib).width, c.width) << c.name;
    EXPECT_EQ(InfoOf(dib).height, c.height) << c.name;
    ::GlobalFree(dib);
  }
  EXPECT_TRUE(boxes_.empty()) << Texts();
  EXPECT_EQ(FilesIn(getenv("TMPDIR")), tempBefore);
}

// Three kinds of damage are tried: a changed byte in the signature, a file whose single block has
// type 7, and a file that ends after two bytes.
TEST_F(ImagesTest, DamagedCameraFilesFailWithTheLoadMessageAndLeaveNoTemporaryFile) {
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  auto good = fx::CameraFile({{3, fx::ScanBlock(fx::SplitJpeg(fx::MakeCameraJpeg(fx::TestPixel)))}});
  auto badSignature = good;
  badSignature[3] = 0x49;
  const std::vector<std::vector<uint8_t>> files = {badSignature, fx::CameraFile({{7, {1, 2, 3}}}), {0x07, 0x20}};
  const size_t tempBefore = FilesIn(getenv("TMPDIR"));
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = dir_ + "/bad" + std::to_string(i) + ".cam";
    qvn::test::WriteFile(name, std::string(files[i].begin(), files[i].end()));
    char path[260] = {};
    std::strcpy(path, qvn::Utf8ToSjisLossy(name).c_str());
    EXPECT_EQ(file2Bmp(path, 0), 0u) << i;
  }
  // One box for each file, neither none nor two. The count is asserted before the loop, since an
  // empty list would let the loop pass without checking anything.
  ASSERT_EQ(boxes_.size(), files.size());
  for (const auto& b : boxes_) {
    EXPECT_EQ(b.caption, "エラー");
    EXPECT_EQ(b.text, "画像ﾌｧｲﾙの読み込みに失敗しました。");
    EXPECT_EQ(b.style & qvn::MB_ICONMASK, qvn::MB_ICONERROR);
    // The box must belong to the host window that was active during the call.
    EXPECT_EQ(b.owner, qvn::WindowHandleOf(host_.get()));
  }
  EXPECT_EQ(FilesIn(getenv("TMPDIR")), tempBefore);
}

// What is no picture file answers at once with the load message: a pipe
// (which would hold the call until a writer came) under a camera or a
// bitmap name, a folder, and a camera file larger than any camera makes
// (refused unread, sparse here so that it costs no disk). A camera file of
// exactly the largest size is still read.
TEST_F(ImagesTest, PipesFoldersAndHugeCameraFilesFailAtOnceWithTheLoadMessage) {
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  const std::string bmp = BmpFile(64, 32, 0x2040C0);
  const std::vector<uint8_t> head(bmp.begin(), bmp.end());
  // The limit itself must load and one byte more must not, which pins the comparison to the exact
  // byte.
  constexpr uint64_t kLargest = qvn::camerafile::kMaxFileBytes;
  ASSERT_EQ(mkfifo((dir_ + "/管.cam").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ + "/管.bmp").c_str(), 0600), 0);
  fs::create_directory(dir_ + "/フォルダ.cam");
  fs::create_directory(dir_ + "/フォルダ.bmp");
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir_ + "/上限.cam", kLargest, head));
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir_ + "/超過.cam", kLargest + 1, head));
  ASSERT_TRUE(fx::WriteSparseCameraFile(dir_ + "/巨大.cam", uint64_t{1} << 30, head));
  const struct {
    const char* name;
    bool loads;
  } cases[] = {{"管.cam", false},    {"管.bmp", false},   {"フォルダ.cam", false}, {"フォルダ.bmp", false},
               {"超過.cam", false}, {"巨大.cam", false}, {"上限.cam", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The boxes are counted for each file on its own, so those of the previous case must be gone.
    boxes_.clear();
    char path[260] = {};
    std::strcpy(path, qvn::Utf8ToSjisLossy(dir_ + "/" + c.name).c_str());
    // The watch has to start before the call and is stopped right after it. A true result from
    // Stop means that the call had been waiting on the pipe.
    qvn::test::FifoWatch watch(dir_ + "/" + c.name);
    const uint32_t dib = file2Bmp(path, 0);
    EXPECT_FALSE(watch.Stop()) << "the call waited on the pipe";
    if (c.loads) {
      ASSERT_NE(dib, 0u) << Texts();
      EXPECT_EQ(InfoOf(dib).width, 64);
      EXPECT_EQ(InfoOf(dib).height, 32);
      ::GlobalFree(dib);
      EXPECT_TRUE(boxes_.empty()) << Texts();
      continue;
    }
    EXPECT_EQ(dib, 0u);
    // The expectation above does not end the test, so a handle that should not have come back is
    // still released.
    if (dib) ::GlobalFree(dib);
    ASSERT_EQ(boxes_.size(), 1u) << Texts();
    EXPECT_EQ(boxes_[0].caption, "エラー");
    EXPECT_EQ(boxes_[0].text, "画像ﾌｧｲﾙの読み込みに失敗しました。");
    EXPECT_EQ(boxes_[0].style & qvn::MB_ICONMASK, qvn::MB_ICONERROR);
    EXPECT_EQ(boxes_[0].owner, qvn::WindowHandleOf(host_.get()));
  }
}

// The name ends in .cam.bmp and the content is a bitmap, so reading it as a camera file because of
// the inner .cam would fail.
TEST_F(ImagesTest, OnlyTheLastExtensionCountsAndLongOrEmptyPathsAreRefused) {
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  qvn::test::WriteFile(dir_ + "/x.cam.bmp", BmpFile(5, 3, 0xFF0000));
  // The buffer is larger than the 260 bytes of a host's buffer, so that a path beyond that limit
  // can be passed with its terminating zero in place.
  char path[400] = {};
  std::strcpy(path, qvn::Utf8ToSjisLossy(dir_ + "/x.cam.bmp").c_str());
  const uint32_t dib = file2Bmp(path, 0);
  ASSERT_NE(dib, 0u) << Texts();
  EXPECT_EQ(InfoOf(dib).width, 5);
  ::GlobalFree(dib);
  EXPECT_TRUE(boxes_.empty());

  // 260 bytes and more never fit the host's buffer: refused, not read on.
  std::string longName = dir_ + "/" + std::string(300, 'a') + ".bmp";
  // The buffer still holds the previous path. It is zeroed and at most 399 bytes are copied, so
  // the last byte remains the terminator.
  std::memset(path, 0, sizeof path);
  std::memcpy(path, longName.c_str(), std::min(longName.size(), sizeof path - 1));
  EXPECT_EQ(file2Bmp(path, 0), 0u);
  path[0] = '\0';
  EXPECT_EQ(file2Bmp(path, 0), 0u);
  // One message for the path that is too long and one for the empty path.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "画像ﾌｧｲﾙの読み込みに失敗しました。");
  EXPECT_EQ(boxes_[1].text, "画像ﾌｧｲﾙの読み込みに失敗しました。");
}

// With 1 as its second argument the export asks for the file in a dialog and writes the choice
// back into the caller's buffer. The hook plays the person at the dialog.
TEST_F(ImagesTest, TheOpenDialogHandsBackTheChosenPathAndCancelSaysNothing) {
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(file2Bmp);
  const std::string file = dir_ + "/選んだ.bmp";
  qvn::test::WriteFile(file, BmpFile(8, 6, 0x0000FF));
  QStringList filters;
  qvn::SetDialogHook([&](QDialog& d) {
    auto* dialog = qobject_cast<QFileDialog*>(&d);
    // An ASSERT inside the lambda leaves the lambda and not the test. The calls after the hook is
    // set still run, and the checks on their results must catch the failure.
    ASSERT_TRUE(dialog);
    filters = dialog->nameFilters();
    // Typed into the name field, as a person does (selectFile leaves a
    // focused field alone).
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(QString::fromStdString(file));
    d.accept();  // through QDialog: the file dialog checks the choice
  });
  char path[260] = {};
  const uint32_t dib = file2Bmp(path, 1);
  ASSERT_NE(dib, 0u) << Texts();
  // The path comes back in Shift-JIS, like the paths that go in.
  EXPECT_EQ(std::string(path), qvn::Utf8ToSjisLossy(file));
  EXPECT_EQ(InfoOf(dib).width, 8);
  ::GlobalFree(dib);
  ASSERT_EQ(filters.size(), 25);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("画像ﾌｧｲﾙ(全て) (*.bmp *.cal *.cam"))) << filters[0].toStdString();
  EXPECT_EQ(filters[3], QStringLiteral("QV-10 ﾌｧｲﾙ(*.cam) (*.cam)"));

  // Cancelling is no error: the result is 0, the buffer stays empty and no box appears. The buffer
  // is cleared first because the earlier call left its path there, which would hide whether this
  // call wrote to it.
  qvn::SetDialogHook([](QDialog& d) { d.reject(); });
  std::memset(path, 0, sizeof path);
  EXPECT_EQ(file2Bmp(path, 1), 0u);
  EXPECT_EQ(path[0], '\0');
  EXPECT_TRUE(boxes_.empty()) << Texts();
}

// A 0 in either limit switches the fitting off, so 400 x 200 with limits 0 and 50 keeps its size.
// With both limits given, small pictures grow: 30 x 20 into 300 x 300 is scaled by 10 to 300 x
// 200.
TEST_F(ImagesTest, PictureDataFitsItsBoxOrKeepsItsSize) {
  auto mem2Bmp = Export<Mem2BmpFn>("U_mem2Bmp");
  ASSERT_TRUE(mem2Bmp);
  const struct {
    int32_t w, h, maxW, maxH, wantW, wantH;
  } cases[] = {
      {400, 200, 100, 50, 100, 50}, {100, 200, 50, 100, 50, 100}, {400, 200, 0, 50, 400, 200},
      {400, 200, 100, 0, 400, 200}, {30, 20, 300, 300, 300, 200},
  };
  for (const auto& c : cases) {
    const std::string bmp = BmpFile(c.w, c.h, 0x336699);
    uint32_t size = static_cast<uint32_t>(bmp.size());
    const uint32_t dib = mem2Bmp(bmp.data(), &size, c.maxW, c.maxH);
    ASSERT_NE(dib, 0u) << Texts();
    EXPECT_EQ(InfoOf(dib).width, c.wantW) << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH;
    EXPECT_EQ(InfoOf(dib).height, c.wantH) << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH;
    ::GlobalFree(dib);
  }
  const char junk[] = "no picture here";
  // The size counts the terminating zero, 16 bytes in all. Data that is no picture gives the
  // conversion message, which differs from the load message of the file export.
  uint32_t size = sizeof junk;
  EXPECT_EQ(mem2Bmp(junk, &size, 0, 0), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "画像ﾃﾞｰﾀの変換に失敗しました。");
  EXPECT_EQ(boxes_[0].style & qvn::MB_ICONMASK, qvn::MB_ICONERROR);
}

// Asked for far more than memory holds, the fit rule (which enlarges too)
// refuses before it resizes anything, with the conversion's message; a
// size that fits is still made.
TEST_F(ImagesTest, AFitTooLargeForMemoryIsRefusedBeforeResizing) {
  // A square picture fitted into 100000 x 100000 would have that full size: at 3 bytes a pixel
  // that is 30,000,000,000 bytes, more than a 32-bit size can express.
  auto mem2Bmp = Export<Mem2BmpFn>("U_mem2Bmp");
  auto dib2Jpg = Export<Dib2JpgFn>("U_DIB2JPG");
  ASSERT_TRUE(mem2Bmp && dib2Jpg);
  const std::string bmp = BmpFile(40, 40, 0x336699);
  uint32_t size = static_cast<uint32_t>(bmp.size());
  EXPECT_EQ(mem2Bmp(bmp.data(), &size, 100000, 100000), 0u);
  ASSERT_EQ(boxes_.size(), 1u) << Texts();
  EXPECT_EQ(boxes_[0].text, "画像ﾃﾞｰﾀの変換に失敗しました。");
  const uint32_t dib = SolidDib(40, 40, 0xFF0000);
  uint32_t jpegSize = 0;
  EXPECT_EQ(dib2Jpg(dib, &jpegSize, 100000, 100000), 0u);
  EXPECT_EQ(boxes_.size(), 2u) << Texts();
  // Memory that the system says is short counts the same way.
  qputenv("QVN_FAKE_MEMAVAILABLE", "1000000");
  // The picture is the same as before and the target is a modest 400 x 400, so the refusal here
  // comes from the reported memory and not from the size itself.
  size = static_cast<uint32_t>(bmp.size());
  EXPECT_EQ(mem2Bmp(bmp.data(), &size, 400, 400), 0u);
  // The variable belongs to the whole process. It must be gone before the next call, which repeats
  // the same request and has to succeed.
  qunsetenv("QVN_FAKE_MEMAVAILABLE");
  EXPECT_EQ(boxes_.size(), 3u) << Texts();
  const uint32_t fitted = mem2Bmp(bmp.data(), &size, 400, 400);
  ASSERT_NE(fitted, 0u) << Texts();
  EXPECT_EQ(InfoOf(fitted).width, 400);
  ::GlobalFree(fitted);
  ::GlobalFree(dib);
}

// Goes through both directions: a DIB of 400 x 200 is fitted into 100 x 100 and encoded, and the
// JPEG data decodes again to 100 x 50.
TEST_F(ImagesTest, DibsBecomeJpegDataThatReadsBack) {
  auto dib2Jpg = Export<Dib2JpgFn>("U_DIB2JPG");
  auto mem2Bmp = Export<Mem2BmpFn>("U_mem2Bmp");
  ASSERT_TRUE(dib2Jpg && mem2Bmp);
  const uint32_t dib = SolidDib(400, 200, 0xFF0000);
  uint32_t size = 0;
  const uint32_t jpeg = dib2Jpg(dib, &size, 100, 100);
  ASSERT_NE(jpeg, 0u) << Texts();
  // Asserted first because the first two bytes are read below.
  ASSERT_GT(size, 4u);
  // The reported size and the size of the memory block agree, so a host may rely on either.
  EXPECT_EQ(::GlobalSize(jpeg), size);
  std::string bytes;
  {
    qvn::GlobalLockGuard lock(jpeg);
    bytes.assign(reinterpret_cast<const char*>(lock.data()), size);
  }
  // FF D8 is the marker that begins a JPEG stream.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
  const uint32_t back = mem2Bmp(bytes.data(), &size, 0, 0);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(InfoOf(back).width, 100);
  EXPECT_EQ(InfoOf(back).height, 50);
  EXPECT_EQ(InfoOf(dib).width, 400) << "the caller's DIB is not changed";
  // The DIB passed in is still the caller's after the call, so it is freed here together with the
  // two results.
  for (uint32_t h : {dib, jpeg, back}) ::GlobalFree(h);
  EXPECT_TRUE(boxes_.empty()) << Texts();
  // The boxes were empty up to here, so the single one counted next comes from the zero handle.
  EXPECT_EQ(dib2Jpg(0, &size, 0, 0), 0u);
  EXPECT_EQ(boxes_.size(), 1u);
}

// Without a visible window the exports return 0 and stay silent. The picture data is valid and
// would convert with a window, and the empty path would raise the load message, so the missing
// window alone explains both results.
TEST_F(ImagesTest, WithoutAMainWindowNothingHappens) {
  auto mem2Bmp = Export<Mem2BmpFn>("U_mem2Bmp");
  auto file2Bmp = Export<File2BmpFn>("U_File2Bmp");
  ASSERT_TRUE(mem2Bmp && file2Bmp);
  host_->hide();
  QApplication::setActiveWindow(nullptr);
  // A window left visible by another test in the same process could be taken for the main window,
  // so the test makes sure that there is none.
  for (QWidget* w : QApplication::topLevelWidgets()) ASSERT_FALSE(w->isVisible());
  const std::string bmp = BmpFile(4, 4, 0);
  uint32_t size = static_cast<uint32_t>(bmp.size());
  EXPECT_EQ(mem2Bmp(bmp.data(), &size, 0, 0), 0u);
  char path[260] = "";
  EXPECT_EQ(file2Bmp(path, 0), 0u);
  EXPECT_TRUE(boxes_.empty());
}

// A 16-bit DIB of the given pixels; masks nullptr: plain BI_RGB.
uint32_t Dib16(const std::vector<uint16_t>& pixels, int32_t width, const uint32_t* masks) {
  // The number of pixels must be a multiple of the width, and the list names the top row first.
  const int32_t height = static_cast<int32_t>(pixels.size()) / width;
  const uint32_t stride = qvn::DibStride(width, 16);
  // With bit fields the three masks of 4 bytes follow the 40-byte header, so the pixels begin at
  // byte 52 instead of 40.
  const uint32_t header = 40 + (masks ? 12 : 0);
  std::vector<uint8_t> dib(header + stride * height);
  qvn::BITMAPINFOHEADER bih{};
  bih.biSize = 40;
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = 16;
  bih.biCompression = masks ? qvn::BI_BITFIELDS : qvn::BI_RGB;
  std::memcpy(dib.data(), &bih, 40);
  if (masks) std::memcpy(dib.data() + 40, masks, 12);
  // The positive height makes the DIB bottom-up, so the top row of the list goes to the last
  // stored row.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      std::memcpy(dib.data() + header + (height - 1 - y) * stride + x * 2, &pixels[y * width + x], 2);
  return qvn::GlobalFromBytes(dib.data(), dib.size());
}

// Values of 5 and 6 bits must spread over the full range of 8 bits. 0x4210 holds 16 in each 5-bit
// field, and 16 * 255 / 31 is about 132, or 0x84; a plain shift by 3 would give 0x80 and would
// never reach 0xFF for white.
TEST(ConvertDib16To24Test, BitFieldsFollowTheirMasksAndPlainDibsAre555) {
  auto convert = Export<BitmapConvertFn>("U_BitmapConvert");
  ASSERT_TRUE(convert);
  const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  const uint32_t m555[3] = {0x7C00, 0x03E0, 0x001F};
  const struct {
    const uint32_t* masks;
    uint16_t pixel;
    uint32_t rgb;
  } cases[] = {
      {m565, 0xFFFF, 0xFFFFFF}, {m565, 0xF800, 0xFF0000}, {m565, 0x07E0, 0x00FF00}, {m565, 0x001F, 0x0000FF},
      {m565, 0x0000, 0x000000}, {m555, 0x7C00, 0xFF0000}, {m555, 0x03E0, 0x00FF00}, {nullptr, 0x7C00, 0xFF0000},
      {nullptr, 0x03E0, 0x00FF00}, {nullptr, 0x001F, 0x0000FF}, {nullptr, 0x7FFF, 0xFFFFFF},
      {nullptr, 0x4210, 0x848484},
  };
  for (const auto& c : cases) {
    // The top row has the tested colour and the bottom row is black. A converter that swapped the
    // rows or ignored the 2 bytes of padding would put a wrong colour in one of them.
    const uint32_t src = Dib16({c.pixel, c.pixel, c.pixel, 0, 0, 0}, 3, c.masks);
    const uint32_t out = convert(24, src);
    ASSERT_NE(out, 0u);
    const auto layout = qvn::ParseDibHandle(out);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bitCount, 24);
    EXPECT_EQ(layout->stride, 12u) << "3 pixels: source rows of 8 bytes, destination rows of 12";
    EXPECT_EQ(layout->height, 2);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel24(out, x, 0), c.rgb) << std::hex << c.pixel;
    EXPECT_EQ(Pixel24(out, 1, 1), 0u);
    ::GlobalFree(out);
    ::GlobalFree(src);
  }
}

TEST(ConvertDib16To24Test, BrokenHeadersAndMasksAreRefused) {
  // The red mask 0xF0F0 has a gap in the middle and overlaps the green mask, so it describes no
  // usable field.
  const uint32_t holes[3] = {0xF0F0, 0x07E0, 0x001F};
  const uint32_t src = Dib16({1, 2}, 2, holes);
  EXPECT_EQ(qvn::recordutil::ConvertDib16To24(src), 0u);
  ::GlobalFree(src);
  // The bytes form a header by hand, low byte first: header size at 0, width at 4, height at 8,
  // planes at 12 and bit count at 14. The picture would need 200 bytes a row and 20000 in total,
  // but 4 follow the header.
  std::vector<uint8_t> shortDib(44, 0);
  shortDib[0] = 40;
  shortDib[4] = 100;  // 100 x 100 pixels in 4 bytes
  shortDib[8] = 100;
  shortDib[12] = 1;
  shortDib[14] = 16;
  const uint32_t bad = qvn::GlobalFromBytes(shortDib.data(), shortDib.size());
  EXPECT_EQ(qvn::recordutil::ConvertDib16To24(bad), 0u);
  ::GlobalFree(bad);
  EXPECT_EQ(qvn::recordutil::ConvertDib16To24(0), 0u);
}

// The source is used again in each round and freed at the end, so a conversion must neither change
// nor free it. A depth of 2 and a zero handle are refused.
TEST(BitmapConvertTest, ChangesDepthsAndRefusesBadArguments) {
  auto convert = Export<BitmapConvertFn>("U_BitmapConvert");
  ASSERT_TRUE(convert);
  qvn::EnsureApplication();
  const uint32_t dib = SolidDib(10, 7, 0x204080);
  for (int32_t bits : {1, 4, 8, 16, 24, 32}) {
    const uint32_t out = convert(bits, dib);
    ASSERT_NE(out, 0u) << bits;
    EXPECT_EQ(InfoOf(out).bits, bits);
    EXPECT_EQ(InfoOf(out).width, 10);
    ::GlobalFree(out);
  }
  EXPECT_EQ(convert(2, dib), 0u);
  EXPECT_EQ(convert(24, 0), 0u);
  ::GlobalFree(dib);
}

TEST(RenderDibTest, PaintsFittedAndCentred) {
  auto render = Export<RenderDibFn>("U_RenderDIB");
  ASSERT_TRUE(render);
  qvn::EnsureApplication();
  const uint32_t dc = qvn::CreateCompatibleDC(0);
  const uint32_t bitmap = qvn::CreateCompatibleBitmap(dc, 200, 100);
  // The bitmap selected before is kept, because it has to go back into the DC before the test's
  // own bitmap can be deleted.
  const uint32_t old = qvn::SelectObject(dc, bitmap);
  const qvn::DcRect all{0, 0, 200, 100};
  qvn::FillRect(dc, &all, qvn::GetStockObject(qvn::WHITE_BRUSH));
  const uint32_t red = SolidDib(100, 100, 0xFF0000);
  // The 100 x 100 picture fits at its own size and is centred in the width of 200, so it covers x
  // from 50 to 149. The points below lie on both sides of these edges.
  render(dc, red, qvn::DcRect{0, 0, 200, 100}, 0);
  const struct {
    int32_t x, y;
    // A colour reference has red in its low byte, so red is 0x0000FF here while SolidDib took it
    // as 0xFF0000.
    uint32_t colorRef;
  } cases[] = {{49, 50, 0xFFFFFF}, {50, 50, 0x0000FF}, {149, 0, 0x0000FF}, {149, 99, 0x0000FF}, {150, 50, 0xFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(qvn::GetPixel(dc, c.x, c.y), c.colorRef) << c.x << "," << c.y;
  render(dc, red, qvn::DcRect{0, 0, 0, 100}, 0);  // empty: nothing
  render(dc, 0, all, 0);
  qvn::SelectObject(dc, old);
  qvn::DeleteObject(bitmap);
  qvn::DeleteDC(dc);
  ::GlobalFree(red);
}

// A picture block with a DIB of w x h (24 bits, colour by column) and the
// picture size fields.
std::vector<uint8_t> MemoBlock(int32_t w, int32_t h, int32_t fieldW, int32_t fieldH) {
  // The block is a header of 47 bytes followed by the packed DIB. The size fields are passed apart
  // from the DIB's real size so that tests can make the two disagree.
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  std::vector<uint8_t> block(47);
  {
    qvn::GlobalLockGuard lock(dib);
    const auto layout = qvn::ParseDib(lock.data(), lock.size());
    // Just the red byte is written, in the left half of each row. The picture is pure red and
    // black because the other bytes are left at zero.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) lock.data()[layout->bitsOffset + y * layout->stride + x * 3 + 2] = x < w / 2 ? 0xFF : 0;
    block.insert(block.end(), lock.data(), lock.data() + lock.size());
  }
  ::GlobalFree(dib);
  // These bytes mark the block as holding a picture: the first four bytes must not all be zero,
  // and byte 41 must be 1. BadBlocksAndArgumentsGiveNothing breaks each of them.
  block[0] = 1;
  std::memcpy(block.data() + 33, &fieldW, 4);
  std::memcpy(block.data() + 37, &fieldH, 4);
  block[41] = 1;
  return block;
}

// Without fit the request is an upper limit for each side: 40 x 20 stays as it is for 60 x 60 and
// becomes 30 x 10 for 30 x 10. With fit the picture is scaled to the request: into 100 x 100 by
// 2.5 to 100 x 50, into 10 x 10 by a quarter to 10 x 5.
TEST(Memo2BitmapTest, CapturesTheBlocksPictureAtTheRequestedSize) {
  auto memo = Export<Memo2BitmapFn>("U_Memo2Bitmap");
  ASSERT_TRUE(memo);
  qvn::EnsureApplication();
  const auto block = MemoBlock(40, 20, 40, 20);
  const struct {
    int32_t w, h, bits, fit, gray, wantW, wantH;
  } cases[] = {
      {100, 100, 24, 0, 0, 40, 20},  // larger than the picture: its own size
      {30, 10, 24, 0, 0, 30, 10},    {100, 100, 24, 1, 0, 100, 50},
      {10, 10, 8, 1, 1, 10, 5},      {60, 60, 1, 0, 0, 40, 20},
  };
  for (const auto& c : cases) {
    const uint32_t dib = memo(c.w, c.h, c.bits, block.data(), c.fit, c.gray);
    ASSERT_NE(dib, 0u) << c.w << "x" << c.h << " fit " << c.fit;
    EXPECT_EQ(InfoOf(dib).width, c.wantW);
    EXPECT_EQ(InfoOf(dib).height, c.wantH);
    EXPECT_EQ(InfoOf(dib).bits, c.bits);
    ::GlobalFree(dib);
  }
  // The first pixel lies in the red half and the last one in the black half, which shows that the
  // picture was drawn and not just a DIB of the right size made.
  const uint32_t dib = memo(100, 100, 24, block.data(), 0, 0);
  EXPECT_EQ(Pixel24(dib, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel24(dib, 39, 19), 0x000000u);
  ::GlobalFree(dib);
}

// Each block differs from a good one in a single point, so each refusal has one cause. The good
// block is then combined with bad arguments, and a null block is tried as well.
TEST(Memo2BitmapTest, BadBlocksAndArgumentsGiveNothing) {
  auto memo = Export<Memo2BitmapFn>("U_Memo2Bitmap");
  ASSERT_TRUE(memo);
  qvn::EnsureApplication();
  auto noMark = MemoBlock(8, 8, 8, 8);
  std::memset(noMark.data(), 0, 4);
  auto notOne = MemoBlock(8, 8, 8, 8);
  notOne[41] = 2;
  auto badBits = MemoBlock(8, 8, 8, 8);
  // The DIB starts at byte 47 and its bit count is at offset 14; 7 is no valid depth. The header
  // size at the start of the DIB is changed below from 40 to 41.
  badBits[47 + 14] = 7;
  auto badHeader = MemoBlock(8, 8, 8, 8);
  badHeader[47] = 41;
  auto noPicture = MemoBlock(8, 8, 0, 8);
  for (const auto* b : {&noMark, &notOne, &badBits, &badHeader, &noPicture}) EXPECT_EQ(memo(8, 8, 24, b->data(), 0, 0), 0u);
  const auto good = MemoBlock(8, 8, 8, 8);
  EXPECT_EQ(memo(0, 8, 24, good.data(), 0, 0), 0u);
  EXPECT_EQ(memo(8, -1, 24, good.data(), 0, 0), 0u);
  EXPECT_EQ(memo(8, 8, 12, good.data(), 0, 0), 0u);
  EXPECT_EQ(memo(8, 8, 24, nullptr, 0, 0), 0u);
}

TEST(Memo2BitmapTest, APictureSizeBeyondTheDibIsClamped) {
  auto memo = Export<Memo2BitmapFn>("U_Memo2Bitmap");
  ASSERT_TRUE(memo);
  qvn::EnsureApplication();
  // The size fields claim far more than the DIB holds: only the DIB is read.
  const auto block = MemoBlock(16, 8, 1 << 30, 1 << 30);
  // The product of these sides is 2 to the power of 60, so a size calculated from the request or
  // from the fields before clamping would overflow 32 bits.
  const uint32_t dib = memo(1 << 30, 1 << 30, 24, block.data(), 0, 0);
  ASSERT_NE(dib, 0u);
  EXPECT_EQ(InfoOf(dib).width, 16);
  EXPECT_EQ(InfoOf(dib).height, 8);
  ::GlobalFree(dib);
  // The width is the tighter limit: 64 / 16 = 4, so 16 x 8 becomes 64 x 32 and the huge height
  // plays no part.
  const uint32_t fitted = memo(64, 1 << 30, 24, block.data(), 1, 0);
  ASSERT_NE(fitted, 0u);
  EXPECT_EQ(InfoOf(fitted).width, 64);
  EXPECT_EQ(InfoOf(fitted).height, 32);
  ::GlobalFree(fitted);
}

}  // namespace
