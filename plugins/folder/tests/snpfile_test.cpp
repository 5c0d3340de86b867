// Black-box tests of snpfile.so: a host that loads the module and calls its
// exports with byte-exact records, on folders the tests make.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "bmpbuild.h"
#include "fixtures.h"
#include "gmtool.h"
#include "pluginhost.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/paths.h"
#include "qvn/picsource.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "typing.h"

namespace snpfile::test {
namespace {

namespace fs = std::filesystem;
using namespace qvn::cam;

constexpr const char* kKey = "software\\Halvern Brastel\\QVN2000\\Lorvex4\\snpfile";

class SnpfileTest : public testing::Test {
 protected:
  void SetUp() override {
    plugin_.BindAll();
    ASSERT_NE(plugin_.so, nullptr);
    // Each test starts from the defaults, whatever an earlier test of the
    // same process stored.
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, kKey);
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook(nullptr);
    qvn::SetDialogHook(nullptr);
  }

  // Points album `album` at a folder through the non-interactive settings text.
  void UseFolder(int album, const std::string& folder, const char* title = "Album") {
    std::string text = MakeSetupText(MakeRootOption(folder), title);
    ASSERT_EQ(plugin_.SetupCam(0, album, text.c_str()), qvn::IDOK);
  }
  uint32_t Open(int album) {
    uint32_t caps = 0;
    uint32_t h = plugin_.OpenCam(0, album, nullptr, &caps);
    EXPECT_EQ(caps, kCamCapsFolder);
    EXPECT_NE(h, 0u);
    return h;
  }
  std::vector<PicInfo> List(uint32_t h, const char* folder, int16_t* countOut = nullptr) {
    int16_t count = 0;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &count, folder, nullptr), CAM_OK);
    if (countOut) *countOut = count;
    std::vector<PicInfo> recs(count > 0 ? count : 1);
    std::memset(recs.data(), 0, recs.size() * sizeof(PicInfo));
    recs[0].size = kPicInfoSize;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &count, folder, recs.data()), CAM_OK);
    recs.resize(count);
    return recs;
  }

  // The standard fixture album.
  std::string MakeAlbum() {
    const std::string dir = qvn::test::MakeTempDir("album");
    WritePicture(dir + "/a.bmp", 100, 50);
    WritePicture(dir + "/B.jpg", 300, 200);
    WritePicture(dir + "/big.bmp", 5000, 3000, true);
    WriteDamaged(dir + "/damaged.jpg");
    WriteMetafile(dir + "/meta.wmf", 300, 200);
    WriteMetafile(dir + "/small.wmf", 200, 100);
    WritePicture(dir + "/c.png", 20, 20);  // not on the default list
    WritePicture(dir + "/.hidden.jpg", 20, 20);
    WritePicture(dir + "/sub/inner.jpg", 64, 64);
    qvn::test::WriteFile(dir + "/sub2/x.txt", "x");
    return dir;
  }

  Plugin plugin_;
  std::vector<qvn::MessageBoxRequest> boxes_;
};

std::string Field(const char* f, size_t n) { return qvn::FieldText(f, n); }

TEST_F(SnpfileTest, AlbumInformationDefaultsAndSizeField) {
  uint32_t h = Open(4);
  CamInfo info;
  std::memset(&info, 0xAB, sizeof info);
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  EXPECT_EQ(+info.size, 4);
  EXPECT_EQ(+info.kind, 1);
  EXPECT_EQ(qvn::SjisToUtf8(Field(info.sourceKind, 32)), "画像ﾌｧｲﾙ");
  EXPECT_EQ(qvn::SjisToUtf8(Field(info.title, 32)), "ﾀｲﾄﾙ");
  const std::string dataDir = qvn::JoinPath(qvn::DataFolder(), "Data");
  EXPECT_EQ(Field(info.option, 256), "/root:" + dataDir);
  EXPECT_EQ(+info.state, kCamStateMissing);
  EXPECT_TRUE(std::regex_match(Field(info.stamp, 18), std::regex(R"(\d\d:\d\d:\d\d:\d\d:\d\d:\d\d)")));
  EXPECT_EQ(info.unused[0], 0xAB);  // not written
  // The size field still holds 4: refused.
  EXPECT_EQ(plugin_.GetCamInfo(0, h, &info), 0);

  fs::create_directories(dataDir + "/s1");
  WritePicture(dataDir + "/p.jpg", 8, 8);
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  EXPECT_EQ(+info.state, kCamStateReady);
  EXPECT_EQ(+info.folderCount, 1);
  EXPECT_EQ(+info.pictureCount, 1);

  EXPECT_EQ(plugin_.CloseCam(0, 0), 0);
  EXPECT_EQ(plugin_.CloseCam(0, h), 1);
  EXPECT_EQ(plugin_.MovePicData(0, h, 0, 0), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.CopyPicData(0, h, 0, 0), CAM_ERR_FAIL);
}

TEST_F(SnpfileTest, SettingsTextRoundTripAndCancel) {
  const std::string dir = qvn::test::MakeTempDir("pics");
  UseFolder(7, dir, "Trip");
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  EXPECT_EQ(store.ReadString("Option7", "DataPath", ""), dir);
  EXPECT_EQ(store.ReadString("Option7", "Title", ""), "Trip");
  EXPECT_EQ(store.ReadString("Option7", "ExtNum", ""), "5");
  EXPECT_EQ(store.ReadString("Option7", "ext4", ""), "TIF");
  EXPECT_EQ(store.ReadString("Option", "ThumbNailSize", ""), "64");
  // The album number's low 16 bits name the section.
  uint32_t h = Open(7 + 0x10000);
  CamInfo info{};
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  EXPECT_EQ(Field(info.title, 32), "Trip");
  EXPECT_EQ(Field(info.option, 256), "/root:" + dir);
  EXPECT_EQ(+info.state, kCamStateReady);
  plugin_.CloseCam(0, h);

  // Neither key: nothing stored.
  EXPECT_EQ(plugin_.SetupCam(0, 7, "/path:/elsewhere"), qvn::IDCANCEL);
  EXPECT_EQ(store.ReadString("Option7", "DataPath", ""), dir);
  // A title longer than its field is cut, and the rest of the text still
  // applies: 40 double-byte characters keep 31 (62 bytes of 63).
  std::string longTitle;
  for (int i = 0; i < 40; ++i) longTitle += qvn::Sj("旅");
  const std::string other = qvn::test::MakeTempDir("other");
  EXPECT_EQ(plugin_.SetupCam(0, 12, MakeSetupText(MakeRootOption(other), longTitle).c_str()), qvn::IDOK);
  EXPECT_EQ(store.ReadString("Option12", "DataPath", ""), other);
  EXPECT_EQ(store.ReadString("Option12", "Title", ""), longTitle.substr(0, 62));
  // No display and no script: the dialog ends cancelled at once.
  EXPECT_EQ(plugin_.SetupCam(0, 7, nullptr), qvn::IDCANCEL);
  EXPECT_EQ(store.ReadString("Option7", "Title", ""), "Trip");
  // An option text given to OpenCam applies to that handle only.
  h = plugin_.OpenCam(0, 7, "/title:Once", nullptr);
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  EXPECT_EQ(Field(info.title, 32), "Once");
  plugin_.CloseCam(0, h);
  EXPECT_EQ(store.ReadString("Option7", "Title", ""), "Trip");
}

TEST_F(SnpfileTest, SettingsDialogDrivenThroughTheRunner) {
  const std::string dir = qvn::test::MakeTempDir("pics");
  UseFolder(1, dir, "Old");
  std::vector<QString> seen;
  qvn::SetDialogHook([&seen](QDialog& d) {
    seen.push_back(d.objectName());
    if (d.objectName() != "TSetupFrm") return;  // the folder dialog: left, so cancelled
    d.findChild<QLineEdit*>("ETitle")->setText(QString::fromUtf8("旅行"));
    auto* ext = d.findChild<QComboBox*>("CBExt");
    ext->setEditText(".jpeg");
    d.findChild<QPushButton*>("BBAdd")->click();
    ext->setEditText("tif");  // already listed
    d.findChild<QPushButton*>("BBAdd")->click();
    // Deleting a selected line puts its text back into the combo box.
    auto* list = d.findChild<QListWidget*>("LBExtTbl");
    QList<QListWidgetItem*> pcd = list->findItems("PCD", Qt::MatchExactly);
    ASSERT_EQ(pcd.size(), 1);
    list->setCurrentItem(pcd[0]);
    d.findChild<QPushButton*>("BBDel")->click();
    EXPECT_EQ(ext->currentText(), "PCD");
    d.findChild<QCheckBox*>("ChkCheckFormat")->setChecked(false);
    d.findChild<QPushButton*>("BBHelp")->click();
    // Without a folder dialog to ask, browsing leaves the folder as it is.
    const QString before = d.findChild<QLineEdit*>("EDataPath")->text();
    d.findChild<QPushButton*>("BBBrowse")->click();
    EXPECT_EQ(d.findChild<QLineEdit*>("EDataPath")->text(), before);
    d.findChild<QPushButton*>("BBOk")->click();
  });
  const std::string helpLog = qvn::test::TestRoot() + "/help.log";
  setenv("QVN_HELP_LOG", helpLog.c_str(), 1);
  ASSERT_EQ(plugin_.SetupCam(0, 1, ""), qvn::IDOK);
  unsetenv("QVN_HELP_LOG");
  // The browse button asks the dialogs library's folder dialog when it is there.
  void* dialogs = dlopen((qvn::test::BinDir() + "/tsy_dll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  const bool folderDialog = dialogs && dlsym(dialogs, "DoChgDirDlg");
  EXPECT_EQ(seen.size(), folderDialog ? 2u : 1u);
  const std::string help = qvn::test::ReadFile(helpLog);
  EXPECT_NE(help.find("520"), std::string::npos) << help;
  EXPECT_NE(help.find("Lorvex4.hlp"), std::string::npos) << help;
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  EXPECT_EQ(qvn::SjisToUtf8(store.ReadString("Option1", "Title", "")), "旅行");
  EXPECT_EQ(store.ReadString("Option1", "ExtNum", ""), "5");
  std::vector<std::string> exts;
  for (int i = 0; i < 5; ++i) exts.push_back(store.ReadString("Option1", "ext" + std::to_string(i), ""));
  EXPECT_EQ(exts, (std::vector<std::string>{"BMP", "JPE", "JPG", "TIF", "WMF"}));
  EXPECT_EQ(store.ReadString("Option", "fCheckFormat", ""), "0");

  // Cancel leaves the store as it was.
  qvn::SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ETitle")->setText("Changed");
    d.findChild<QPushButton*>("BBCancel")->click();
  });
  EXPECT_EQ(plugin_.SetupCam(0, 1, nullptr), qvn::IDCANCEL);
  EXPECT_EQ(qvn::SjisToUtf8(store.ReadString("Option1", "Title", "")), "旅行");
}

// The title field takes what the album information's title keeps, 31 bytes:
// typing past them is refused, so what the field shows is the title stored.
// A longer title set by an option text shows whole and takes no more.
TEST_F(SnpfileTest, TheTitleFieldTakesAtMostThirtyOneBytes) {
  const std::string dir = qvn::test::MakeTempDir("pics");
  const QString wide = QString::fromUtf8("春の京都と奈良の旅行写真集二〇二四年版の記録");  // 2 bytes each
  std::string longTitle;
  for (int i = 0; i < 20; ++i) longTitle += qvn::Sj("旅");
  struct Case {
    const char* stored;  // the title before the dialog (CP932)
    const char* typed;   // after clearing the field, or nullptr to type behind the stored title
                         // (shown selected: typing would replace it)
    QString shown;       // the field after typing
  };
  const Case cases[] = {
      {"Old", "", wide.left(15)},
      {"Old", "abc", "abc" + wide.left(14)},
      {longTitle.c_str(), nullptr, QString::fromStdU16String(qvn::SjisToUtf16(longTitle))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    UseFolder(1, dir, c.stored);
    qvn::SetDialogHook([&](QDialog& d) {
      if (d.objectName() != "TSetupFrm") return;
      auto* title = d.findChild<QLineEdit*>("ETitle");
      if (c.typed) {
        title->clear();
        qvn::test::TypeText(title, QString::fromUtf8(c.typed));
      } else {
        title->end(false);
      }
      qvn::test::TypeText(title, wide);
      EXPECT_EQ(title->text(), c.shown);
      d.findChild<QPushButton*>("BBOk")->click();
    });
    ASSERT_EQ(plugin_.SetupCam(0, 1, ""), qvn::IDOK);
    qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
    EXPECT_EQ(store.ReadString("Option1", "Title", ""), qvn::Utf8ToSjisLossy(c.shown.toStdString()));
  }
}

// The title field takes only characters with a CP932 form: what a person
// types or pastes is what the album's title keeps.
TEST_F(SnpfileTest, TheTitleFieldRefusesCharactersWithoutACp932Form) {
  const std::string dir = qvn::test::MakeTempDir("pics");
  UseFolder(1, dir, "Old");
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() != "TSetupFrm") return;
    auto* title = d.findChild<QLineEdit*>("ETitle");
    title->clear();
    // A paste that brings in one such character is refused whole.
    const QStringList pastes = {QString::fromUtf8("😀〜"), QString::fromUtf8("〜")};
    EXPECT_EQ(qvn::test::TypeThenPaste(title, QString::fromUtf8("€😀¥x"), pastes),
              QStringList({"x", "x", QString::fromUtf8("x〜")}));
    d.findChild<QPushButton*>("BBOk")->click();
  });
  ASSERT_EQ(plugin_.SetupCam(0, 1, ""), qvn::IDOK);
  qvn::SetDialogHook(nullptr);
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  EXPECT_EQ(store.ReadString("Option1", "Title", ""), "x\x81\x60");
}

TEST_F(SnpfileTest, StoredValuesAreMadeSane) {
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  const std::string dir = MakeAlbum();
  UseFolder(2, dir);
  store.WriteString("Option", "ThumbNailSize", "99999999");
  store.WriteString("Option", "ThumbNailBits", "7");
  store.WriteString("Option2", "ExtNum", "300");
  store.WriteString("Option", "fCheckFormat", "0");
  uint32_t h = Open(2);
  std::vector<PicInfo> recs = List(h, "");
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(+recs[0].thumbSize, 64u * 64u * 3u + 2048u);  // defaults in place of the bad values
  plugin_.CloseCam(0, h);

  // Valid values size the thumbnails: 32 pixels at 8 bits with a palette.
  store.WriteString("Option", "ThumbNailSize", "32");
  store.WriteString("Option", "ThumbNailBits", "8");
  h = Open(2);
  recs = List(h, "");
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(+recs[0].thumbSize, 32u * 32u + 2048u + 1024u);
  uint32_t dib = plugin_.GetBmpIdx(0, h, "\\B.jpg");
  auto layout = qvn::ParseDibHandle(dib);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 32);
  EXPECT_EQ(layout->height, 21);
  EXPECT_EQ(layout->bitCount, 8);
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, ListingCountsFillsAndOrders) {
  const std::string dir = MakeAlbum();
  UseFolder(3, dir);
  uint32_t h = Open(3);
  int16_t counted = 0;
  std::vector<PicInfo> recs = List(h, "", &counted);
  // a.bmp B.jpg big.bmp damaged.jpg meta.wmf small.wmf sub sub2; the damaged
  // picture is counted but dropped when formats are checked.
  EXPECT_EQ(counted, 8);
  std::vector<std::string> names;
  for (const PicInfo& r : recs) names.push_back(Field(r.name, 48));
  EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "B.jpg", "big.bmp", "meta.wmf", "small.wmf", "sub", "sub2"}));
  const PicInfo& a = recs[0];
  EXPECT_EQ(+a.size, kPicInfoSize);
  EXPECT_EQ(+a.kind, kPicInfoKind);
  EXPECT_EQ(Field(a.path, 128), "\\a.bmp");
  EXPECT_EQ(+a.fileSize, fs::file_size(dir + "/a.bmp"));
  EXPECT_EQ(+a.thumbSize, 64u * 64u * 3u + 2048u);
  EXPECT_EQ(+a.entryKind, kEntryPicture);
  EXPECT_EQ(Field(a.format, 73), "Windows BMP");
  EXPECT_TRUE(std::regex_match(Field(a.editDate, 18), std::regex(R"(\d\d:\d\d:\d\d:\d\d:\d\d:\d[02468])")));
  const PicInfo& sub = recs[5];
  EXPECT_EQ(+sub.entryKind, kEntryFolder);
  EXPECT_EQ(+sub.fileSize, 0u);
  EXPECT_EQ(+sub.thumbSize, 0u);
  EXPECT_EQ(Field(sub.format, 73), "");

  // The sub-folder's path lists it.
  std::vector<PicInfo> inner = List(h, Field(sub.path, 128).c_str());
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(Field(inner[0].path, 128), "\\sub\\inner.jpg");

  // Room for two: two written, the third record untouched.
  PicInfo three[3];
  std::memset(three, 0x5A, sizeof three);
  three[0].size = kPicInfoSize;
  int16_t room = 2;
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &room, "", three), CAM_OK);
  EXPECT_EQ(room, 2);
  EXPECT_EQ(+three[2].size, 0x5A5A5A5A);
  EXPECT_EQ(three[0].protect, 0x5A);  // fields the plug-in leaves alone

  // A wrong size, a missing folder, a folder outside.
  three[0].size = 309;
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &room, "", three), CAM_ERR_PARAM);
  int16_t n = 5;
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, "\\nothere", nullptr), CAM_ERR_NOTFOUND);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, "\\..", nullptr), CAM_ERR_NOTFOUND);
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, nullptr, "", nullptr), CAM_ERR_PARAM);
  plugin_.CloseCam(0, h);

  // Without the format check the extension is the format text and the
  // damaged picture stays.
  qvn::RegistryProfile(qvn::RegRoot::CurrentUser, kKey).WriteString("Option", "fCheckFormat", "0");
  h = Open(3);
  recs = List(h, "");
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_EQ(Field(recs[1].format, 73), "JPG");
  EXPECT_EQ(Field(recs[3].name, 48), "damaged.jpg");
  plugin_.CloseCam(0, h);
  EXPECT_TRUE(boxes_.empty());  // a listing never asks anybody
}

TEST_F(SnpfileTest, NamesThatCannotBeListedAreLeftOut) {
  const std::string dir = qvn::test::MakeTempDir("names");
  WritePicture(dir + "/ok.jpg", 8, 8);
  WritePicture(dir + "/\xC3\xA9t\xC3\xA9.jpg", 8, 8);  // no CP932 form
  WritePicture(dir + "/back\\slash.jpg", 8, 8);
  WritePicture(dir + "/" + std::string(130, 'n') + ".jpg", 8, 8);  // path would not fit
  WritePicture(dir + "/\xE8\xA1\xA8.jpg", 8, 8);                    // trail byte 0x5C in CP932
  UseFolder(5, dir);
  uint32_t h = Open(5);
  std::vector<PicInfo> recs = List(h, "");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(Field(recs[0].name, 48), "ok.jpg");
  EXPECT_EQ(Field(recs[1].name, 48), "\x95\x5c.jpg");
  // The double-byte name comes back to a thumbnail.
  uint32_t dib = plugin_.GetBmpIdx(0, h, Field(recs[1].path, 128).c_str());
  EXPECT_NE(dib, 0u);
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, ThumbnailsFitTheSquareAndKeepTheLimit) {
  const std::string dir = MakeAlbum();
  UseFolder(6, dir);
  uint32_t h = Open(6);
  struct Case {
    const char* path;
    int w, h;  // 0: no thumbnail
  } cases[] = {
      {"\\B.jpg", 64, 42}, {"\\a.bmp", 64, 32}, {"\\sub\\inner.jpg", 64, 64},
      {"\\big.bmp", 0, 0},  {"\\missing.jpg", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint32_t dib = plugin_.GetBmpIdx(0, h, c.path);
    if (c.w == 0) {
      EXPECT_EQ(dib, 0u);
      continue;
    }
    auto layout = qvn::ParseDibHandle(dib);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.w);
    EXPECT_EQ(layout->height, c.h);
    EXPECT_EQ(layout->bitCount, 24);
    EXPECT_EQ(GlobalFree(dib), 0u);
  }
  EXPECT_TRUE(boxes_.empty());
  // The proportion comes from the picture's own size, however far the
  // decoder shrank it on the way (999 * 64 / 1000 is 63, not 64).
  WritePicture(dir + "/near.jpg", 1000, 999);
  WritePicture(dir + "/tall.jpg", 999, 1000);
  struct Near {
    const char* path;
    int w, h;
  } nearSquare[] = {{"\\near.jpg", 64, 63}, {"\\tall.jpg", 63, 64}};
  for (const Near& c : nearSquare) {
    SCOPED_TRACE(c.path);
    uint32_t dib = plugin_.GetBmpIdx(0, h, c.path);
    auto layout = qvn::ParseDibHandle(dib);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.w);
    EXPECT_EQ(layout->height, c.h);
    GlobalFree(dib);
  }
  // A damaged picture fails its file-information check quietly; a camera
  // file is not examined first, so the loader reports it once (neither the
  // control nor the converter, when there is one, reads it).
  qvn::test::WriteFile(dir + "/shot.cam", "not a camera file");
  struct Damaged {
    const char* path;
    size_t boxes;
  } damaged[] = {{"\\damaged.jpg", 0}, {"\\shot.cam", 1}};
  for (const Damaged& c : damaged) {
    boxes_.clear();
    EXPECT_EQ(plugin_.GetBmpIdx(0, h, c.path), 0u) << c.path;
    ASSERT_EQ(boxes_.size(), c.boxes) << c.path;
    if (c.boxes) {
      EXPECT_NE(boxes_[0].text.find("このﾃﾞｰﾀは読み込みできません"), std::string::npos)
          << boxes_[0].text;
    }
  }
  // No temporary file of the conversion is left behind.
  for (const auto& e : fs::recursive_directory_iterator(std::getenv("TMPDIR"))) {
    EXPECT_EQ(e.path().filename().string().rfind("tmp", 0), std::string::npos) << e.path();
  }

  // The byte form: the size for a null buffer, then the DIB's bytes.
  uint32_t size = 0;
  ASSERT_EQ(plugin_.GetPicIdx(0, h, "\\B.jpg", &size, nullptr), CAM_OK);
  EXPECT_EQ(size, 64u * 64u * 3u + 2048u);
  std::vector<uint8_t> buf(size);
  ASSERT_EQ(plugin_.GetPicIdx(0, h, "\\B.jpg", &size, buf.data()), CAM_OK);
  auto layout = qvn::ParseDib(buf.data(), size);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->totalBytes, size);
  EXPECT_EQ(layout->width, 64);
  // Too small a buffer: nothing written, the size needed told.
  uint32_t small = 100;
  std::vector<uint8_t> tiny(100, 0xEE);
  EXPECT_EQ(plugin_.GetPicIdx(0, h, "\\B.jpg", &small, tiny.data()), CAM_ERR_READ);
  EXPECT_EQ(small, size);
  EXPECT_EQ(tiny[0], 0xEE);
  size = 64 * 64 * 3 + 2048;
  EXPECT_EQ(plugin_.GetPicIdx(0, h, "\\big.bmp", &size, buf.data()), CAM_ERR_READ);
  EXPECT_EQ(plugin_.GetPicIdx(0, h, "\\B.jpg", nullptr, nullptr), CAM_ERR_PARAM);
  plugin_.CloseCam(0, h);
}

// PostScript is run by an interpreter: a file whose program never ends must
// not hold the host's thread while it waits for a thumbnail. It is then a
// picture that does not load, whatever its name; a small drawing still
// gives its thumbnail.
TEST_F(SnpfileTest, APostScriptFileThatNeverEndsGivesNoThumbnailWithinTwoSeconds) {
  if (!qvn::ImagingCanRead(qvn::imaging_format::Eps)) GTEST_SKIP() << "no PostScript interpreter";
  const std::string dir = qvn::test::MakeTempDir("album");
  const std::string loop = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 40\n{} loop\n";
  qvn::test::WriteFile(dir + "/loop.eps", loop);
  qvn::test::WriteFile(dir + "/loop.bmp", loop);
  qvn::test::WriteFile(dir + "/drawn.eps",
                       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 40\n"
                       "newpath 0 0 moveto 40 40 lineto stroke showpage\n");
  UseFolder(9, dir);
  const uint32_t h = Open(9);
  struct Case {
    const char* path;
    int side;  // 0: no thumbnail, the loader's message
  } cases[] = {{"\\loop.eps", 0}, {"\\loop.bmp", 0}, {"\\drawn.eps", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    boxes_.clear();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t dib = plugin_.GetBmpIdx(0, h, c.path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (c.side == 0) {
      EXPECT_EQ(dib, 0u);
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_NE(boxes_[0].text.find("このﾃﾞｰﾀは読み込みできません"), std::string::npos) << boxes_[0].text;
      continue;
    }
    auto layout = qvn::ParseDibHandle(dib);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.side);
    EXPECT_EQ(layout->height, c.side);
    EXPECT_TRUE(boxes_.empty());
    GlobalFree(dib);
  }
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, WholePicturesAndMetafileFitting) {
  const std::string dir = MakeAlbum();
  UseFolder(8, dir);
  uint32_t h = Open(8);
  struct Case {
    const char* path;
    int w, h;
    const char* format;
  } cases[] = {
      {"\\meta.wmf", 256, 170, "Windows Meta File"},
      {"\\small.wmf", 200, 100, "Windows Meta File"},
      {"\\B.jpg", 300, 200, nullptr},
      {"\\big.bmp", 5000, 3000, "Windows BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PicInfo rec{};
    rec.size = kPicInfoSize;
    uint32_t dib = plugin_.GetBmpData(0, h, c.path, &rec);
    auto layout = qvn::ParseDibHandle(dib);
    ASSERT_TRUE(layout) << (boxes_.empty() ? std::string() : boxes_.back().text);
    EXPECT_EQ(layout->width, c.w);
    EXPECT_EQ(layout->height, c.h);
    if (c.format) {
      EXPECT_EQ(Field(rec.format, 73), c.format);
    }
    GlobalFree(dib);
  }
  PicInfo bad{};
  bad.size = 300;
  EXPECT_EQ(plugin_.GetBmpData(0, h, "\\B.jpg", &bad), 0u);

  // Bytes of the whole picture: length first, then the packed DIB.
  PicDataInfo pdi{};
  pdi.size = kPicDataInfoSize;
  uint32_t length = 0;
  ASSERT_EQ(plugin_.GetPicData(0, h, "\\a.bmp", &length, nullptr, &pdi), CAM_OK);
  ASSERT_GT(length, 100u * 50u * 3u);
  std::vector<uint8_t> buf(length);
  ASSERT_EQ(plugin_.GetPicData(0, h, "\\a.bmp", &length, buf.data(), &pdi), CAM_OK);
  EXPECT_EQ(+pdi.dataKind, 1);
  EXPECT_TRUE(qvn::ParseDib(buf.data(), buf.size()));
  uint32_t size = 0;
  EXPECT_EQ(plugin_.GetPicSize(0, h, "\\a.bmp", &size), CAM_OK);
  EXPECT_GE(size, 100u * 50u * 3u);
  pdi.size = 0;
  EXPECT_EQ(plugin_.GetPicData(0, h, "\\a.bmp", &length, buf.data(), &pdi), CAM_ERR_PARAM);

  // The loader shrinks a metafile to a tenth when a side exceeds 400; only
  // the whole extension "WMF" makes a metafile for the loader, so one named
  // ".wmfx" (listed by its first three letters) loads as stored.
  WriteMetafile(dir + "/huge.wmf", 2000, 1500);
  WriteMetafile(dir + "/edge.wmf", 400, 300);
  WriteMetafile(dir + "/wide.wmfx", 1000, 500);
  struct Loaded {
    const char* path;
    int w, h;
  } loaded[] = {{"\\huge.wmf", 200, 150}, {"\\edge.wmf", 400, 300}, {"\\wide.wmfx", 1000, 500}};
  for (const Loaded& c : loaded) {
    SCOPED_TRACE(c.path);
    uint32_t need = 0;
    ASSERT_EQ(plugin_.GetPicData(0, h, c.path, &need, nullptr, nullptr), CAM_OK);
    std::vector<uint8_t> bytes(need);
    ASSERT_EQ(plugin_.GetPicData(0, h, c.path, &need, bytes.data(), nullptr), CAM_OK);
    auto layout = qvn::ParseDib(bytes.data(), bytes.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.w);
    EXPECT_EQ(layout->height, c.h);
  }
  plugin_.CloseCam(0, h);
}

// The command-line picture tool writes PCX rows without run-length coding.
// A run-length bitmap of 1,080 bytes claiming 16384 x 16384 gives neither a
// thumbnail nor a picture: the loader refuses it from its header; a large
// picture within the load bound still loads.
TEST_F(SnpfileTest, APictureAboveTheLoadBoundGivesNoThumbnailAndNoPicture) {
  const std::string dir = qvn::test::MakeTempDir("huge");
  qvn::test::WriteFile(dir + "/huge.bmp", qvn::test::RleBmp(16384, 16384, 8));
  qvn::test::WriteFile(dir + "/wide.bmp", qvn::test::RleBmp(4000, 3000, 8, qvn::test::SolidRowsRle8(4000, 3000)));
  UseFolder(9, dir);
  const uint32_t h = Open(9);
  EXPECT_EQ(plugin_.GetBmpIdx(0, h, "\\huge.bmp"), 0u);
  PicInfo rec{};
  rec.size = kPicInfoSize;
  EXPECT_EQ(plugin_.GetBmpData(0, h, "\\huge.bmp", &rec), 0u);
  PicDataInfo pdi{};
  pdi.size = kPicDataInfoSize;
  uint32_t length = 0;
  EXPECT_NE(plugin_.GetPicData(0, h, "\\huge.bmp", &length, nullptr, &pdi), CAM_OK);
  const uint32_t thumb = plugin_.GetBmpIdx(0, h, "\\wide.bmp");
  EXPECT_NE(thumb, 0u);
  GlobalFree(thumb);
  const uint32_t dib = plugin_.GetBmpData(0, h, "\\wide.bmp", &rec);
  const auto layout = qvn::ParseDibHandle(dib);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 4000);
  EXPECT_EQ(layout->height, 3000);
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, APcxWithoutRunLengthCodingIsAPicture) {
  const std::string dir = qvn::test::MakeTempDir("album");
  ASSERT_EQ(qvn::test::RunGm({"convert", "-size", "40x30", "gradient:red-blue", "-compress", "None", dir + "/plain.pcx"}), 0)
      << "gm (package graphicsmagick) is needed";
  ASSERT_EQ(qvn::test::ReadFile(dir + "/plain.pcx").substr(0, 3), std::string("\x0A\x05\x00", 3));
  UseFolder(8, dir);
  uint32_t h = Open(8);
  uint32_t size = 0;
  EXPECT_EQ(plugin_.GetPicSize(0, h, "\\plain.pcx", &size), CAM_OK);
  EXPECT_GE(size, 40u * 30u);  // the loaded DIB's bytes, at 8 or 24 bits
  PicInfo rec{};
  rec.size = kPicInfoSize;
  const uint32_t dib = plugin_.GetBmpData(0, h, "\\plain.pcx", &rec);
  auto layout = qvn::ParseDibHandle(dib);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 40);
  EXPECT_EQ(layout->height, 30);
  EXPECT_EQ(Field(rec.format, 73), "ZSoft PCX");
  GlobalFree(dib);
  EXPECT_TRUE(boxes_.empty());
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, AddedPicturesTakeTheNextFreeNumber) {
  const std::string dir = qvn::test::MakeTempDir("add");
  UseFolder(9, dir);
  uint32_t h = Open(9);
  uint32_t dib = qvn::CreateDib(10, 6, 24);
  ASSERT_NE(dib, 0u);
  qvn::test::WriteFile(dir + "/LXD000001.BMP", "taken");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    char name[kAddBmpNameBytes] = {};
    ASSERT_EQ(plugin_.AddBmpData(0, h, name, dib, nullptr), 0);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{dir + "/LXD000000.BMP", dir + "/LXD000002.BMP",
                                             dir + "/LXD000003.BMP"}));
  EXPECT_EQ(qvn::test::ReadFile(dir + "/LXD000001.BMP"), "taken");
  auto layout = qvn::ParseDibHandle(dib);  // the host's DIB stays the host's
  ASSERT_TRUE(layout);
  std::string bytes = qvn::test::ReadFile(names[0]);
  ASSERT_GT(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // A given name is stored in the album folder.
  char given[kAddBmpNameBytes] = "\\mine.bmp";
  EXPECT_EQ(plugin_.AddBmpData(0, h, given, dib, nullptr), 0);
  EXPECT_TRUE(fs::exists(dir + "/mine.bmp"));
  PicDataInfo pdi{};
  pdi.size = 1;
  EXPECT_EQ(plugin_.AddBmpData(0, h, given, dib, &pdi), CAM_ERR_PARAM);
  EXPECT_EQ(plugin_.AddBmpData(0, h, given, 0, nullptr), CAM_ERR_PARAM);
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, AnAlbumWithoutAFolderStoresNothing) {
  // An empty album folder names no folder at all: a new picture must not
  // land in whatever the host's current directory happens to be.
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  ASSERT_EQ(plugin_.SetupCam(0, 13, "/root:\t/title:Empty"), qvn::IDOK);
  uint32_t h = Open(13);
  uint32_t dib = qvn::CreateDib(4, 4, 24);
  char name[kAddBmpNameBytes] = {};
  EXPECT_NE(plugin_.AddBmpData(0, h, name, dib, nullptr), 0);
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(fs::is_empty(cwd));
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
  fs::current_path(before);
}

TEST_F(SnpfileTest, DeletingFilesAndEmptyFolders) {
  const std::string dir = MakeAlbum();
  fs::create_directories(dir + "/empty");
  UseFolder(10, dir);
  uint32_t h = Open(10);
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\a.bmp"), CAM_OK);
  EXPECT_FALSE(fs::exists(dir + "/a.bmp"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\a.bmp"), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\sub"), CAM_ERR_FAIL);  // holds a file
  EXPECT_TRUE(fs::exists(dir + "/sub/inner.jpg"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\empty"), CAM_OK);
  EXPECT_FALSE(fs::exists(dir + "/empty"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, nullptr), CAM_ERR_PARAM);
  EXPECT_EQ(plugin_.DeletePicData(0, 0, "\\B.jpg"), CAM_ERR_PARAM);
  plugin_.CloseCam(0, h);
}

TEST_F(SnpfileTest, PathsNeverLeaveTheAlbumFolder) {
  const std::string outside = qvn::test::MakeTempDir("outside");
  WritePicture(outside + "/secret.jpg", 40, 30);
  fs::create_directories(outside + "/victim");
  const std::string dir = qvn::test::MakeTempDir("album");
  WritePicture(dir + "/ok.jpg", 40, 30);
  fs::create_directory_symlink(outside, dir + "/escape");
  fs::create_symlink(outside + "/secret.jpg", dir + "/link.jpg");
  UseFolder(11, dir);
  uint32_t h = Open(11);

  const std::string outName = fs::path(outside).filename().string();
  const std::vector<std::string> bad = {
      "\\..\\" + outName + "\\secret.jpg", "\\escape\\secret.jpg", "\\link.jpg", outside + "/secret.jpg",
      "\\sub\\..\\..\\" + outName + "\\secret.jpg",
  };
  for (const std::string& p : bad) {
    SCOPED_TRACE(p);
    EXPECT_EQ(plugin_.GetBmpIdx(0, h, p.c_str()), 0u);
    PicInfo rec{};
    rec.size = kPicInfoSize;
    EXPECT_EQ(plugin_.GetBmpData(0, h, p.c_str(), &rec), 0u);
    uint32_t size = 64 * 64 * 3 + 2048;
    std::vector<uint8_t> buf(size);
    EXPECT_EQ(plugin_.GetPicIdx(0, h, p.c_str(), &size, buf.data()), CAM_ERR_PARAM);
    uint32_t length = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(plugin_.GetPicData(0, h, p.c_str(), &length, buf.data(), nullptr), CAM_ERR_PARAM);
    EXPECT_EQ(plugin_.GetPicSize(0, h, p.c_str(), &size), CAM_ERR_PARAM);
    EXPECT_EQ(plugin_.DeletePicData(0, h, p.c_str()), CAM_ERR_PARAM);
    int16_t n = 0;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, p.c_str(), nullptr), CAM_ERR_NOTFOUND);
  }
  EXPECT_TRUE(fs::exists(outside + "/secret.jpg"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, ("\\..\\" + outName + "\\victim").c_str()), CAM_ERR_PARAM);
  EXPECT_TRUE(fs::exists(outside + "/victim"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\escape"), CAM_ERR_PARAM);
  EXPECT_TRUE(fs::exists(dir + "/escape"));
  EXPECT_EQ(plugin_.DeletePicData(0, h, "\\"), CAM_ERR_PARAM);  // the album folder itself

  uint32_t dib = qvn::CreateDib(4, 4, 24);
  char name[kAddBmpNameBytes];
  std::snprintf(name, sizeof name, "\\..\\%s\\planted.bmp", outName.c_str());
  EXPECT_EQ(plugin_.AddBmpData(0, h, name, dib, nullptr), CAM_ERR_PARAM);
  std::snprintf(name, sizeof name, "\\escape\\planted.bmp");
  EXPECT_EQ(plugin_.AddBmpData(0, h, name, dib, nullptr), CAM_ERR_PARAM);
  EXPECT_FALSE(fs::exists(outside + "/planted.bmp"));
  GlobalFree(dib);

  // Listing leaves out the links that lead outside.
  std::vector<PicInfo> recs = List(h, "");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(Field(recs[0].name, 48), "ok.jpg");
  // A full native path inside the album is accepted.
  dib = plugin_.GetBmpIdx(0, h, (dir + "/ok.jpg").c_str());
  EXPECT_NE(dib, 0u);
  GlobalFree(dib);
  plugin_.CloseCam(0, h);
}

// The raw-FAX question belongs to ".fax" files, and a plug-in asks only a
// host that gave it a window: content the control does not recognise is
// otherwise just unreadable, and a camera file converts without a question.
TEST_F(SnpfileTest, TheRawFaxQuestionIsForFaxFilesAndAHostWindowOnly) {
  const std::string dir = qvn::test::MakeTempDir("fax");
  qvn::test::WriteFile(dir + "/junk.bmp", "plain text, no picture at all");
  qvn::test::WriteFile(dir + "/junk.jpg", "more plain text");
  qvn::test::WriteFile(dir + "/page.fax", std::string(640 * 480 / 8, '\0'));
  qvn::test::WriteFile(dir + "/other.fax", std::string(640 * 480 / 8, '\0'));
  qvn::test::WriteFile(dir + "/shot.cam", "not a camera file");
  UseFolder(14, dir);
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  store.WriteString("Option14", "ExtNum", "4");
  const char* exts[] = {"BMP", "JPG", "CAM", "FAX"};
  for (int i = 0; i < 4; ++i) store.WriteString("Option14", "ext" + std::to_string(i), exts[i]);
  std::vector<std::string> asked;
  qvn::SetDialogHook([&asked](QDialog& d) {
    asked.push_back(d.objectName().toStdString());
    if (QPushButton* ok = d.findChild<QPushButton*>("BBOk")) ok->click();
  });
  constexpr uint32_t kHostWindow = 0x1234;
  uint32_t h = Open(14);
  struct Listing {
    uint32_t window;
    std::vector<std::string> asked;
  } listings[] = {{0, {}}, {kHostWindow, {"TAskFrmDlg", "TAskFrmDlg"}}};  // once per FAX file
  for (const Listing& l : listings) {
    SCOPED_TRACE(l.window);
    asked.clear();
    int16_t count = 0;
    ASSERT_EQ(plugin_.GetPicInfo(l.window, h, 0, &count, "", nullptr), CAM_OK);
    EXPECT_EQ(count, 5);
    std::vector<PicInfo> recs(count);
    recs[0].size = kPicInfoSize;
    ASSERT_EQ(plugin_.GetPicInfo(l.window, h, 0, &count, "", recs.data()), CAM_OK);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(Field(recs[i].name, 48));
    // The junk files never become FAX pages, not even after an answer.
    EXPECT_EQ(std::count(names.begin(), names.end(), "junk.bmp"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "junk.jpg"), 0);
    EXPECT_EQ(asked, l.asked);
  }
  // Without a window a new FAX file is not asked about.
  qvn::test::WriteFile(dir + "/third.fax", std::string(640 * 480 / 8, '\0'));
  asked.clear();
  EXPECT_EQ(plugin_.GetBmpIdx(0, h, "\\third.fax"), 0u);
  EXPECT_TRUE(asked.empty());
  // A camera file and a junk file: no question, window or not.
  for (const char* path : {"\\shot.cam", "\\junk.bmp"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(plugin_.GetBmpIdx(kHostWindow, h, path), 0u);
    uint32_t length = 0;
    EXPECT_NE(plugin_.GetPicData(kHostWindow, h, path, &length, nullptr, nullptr), CAM_OK);
  }
  EXPECT_TRUE(asked.empty());
  plugin_.CloseCam(0, h);
}

// A folder of exactly `bytes` bytes below a new test folder (made).
std::string FolderOfLength(size_t bytes) {
  const std::string base = qvn::test::MakeTempDir("len");
  std::string folder = base + "/";
  folder += std::string(bytes - folder.size(), 'x');
  fs::create_directories(folder);
  return folder;
}

// An album folder must come back whole in the option text (so that the
// browser's re-setup with that text names the same folder), must be absolute
// and must have a CP932 form; any other is refused where it is set and read
// from the store as an album without a folder.
TEST_F(SnpfileTest, AlbumFoldersFitTheOptionTextAreAbsoluteAndConvert) {
  const std::string kept = qvn::test::MakeTempDir("kept");
  struct Case {
    std::string folder;  // CP932
    bool accepted;
  } cases[] = {
      {FolderOfLength(249), true}, {FolderOfLength(250), false}, {FolderOfLength(259), false},
      {"rel", false},              {"rel/sub", false},           {kept + "/bad\x81\x20", false},
  };
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    UseFolder(15, kept, "Kept");
    const std::string text = MakeSetupText(MakeRootOption(c.folder), "New");
    EXPECT_EQ(plugin_.SetupCam(0, 15, text.c_str()), c.accepted ? qvn::IDOK : qvn::IDCANCEL);
    EXPECT_EQ(store.ReadString("Option15", "DataPath", ""), c.accepted ? c.folder : kept);
    EXPECT_EQ(store.ReadString("Option15", "Title", ""), c.accepted ? "New" : "Kept");
    // OpenCam's text does not apply it either.
    uint32_t h = plugin_.OpenCam(0, 15, text.c_str(), nullptr);
    CamInfo info{};
    info.size = kCamInfoSize;
    ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
    EXPECT_EQ(Field(info.option, 256), "/root:" + (c.accepted ? c.folder : kept));
    plugin_.CloseCam(0, h);
    // The browser's re-setup from what GetCamInfo gave keeps the folder.
    const std::string again = MakeSetupText(Field(info.option, 256), "Again");
    EXPECT_EQ(plugin_.SetupCam(0, 15, again.c_str()), qvn::IDOK);
    EXPECT_EQ(store.ReadString("Option15", "DataPath", ""), c.accepted ? c.folder : kept);

    // Stored by someone else: an album without a folder, never a cut one.
    store.WriteString("Option15", "DataPath", c.folder);
    h = Open(15);
    info.size = kCamInfoSize;
    ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
    EXPECT_EQ(Field(info.option, 256), "/root:" + (c.accepted ? c.folder : std::string()));
    EXPECT_EQ(+info.state, c.accepted ? kCamStateReady : kCamStateMissing);
    int16_t n = 7;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, "", nullptr), c.accepted ? CAM_OK : CAM_ERR_NOTFOUND);
    if (!c.accepted) {
      EXPECT_EQ(n, 0);
      // A picture added to it lands nowhere, least of all in the current folder.
      const std::string cwd = qvn::test::MakeTempDir("cwd");
      const fs::path before = fs::current_path();
      fs::current_path(cwd);
      uint32_t dib = qvn::CreateDib(4, 4, 24);
      char name[kAddBmpNameBytes] = {};
      EXPECT_NE(plugin_.AddBmpData(0, h, name, dib, nullptr), 0);
      EXPECT_TRUE(fs::is_empty(cwd));
      fs::create_directories(cwd + "/rel");
      EXPECT_NE(plugin_.AddBmpData(0, h, name, dib, nullptr), 0);
      EXPECT_TRUE(fs::is_empty(cwd + "/rel"));
      GlobalFree(dib);
      fs::current_path(before);
    }
    plugin_.CloseCam(0, h);
  }
}

// The default album folder is "Data" in the data folder; a data folder with
// no CP932 form gives an album without a folder, never another path.
TEST_F(SnpfileTest, ADefaultFolderWithoutACp932FormIsNoFolder) {
  const std::string own = qvn::test::MakeTempDir("\xC3\xA9t\xC3\xA9");
  const std::string saved = std::getenv("QVN_DATA_DIR") ? std::getenv("QVN_DATA_DIR") : "";
  setenv("QVN_DATA_DIR", own.c_str(), 1);
  uint32_t h = Open(16);
  CamInfo info{};
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  EXPECT_EQ(Field(info.option, 256), "/root:");
  EXPECT_EQ(+info.state, kCamStateMissing);
  plugin_.CloseCam(0, h);
  setenv("QVN_DATA_DIR", saved.c_str(), 1);
}

// The settings form refuses such a folder with a message and stays open.
TEST_F(SnpfileTest, TheSettingsFormRefusesAFolderItCannotStore) {
  const std::string kept = qvn::test::MakeTempDir("kept");
  UseFolder(17, kept, "Kept");
  const std::string good = qvn::test::MakeTempDir("good");
  const std::string tooLong = FolderOfLength(250);
  const std::string noSjis = qvn::test::MakeTempDir("\xC3\xA9t\xC3\xA9");
  std::vector<bool> stayedOpen;
  qvn::SetDialogHook([&](QDialog& d) {
    auto* path = d.findChild<QLineEdit*>("EDataPath");
    for (const std::string& bad : {tooLong, std::string("relative/folder"), noSjis}) {
      path->setText(QString::fromStdString(bad));
      d.findChild<QPushButton*>("BBOk")->click();
      stayedOpen.push_back(d.isVisible() && d.result() == 0);
    }
    path->setText(QString::fromStdString(good));
    d.findChild<QPushButton*>("BBOk")->click();
  });
  boxes_.clear();
  ASSERT_EQ(plugin_.SetupCam(0, 17, nullptr), qvn::IDOK);
  EXPECT_EQ(stayedOpen, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(boxes_.size(), 3u);
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  EXPECT_EQ(store.ReadString("Option17", "DataPath", ""), good);
}

// A search that finds nothing: count 0 and CAM_ERR_NOTFOUND, whatever the
// count held on entry.
TEST_F(SnpfileTest, AFailedSearchCountsNothing) {
  const std::string dir = qvn::test::MakeTempDir("search");
  UseFolder(18, dir);
  uint32_t h = Open(18);
  PicInfo recs[2];
  std::memset(recs, 0, sizeof recs);
  recs[0].size = kPicInfoSize;
  for (const char* folder : {"\\nothere", "\\..", "\\..\\..\\etc", "/etc"}) {
    SCOPED_TRACE(folder);
    int16_t n = 9;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, folder, nullptr), CAM_ERR_NOTFOUND);
    EXPECT_EQ(n, 0);
    n = 2;
    EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &n, folder, recs), CAM_ERR_NOTFOUND);
    EXPECT_EQ(n, 0);
  }
  plugin_.CloseCam(0, h);
}

// The settings form and the raw-FAX question keep their size, and F1 on a
// control of the settings form asks for that control's help context.
TEST_F(SnpfileTest, FormsKeepTheirSizeAndF1GivesTheControlsContext) {
  const std::string dir = qvn::test::MakeTempDir("forms");
  UseFolder(19, dir);
  const std::string helpLog = qvn::test::TestRoot() + "/f1.log";
  std::remove(helpLog.c_str());
  setenv("QVN_HELP_LOG", helpLog.c_str(), 1);
  std::vector<std::string> fixed;
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.minimumSize() == d.maximumSize() && d.minimumSize() == d.size()) fixed.push_back(d.objectName().toStdString());
    if (d.objectName() != "TSetupFrm") return;
    for (const char* control : {"ETitle", "EDataPath", "BBBrowse", "BBAdd", "BBDel", "LBExtTbl", "ChkCheckFormat",
                                "BBOk", "BBCancel", "BBHelp"}) {
      QWidget* w = d.findChild<QWidget*>(control);
      ASSERT_NE(w, nullptr) << control;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
      QApplication::sendEvent(w, &press);
    }
    d.findChild<QPushButton*>("BBCancel")->click();
  });
  EXPECT_EQ(plugin_.SetupCam(0, 19, nullptr), qvn::IDCANCEL);
  qvn::test::WriteFile(dir + "/page.fax", std::string(640 * 480 / 8, '\0'));
  uint32_t h = Open(19);
  EXPECT_EQ(plugin_.GetBmpIdx(0x1234, h, "\\page.fax"), 0u);  // the question is cancelled
  plugin_.CloseCam(0, h);
  unsetenv("QVN_HELP_LOG");
  EXPECT_EQ(fixed, (std::vector<std::string>{"TSetupFrm", "TAskFrmDlg"}));
  std::vector<int> contexts;
  const std::string log = qvn::test::ReadFile(helpLog);
  const std::regex context(R"re("context":\s*(\d+))re");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), context); it != std::sregex_iterator(); ++it)
    contexts.push_back(std::stoi((*it)[1]));
  EXPECT_EQ(contexts, (std::vector<int>{150, 151, 152, 154, 155, 156, 158, 159, 160, 161})) << log;
}

}  // namespace
}  // namespace snpfile::test
