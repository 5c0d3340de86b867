// The group dialogs through the library's exports, driven by dialog scripts
// and hooks as a host drives them: 0, 1 and 64 groups, the limits and the
// messages, folders made or refused, TWAIN groups, and the new-group dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "grpdlg_logic.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "records/group_rec.h"
#include "testenv.h"
#include "tsydll.h"

namespace {

using tsytest::Export;
using MntFn = int16_t (*)(TGroupRec*, char*, int32_t);
using NewFn = int32_t (*)(char*, char*, char*);

// Turns a literal of this source into the Shift-JIS bytes that the records hold.
std::string S(const char* utf8) { return qvn::Utf8ToSjisLossy(utf8); }
// The way back: reads a text field of a fixed size and gives UTF-8 for comparing. The size bounds
// the read when a field is filled to its last byte.
std::string U(const char* field, size_t size) { return qvn::SjisToUtf8(qvn::FieldText(field, size)); }
// Folder names in the records are Shift-JIS as well, while the file system calls here take the
// native form. The result is dereferenced unchecked, so the path must be one that Shift-JIS can
// express.
std::string Sjis(const std::string& native) { return *qvn::SjisFromNativePath(native); }

// Holds what a host would supply: the two exports, a scratch folder, the caller's buffer for the
// current group, and the answers to message boxes.
class GroupDialogs : public testing::Test {
 protected:
  void SetUp() override {
    mnt_ = Export<MntFn>("DoMntGrpDlg");
    newGrp_ = Export<NewFn>("DoNewGrpDlg");
    ASSERT_TRUE(mnt_ && newGrp_);
    dir_ = qvn::test::MakeTempDir("groups");
    qvn::test::UseSaneTestDevices(0);  // no TWAIN sources unless a test asks
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);  // UTF-8
      // Answers are used up in order, and after that each box gets OK. A question about making a
      // folder is therefore agreed to unless a test puts a refusal in replies_.
      if (replies_.empty()) return qvn::IDOK;
      const int reply = replies_.front();
      replies_.erase(replies_.begin());
      return reply;
    });
  }
  void TearDown() override {
    // The message hook refers to this fixture, and a leftover script would drive the dialogs of
    // the next test, so all three settings are cleared here.
    qvn::SetMessageBoxHook({});
    qvn::SetDialogHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
  }
  // The array: n groups, then `empty` records with empty names, then one
  // guard record that no call may write (it lies past the caller's count).
  std::vector<TGroupRec> Groups(int n, int empty = 0) {
    const int guard = 1;
    // There is at least the guard record, so data() points to real memory even when a test tells
    // the dialog that the array has no entries.
    std::vector<TGroupRec> g(static_cast<size_t>(n + empty + guard));
    std::memset(g.data(), 0, g.size() * sizeof(TGroupRec));
    for (int i = 0; i < n; ++i) {
      // The folders exist from the start. A group that is not changed therefore raises no question
      // about making its folder.
      const std::string folder = dir_ + "/g" + std::to_string(i);
      std::filesystem::create_directories(folder);
      qvn::CopyToField(g[i].Name, 256, S(("分類" + std::to_string(i)).c_str()));
      qvn::CopyToField(g[i].Path, 256, Sjis(folder));
      g[i].Kind = 0x7700 | (i % 5);  // only the low byte counts
    }
    // The fill is a pattern that a group record would not have. Both a written name and a zeroed
    // end record would show against it.
    std::memset(&g[static_cast<size_t>(n + empty)], 'Z', sizeof(TGroupRec));
    return g;
  }
  bool Guarded(const TGroupRec& r) {
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
      if (b[i] != 'Z') return false;
    return true;
  }
  // Looks for a part of the text, because some messages also carry a path that differs from run to
  // run.
  bool Saw(const char* utf8) const {
    for (const std::string& b : boxes_)
      if (b.find(utf8) != std::string::npos) return true;
    return false;
  }
  void Script(const std::string& lines) { qvn::test::UseDialogScript(lines); }

  MntFn mnt_ = nullptr;
  NewFn newGrp_ = nullptr;
  std::string dir_;
  std::vector<std::string> boxes_;
  std::vector<int> replies_;
  char current_[256] = {};
};

TEST(GroupRecord, OneSharedPackedDeclaration) {
  // Two text fields of 256 bytes and a 32-bit kind make 516. Host and library share this layout in
  // memory, so a change in size must stop the build.
  static_assert(sizeof(TGroupRec) == 516);
  TGroupRec r{};
  EXPECT_EQ(reinterpret_cast<char*>(&r.Kind) - reinterpret_cast<char*>(&r), 512);
}

TEST_F(GroupDialogs, AnEmptyListOpensWithOtherOnTheDataFolderAndOkWritesItAndAnEndRecord) {
  // Three records with empty names count as an empty list. The dialog then offers one group of its
  // own, and since the array has room left, an empty name is written behind it as the end mark.
  std::vector<TGroupRec> g = Groups(0, 3);
  Script(R"({"dialog": "TMntGrpDlg1", "press": "BOk"})");
  // The export returns 1 for OK and 2 for Cancel in these tests.
  EXPECT_EQ(mnt_(g.data(), current_, 3), 1);
  EXPECT_EQ(U(g[0].Name, 256), "その他");
  EXPECT_EQ(qvn::FieldText(g[0].Path, 256), Sjis(qvn::DataFolder()));
  EXPECT_EQ(g[0].Kind, 0);
  EXPECT_EQ(g[1].Name[0], '\0');
  EXPECT_TRUE(Guarded(g[3]));
  EXPECT_EQ(U(current_, 256), "その他");
}

TEST_F(GroupDialogs, OneGroupRenamedWithANewFolderThatIsMadeOnRequest) {
  std::vector<TGroupRec> g = Groups(1, 1);
  // The buffer is read as well as written: it names the group that is selected when the dialog
  // opens, and returns the name of the one selected at the end.
  std::strcpy(current_, S("分類0").c_str());
  // Two levels are missing, so the dialog has to make the parent too. The hook agrees to the
  // question with its default OK.
  const std::string made = dir_ + "/新しい/下";
  // The settings are filled in before the buttons are pressed. BBApply is what moves them into the
  // group; BOk then writes the list to the caller's array.
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "旅行", "EDirectory": ")" + made +
         R"(", "CBKind": 3}, "press": ["BBApply", "BOk"]})");
  EXPECT_EQ(mnt_(g.data(), current_, 2), 1);
  EXPECT_TRUE(Saw("」のﾌｫﾙﾀﾞがありません。作成しますか？"));
  EXPECT_TRUE(Saw("分類を更新しました"));
  EXPECT_TRUE(std::filesystem::is_directory(made));
  EXPECT_EQ(U(g[0].Name, 256), "旅行");
  EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(g[0].Path, 256)), made);
  EXPECT_EQ(g[0].Kind, 3);
  EXPECT_EQ(g[1].Name[0], '\0');
  EXPECT_EQ(U(current_, 256), "旅行");
}

TEST_F(GroupDialogs, SixtyFourGroupsAreWrittenWithoutAnEndRecordAndASixtyFifthIsRefused) {
  // The array is exactly full: 64 groups for a count of 64. An end record would land in the guard,
  // so none may be written. The folder in the script exists, which leaves the limit as the reason
  // for refusing the new group.
  std::vector<TGroupRec> g = Groups(64, 0);
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "六十五", "EDirectory": ")" + dir_ +
         R"("}, "press": ["BBNew", "BOk"]})");
  EXPECT_EQ(mnt_(g.data(), current_, 64), 1);
  EXPECT_TRUE(Saw("これ以上分類を追加できません"));
  EXPECT_FALSE(Saw("分類を追加しました"));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(U(g[i].Name, 256), "分類" + std::to_string(i));
    // The kinds went in with 0x77 in the second byte. Finding the bare number shows that the upper
    // bytes are replaced and not kept.
    EXPECT_EQ(g[i].Kind, i % 5);  // all 32 bits written
  }
  EXPECT_TRUE(Guarded(g[64]));
}

TEST_F(GroupDialogs, ACallersArrayOfNoEntriesIsNeverWritten) {
  // Here the guard is g[0] itself, so one record written in spite of the count would be noticed.
  // OK still returns 1.
  for (int32_t max : {0, -1}) {
    std::vector<TGroupRec> g = Groups(0, 0);
    Script(R"({"dialog": "TMntGrpDlg1", "press": "BOk"})");
    EXPECT_EQ(mnt_(g.data(), current_, max), 1) << max;
    EXPECT_TRUE(Guarded(g[0])) << max;
  }
  // And a new group cannot be added to it.
  std::vector<TGroupRec> g = Groups(0, 0);
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "新", "EDirectory": ")" + dir_ +
         R"("}, "press": ["BBNew", "BOk"]})");
  EXPECT_EQ(mnt_(g.data(), current_, 0), 1);
  EXPECT_TRUE(Saw("これ以上分類を追加できません"));
  EXPECT_TRUE(Guarded(g[0]));
}

TEST_F(GroupDialogs, AddingChecksTheNameAndTheFolder) {
  std::vector<TGroupRec> g = Groups(1, 3);
  // One byte over the limit of 255.
  const std::string longName(256, 'n');
  // The folder path is made 256 bytes long whatever the scratch folder is called: its length, one
  // slash, and 255 minus that length.
  const std::string longFolder = dir_ + "/" + std::string(255 - dir_.size(), 'f');  // 256 bytes
  // Six script lines, one for each opening of the dialog. The first five stop after BBNew and so
  // end as Cancel, in the same order as the messages in the loop below. The sixth presses OK.
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "分類0"}, "press": "BBNew"})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": ""}, "press": "BBNew"})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": ")" + longName + R"(", "EDirectory": ")" + dir_ +
         R"("}, "press": "BBNew"})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "長い", "EDirectory": ")" + longFolder +
         R"("}, "press": "BBNew"})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "空", "EDirectory": "", "CBKind": 0}, "press": "BBNew"})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "写真", "EDirectory": "", "CBKind": 2}, "press": ["BBNew", "BOk"]})");
  for (const char* want : {"この分類はすでにあります。", "分類を指定してください。", "分類名は255ﾊﾞｲﾄ以内で指定してください。",
                           "ﾌｫﾙﾀﾞ名は255ﾊﾞｲﾄ以内で指定してください。", "ﾌｫﾙﾀﾞを指定してください。"}) {
    boxes_.clear();
    // Cancel also writes the list back, so the array has to be unchanged for the next round. It
    // is, because each of these additions was refused.
    EXPECT_EQ(mnt_(g.data(), current_, 3), 2);  // the script ends without OK: cancelled
    EXPECT_TRUE(Saw(want)) << want;
    EXPECT_FALSE(Saw("分類を追加しました"));
    EXPECT_FALSE(std::filesystem::exists(longFolder));
  }
  // A Photo CD group needs no folder.
  boxes_.clear();
  // The folder is as empty as in the fifth line. Kind 2 in place of kind 0 is what makes the
  // addition succeed.
  EXPECT_EQ(mnt_(g.data(), current_, 3), 1);
  EXPECT_TRUE(Saw("分類を追加しました"));
  EXPECT_EQ(U(g[1].Name, 256), "写真");
  EXPECT_EQ(g[1].Kind, 2);
  EXPECT_EQ(g[2].Name[0], '\0');
}

TEST_F(GroupDialogs, ARelativeFolderLiesBelowTheDataFolderAndAFolderThatCannotBeMadeSaysSo) {
  std::vector<TGroupRec> g = Groups(1, 3);
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  // Moves the working directory away from the data folder. A relative path resolved against the
  // wrong one would then leave a "sub" folder here, which is checked below.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // An ordinary file. No folder can be made below it, so this path fails for any user, whatever
  // the permissions.
  qvn::test::WriteFile(dir_ + "/plain", "x");
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "相対", "EDirectory": "sub/dir", "CBKind": 0}, "press": "BBNew",)"
         R"( "press": ["BBNew"]})"
         "\n"
         R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "無理", "EDirectory": ")" + dir_ +
         R"(/plain/x"}, "press": ["BBNew", "BOk"]})");
  // This run ends as Cancel, yet the group it added is in the array, stored with its full path and
  // not with the relative one that was typed.
  EXPECT_EQ(mnt_(g.data(), current_, 3), 2);
  EXPECT_TRUE(std::filesystem::is_directory(qvn::DataFolder() + "/sub/dir"));
  EXPECT_FALSE(std::filesystem::exists(cwd + "/sub"));
  EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(g[1].Path, 256)), qvn::DataFolder() + "/sub/dir");
  boxes_.clear();
  // The second script line starts from the two groups the first one left. Making the folder fails,
  // so the addition is given up and the record behind them stays empty.
  EXPECT_EQ(mnt_(g.data(), current_, 3), 1);
  EXPECT_TRUE(Saw("I/O error"));
  EXPECT_FALSE(Saw("分類を追加しました"));
  EXPECT_EQ(g[2].Name[0], '\0');  // the list kept its two groups
  // Cancelling the question adds nothing and makes nothing.
  replies_ = {qvn::IDCANCEL};
  boxes_.clear();
  Script(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "やめ", "EDirectory": ")" + dir_ +
         R"(/never"}, "press": ["BBNew", "BOk"]})");
  EXPECT_EQ(mnt_(g.data(), current_, 3), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/never"));
  EXPECT_EQ(g[2].Name[0], '\0');
}

// Edits take effect in the list as they are made, and both ways of closing write that list back.
// Cancel differs in its result, 2, but it does not undo the deletion. The current name follows the
// selection too, because the old one no longer exists.
TEST_F(GroupDialogs, CancelWritesTheEditedListBackAndDeleteSelectsTheNextGroup) {
  std::vector<TGroupRec> g = Groups(3, 1);
  std::strcpy(current_, S("分類2").c_str());
  qvn::SetDialogHook([&](QDialog& d) {
    auto* group = d.findChild<QComboBox*>("CBGroup");
    EXPECT_EQ(group->currentText(), QString::fromUtf8("分類2"));
    EXPECT_EQ(d.findChild<QComboBox*>("CBKind")->currentIndex(), 2);
    // The third of three groups goes, so there is no next one and the selection falls back to the
    // second, with its folder shown as well.
    d.findChild<QPushButton*>("BBDelete")->click();  // the last: the new last is selected
    EXPECT_EQ(group->currentText(), QString::fromUtf8("分類1"));
    EXPECT_EQ(d.findChild<QLineEdit*>("EDirectory")->text().toStdString(), dir_ + "/g1");
    d.findChild<QPushButton*>("BCancel")->click();
  });
  EXPECT_EQ(mnt_(g.data(), current_, 4), 2);
  EXPECT_TRUE(Saw("分類を削除しました"));
  EXPECT_EQ(U(g[0].Name, 256), "分類0");
  EXPECT_EQ(U(g[1].Name, 256), "分類1");
  EXPECT_EQ(g[2].Name[0], '\0');
  EXPECT_EQ(U(current_, 256), "分類1");
}

TEST_F(GroupDialogs, ATwainGroupKeepsItsSourcesNameWithItsNameBoxDisabled) {
  qvn::test::UseSaneTestDevices(2);
  std::vector<TGroupRec> g = Groups(2, 1);
  qvn::CopyToField(g[1].Name, 256, "test:1");
  qvn::CopyToField(g[1].Path, 256, Sjis(dir_));
  g[1].Kind = kGroupKindTwain;
  std::strcpy(current_, "test:1");
  qvn::SetDialogHook([&](QDialog& d) {
    auto* group = d.findChild<QComboBox*>("CBGroup");
    auto* kind = d.findChild<QComboBox*>("CBKind");
    // Five fixed kinds and the two test sources. A source's position in the list is 5 or higher,
    // but its group is stored with the one kind for TWAIN, and the name tells which source is
    // meant.
    ASSERT_EQ(kind->count(), 7);
    EXPECT_EQ(kind->itemText(5), "test:0");
    EXPECT_EQ(kind->currentText(), "test:1");
    EXPECT_FALSE(group->isEnabled());
    // Choosing the other source names the group after it.
    kind->setCurrentIndex(5);
    // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the test
    // sends it by hand. Without it the name box would not follow.
    Q_EMIT kind->activated(5);
    EXPECT_EQ(group->currentText(), "test:0");
    EXPECT_FALSE(group->isEnabled());
    d.findChild<QPushButton*>("BBNew")->click();
    // A picture kind enables the box again.
    kind->setCurrentIndex(0);
    Q_EMIT kind->activated(0);
    EXPECT_TRUE(group->isEnabled());
    d.findChild<QPushButton*>("BOk")->click();
  });
  EXPECT_EQ(mnt_(g.data(), current_, 3), 1);
  // The group is named after the source at the moment of adding. The later change to kind 0
  // touches the fields on the form and not the stored group.
  EXPECT_EQ(qvn::FieldText(g[2].Name, 256), "test:0");
  EXPECT_EQ(g[2].Kind, kGroupKindTwain);
}

TEST_F(GroupDialogs, TheFormShowsItsControlsAndText) {
  std::vector<TGroupRec> g = Groups(1, 1);
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("読み込み先の設定"));
    const struct {
      const char* name;
      const char* caption;
    } buttons[] = {{"BBBrowse", "参照(&B)..."}, {"BBNew", "追加(&A)"}, {"BBApply", "更新(&U)"}, {"BBDelete", "削除(&D)"},
                   {"BOk", "OK"},           {"BCancel", "ｷｬﾝｾﾙ"},     {"BHelp", "ﾍﾙﾌﾟ(&H)"}};
    for (const auto& b : buttons) {
      auto* button = d.findChild<QPushButton*>(b.name);
      ASSERT_NE(button, nullptr) << b.name;
      EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    }
    auto* kind = d.findChild<QComboBox*>("CBKind");
    EXPECT_EQ(kind->itemText(3), QString::fromUtf8("ｲﾗｽﾄ(CD-ROM)"));
    d.findChild<QPushButton*>("BHelp")->click();  // does nothing
    // The dialog must still be open after the help button, since a button that closed it would end
    // the edit.
    EXPECT_TRUE(d.isVisible());
    d.grab().save(QString::fromStdString(dir_ + "/mnt.png"));
    // The same path as the Escape key and the window's close box, and it has to give the same 2 as
    // the Cancel button.
    d.reject();  // Escape: Cancel
  });
  EXPECT_EQ(mnt_(g.data(), current_, 2), 2);
}

TEST_F(GroupDialogs, TheBrowseButtonFillsTheFolderFromTheFolderDialog) {
  std::vector<TGroupRec> g = Groups(1, 1);
  // The second line belongs to the folder dialog, which opens while BBBrowse is still being
  // handled. BOk of the first line is pressed after that dialog has closed.
  Script(R"({"dialog": "TMntGrpDlg1", "press": ["BBBrowse", "BOk"]})"
         "\n"
         R"({"dialog": "TChgDirDlg1", "set": {"Edit1": ")" + dir_ + R"("}, "press": "BOk"})");
  qvn::SetDialogHook({});
  EXPECT_EQ(mnt_(g.data(), current_, 2), 1);
  // The folder field took it; the group changes only with "更新(&U)".
  EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(g[0].Path, 256)), dir_ + "/g0");
}

// "更新(&U)" checks the folder as typed: empty is refused for a kind that
// needs a folder, and stands for the data folder only for one that needs
// none.
TEST_F(GroupDialogs, UpdatingWithAnEmptyFolderIsRefusedForPictureFilesAndTakesTheDataFolderForPhotoCd) {
  const struct {
    int kind;
    bool taken;
  } cases[] = {{0, false}, {2, true}};
  // Kind 0 needs a folder of its own and must keep the old one when it is refused. Kind 2 needs
  // none and takes the data folder. OK returns 1 in both cases, so the difference shows in the
  // message and in the path.
  for (const auto& c : cases) {
    std::vector<TGroupRec> g = Groups(1, 1);
    // Saved before the call, because the dialog writes into the same record.
    const std::string before = qvn::FieldText(g[0].Path, 256);
    std::strcpy(current_, S("分類0").c_str());
    boxes_.clear();
    Script(R"({"dialog": "TMntGrpDlg1", "set": {"EDirectory": "", "CBKind": )" + std::to_string(c.kind) +
           R"(}, "press": ["BBApply", "BOk"]})");
    EXPECT_EQ(mnt_(g.data(), current_, 2), 1) << c.kind;
    EXPECT_EQ(Saw("ﾌｫﾙﾀﾞを指定してください。"), !c.taken) << c.kind;
    EXPECT_EQ(Saw("分類を更新しました"), c.taken) << c.kind;
    EXPECT_EQ(qvn::FieldText(g[0].Path, 256), c.taken ? Sjis(qvn::DataFolder()) : before) << c.kind;
  }
}

// "参照(&B)" opens the folder dialog on the data folder, not the working
// directory.
TEST_F(GroupDialogs, TheBrowseButtonStartsInTheDataFolder) {
  // The folder has to exist for the folder dialog to open on it.
  std::filesystem::create_directories(qvn::DataFolder());
  const std::string cwd = qvn::test::MakeTempDir("cwd");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // With the working directory elsewhere, the text in the folder dialog tells which of the two was
  // used as the start.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  std::vector<TGroupRec> g = Groups(1, 1);
  QString shown;
  // The hook is called for both dialogs, the second time from inside the click on BBBrowse, so it
  // tells them apart by their object name. The inner call cancels and returns; the outer one then
  // goes on to press OK.
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "TChgDirDlg1") {
      shown = d.findChild<QLineEdit*>("Edit1")->text();
      d.findChild<QPushButton*>("BCancel")->click();
      return;
    }
    d.findChild<QPushButton*>("BBBrowse")->click();
    d.findChild<QPushButton*>("BOk")->click();
  });
  EXPECT_EQ(mnt_(g.data(), current_, 2), 1);
  // Restored before the result is checked, so that later tests start from the directory the
  // program was run in.
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(shown.toStdString(), qvn::DataFolder());
}

TEST_F(GroupDialogs, TheNewGroupDialogHandsItsThreeTextsBack) {
  // All three are both input and output, with room for 256 bytes each. The dialog shows what they
  // hold and writes its texts back into them.
  char folderName[256], groupName[256], folder[256];
  std::strcpy(folderName, S("新フォルダ").c_str());
  std::strcpy(groupName, S("新分類").c_str());
  std::strcpy(folder, Sjis(dir_).c_str());
  // Made before the dialog opens, so that it is in the folder list when the list is filled.
  std::filesystem::create_directories(dir_ + "/子");
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("新規ｸﾞﾙｰﾌﾟ作成"));
    EXPECT_EQ(d.findChild<QLineEdit*>("ENewDir")->text(), QString::fromUtf8("新フォルダ"));
    EXPECT_EQ(d.findChild<QLineEdit*>("ENewGrp")->text(), QString::fromUtf8("新分類"));
    auto* list = d.findChild<QListWidget*>("DirectoryListBox1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(d.findChild<QLabel*>("DirLabel")->text().toStdString(), dir_);
    // Into the subfolder, as a double click does.
    QListWidgetItem* child = list->findItems(QString::fromUtf8("子"), Qt::MatchEndsWith).value(0);
    ASSERT_NE(child, nullptr);
    // Qt sends this signal itself for a double click; sending it by hand enters the subfolder. The
    // folder handed back is the one the list ends in, not the one given at the start.
    Q_EMIT list->itemActivated(child);
    d.findChild<QLineEdit*>("ENewGrp")->setText(QString::fromUtf8("変えた"));
    d.findChild<QPushButton*>("BtnOK")->click();
  });
  EXPECT_EQ(newGrp_(folderName, groupName, folder), 1);
  EXPECT_EQ(U(folderName, 256), "新フォルダ");
  EXPECT_EQ(U(groupName, 256), "変えた");
  EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(folder, 256)), dir_ + "/子");
}

TEST_F(GroupDialogs, TheNewGroupDialogRefusesANameOver255BytesAndCancelStillHandsBack) {
  char folderName[256] = "a", groupName[256] = "b", folder[256] = "";
  // The name is 256 bytes, one too many. BtnOK shows the message and leaves the dialog open, so
  // the script needs Button1 to close it with 2.
  Script(R"({"dialog": "TNewGrpDlg1", "set": {"ENewGrp": ")" + std::string(256, 'g') +
         R"("}, "press": ["BtnOK", "Button1"]})");
  EXPECT_EQ(newGrp_(folderName, groupName, folder), 2);
  EXPECT_TRUE(Saw("分類名は255ﾊﾞｲﾄ以内で指定してください。"));
  EXPECT_STREQ(groupName, "b");  // a refused name is not cut into the buffer
  // An empty folder on entry stands for the data folder, and that is handed back even on Cancel.
  EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(folder, 256)), qvn::DataFolder());
}

// Reading stops at the caller's count or at the first empty name, whichever comes first. A count
// of 1 gives one group although a second is there, and a count of 3 gives two because the third
// name is empty.
TEST(GroupRecords, ReadAndWriteFollowTheCallersCount) {
  std::vector<TGroupRec> g(3);
  std::memset(g.data(), 0, sizeof(TGroupRec) * 3);
  std::strcpy(g[0].Name, "a");
  std::strcpy(g[1].Name, "b");
  g[1].Kind = 0x105;
  EXPECT_EQ(qvn::dialogs::ReadGroupRecords(g.data(), 1).size(), 1u);
  const auto all = qvn::dialogs::ReadGroupRecords(g.data(), 3);
  ASSERT_EQ(all.size(), 2u);
  // 0x105 has 5 in its low byte, and the byte above it is dropped.
  EXPECT_EQ(all[1].kind, 5);
  EXPECT_TRUE(qvn::dialogs::ReadGroupRecords(g.data(), 0).empty());
  EXPECT_TRUE(qvn::dialogs::ReadGroupRecords(nullptr, 3).empty());
  // One group into two records: the second had the name "b" and is emptied to mark the end.
  // Without that, the old group would appear to follow the new list.
  qvn::dialogs::WriteGroupRecords(g.data(), 2, {{"x", "/p", 1}});
  EXPECT_STREQ(g[0].Name, "x");
  EXPECT_EQ(g[1].Name[0], '\0');
  qvn::dialogs::WriteGroupRecords(nullptr, 2, {{"x", "/p", 1}});  // nothing happens
}

}  // namespace
