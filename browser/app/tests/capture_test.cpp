// The capture command offscreen: without an X screen it is disabled, and an
// album that cannot take pictures is refused before anything is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <cstdlib>

#include "capturefrm.h"
#include "eventwait.h"
#include "fixture.h"
#include "mainfrm.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

using namespace lorvex;

namespace {

// Start is called by the tests and not from SetUp, so one test can build the window several times
// with different capabilities. Each Start needs a TearDown before the next one.
class CaptureOffscreen : public ::testing::Test {
 protected:
  // caps: the album kinds' capabilities (the fake plug-in reads them).
  void Start(const char* caps) {
    qvn::EnsureApplication();
    // With null the variable stays unset, which holds because TearDown removes what an earlier
    // Start had set.
    if (caps) setenv("LXFAKE_CAPS", caps, 1);
    const std::string folder = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder + "/a.bmp", 40, 30, 1);
    const std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=lxfakecam.dll\nOption0=/root:" + folder +
                            "\nTitle0=album\n[Option]\nnFolderViewMode=4\n";
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    lxtest::WaitUntil([this] { return main_->lxEnable() == 1; }, 3000);
    ASSERT_EQ(main_->lxEnable(), 1);
    // Installed after the window is up, so boxes_ holds what the command under test raises, not
    // boxes from start-up.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook({});
    unsetenv("LXFAKE_CAPS");
    if (main_) main_->close();
  }
  std::unique_ptr<TMainFrm> main_;
  std::vector<qvn::MessageBoxRequest> boxes_;
};

TEST_F(CaptureOffscreen, WithoutAScreenTheCommandIsDisabled) {
  Start(nullptr);
  EXPECT_FALSE(CaptureAvailable());
  EXPECT_FALSE(main_->action("MCapture")->isEnabled());
}

TEST_F(CaptureOffscreen, AnAlbumThatCannotAddPicturesIsRefusedWithItsMessage) {
  const char* kRefused = "このｱﾙﾊﾞﾑでは画面ｷｬﾌﾟﾁｬｰは実行できません。";
  struct Case {
    const char* caps;
    bool select;
  } cases[] = {{"1", true}, {nullptr, false}};  // no ADDBMP; nothing selected
  // Round one selects an album whose capabilities are "1"; round two leaves them unset but selects
  // nothing. Both must end in the same message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    Start(c.caps);
    main_->treeView()->setCurrentItem(c.select ? main_->treeView()->topLevelItem(0) : nullptr);
    main_->CaptureCommand();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, kRefused);
    EXPECT_EQ(boxes_[0].caption, "ﾛｰｳﾞｪｸｽ");
    EXPECT_TRUE(boxes_[0].style & qvn::MB_ICONWARNING);
    EXPECT_EQ(main_->captureWindow(), nullptr);  // nothing was shown
    EXPECT_TRUE(main_->isVisible());
    // Called by hand to end the round. The framework calls it once more after the loop, when main_
    // is null and the close is skipped.
    TearDown();
    boxes_.clear();
    // Destroys the old window before Start builds the next; assigning over it would construct the
    // new one while the old still exists.
    main_.reset();
  }
}

}  // namespace
