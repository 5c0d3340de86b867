// The colour dialog through the modal runner: a script's colour comes back
// as a Windows colour value, Cancel and a run without anyone to answer
// change nothing, custom colours go in and come back.
#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdlib>
#include <gtest/gtest.h>

#include "qvn/ui/app.h"
#include "qvn/ui/colordlg.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "testenv.h"

using namespace qvn;

namespace {

// Dialogs here are answered in two ways, by a script named in QVN_DIALOG_SCRIPT or by a hook
// called with the open dialog. Both outlive a single test, so TearDown clears both; otherwise one
// test's answer would press buttons in the next.
class ColorDialogTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(EnsureApplication(), nullptr); }
  void TearDown() override {
    SetDialogHook(nullptr);
    unsetenv("QVN_DIALOG_SCRIPT");
  }
  void Script(const std::string& lines) { test::UseDialogScript(lines); }
  // Fields not set here stay zero, so a record has no owner and no custom colours unless the test
  // adds them. The size must be right, because ChooseColorA refuses a record with a wrong one.
  static CHOOSECOLORA Record(uint32_t start, uint32_t flags) {
    CHOOSECOLORA c{};
    c.lStructSize = sizeof c;
    c.rgbResult = start;
    c.Flags = flags;
    return c;
  }
};

TEST_F(ColorDialogTest, ScriptsSetTheColourByItsFieldsAndOkGivesItAsBgr) {
  struct Case {
    const char* line;
    uint32_t expected;
  };
  // Expected values hold red in the lowest byte: #ff8000 is red FF, green 80, blue 00, which gives
  // 0x0080FF.
  const Case cases[] = {
      {R"({"dialog": "QvnColorDialog", "set": {"Html": "#ff8000"}, "press": "#1"})", 0x0080FF},
      {R"({"set": {"Red": 1, "Green": 2, "Blue": 3}, "press": "OK"})", 0x030201},
      {R"({"set": {"Blue": 255, "Red": 0, "Green": 0}, "press": "#1"})", 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Script(std::string(c.line) + "\n");
    // The start colour differs from each expected one, so a result left untouched would fail.
    CHOOSECOLORA choose = Record(0x123456, 0);
    ASSERT_TRUE(ChooseColorA(&choose));
    EXPECT_EQ(choose.rgbResult, c.expected);
    unsetenv("QVN_DIALOG_SCRIPT");
  }
}

TEST_F(ColorDialogTest, CancelAndNobodyToAnswerLeaveTheColour) {
  Script(R"({"dialog": "QvnColorDialog", "set": {"Html": "#00ff00"}, "press": "#2"})" "\n");
  // The start is red and the script enters green before it cancels, so a result still red shows
  // that the edit was dropped.
  CHOOSECOLORA choose = Record(0x0000FF, CC_RGBINIT);
  EXPECT_FALSE(ChooseColorA(&choose));
  EXPECT_EQ(choose.rgbResult, 0x0000FFu);
  unsetenv("QVN_DIALOG_SCRIPT");
  ASSERT_FALSE(HaveDisplay());
  EXPECT_FALSE(ChooseColorA(&choose));  // offscreen without a script: cancelled at once
  EXPECT_EQ(choose.rgbResult, 0x0000FFu);
}

TEST_F(ColorDialogTest, TheStartColourTheOwnerAndTheCaption) {
  QWidget owner;
  const uint32_t ownerHandle = WindowHandleOf(&owner);
  struct Case {
    uint32_t flags, start;
    QColor shown;
  };
  // Without CC_RGBINIT the start colour is ignored and the dialog opens on black. 0xFF0000 shows
  // as blue because blue is the high byte.
  for (const Case c : {Case{CC_RGBINIT, 0x00FF00, QColor(0, 255, 0)}, Case{0, 0x00FF00, QColor(0, 0, 0)},
                       Case{CC_RGBINIT | CC_FULLOPEN, 0xFF0000, QColor(0, 0, 255)}}) {
    QColor shown;
    QWidget* parent = nullptr;
    QString title;
    SetDialogHook([&](QDialog& d) {
      shown = static_cast<QColorDialog&>(d).currentColor();
      parent = d.parentWidget();
      title = d.windowTitle();
      EXPECT_NE(d.findChild<QSpinBox*>("Red"), nullptr);
      EXPECT_NE(d.findChild<QLineEdit*>("Html"), nullptr);
      // Id 2 is Cancel, hence the false result below. What the dialog showed is copied out first,
      // while it still exists.
      static_cast<QAbstractButton*>(FindControlById(&d, 2))->click();
    });
    CHOOSECOLORA choose = Record(c.start, c.flags);
    choose.hwndOwner = ownerHandle;
    EXPECT_FALSE(ChooseColorA(&choose));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(title, QString::fromUtf8("色の設定"));
  }
}

TEST_F(ColorDialogTest, CustomColoursGoInAndComeBackAndABadRecordIsRefused) {
  uint32_t custom[16];
  // Greys read the same in either byte order; entry 5, set to (10, 20, 30) in the hook, is what
  // proves the order on the way back, 0x1E140A.
  for (uint32_t i = 0; i < 16; ++i) custom[i] = i * 0x010101;
  SetDialogHook([](QDialog& d) {
    EXPECT_EQ(QColorDialog::customColor(3), QColor(3, 3, 3));
    QColorDialog::setCustomColor(5, QColor(10, 20, 30));  // as the user's "add" does
    static_cast<QAbstractButton*>(FindControlById(&d, 1))->click();
  });
  CHOOSECOLORA choose = Record(0x0000FF, CC_RGBINIT);
  choose.lpCustColors = custom;
  ASSERT_TRUE(ChooseColorA(&choose));
  EXPECT_EQ(choose.rgbResult, 0x0000FFu);
  EXPECT_EQ(custom[5], 0x1E140Au);
  EXPECT_EQ(custom[3], 0x030303u);

  // Only the size differs from the record just accepted. The hook is still set and would press OK,
  // so false here means refused, not cancelled.
  CHOOSECOLORA bad = choose;
  bad.lStructSize = 12;
  EXPECT_FALSE(ChooseColorA(&bad));
  EXPECT_FALSE(ChooseColorA(nullptr));
}

}  // namespace
