// The frame's file commands where a user meets them: an import that fails
// keeps the unsaved changes, the close's save that writes only a picture
// leaves the layout unsaved, the folders the dialogs start in, and names
// that nothing may be saved over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>

#include "folder_tables.h"
#include "layout_context.h"
#include "layout_file.h"
#include "legacylayout.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "sample_text.h"
#include "testenv.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsy_file_dialog.h"

using namespace tsly;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveQuestion = " への変更を保存しますか?";

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class FileSave : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    TsyDll::Instance().Load();
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      if (replies_.empty()) return qvn::IDCANCEL;
      const int reply = replies_.front();
      replies_.pop_front();
      return reply;
    });
    dir_ = qvn::test::MakeTempDir("save");
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
  }
  void TearDown() override {
    qvn::SetDialogHook({});
    frame_->document()->SetModifiedFlag(false);
    LayoutSetModified(Ctx(), 0);
    frame_.reset();
    qvn::SetMessageBoxHook(previous_);
  }
  LayoutContext* Ctx() { return frame_->document()->context(); }
  // A rectangle drawn on the current page: the layout has unsaved changes.
  void Draw() {
    LayoutPage* page = LayoutCurrentPage(Ctx());
    AppendItem(MakeShape(page, false), page);
    LayoutSetModified(Ctx(), 1);
  }
  // The next file dialog is run by `step`, then cancelled if still open.
  void OnNextDialog(const std::function<void(QFileDialog&)>& step) {
    qvn::SetDialogHook([step](QDialog& d) {
      auto* f = qobject_cast<QFileDialog*>(&d);
      ASSERT_NE(f, nullptr);
      step(*f);
    });
  }
  // Chooses the type and types the name, then OK.
  static void SaveAs(QFileDialog& d, int type, const std::string& path) {
    static_cast<CTsyFileDialog&>(d).setFilterIndex(type);
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(path));
    static_cast<QDialog&>(d).accept();
  }
  bool Asked(const std::string& text) const {
    for (const qvn::MessageBoxRequest& b : boxes_)
      if (b.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<CMainFrame> frame_;
  std::vector<qvn::MessageBoxRequest> boxes_;
  std::deque<int> replies_;
  std::string dir_;
  qvn::MessageBoxHook previous_;
};

}  // namespace

// 編集 > ﾌｧｲﾙの取り込み of a damaged layout, Yes to "現在の ﾃﾞｰﾀ が失われます":
// the drawing stays unsaved, and closing still asks about it.
TEST_F(FileSave, AFailedLayoutImportKeepsBothModifiedFlags) {
  std::string damaged = qvn::test::LegacyLayoutBuilder::kSignature + std::string(300, '\x7f');
  damaged[17] = '3';
  const std::string path = dir_ + "/壊れた.lay";
  qvn::test::WriteFile(path, damaged);
  struct Case {
    bool document;
    int32_t layout;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 1}, Case{true, 0}}) {
    Draw();
    frame_->document()->SetModifiedFlag(c.document);
    LayoutSetModified(Ctx(), c.layout);
    boxes_.clear();
    replies_ = {qvn::IDYES, qvn::IDOK};
    frame_->ImportFile(path, 0);
    EXPECT_TRUE(Asked("文書読込中にｴﾗｰが発生しました")) << c.document << c.layout;
    EXPECT_EQ(frame_->document()->modifiedFlag(), c.document);
    EXPECT_EQ(Ctx()->modified, c.layout);
    boxes_.clear();
    replies_ = {qvn::IDCANCEL};
    EXPECT_FALSE(frame_->close());
    EXPECT_TRUE(Asked(kSaveQuestion)) << c.document << c.layout;
  }
}

// "変更を保存しますか?" Yes, then Save As with a picture type: the picture is
// written, but the layout is not, so the close does not go on. The layout
// type saves and closes.
TEST_F(FileSave, TheClosesSaveAsAPictureLeavesTheLayoutUnsavedAndOpen) {
  struct Case {
    int type;
    const char* name;
    bool closes;
  };
  for (const Case& c : {Case{2, "card.bmp", false}, Case{6, "postcard.jpg", false}, Case{1, "card.lay", true}}) {
    Draw();
    boxes_.clear();
    replies_ = {qvn::IDYES};
    const std::string path = dir_ + "/" + c.name;
    OnNextDialog([&](QFileDialog& d) { SaveAs(d, c.type, path); });
    EXPECT_EQ(frame_->close(), c.closes) << c.name;
    EXPECT_TRUE(Asked(kSaveQuestion));
    EXPECT_TRUE(qvn::FileExists(path)) << c.name;
    EXPECT_EQ(frame_->document()->IsModified(), !c.closes) << c.name;
  }
  EXPECT_EQ(frame_->document()->path(), dir_ + "/card.lay");
}

TEST_F(FileSave, PlainSaveAsToAPictureStillWorks) {
  Draw();
  const std::string path = dir_ + "/page.bmp";
  OnNextDialog([&](QFileDialog& d) { SaveAs(d, 2, path); });
  EXPECT_TRUE(frame_->DoFileSaveAsDialog());
  EXPECT_TRUE(qvn::FileExists(path));
  EXPECT_TRUE(frame_->document()->IsModified());
  EXPECT_TRUE(frame_->document()->path().empty());
}

// Without a document path the open, save-as and other-sample-file dialogs
// start in the first layout folder, else the documents folder, else home;
// never in the working directory.
TEST_F(FileSave, DialogsWithoutADocumentStartInTheLayoutFolderElseDocumentsElseHome) {
  const std::string home = dir_ + "/home", documents = home + "/Documents", cwd = dir_ + "/cwd";
  fs::create_directories(home);
  fs::create_directories(cwd);
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string oldCwd = fs::current_path().string();
  setenv("HOME", home.c_str(), 1);
  fs::current_path(cwd);
  // The first layout folder: this test's own, or the one an earlier test of
  // this run named (put aside meanwhile where the case needs it missing).
  if (!LayFolderPath(0) || !*LayFolderPath(0))
    LayFolderAdd("layouts", qvn::Utf8ToSjisLossy(dir_ + "/layouts").c_str(), 0);
  const std::string layouts = qvn::NativePathFromSjis(LayFolderPath(0));
  const bool hadLayouts = qvn::IsDirectory(layouts);
  struct Case {
    bool layouts, documents;
    std::string start;
  };
  for (const Case& c : {Case{true, true, layouts}, Case{false, true, documents}, Case{false, false, home}}) {
    if (c.layouts) fs::create_directories(layouts);
    else if (qvn::IsDirectory(layouts)) fs::rename(layouts, layouts + ".aside");
    if (c.documents) fs::create_directories(documents);
    else fs::remove_all(documents);
    std::vector<std::string> started;
    qvn::SetDialogHook([&](QDialog& d) {
      auto* f = qobject_cast<QFileDialog*>(&d);
      started.push_back(f ? f->directory().absolutePath().toStdString() : std::string("?"));
      d.reject();
    });
    frame_->DoFileOpenDialog(frame_->document()->path());
    frame_->DoFileSaveAsDialog();
    frame_->OnSampleText();
    ASSERT_NE(frame_->sampleText(), nullptr);
    for (QPushButton* b : frame_->sampleText()->findChildren<QPushButton*>())
      if (b->text().startsWith(QString::fromUtf8("他の例文ﾌｧｲﾙ"))) b->click();
    qvn::SetDialogHook({});
    EXPECT_EQ(started, std::vector<std::string>(3, c.start)) << c.start;
  }
  if (qvn::IsDirectory(layouts + ".aside")) fs::rename(layouts + ".aside", layouts);
  if (!hadLayouts) fs::remove_all(layouts);
  fs::current_path(oldCwd);
  setenv("HOME", oldHome.c_str(), 1);
}

// Save As onto a device, a pipe or a link to nothing (also a name the type
// completes):
// "ｱｸｾｽできません" before any question, the dialog stays, nothing written.
TEST_F(FileSave, SaveAsRefusesWhatIsNoPlainFileBeforeAskingToReplaceIt) {
  Draw();
  ASSERT_EQ(mkfifo((dir_ + "/pipe.lay").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ + "/pipe.bmp").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ + "/card.lay.bmp").c_str(), 0644), 0);
  fs::create_symlink("nowhere.lay", dir_ + "/dangling.lay");
  // A device node of our own where we may make one, else a link to one.
  if (::mknod((dir_ + "/device.jpg").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    fs::create_symlink("/dev/null", dir_ + "/device.jpg");
  struct Case {
    int type;
    const char* typed;
    const char* refused;  // the name the save would have gone to
  };
  const Case cases[] = {{1, "pipe.lay", "pipe.lay"},         {2, "pipe.bmp", "pipe.bmp"},
                        {1, "dangling.lay", "dangling.lay"}, {3, "device.jpg", "device.jpg"},
                        {2, "card.lay", "card.lay.bmp"}};  // the type's completion
  for (const Case& c : cases) {
    const std::set<std::string> before = Entries(dir_);
    struct stat was{};
    ASSERT_EQ(::lstat((dir_ + "/" + c.refused).c_str(), &was), 0);
    boxes_.clear();
    replies_ = {qvn::IDYES};
    bool stayed = false;
    OnNextDialog([&](QFileDialog& d) {
      d.setDirectory(QString::fromStdString(dir_));
      SaveAs(d, c.type, c.typed);
      stayed = d.isVisible() && d.result() != QDialog::Accepted;
    });
    EXPECT_FALSE(frame_->DoFileSaveAsDialog()) << c.typed;
    EXPECT_TRUE(stayed) << c.typed;
    ASSERT_EQ(boxes_.size(), 1u) << c.typed;
    EXPECT_EQ(boxes_[0].text, dir_ + "/" + c.refused + "\r\nｱｸｾｽできません");
    EXPECT_EQ(Entries(dir_), before) << c.typed;
    struct stat is{};
    ASSERT_EQ(::lstat((dir_ + "/" + c.refused).c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_mode & S_IFMT, was.st_mode & S_IFMT);
  }
  struct stat null{};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
  EXPECT_TRUE(frame_->document()->IsModified());
}

// A link is saved through (after the question about replacing), the link
// stays, and a temporary that a killed save left beside the file goes.
TEST_F(FileSave, SaveAsThroughALinkWritesItsFileAndSweepsALeftTemporary) {
  const std::string real = qvn::test::MakeTempDir("real");
  {
    LayoutContext* other = LayoutOpen(0, 0);
    ASSERT_EQ(SaveLayoutFile(other, real + "/card.lay").status, LayoutFileStatus::Ok);
    LayoutClose(other, 0);
  }
  qvn::test::WriteFile(real + "/.card.lay.tmpK1LLED", "left by a killed save");
  fs::create_symlink(real + "/card.lay", dir_ + "/link.lay");
  Draw();
  Draw();
  replies_ = {qvn::IDYES};
  OnNextDialog([&](QFileDialog& d) { SaveAs(d, 1, dir_ + "/link.lay"); });
  EXPECT_TRUE(frame_->DoFileSaveAsDialog());
  EXPECT_TRUE(Asked("上書きしますか"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link.lay"));
  EXPECT_EQ(Entries(real), std::set<std::string>{"card.lay"});
  LayoutFileResult reread = LoadLayoutFile(0, real + "/card.lay");
  ASSERT_EQ(reread.status, LayoutFileStatus::Ok) << reread.error;
  EXPECT_EQ(Items(LayoutPageAt(reread.context, Ctx()->currentIndex)).size(), 2u);
  LayoutClose(reread.context, 0);
}

// In a sticky folder open to all (/tmp), a link that another user planted
// where the layout was saved: neither the save (上書き保存) nor Save As
// writes through it ("ｱｸｾｽできません"); the file it names keeps its bytes and
// time, and no temporary is left in either folder. The user's own link
// there is saved through.
TEST_F(FileSave, AnotherUsersLinkInASharedFolderIsRefusedAndTheUsersOwnIsSavedThrough) {
  const std::string shared = qvn::test::MakeTempDir("shared");
  const std::string victim = qvn::test::MakeTempDir("victim");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string card = shared + "/ｶｰﾄﾞ.lay", notes = victim + "/notes.txt";
  Draw();
  OnNextDialog([&](QFileDialog& d) { SaveAs(d, 1, card); });
  ASSERT_TRUE(frame_->DoFileSaveAsDialog());
  ASSERT_EQ(frame_->document()->path(), card);
  // Meanwhile the file went, and another user's link took its name.
  ASSERT_EQ(::unlink(card.c_str()), 0);
  qvn::test::WriteFile(notes, "the victim's notes");
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, notes.c_str(), old, 0), 0);
  ASSERT_EQ(::symlink(notes.c_str(), card.c_str()), 0);
  if (::lchown(card.c_str(), 65534, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a link to another user here (needs root or CAP_CHOWN): " << std::strerror(errno);
  const std::set<std::string> sharedBefore = Entries(shared), victimBefore = Entries(victim);
  const auto untouched = [&](const char* step) {
    EXPECT_EQ(qvn::test::ReadFile(notes), "the victim's notes") << step;
    struct stat st{};
    ASSERT_EQ(::stat(notes.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << step;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0) << step;
    EXPECT_TRUE(fs::is_symlink(card)) << step;
    EXPECT_EQ(Entries(shared), sharedBefore) << step;
    EXPECT_EQ(Entries(victim), victimBefore) << step;
  };

  Draw();
  boxes_.clear();
  EXPECT_TRUE(frame_->RunCommand(57603));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "文書保存中にｴﾗｰが発生しました(COleException)。\r\nｱｸｾｽできません");
  EXPECT_TRUE(frame_->document()->IsModified());
  untouched("save");

  boxes_.clear();
  replies_ = {qvn::IDYES};
  bool stayed = false;
  OnNextDialog([&](QFileDialog& d) {
    SaveAs(d, 1, card);
    stayed = d.isVisible() && d.result() != QDialog::Accepted;
  });
  EXPECT_FALSE(frame_->DoFileSaveAsDialog());
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, card + "\r\nｱｸｾｽできません");
  untouched("save as");

  // The user's own link there: saved through, the link stays.
  ASSERT_EQ(::lchown(card.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  EXPECT_TRUE(frame_->RunCommand(57603));
  EXPECT_FALSE(frame_->document()->IsModified());
  EXPECT_TRUE(fs::is_symlink(card));
  EXPECT_EQ(Entries(shared), sharedBefore);
  EXPECT_EQ(Entries(victim), victimBefore);
  LayoutFileResult reread = LoadLayoutFile(0, notes);
  ASSERT_EQ(reread.status, LayoutFileStatus::Ok) << reread.error;
  EXPECT_EQ(Items(LayoutPageAt(reread.context, Ctx()->currentIndex)).size(), 2u);
  LayoutClose(reread.context, 0);
  ::chmod(shared.c_str(), 0700);
}

// ﾌｧｲﾙ > 開く, then 閉じる/Esc in the dialog: a layout with a file shows that
// file again as it was last saved (under its name, unchanged), also one saved
// at the question under a new name; only a layout that never had a file
// leaves the new empty layout. The dialog starts in the file's folder.
TEST_F(FileSave, CancellingOpenShowsTheLayoutsFileAgain) {
  const std::string card = dir_ + "/年賀状.lay";
  const std::string fresh = dir_ + "/new.lay";
  struct Case {
    const char* what;
    bool saved;        // the layout was opened from the card
    bool changed;      // and has unsaved changes (a second rectangle)
    int answer;        // to the save question, when asked
    std::string shown; // the file shown afterwards ("" for none)
    size_t items;      // on its current page
  };
  const Case cases[] = {
      {"a saved card", true, false, 0, card, 1},
      {"unsaved changes, No", true, true, qvn::IDNO, card, 1},
      {"never saved, Yes, saved as new.lay", false, true, qvn::IDYES, fresh, 1},
      {"never saved, No", false, true, qvn::IDNO, "", 0},
  };
  for (const Case& c : cases) {
    frame_->document()->SetModifiedFlag(false);
    LayoutSetModified(Ctx(), 0);
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    fs::remove(card);
    fs::remove(fresh);
    // The card: one rectangle, saved.
    Draw();
    ASSERT_TRUE(frame_->SaveByExtension(card, 0)) << c.what;
    ASSERT_TRUE(frame_->FileNew()) << c.what;
    if (c.saved) {
      ASSERT_TRUE(frame_->OpenLayoutFile(card)) << c.what;
    }
    if (c.changed) Draw();
    boxes_.clear();
    replies_.clear();
    if (c.answer) replies_.push_back(c.answer);
    std::vector<std::string> started;
    qvn::SetDialogHook([&](QDialog& d) {
      auto* f = qobject_cast<QFileDialog*>(&d);
      ASSERT_NE(f, nullptr);
      if (f->acceptMode() == QFileDialog::AcceptSave) return SaveAs(*f, 1, fresh);
      started.push_back(f->directory().absolutePath().toStdString());
      d.reject();
    });
    EXPECT_TRUE(frame_->RunCommand(57601)) << c.what;
    qvn::SetDialogHook({});
    EXPECT_EQ(boxes_.size(), c.changed ? 1u : 0u) << c.what;
    ASSERT_EQ(started.size(), 1u) << c.what;
    if (!c.shown.empty()) {
      EXPECT_EQ(fs::canonical(started[0]), fs::canonical(dir_)) << c.what;
    }
    EXPECT_EQ(frame_->document()->path(), c.shown) << c.what;
    EXPECT_FALSE(frame_->document()->IsModified()) << c.what;
    EXPECT_EQ(Items(LayoutCurrentPage(Ctx())).size(), c.items) << c.what;
    const std::string name = c.shown.empty() ? "新規" : fs::path(c.shown).filename().string();
    EXPECT_EQ(frame_->windowTitle().toStdString(), "ﾃｯｻﾘｰ32 - " + name) << c.what;
  }
}
