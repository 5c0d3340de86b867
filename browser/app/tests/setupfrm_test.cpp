// The settings dialog on its own (in-process hooks) and from the main
// window's menu (a dialog script), offscreen.
#include "setupfrm.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "eventwait.h"
#include "fixture.h"
#include "lxreg.h"
#include "mainfrm.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

using namespace lorvex;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The limits in this text match the range 32 to 64 that the tests expect of the up-down. The
// dialog tests compare it with the whole box text, the menu test looks for it inside the box log.
const std::string kRangeMessage = "32 から 64 迄の整数を入力してください。";

// The dialog over a configuration of its own; boxes are recorded and
// answered OK.
class SetupDialog : public ::testing::Test {
 protected:
  // The application object has to exist before any widget is built, so EnsureApplication comes
  // first. The form works on config_ itself, not on a copy: the tests read the results of OK out
  // of this same object.
  void SetUp() override {
    qvn::EnsureApplication();
    // 48 lies inside the range and differs from both limits, so a value put back to the stored one
    // cannot be mistaken for a value cut to 32 or 64.
    config_.nThumbNailSize = 48;
    config_.CacheFileName = qvn::Sj("/cache/old.dat");
    config_.CacheIdxName = qvn::Sj("/cache/old.idx");
    config_.fUseMemCache = 1;
    config_.fIgnoreIniFile = 1;
    config_.fShowSplash = 0;
    // The three callbacks only record what the dialog asks of its owner: closing the cache,
    // switching the ready flag, and showing a help context. No main window or real cache takes
    // part.
    form_ = std::make_unique<TSetupFrm>(
        config_, [this] { ++closes_; }, [this](int32_t v) { lxEnable_.push_back(v); },
        [this](uint32_t c) { help_.push_back(c); });
    // With the hook answering at once, a refused OK comes back to the drive function without
    // anybody pressing a button in a box.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    // The hooks are set through free functions and capture this fixture, so they must be gone
    // before it is destroyed.
    qvn::SetMessageBoxHook({});
    qvn::SetDialogHook({});
  }
  // Looks the control up by its object name. A value-returning function cannot use ASSERT, so a
  // missing control is reported here and null goes back to the caller, which must check it or will
  // crash on using it.
  template <class T>
  T* Child(const char* name) {
    T* w = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Runs the dialog with `drive` working on it; returns its result.
  int Run(std::function<void(QDialog&)> drive) {
    // The hook must be set before RunModal, which calls it once the dialog is up. Clearing it
    // afterwards keeps a later dialog from being driven by a function whose captured locals have
    // ended.
    qvn::SetDialogHook(std::move(drive));
    const int r = qvn::RunModal(*form_);
    qvn::SetDialogHook({});
    return r;
  }

  TLxReg config_;
  // Declared after config_, so it is destroyed before the configuration it works on.
  std::unique_ptr<TSetupFrm> form_;
  int closes_ = 0;
  // The flag values in the order the dialog passed them: 0 when it is shown and 1 when it has
  // ended.
  std::vector<int32_t> lxEnable_;
  std::vector<uint32_t> help_;
  std::vector<qvn::MessageBoxRequest> boxes_;
};

}  // namespace

// Both limits count as allowed, and blanks around the number are dropped but not blanks inside it.
// "0x30" would be 48 in hexadecimal yet is refused, as are full-width digits and a number too
// large for an int.
TEST(SetupLogic, ThumbSizeTextIsAnIntegerWithinTheRange) {
  struct Case {
    const char* text;
    std::optional<int> size;
  } cases[] = {{"32", 32},       {"64", 64},      {" 40 ", 40},  {"31", std::nullopt}, {"65", std::nullopt},
               {"-48", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"4 8", std::nullopt},
               {"48px", std::nullopt}, {"0x30", std::nullopt}, {"99999999999999", std::nullopt},
               {"４８", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ThumbSizeFromText(U(c.text), 32, 64), c.size) << c.text;
}

// The extension is searched for only behind the last folder or drive separator, and a name without
// one gets it appended. An empty name gives ".idx" here, while the dialog stores an empty index
// name for an empty data name.
TEST(SetupLogic, TheIndexNameTakesTheDataNameWithItsExtensionChanged) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/Lorvex4.dat", "/a/Lorvex4.idx"},
      {"C:\\cache\\thumbs", "C:\\cache\\thumbs.idx"},
      {"/a.b/thumbs", "/a.b/thumbs.idx"},          // a dot of a folder is no extension
      {"C:\\x.y\\z", "C:\\x.y\\z.idx"},
      {"c:thumbs", "c:thumbs.idx"},
      {"/a/t.tar.dat", "/a/t.tar.idx"},            // only the last extension
      {qvn::Sj("/a/表.dat"), qvn::Sj("/a/表.idx")},  // 表 ends in the byte of a backslash
      {qvn::Sj("/a/表"), qvn::Sj("/a/表.idx")},
      {"", ".idx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeFileExtSjis(c.in, ".idx"), c.out) << c.in;
}

TEST_F(SetupDialog, EveryControlWithItsCaptionAndHelpContext) {
  EXPECT_EQ(form_->objectName(), "SetupFrm");
  EXPECT_EQ(form_->windowTitle(), U("ﾛｰｳﾞｪｸｽの設定"));
  EXPECT_EQ(qvn::HelpContextOf(form_.get()), 510u);
  struct Control {
    const char* name;
    const char* caption;  // nullptr: no caption
    uint32_t help;
    bool visible;
  } controls[] = {
      {"Edit1", nullptr, 120, true},
      {"Edit2", nullptr, 121, true},
      {"BBBrowse", "参照(&B)", 122, true},
      {"CheckBox1", "ini ﾌｧｲﾙを無視する(&I)", 123, false},
      {"CheckBox2", "ﾒﾓﾘｷｬｯｼｭを使う(&C)", 124, true},
      {"CheckBox3", "起動画面を表示する(&S)", 125, false},
      {"BBOk", "OK", 126, true},
      {"BBCancel", "ｷｬﾝｾﾙ", 127, true},
      {"BBHelp", "ﾍﾙﾌﾟ(&H)", 128, true},
  };
  // The checks run inside the dialog because isVisible is false for every child of a window that
  // is not shown. CheckBox1 and CheckBox3 exist with caption and help context but stay hidden.
  Run([&](QDialog&) {
    for (const Control& c : controls) {
      QWidget* w = Child<QWidget>(c.name);
      // ASSERT leaves only the lambda, not the test; the dialog still ends and the checks after
      // Run still take place.
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(qvn::HelpContextOf(w), c.help) << c.name;
      EXPECT_EQ(w->isVisible(), c.visible) << c.name;
      // The two edits are no buttons, so their null captions are never turned into text.
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        EXPECT_EQ(b->text(), U(c.caption)) << c.name;
      }
    }
    EXPECT_EQ(Child<QLabel>("Label1")->text(), U("ｻﾑﾈｲﾙの大きさ(&T)："));
    EXPECT_EQ(Child<QLabel>("Label1")->buddy(), Child<QLineEdit>("Edit1"));
    EXPECT_EQ(Child<QLabel>("Label2")->text(), U("ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ名(&F)："));
    EXPECT_EQ(Child<QLabel>("Label2")->buddy(), Child<QLineEdit>("Edit2"));
    EXPECT_EQ(Child<QLineEdit>("Edit2")->maxLength(), 260);
    EXPECT_TRUE(Child<QPushButton>("BBOk")->isDefault());
    // The dialog clears the ready flag while it is shown and starts in Edit1.
    EXPECT_EQ(lxEnable_, std::vector<int32_t>{0});
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>("Edit1"));
  });
  // Read after Run, because the closing 1 arrives only when the dialog has ended.
  EXPECT_EQ(lxEnable_, (std::vector<int32_t>{0, 1}));
}

TEST_F(SetupDialog, ShowsTheStoredValues) {
  // Changed after the form was built, and still the dialog must show it: the values are read when
  // the dialog opens, not in the constructor.
  config_.fShowSplash = 1;
  Run([&](QDialog&) {
    EXPECT_EQ(Child<QLineEdit>("Edit1")->text(), "48");
    EXPECT_EQ(Child<QAbstractSlider>("UpDown1")->value(), 48);
    EXPECT_EQ(Child<QLineEdit>("Edit2")->text(), "/cache/old.dat");
    EXPECT_TRUE(Child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("CheckBox3")->isChecked());
  });
}

TEST_F(SetupDialog, TheUpDownStepsByEightWithinItsRangeWithoutWrapping) {
  Run([&](QDialog&) {
    auto* upDown = Child<QAbstractSlider>("UpDown1");
    auto* edit = Child<QLineEdit>("Edit1");
    EXPECT_EQ(upDown->minimum(), 32);
    EXPECT_EQ(upDown->maximum(), 64);
    // From the stored 48 one step gives 56, the next 64, and the third would give 72 but stays at
    // 64.
    upDown->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(edit->text(), "56");
    upDown->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    upDown->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(edit->text(), "64");
    // A number typed in the edit is where the arrows go on from.
    edit->setText("33");
    // 33 less 8 is 25, which is below the range and becomes 32; a further step down stays there
    // instead of wrapping round to 64.
    upDown->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(edit->text(), "32");
    upDown->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(edit->text(), "32");
    // The arrow keys in the edit step it too.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(edit, &up);
    EXPECT_EQ(edit->text(), "40");
    form_->reject();
  });
}

TEST_F(SetupDialog, OkStoresTheValues) {
  const int r = Run([&](QDialog&) {
    Child<QLineEdit>("Edit1")->setText("56");
    Child<QCheckBox>("CheckBox2")->setChecked(false);
    Child<QPushButton>("BBOk")->click();
  });
  EXPECT_EQ(r, QDialog::Accepted);
  EXPECT_EQ(config_.nThumbNailSize, 56);
  // One changed switch and one changed size are stored together by a single OK.
  EXPECT_EQ(config_.fUseMemCache, 0);
  EXPECT_EQ(config_.fIgnoreIniFile, 1);  // the hidden switches as they were
  EXPECT_EQ(config_.fShowSplash, 0);
  EXPECT_EQ(closes_, 0);  // the same cache file: the cache stays open
  EXPECT_EQ(config_.CacheIdxName, "/cache/old.idx");
  EXPECT_TRUE(boxes_.empty());
}

// What is typed lives only in the controls until OK, so Cancel has nothing to undo and the cache
// is not closed for the new name.
TEST_F(SetupDialog, CancelStoresNothing) {
  const int r = Run([&](QDialog&) {
    Child<QLineEdit>("Edit1")->setText("32");
    Child<QLineEdit>("Edit2")->setText("/cache/new.dat");
    Child<QPushButton>("BBCancel")->click();
  });
  EXPECT_EQ(r, QDialog::Rejected);
  EXPECT_EQ(config_.nThumbNailSize, 48);
  EXPECT_EQ(config_.CacheFileName, "/cache/old.dat");
  EXPECT_EQ(closes_, 0);
}

TEST_F(SetupDialog, ASizeThatIsNoAllowedNumberGivesTheRangeMessageAndKeepsTheDialogOpen) {
  // The same form is run once for each text, and each run starts again from the stored values; the
  // boxes are cleared so that the count below belongs to one run.
  for (const char* text : {"abc", "", "31", "65", "99999999999999"}) {
    boxes_.clear();
    bool stayed = false;
    QString after;
    Run([&](QDialog&) {
      Child<QLineEdit>("Edit1")->setText(U(text));
      // A valid change beside the bad size: it must not be stored either, which shows that the
      // size is checked before anything is written to the configuration.
      Child<QCheckBox>("CheckBox2")->setChecked(false);
      Child<QPushButton>("BBOk")->click();
      // Taken while the dialog is still running, since after Run it is closed in either case.
      stayed = form_->isVisible();
      after = Child<QLineEdit>("Edit1")->text();
      // Cancel after the refused OK leaves everything as it was.
      Child<QPushButton>("BBCancel")->click();
    });
    EXPECT_TRUE(stayed) << text;
    EXPECT_EQ(after, "48") << text;  // the stored size is put back
    // Exactly one box: the stored size is back in the edit by then, so the Cancel that follows
    // raises no second message.
    ASSERT_EQ(boxes_.size(), 1u) << text;
    EXPECT_EQ(boxes_[0].text, kRangeMessage);
    EXPECT_EQ(boxes_[0].caption, "ﾛｰｳﾞｪｸｽ");
    EXPECT_EQ(boxes_[0].style & qvn::MB_ICONMASK, qvn::MB_ICONWARNING);
    EXPECT_TRUE(boxes_[0].style & qvn::MB_SETFOREGROUND);
    EXPECT_EQ(config_.nThumbNailSize, 48);
    EXPECT_EQ(config_.fUseMemCache, 1) << text;
  }
}

TEST_F(SetupDialog, LeavingTheSizeForAnotherControlChecksIt) {
  Run([&](QDialog&) {
    auto* edit = Child<QLineEdit>("Edit1");
    edit->setText("7");
    Child<QLineEdit>("Edit2")->setFocus(Qt::TabFocusReason);
    // Sent by hand so that the edit gets the event even if setFocus delivers none. If it did
    // deliver one, this second event finds 48 in the edit and adds no box, so the count below is
    // one in both cases.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), "48");
    form_->reject();
  });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kRangeMessage);
}

TEST_F(SetupDialog, ANewCacheFileNameClosesTheCacheAndNamesBothFiles) {
  struct Case {
    std::string typed, data, idx;
  } cases[] = {
      {"/cache/new.dat", "/cache/new.dat", "/cache/new.idx"},
      {"/cache/thumbs", "/cache/thumbs", "/cache/thumbs.idx"},
      {"/キャッシュ/海.dat", qvn::Sj("/キャッシュ/海.dat"), qvn::Sj("/キャッシュ/海.idx")},
      {"", "", ""},  // the default files again
  };
  for (const Case& c : cases) {
    // Each case must start from the old names, as the case before it has stored its own and a name
    // that does not change closes nothing.
    config_.CacheFileName = qvn::Sj("/cache/old.dat");
    config_.CacheIdxName = qvn::Sj("/cache/old.idx");
    closes_ = 0;
    Run([&](QDialog&) {
      Child<QLineEdit>("Edit2")->setText(QString::fromStdString(c.typed));
      Child<QPushButton>("BBOk")->click();
    });
    EXPECT_EQ(closes_, 1) << c.typed;
    // The name is typed as Unicode but stored in Shift-JIS, hence the expected values built with
    // Sj.
    EXPECT_EQ(config_.CacheFileName, c.data);
    EXPECT_EQ(config_.CacheIdxName, c.idx);
  }
}

TEST_F(SetupDialog, ACacheFileNameWithoutAFormInTheSystemsTextIsRefused) {
  bool stayed = false;
  Run([&](QDialog&) {
    Child<QLineEdit>("Edit2")->setText(U("/cache/\u00A5.dat"));  // the yen sign has no form there
    Child<QPushButton>("BBOk")->click();
    stayed = form_->isVisible();
    form_->reject();
  });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ名に使えない文字が含まれています。");
  // The name is checked before the cache is closed, so a refused name leaves the open cache and
  // the stored names alone.
  EXPECT_EQ(closes_, 0);
  EXPECT_EQ(config_.CacheFileName, qvn::Sj("/cache/old.dat"));
}

TEST_F(SetupDialog, BrowseOffersDatFilesAndPutsTheChoiceInTheEdit) {
  const std::string dir = qvn::test::MakeTempDir("browse");
  QString seenName, seenSuffix;
  QStringList seenFilters;
  Run([&](QDialog& setup) {
    // Replaces the hook while the setup dialog runs, and must do so before the click, which opens
    // the file dialog and returns only when that has ended. Run clears this hook too at its end.
    qvn::SetDialogHook([&](QDialog& d) {
      auto& f = dynamic_cast<QFileDialog&>(d);
      seenName = f.objectName();
      seenSuffix = f.defaultSuffix();
      seenFilters = f.nameFilters();
      // fileNameEdit is the object name Qt gives the name field of its own, non-native file
      // dialog.
      f.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir + "/thumbs.dat"));
      // QFileDialog makes accept protected; called through the QDialog base it is public and still
      // reaches the file dialog's override.
      static_cast<QDialog&>(f).accept();
    });
    setup.findChild<QPushButton*>("BBBrowse")->click();
    setup.reject();
  });
  EXPECT_EQ(seenName, "OpenDialog1");
  EXPECT_EQ(seenSuffix, "dat");
  EXPECT_EQ(seenFilters, QStringList{U("ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ(*.dat)")});
  // The edit keeps the chosen path after the rejected run, so it can be read here; it is not
  // stored in the configuration.
  EXPECT_EQ(Child<QLineEdit>("Edit2")->text().toStdString(), dir + "/thumbs.dat");
}

TEST_F(SetupDialog, HelpButtonAndF1AskForTheirContexts) {
  Run([&](QDialog&) {
    Child<QPushButton>("BBHelp")->click();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(Child<QWidget>("Edit2"), &f1);
    QApplication::sendEvent(Child<QWidget>("CheckBox2"), &f1);
    form_->reject();
  });
  // The button asks for the context of the whole dialog, 510, and not for its own 128. F1 asks for
  // the context of the control that receives the key.
  EXPECT_EQ(help_, (std::vector<uint32_t>{510, 121, 124}));
}

// ---------------------------------------------------------------------------
// From the main window, driven by a dialog script.

namespace {

class SetupFromMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    folder_ = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder_ + "/a.bmp", 40, 30, 1);
    lxtest::WriteBmpPicture(folder_ + "/b.bmp", 100, 20, 2);
    std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + folder_ +
                      "\nTitle0=album\n[Option]\nnFolderViewMode=5\n";
    // The ini file and the emptied registry must be in place before a test creates the main
    // window, which takes its album and its settings from them.
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    boxLog_ = qvn::test::UseBoxLog();
    ForgetSettings();
  }
  void TearDown() override {
    // The environment belongs to the process, so a script left set would also drive the dialogs of
    // later tests.
    unsetenv("QVN_DIALOG_SCRIPT");
    ForgetSettings();
  }
  // Tests of one process share the registry and the data folder: each starts
  // and leaves them without the browser's settings and cache.
  static void ForgetSettings() {
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, kLxRegistryKey);
    // Covers only the default cache names. A test that puts other files into the data folder has
    // to remove them itself.
    for (const char* name : {"Lorvex4.dat", "Lorvex4.idx"})
      std::filesystem::remove(qvn::JoinPath(qvn::DataFolder(), name));
  }
  // Each line of the script is a JSON object with the dialog's name, the values to set by control
  // name, and the button or buttons to press. It must be set before the dialog opens.
  void Script(const std::string& lines) {
    const std::string path = qvn::test::MakeTempDir("script") + "/setup.jsonl";
    qvn::test::WriteFile(path, lines);
    setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  }
  // Paints the grid and waits until each of its thumbnails is there.
  static void MakeThumbnails(TMainFrm& main) {
    QApplication::processEvents();
    // repaint draws at once, where update would only queue the painting; the wait that follows
    // therefore starts after the grid has been painted.
    main.grid()->repaint();
    EXPECT_TRUE(lxtest::WaitUntil([&] { return !main.thumbnailsPending(); }));
  }
  // The window is ready when its flag is 1, the same flag the setup dialog clears while it is
  // shown. The caller owns the window, and destroying it ends the run.
  std::unique_ptr<TMainFrm> Open() {
    auto main = std::make_unique<TMainFrm>();
    main->show();
    EXPECT_TRUE(lxtest::WaitUntil([&] { return main->lxEnable() == 1; }));
    return main;
  }

  std::string folder_;
  std::string boxLog_;
};

}  // namespace

TEST_F(SetupFromMenu, TheMenuItemAndToolButtonAreEnabled) {
  auto main = Open();
  EXPECT_TRUE(main->action("MFileSetup")->isEnabled());
  auto* button = main->findChild<QToolButton*>("SBSetup");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  // Button and menu share one action, so enabling or triggering it holds for both.
  EXPECT_EQ(button->defaultAction(), main->action("MFileSetup"));
}

TEST_F(SetupFromMenu, StoredValuesReadBackAfterExitAndThumbnailsGoToTheNewCacheFiles) {
  const std::string cacheDir = qvn::test::MakeTempDir("cache");
  const std::string data = cacheDir + "/thumbs.dat", idx = cacheDir + "/thumbs.idx";
  // The path goes into the JSON as it is, so it must contain no quote or backslash.
  Script("{\"dialog\": \"SetupFrm\", \"set\": {\"UpDown1\": 40, \"CheckBox2\": false, \"Edit2\": \"" + data +
         "\"}, \"press\": \"BBOk\"}\n");
  {
    // The inner block destroys the main window before the registry and the new files are checked,
    // as after an exit.
    auto main = Open();
    main->treeView()->setCurrentItem(main->treeView()->topLevelItem(0));
    // Fills the cache under its default name first, so that the change of name has an open cache
    // to close. The index is not on the disk until that close, which the next check relies on.
    MakeThumbnails(*main);
    const std::string oldIdx = qvn::JoinPath(qvn::DataFolder(), "Lorvex4.idx");
    ASSERT_FALSE(std::filesystem::exists(oldIdx));
    main->action("MFileSetup")->trigger();
    // The old cache was closed at once: its index is on the disk.
    EXPECT_TRUE(std::filesystem::exists(oldIdx));
    EXPECT_FALSE(std::filesystem::exists(idx));
    EXPECT_EQ(main->lxEnable(), 1);
    EXPECT_EQ(main->config().nThumbNailSize, 40);
    // The forced listing after the dialog makes the thumbnails into the new files.
    MakeThumbnails(*main);
    EXPECT_EQ(main->gridGeometry().size(), 40);
  }
  EXPECT_GT(std::filesystem::file_size(data), 0u);
  EXPECT_TRUE(std::filesystem::exists(idx));
  // A fresh object, so the values can come only from the registry and not from the window's own
  // configuration.
  TLxReg after;
  after.LoadRegistry();
  EXPECT_EQ(after.nThumbNailSize, 40);
  EXPECT_EQ(after.fUseMemCache, 0);
  EXPECT_EQ(after.CacheFileName, data);
  EXPECT_EQ(after.CacheIdxName, idx);
  EXPECT_TRUE(qvn::test::ReadFile(boxLog_).empty());
}

// A name without a folder is kept as typed and names a file of the data
// folder, whatever the current folder of the run.
TEST_F(SetupFromMenu, ARelativeCacheFileNameLiesInTheDataFolder) {
  const std::string data = qvn::JoinPath(qvn::DataFolder(), "rel.dat");
  const std::string idx = qvn::JoinPath(qvn::DataFolder(), "rel.idx");
  // Leftovers of an earlier run would satisfy the checks at the end; remove does nothing when the
  // file is not there.
  std::filesystem::remove(data);
  std::filesystem::remove(idx);
  Script("{\"dialog\": \"SetupFrm\", \"set\": {\"Edit2\": \"rel.dat\"}, \"press\": \"BBOk\"}\n");
  {
    auto main = Open();
    main->treeView()->setCurrentItem(main->treeView()->topLevelItem(0));
    main->action("MFileSetup")->trigger();
    EXPECT_EQ(main->config().CacheFileName, "rel.dat");
    MakeThumbnails(*main);
  }
  EXPECT_GT(std::filesystem::file_size(data), 0u);
  EXPECT_TRUE(std::filesystem::exists(idx));
  TLxReg after;
  after.LoadRegistry();
  EXPECT_EQ(after.CacheFileName, "rel.dat");
  // The index name is derived from the typed text, so it has no folder either.
  EXPECT_EQ(after.CacheIdxName, "rel.idx");
  std::filesystem::remove(data);
  std::filesystem::remove(idx);
}

TEST_F(SetupFromMenu, ATextThatIsNoNumberGivesTheRangeMessageNotAFailure) {
  // OK is refused and leaves the dialog open, so the script needs BBCancel as a second press to
  // end it.
  Script("{\"dialog\": \"SetupFrm\", \"set\": {\"Edit1\": \"abc\"}, \"press\": [\"BBOk\", \"BBCancel\"]}\n");
  {
    auto main = Open();
    main->action("MFileSetup")->trigger();
    // Nothing is stored for this test, so 64 is the size the browser starts with, and the refused
    // text must not change it.
    EXPECT_EQ(main->config().nThumbNailSize, 64);
    EXPECT_EQ(main->lxEnable(), 1);
  }
  const std::string log = qvn::test::ReadFile(boxLog_);
  EXPECT_NE(log.find(kRangeMessage), std::string::npos) << log;
  EXPECT_NE(log.find("ﾛｰｳﾞｪｸｽ"), std::string::npos) << log;
  TLxReg after;
  after.LoadRegistry();
  EXPECT_EQ(after.nThumbNailSize, 64);
}
