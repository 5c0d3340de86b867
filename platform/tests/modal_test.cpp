/*
 * Runs dialogs through RunModal without a display, driven either by a function given to
 * SetDialogHook or by the JSON lines of the file that QVN_DIALOG_SCRIPT names; with neither, a
 * dialog is cancelled unshown. The fixture writes the script and points the variable at it, the
 * RunModal calls then take its lines in turn, and TearDown clears hook and variable for the next
 * test. The sample dialogs count their shows, edits and menu openings, so the tests can tell what
 * was done to them from what merely ended up set.
 */
#include "qvn/ui/modal.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "qvn/ui/app.h"
#include "testenv.h"

namespace {

using namespace qvn;

// A dialog with one control of each kind the runner fills. Its combo box is
// filled by the show handler, so a script can only choose its items when the
// dialog was shown before the script ran.
class SampleDialog : public QDialog {
 public:
  SampleDialog() {
    setObjectName("TSampleDlg");
    auto* layout = new QVBoxLayout(this);
    // The object name is the key by which a script's "set" and "press" entries find a control.
    // addWidget also makes the dialog the control's parent, so the dialog deletes it and the raw
    // pointers need no delete.
    auto add = [&](QWidget* w, const char* name) {
      w->setObjectName(name);
      layout->addWidget(w);
    };
    add(edit = new QLineEdit, "EName");
    add(combo = new QComboBox, "CBKind");
    add(check = new QCheckBox("c"), "ChkOpt");
    add(radioA = new QRadioButton("a"), "RBA");
    add(radioB = new QRadioButton("b"), "RBB");
    add(spin = new QSpinBox, "SpnCount");
    add(list = new QListWidget, "LBItems");
    add(ok = new QPushButton("OK"), "BBOk");
    add(cancel = new QPushButton("Cancel"), "BBCancel");
    add(disabled = new QLineEdit, "EDisabled");
    disabled->setEnabled(false);
    // Starts checked so that choosing RBB has something to undo: radio buttons with one parent
    // exclude each other.
    radioA->setChecked(true);
    spin->setRange(0, 99);
    list->addItems({"zero", "one", "two"});
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Qt emits textEdited for user edits but not for setText. Typing "abc" key by key would count
    // 3, so the count of 1 expected below means the text went in as one edit.
    connect(edit, &QLineEdit::textEdited, this, [this] { ++edits; });
  }
  void showEvent(QShowEvent* e) override {
    ++shows;
    // The count check keeps a second show from adding the three items again, which would leave two
    // entries for each text.
    if (combo->count() == 0) combo->addItems({"alpha", "beta", "gamma"});
    QDialog::showEvent(e);
  }
  QLineEdit* edit;
  QComboBox* combo;
  QCheckBox* check;
  QRadioButton *radioA, *radioB;
  QSpinBox* spin;
  QListWidget* list;
  QPushButton *ok, *cancel;
  QLineEdit* disabled;
  int shows = 0;
  int edits = 0;
};

class ModalTest : public testing::Test {
 protected:
  // Qt needs its application object before the first widget is built, so this has to succeed
  // before a test body makes a dialog.
  void SetUp() override { ASSERT_NE(EnsureApplication(), nullptr); }
  void TearDown() override {
    // The hooks capture locals of the test by reference, so one left in place would refer to dead
    // variables in the next test.
    SetDialogHook(nullptr);
    unsetenv("QVN_DIALOG_SCRIPT");
  }
  void Script(const std::string& lines) {
    const std::string path = test::MakeTempDir("script") + "/dialogs.jsonl";
    test::WriteFile(path, lines);
    setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  }
};

TEST_F(ModalTest, WithoutScriptOffscreenTheDialogIsCancelledAtOnce) {
  // The outcome below holds only without a display, so the test stops here if there is one.
  ASSERT_FALSE(HaveDisplay());
  SampleDialog d;
  bool rejected = false;
  // Code that listens for the signal must hear of the cancel even though the dialog was never
  // shown.
  QObject::connect(&d, &QDialog::rejected, [&] { rejected = true; });
  EXPECT_EQ(RunModal(d), QDialog::Rejected);
  EXPECT_TRUE(rejected);
  EXPECT_EQ(d.shows, 0);
  EXPECT_FALSE(d.isVisible());
}

TEST_F(ModalTest, ScriptLinesFillControlsAndPressButtonsInOrder) {
  // The blank line belongs to no dialog. The other five lines serve the first five dialogs below,
  // and the sixth finds the script used up.
  Script(R"({"dialog": "TSampleDlg", "set": {"EName": "abc", "CBKind": "gamma", "ChkOpt": true, "RBB": true, "SpnCount": 42, "LBItems": 2}, "press": "BBOk"}

{"set": {"EName": "second", "CBKind": 1}}
{"dialog": "TOtherDlg", "set": {"EName": "never"}, "press": "BBOk"}
{"set": {"EDisabled": "x", "Missing": 1, "SpnCount": "text"}, "press": "BBOk"}
not json
)");
  {
    SampleDialog d;
    EXPECT_EQ(RunModal(d), QDialog::Accepted);
    EXPECT_EQ(d.shows, 1);
    EXPECT_EQ(d.edit->text(), "abc");
    EXPECT_EQ(d.edits, 1);  // typed, not just set
    EXPECT_EQ(d.combo->currentText(), "gamma");
    EXPECT_TRUE(d.check->isChecked());
    EXPECT_TRUE(d.radioB->isChecked());
    EXPECT_FALSE(d.radioA->isChecked());
    EXPECT_EQ(d.spin->value(), 42);
    EXPECT_EQ(d.list->currentRow(), 2);
    EXPECT_FALSE(d.isVisible());
  }
  {
    SampleDialog d;  // filled but nothing pressed: cancelled
    EXPECT_EQ(RunModal(d), QDialog::Rejected);
    EXPECT_EQ(d.edit->text(), "second");
    // A number is taken as an index, here 1 for "beta", while the first line chose "gamma" by its
    // text.
    EXPECT_EQ(d.combo->currentIndex(), 1);
  }
  {
    SampleDialog d;  // another dialog expected: cancelled untouched
    // The line for TOtherDlg is used up by this mismatch; the next dialog gets the line after it.
    EXPECT_EQ(RunModal(d), QDialog::Rejected);
    EXPECT_EQ(d.edit->text(), "");
  }
  {
    SampleDialog d;  // bad entries are reported and skipped; the press still counts
    EXPECT_EQ(RunModal(d), QDialog::Accepted);
    // Three entries fail here, each for its own reason: a disabled control, a name that no control
    // has, and a text for a number. The spin box therefore keeps its starting 0.
    EXPECT_EQ(d.disabled->text(), "");
    EXPECT_EQ(d.spin->value(), 0);
  }
  {
    SampleDialog d;  // a broken line cancels its dialog
    EXPECT_EQ(RunModal(d), QDialog::Rejected);
    EXPECT_EQ(d.shows, 1);
  }
  {
    SampleDialog d;  // used up: as without a script
    EXPECT_EQ(RunModal(d), QDialog::Rejected);
    // The show count separates the two kinds of cancel: 1 for the broken line, which is still a
    // line of the script, and 0 once no line is left.
    EXPECT_EQ(d.shows, 0);
  }
}

// The inner dialog runs inside the outer one's button press, so the outer line must be used up
// before the press. If it were used up only when RunModal returned, the inner dialog would read
// the first line and its text would stay empty.
TEST_F(ModalTest, NestedDialogsTakeTheNextLine) {
  Script(R"({"press": "BBOk"}
{"set": {"EName": "inner"}, "press": "BBOk"}
)");
  SampleDialog outer;
  QString innerText;
  int innerResult = -1;
  // Drops the constructor's link from OK to accept. Slots run in the order they were connected, so
  // the outer dialog would otherwise be accepted before the inner one ran.
  QObject::disconnect(outer.ok, nullptr, &outer, nullptr);
  QObject::connect(outer.ok, &QPushButton::clicked, &outer, [&] {
    SampleDialog inner;
    innerResult = RunModal(inner);
    innerText = inner.edit->text();
    outer.accept();
  });
  EXPECT_EQ(RunModal(outer), QDialog::Accepted);
  EXPECT_EQ(innerResult, QDialog::Accepted);
  EXPECT_EQ(innerText, "inner");
}

TEST_F(ModalTest, HookDrivesTheShownDialog) {
  struct Case {
    std::function<void(QDialog&)> hook;
    int expected;
  };
  const Case cases[] = {
      {[](QDialog& d) { d.findChild<QPushButton*>("BBOk")->click(); }, QDialog::Accepted},
      {[](QDialog& d) { d.done(5); }, 5},
      {[](QDialog&) {}, QDialog::Rejected},  // left open: cancelled
      {[](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    bool wasVisible = false;
    // Replaces the hook of the previous case, whose captured wasVisible is already gone.
    // Visibility is noted before the case's own hook runs, since that may close the dialog.
    SetDialogHook([&](QDialog& d) {
      wasVisible = d.isVisible();
      c.hook(d);
    });
    SampleDialog d;
    EXPECT_EQ(RunModal(d), c.expected);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(d.isVisible());
  }
  EXPECT_TRUE(EscapePressedSinceLastQuery());  // the last case pressed Escape
  // Asking clears the mark, so one key press is reported once.
  EXPECT_FALSE(EscapePressedSinceLastQuery());
}

TEST_F(ModalTest, DialogThatRefusesToCloseOrDeletesItselfStillEnds) {
  class Stubborn : public SampleDialog {
   public:
    // Escape and close() both reach a QDialog through reject(), so with this override neither can
    // end the dialog and RunModal has to end it another way.
    void reject() override {}  // never closes by cancel
  };
  SetDialogHook([](QDialog&) {});
  {
    Stubborn d;
    EXPECT_EQ(RunModal(d), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
  }
  SetDialogHook([](QDialog& d) { d.accept(); });
  // Must be on the heap, because WA_DeleteOnClose deletes the dialog when it closes. The QPointer
  // turns null at that moment, and the result has to come back although its dialog is gone.
  QPointer<QDialog> p = new SampleDialog;
  p->setAttribute(Qt::WA_DeleteOnClose);
  EXPECT_EQ(RunModal(*p), QDialog::Accepted);
  EXPECT_TRUE(p.isNull());
}

}  // namespace

namespace {

// A dialog whose commands live in a pop-up menu: the menu's opening notes
// that it opened, its items close the dialog or count.
class MenuDialog : public QDialog {
 public:
  MenuDialog() {
    setObjectName("TMenuDlg");
    popup = new QMenu(this);
    popup->setObjectName("PopupMenu1");
    auto add = [this](const char* name) {
      QAction* a = popup->addAction(QString::fromLatin1(name));
      a->setObjectName(name);
      return a;
    };
    // Adds the number of openings so far, not 1: an item triggered before its menu opened would
    // add 0 and show up in the total.
    connect(add("MCount"), &QAction::triggered, this, [this] { counted += opened; });
    connect(add("MTake"), &QAction::triggered, this, &QDialog::accept);
    add("MOff")->setEnabled(false);
    connect(popup, &QMenu::aboutToShow, this, [this] { ++opened; });
  }
  QMenu* popup;
  int opened = 0;
  int counted = 0;
};

}  // namespace

// Names in a list are worked through in order and a failing one does not stop the rest: "Missing"
// opens no menu, and MTake still follows. Had the last MCount run after a fourth opening, counted
// would be 1 + 4 = 5.
TEST_F(ModalTest, ScriptChoosesMenuItemsByNameAfterOpeningTheirMenu) {
  Script(R"({"dialog": "TMenuDlg", "menu": ["MCount", "MOff", "Missing", "MTake", "MCount"]}
{"menu": "MOff"}
)");
  MenuDialog d;
  EXPECT_EQ(RunModal(d), QDialog::Accepted);
  EXPECT_EQ(d.counted, 1);  // the menu had opened before the item ran; the last one came after the close
  EXPECT_EQ(d.opened, 3);   // MCount, MOff (disabled, refused), MTake
  // Takes the second line, which gives a single name instead of a list and no "dialog", so it fits
  // whichever dialog comes next.
  MenuDialog again;
  EXPECT_EQ(RunModal(again), QDialog::Rejected);  // a disabled item does nothing
  EXPECT_EQ(again.counted, 0);
}
