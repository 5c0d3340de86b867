// The picture loader through its export, with the camera converter beside
// the library.
#include "imgload.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "camerafile.h"
#include "bmpbuild.h"
#include "camfixture.h"
#include "pngbuild.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "tsydll.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qvn::camerafile::test;
using ImgLoadFn = int32_t (*)(qvn::ImagingControl**, const char*);

class ImgLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    imgLoad_ = tsytest::Export<ImgLoadFn>("ImgLoad");
    ASSERT_TRUE(imgLoad_);
    dir_ = qvn::test::MakeTempDir("pictures");
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      messages_.push_back(r.text);
      styles_.push_back(r.style);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook({});
    qvn::SetDialogHook({});
  }
  int32_t Load(const std::string& path) {
    qvn::ImagingControl* p = &control_;
    return imgLoad_(&p, path.c_str());
  }
  static size_t TempEntries() {
    const char* tmp = getenv("TMPDIR");
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(tmp ? tmp : "/tmp"); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }
  std::string Bmp(int w, int h, const std::string& name) {
    const uint32_t dib = qvn::CreateDib(w, h, 24);
    qvn::GlobalLockGuard lock(dib);
    std::vector<uint8_t> file = qvn::DibToBmpFile(lock.data(), lock.size());
    const std::string path = dir_ + "/" + name;
    qvn::test::WriteFile(path, std::string(file.begin(), file.end()));
    ::GlobalFree(dib);
    return path;
  }

  ImgLoadFn imgLoad_ = nullptr;
  qvn::ImagingControl control_;
  std::string dir_;
  std::vector<std::string> messages_;
  std::vector<uint32_t> styles_;
};

TEST_F(ImgLoadTest, LoadsAPictureAsStored) {
  EXPECT_EQ(Load(Bmp(30, 20, "a.bmp")), 1);
  EXPECT_EQ(control_.bitmapWidth(), 30);
  EXPECT_EQ(control_.bitmapHeight(), 20);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ImgLoadTest, FailureIsReportedOnceWithThePath) {
  qvn::test::WriteFile(dir_ + "/junk.png", "not a picture");
  EXPECT_EQ(Load(dir_ + "/junk.png"), 0);
  EXPECT_EQ(Load(dir_ + "/missing.bmp"), 0);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], dir_ + "/junk.png\r\nこのﾃﾞｰﾀは読み込みできません");
  EXPECT_EQ(styles_[0] & (qvn::MB_ICONMASK | qvn::MB_TYPEMASK), qvn::MB_ICONWARNING | qvn::MB_OK);
}

// Files of a few kilobytes that claim 16384 x 16384: a PNG that would cost
// the picture library 2 GiB, a run-length bitmap of 1,080 bytes that the own
// decoder would widen to gigabytes on its way to a screen. Refused from
// their headers, with the one message.
TEST_F(ImgLoadTest, APictureAboveTheLoadBoundFailsWithTheMessage) {
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"巨大な画像.png", qvn::test::BlankGreyPng(16384, 16384, 1)},
      {"巨大な画像.bmp", qvn::test::RleBmp(16384, 16384, 8)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    messages_.clear();
    const std::string path = dir_ + "/" + k.name;
    qvn::test::WriteFile(path, k.bytes);
    const std::optional<std::string> sjis = qvn::Utf8ToSjis(path);
    ASSERT_TRUE(sjis);
    EXPECT_EQ(Load(*sjis), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], path + "\r\nこのﾃﾞｰﾀは読み込みできません");
    EXPECT_FALSE(control_.hasBitmap());
  }
}

TEST_F(ImgLoadTest, CameraFileIsConvertedToTheCamerasSize) {
  const std::vector<uint8_t> cam = fx::CameraFile(
      {{qvn::camerafile::kBlockScan, fx::ScanBlock(fx::SplitJpeg(fx::MakeCameraJpeg(fx::TestPixel)))}});
  const size_t before = TempEntries();
  for (const char* name : {"/PIC.CAM", "/pic2.Cam"}) {
    qvn::test::WriteFile(dir_ + name, std::string(cam.begin(), cam.end()));
    EXPECT_EQ(Load(dir_ + name), 1) << name;
    EXPECT_EQ(control_.bitmapWidth(), 320);
    EXPECT_EQ(control_.bitmapHeight(), 240);
  }
  // A damaged camera file fails with the one message.
  qvn::test::WriteFile(dir_ + "/bad.cam", std::string(cam.begin(), cam.begin() + 100));
  EXPECT_EQ(Load(dir_ + "/bad.cam"), 0);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(TempEntries(), before) << "no temporary file or folder remains";
}

TEST_F(ImgLoadTest, MetafilesLoadAtEightBitsAndLargeOnesShrinkToATenth) {
  // Metafiles written by the control itself: a placeable header at 96 dpi,
  // so they play back at their own pixel size.
  auto writeWmf = [this](int w, int h, const std::string& name) {
    qvn::ImagingControl c;
    EXPECT_EQ(c.createBitmap(static_cast<float>(w), static_cast<float>(h), 24), 0);
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(c.save(path, qvn::imaging_format::Wmf, 24, 0), 0);
    return path;
  };
  const struct {
    int w, h;
    const char* name;
    int expectedW, expectedH;
  } cases[] = {
      {401, 100, "wide.wmf", 40, 10},   // 40.1 x 10.0, the extension in lower case
      {100, 401, "TALL.WMF", 10, 40},
      {400, 400, "edge.Wmf", 400, 400},  // not above 400: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(writeWmf(c.w, c.h, c.name)), 1);
    EXPECT_EQ(control_.bitmapWidth(), c.expectedW);
    EXPECT_EQ(control_.bitmapHeight(), c.expectedH);
  }
  // Loaded at 8 bits: the one that was not resized keeps that depth.
  EXPECT_EQ(control_.bitmapBits(), 8);
  // The same content under another extension loads as stored.
  const std::string other = dir_ + "/wide.pic";
  fs::copy_file(dir_ + "/wide.wmf", other);
  ASSERT_EQ(Load(other), 1);
  EXPECT_EQ(control_.bitmapWidth(), 401);
  EXPECT_EQ(control_.bitmapHeight(), 100);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ImgLoadTest, RawFaxQuestionAndItsRememberedRefusal) {
  for (const char* name : {"/a.fax", "/b.FAX", "/raw.bin"}) qvn::test::WriteFile(dir_ + name, std::string(64, '\x55'));
  int asked = 0;
  const char* press = "BBCancel";
  int choice = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    ASSERT_EQ(d.objectName(), "TAskFrmDlg");
    ++asked;
    EXPECT_EQ(d.findChild<QSpinBox*>("Edit1")->value(), 640);
    EXPECT_EQ(d.findChild<QSpinBox*>("Edit2")->value(), 480);
    d.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(choice);
    d.findChild<QPushButton*>(press)->click();
  });
  // Cancel fails the load and asks again next time.
  EXPECT_EQ(Load(dir_ + "/a.fax"), 0);
  EXPECT_EQ(Load(dir_ + "/a.fax"), 0);
  EXPECT_EQ(asked, 2);
  // "その他" gives up: the same file fails without asking, another asks.
  press = "BBOk";
  choice = 3;
  EXPECT_EQ(Load(dir_ + "/a.fax"), 0);
  EXPECT_EQ(Load(dir_ + "/a.fax"), 0);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Load(dir_ + "/b.FAX"), 0);
  EXPECT_EQ(asked, 4);
  // Content the control does not know, in a file that is no FAX file: no question.
  EXPECT_EQ(Load(dir_ + "/raw.bin"), 0);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(messages_.size(), 6u);

  // OK with a FAX coding is remembered for the same file.
  choice = 0;
  qvn::test::WriteFile(dir_ + "/c.fax", std::string(64, '\x55'));
  Load(dir_ + "/c.fax");
  Load(dir_ + "/c.fax");
  EXPECT_EQ(asked, 5);
  Load(dir_ + "/a.fax");
  EXPECT_EQ(asked, 6);
}

TEST(ImgLoadUnitsTest, ExtensionsAndFullPaths) {
  using qvn::dialogs::UpperExtension;
  EXPECT_EQ(UpperExtension("/a/b.cam"), ".CAM");
  EXPECT_EQ(UpperExtension("/a/x.cam.bmp"), ".BMP");
  EXPECT_EQ(UpperExtension("/a.d/file"), "");
  EXPECT_EQ(UpperExtension("C:\\pic\\x.Wmf"), ".WMF");
  EXPECT_EQ(qvn::dialogs::FullPathSjis("/abs/p.bmp"), "/abs/p.bmp");
  EXPECT_EQ(qvn::dialogs::FullPathSjis("rel.bmp"), (fs::current_path() / "rel.bmp").string());
}

}  // namespace
