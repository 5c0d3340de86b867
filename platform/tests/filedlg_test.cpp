// The platform's file dialog: filter lists, the extension test, and the
// common dialog's own checks of the typed name, driven by a dialog script.
#include "qvn/ui/filedlg.h"

#include <gtest/gtest.h>

#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

namespace {

using namespace qvn;

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    dir_ = test::MakeTempDir("filedlg");
    previous_ = SetMessageBoxHook([this](const MessageBoxRequest& r) {
      boxes_.push_back(r);
      return reply_;
    });
  }
  void TearDown() override {
    SetMessageBoxHook(previous_);
    unsetenv("QVN_DIALOG_SCRIPT");
  }
  // One script line: the name typed, then OK.
  void TypeAndOk(const std::string& name) {
    test::UseDialogScript(R"({"set": {"fileNameEdit": ")" + name + R"("}, "press": "#1"})" + "\n");
  }
  std::string dir_;
  std::vector<MessageBoxRequest> boxes_;
  int reply_ = IDYES;
  MessageBoxHook previous_;
};

}  // namespace

TEST(FileDialogFiltersTest, PairsBecomeNameFilters) {
  const struct {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)|*.lay||", {QString::fromUtf8("ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay) (*.lay)")}},
      {"Pictures|*.bmp;*.jpg|All|*.*", {"Pictures (*.bmp *.jpg)", "All (*.*)"}},
      {"", {}},
      {"odd|", {"odd ()"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDialogFilters(Sj(c.filter)), c.expected) << c.filter;
}

TEST(FileDialogFiltersTest, ExtensionDiffersFromTheDefaultWithoutRegardToCase) {
  const struct {
    const char* path;
    const char* ext;
    bool differs;
  } cases[] = {
      {"/a/card.bmp", "jpg", true}, {"/a/card.JPG", "jpg", false}, {"/a/card", "jpg", false},
      {"/a.b/card", "jpg", false},  {"/a/card.bmp", "", false},    {"/a/card.lay", "LAY", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionDiffers(c.path, c.ext), c.differs) << c.path;
}

TEST_F(FileDialogTest, AScriptTypesANameAndPressesOk) {
  FileDialog dialog(false, "lay", "", OFN_OVERWRITEPROMPT | OFN_EXPLORER, Sj("Layouts|*.lay||"), nullptr);
  dialog.setDirectory(QString::fromStdString(dir_));
  TypeAndOk("new");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.fileName(), dir_ + "/new.lay");  // the default extension added
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileDialogTest, SavingOverAFileAsksAndNoKeepsTheDialogOpen) {
  test::WriteFile(dir_ + "/old.lay", "x");
  for (const int answer : {IDNO, IDYES}) {
    boxes_.clear();
    reply_ = answer;
    FileDialog dialog(false, "lay", "", OFN_OVERWRITEPROMPT | OFN_EXPLORER, Sj("Layouts|*.lay||"), nullptr);
    dialog.setWindowTitle(QString::fromUtf8("名前を付けて保存"));
    dialog.setDirectory(QString::fromStdString(dir_));
    TypeAndOk("old.lay");
    EXPECT_EQ(dialog.DoModal(), answer == IDYES ? IDOK : IDCANCEL);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, dir_ + "/old.lay は既に存在します。\r\n上書きしますか?");
    EXPECT_EQ(boxes_[0].caption, "名前を付けて保存");
    EXPECT_EQ(boxes_[0].style, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  }
}

TEST_F(FileDialogTest, OpeningAMissingFileSaysSoAndKeepsTheDialogOpen) {
  FileDialog dialog(true, "lay", "", OFN_FILEMUSTEXIST | OFN_EXPLORER, Sj("Layouts|*.lay||"), nullptr);
  dialog.setDirectory(QString::fromStdString(dir_));
  // The list's OK button stays disabled for a name that is not there; an
  // accept that comes all the same is refused with the message.
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("fileNameEdit")->setText("missing.lay");
    d.accept();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  SetDialogHook({});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, dir_ + "/missing.lay\r\nﾌｧｲﾙが見つかりません。\r\nﾌｧｲﾙ名を確認してください。");
  EXPECT_EQ(dialog.fileName(), "");
}

// A name given at the start in a folder of many files: the hook (and a
// script, and the user) gets the dialog once the listing has loaded, and
// what it puts into the name field stays there, however late the listing
// comes in.
TEST_F(FileDialogTest, TheNameFieldKeepsWhatIsTypedAfterTheListingLoads) {
  for (int i = 0; i < 3000; ++i) test::WriteFile(dir_ + "/card" + std::to_string(i) + ".lay", "x");
  test::WriteFile(dir_ + "/chosen.lay", "x");
  for (int run = 0; run < 3; ++run) {
    FileDialog dialog(false, "lay", dir_ + "/chosen.lay", OFN_OVERWRITEPROMPT | OFN_EXPLORER, Sj("Layouts|*.lay||"),
                      nullptr);
    int listedAtHandOver = -1;
    QString fieldAfterWait;
    SetDialogHook([&](QDialog& d) {
      auto* model = d.findChild<QFileSystemModel*>();
      listedAtHandOver = model ? model->rowCount(model->index(QString::fromStdString(dir_))) : -1;
      auto* name = d.findChild<QLineEdit*>("fileNameEdit");
      EXPECT_EQ(name->text(), "chosen.lay");
      name->setText("typed" + QString::number(run) + ".lay");
      QTest::qWait(200);
      fieldAfterWait = name->text();
      d.accept();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    SetDialogHook({});
    EXPECT_EQ(listedAtHandOver, 3001);
    EXPECT_EQ(fieldAfterWait, "typed" + QString::number(run) + ".lay");
    EXPECT_EQ(dialog.fileName(), dir_ + "/typed" + std::to_string(run) + ".lay");
  }
  // The same through a script.
  FileDialog dialog(false, "lay", dir_ + "/chosen.lay", OFN_OVERWRITEPROMPT | OFN_EXPLORER, Sj("Layouts|*.lay||"),
                    nullptr);
  TypeAndOk("scripted.lay");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.fileName(), dir_ + "/scripted.lay");
  EXPECT_TRUE(boxes_.empty());
}
