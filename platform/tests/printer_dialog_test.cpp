// The print and print-setup dialogs, filled by control id through the modal
// runner's hook, and the settings blocks they hand back.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <cstring>
#include <gtest/gtest.h>

#include "qvn/gdi/printer.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"

using namespace qvn;

namespace {

// Finds a control by its id and checks its class. The check can't be an ASSERT, which needs a void
// function, so a missing control is recorded and null is returned; callers use the pointer
// unchecked.
template <class W>
W* Control(QDialog& d, int id) {
  W* w = qobject_cast<W*>(FindControlById(&d, id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

// Copies the settings out and unlocks at once. The handle still belongs to the caller.
DEVMODEA ModeOf(uint32_t h) {
  DEVMODEA dm{};
  std::memcpy(&dm, GlobalLock(h), sizeof dm);
  GlobalUnlock(h);
  return dm;
}

class PrinterDialog : public ::testing::Test {
 protected:
  // The hooks capture locals of the test by reference, so the hook must be gone before the next
  // test opens a dialog. The handles the dialog filled in are freed here; 0 means none was handed
  // back.
  void TearDown() override {
    SetDialogHook(nullptr);
    if (devMode_) GlobalFree(devMode_);
    if (devNames_) GlobalFree(devNames_);
  }
  uint32_t devMode_ = 0, devNames_ = 0;
};

TEST_F(PrinterDialog, SetupChoosesPaperAndOrientation) {
  std::string title;
  SetDialogHook([&](QDialog& d) {
    title = d.windowTitle().toStdString();
    auto* printer = Control<QComboBox>(d, 1139);
    printer->setCurrentText("QVN PDF Writer");
    auto* paper = Control<QComboBox>(d, 1137);
    // In a list that can't be edited, setCurrentText changes nothing unless an entry matches
    // exactly, so this also checks the paper's label.
    paper->setCurrentText(QString::fromUtf8("はがき 100 x 148 mm"));
    // In the setup dialog this id is the landscape button; in the print dialog below the same id
    // is the selection button.
    Control<QRadioButton>(d, 1057)->setChecked(true);
    Control<QAbstractButton>(d, 1)->click();
  });
  uint32_t flags = PD_PRINTSETUP | PD_NOPAGENUMS;
  ASSERT_EQ(QvnPrintDialog(0, &flags, &devMode_, &devNames_, nullptr, nullptr, 1, 1), 1);
  EXPECT_EQ(title, "プリンタの設定");
  const DEVMODEA dm = ModeOf(devMode_);
  EXPECT_STREQ(dm.dmDeviceName, "QVN PDF Writer");
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_JAPANESE_POSTCARD);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  // Tenths of a millimetre, so 100 mm is 1000. Landscape doesn't swap width and length; only
  // dmOrientation tells of it.
  EXPECT_EQ(dm.dmPaperWidth, 1000);
  EXPECT_EQ(dm.dmPaperLength, 1480);
}

TEST_F(PrinterDialog, PrintReturnsThePageRangeAndCopies) {
  // Starts as true, so the check below fails if the hook never runs.
  bool selectionEnabled = true;
  SetDialogHook([&](QDialog& d) {
    Control<QComboBox>(d, 1139)->setCurrentText("QVN PDF Writer");
    selectionEnabled = Control<QRadioButton>(d, 1057)->isEnabled();
    Control<QRadioButton>(d, 1058)->setChecked(true);
    Control<QSpinBox>(d, 1152)->setValue(2);
    Control<QSpinBox>(d, 1153)->setValue(9);  // beyond the last page: held at 4
    Control<QSpinBox>(d, 1154)->setValue(3);
    Control<QAbstractButton>(d, 1)->click();
  });
  uint32_t flags = PD_ALLPAGES | PD_NOSELECTION;
  int32_t from = 0, to = 0;
  // The last two arguments bound the pages, here 1 to 4, which is why the 9 comes back as 4.
  ASSERT_EQ(QvnPrintDialog(0, &flags, &devMode_, &devNames_, &from, &to, 1, 4), 1);
  EXPECT_FALSE(selectionEnabled);
  EXPECT_TRUE(flags & PD_PAGENUMS);
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 4);
  EXPECT_EQ(ModeOf(devMode_).dmCopies, 3);
}

// The PDF writer prints into files only: "print to file" shows ticked and
// fixed for it, and the flag comes back; hidden on request, the flag still
// says that the output is a file.
TEST_F(PrinterDialog, ThePdfWriterPrintsToAFile) {
  for (const bool hide : {false, true}) {
    bool shown = false, ticked = false, fixed = false;
    SetDialogHook([&](QDialog& d) {
      Control<QComboBox>(d, 1139)->setCurrentText("QVN PDF Writer");
      // Looked up directly and not through Control, because a missing box is the expected outcome
      // when it is hidden.
      if (auto* toFile = qobject_cast<QCheckBox*>(FindControlById(&d, 1040))) {
        shown = true;
        ticked = toFile->isChecked();
        fixed = !toFile->isEnabled();
      }
      Control<QAbstractButton>(d, 1)->click();
    });
    uint32_t flags = PD_ALLPAGES | PD_NOSELECTION | (hide ? PD_HIDEPRINTTOFILE : 0);
    int32_t from = 0, to = 0;
    // The second pass hands in the blocks that the first one returned.
    ASSERT_EQ(QvnPrintDialog(0, &flags, &devMode_, &devNames_, &from, &to, 1, 4), 1);
    EXPECT_EQ(shown, !hide);
    EXPECT_EQ(ticked, !hide);
    EXPECT_EQ(fixed, !hide);
    EXPECT_TRUE(flags & PD_PRINTTOFILE) << hide;
  }
}

TEST_F(PrinterDialog, CancelChangesNothing) {
  // Starts with real blocks, so that a cancel that replaced or cleared them would show.
  ASSERT_EQ(QvnGetPrinterDefaults(&devMode_, &devNames_), 1);
  const uint32_t m = devMode_, n = devNames_;
  SetDialogHook([](QDialog& d) { Control<QAbstractButton>(d, 2)->click(); });
  uint32_t flags = PD_PRINTSETUP;
  EXPECT_EQ(QvnPrintDialog(0, &flags, &devMode_, &devNames_, nullptr, nullptr, 1, 1), 0);
  EXPECT_EQ(devMode_, m);
  EXPECT_EQ(devNames_, n);
  EXPECT_EQ(flags, PD_PRINTSETUP);
}

TEST_F(PrinterDialog, WithoutAnAnswerTheDialogIsCancelledAtOnce) {
  // No hook, no script and no display: cancelled, nothing waits.
  uint32_t flags = 0;
  // Relies on earlier tests having cleared their hook in TearDown.
  EXPECT_EQ(QvnPrintDialog(0, &flags, &devMode_, &devNames_, nullptr, nullptr, 1, 3), 0);
  EXPECT_EQ(devMode_, 0u);
}

}  // namespace
