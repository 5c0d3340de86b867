// The clip-art folder commands 1359 and 1411: the engine's clip-art table
// edited in the dialogs library's group dialog (driven by dialog scripts),
// the view's active album, and the picture browser after OK.
#include <gtest/gtest.h>

#include <QAction>
#include <cstring>
#include <filesystem>

#include "clipart_folders.h"
#include "folder_tables.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// Runs the clip-art folder command from the engine's global table through the group dialog and
// back. A test fills the table with ClipartFolderAdd, sets a JSON script that presses the dialog's
// buttons, runs the command, then reads the table, the view's active album and the paths meant for
// the browser. Table strings are Shift_JIS and scripts UTF-8, hence the conversions. The table
// outlives the frame, so the fixture empties it before and after each test.
std::string S(const char* utf8) { return qvn::Utf8ToSjisLossy(utf8); }

class ClipartFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    TsyDll::Instance().Load();
    qvn::test::UseSaneTestDevices(0);
    ClipartFoldersFree();
    SetEngineHost(&host_);
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    // Records the path in place of starting the browser, so a test can count the calls.
    frame_->showPictureBrowser = [this](const std::string& path) { shown_.push_back(path); };
    dir_ = qvn::test::MakeTempDir("clipart");
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
    frame_.reset();
    ClipartFoldersFree();
    // The engine holds a pointer to host_, a member of this fixture, so it is cleared before the
    // fixture is destroyed.
    SetEngineHost(nullptr);
  }
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(dir_ + "/" + name);
    return *qvn::SjisFromNativePath(dir_ + "/" + name);
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    // The table ends at the first null title; the bound covers a full table, which has none.
    for (int32_t i = 0; i < kFolderEntries && ClipartFolderTitle(i); ++i) out.push_back(ClipartFolderTitle(i));
    return out;
  }

  ShellEngineHost host_;
  std::unique_ptr<CMainFrame> frame_;
  std::string dir_;
  std::vector<std::string> shown_;
};

TEST_F(ClipartFolders, OkTakesTheDialogsListAndShowsTheActiveAlbum) {
  ClipartFolderAdd(S("花").c_str(), Folder("hana").c_str(), 0);
  ClipartFolderAdd(S("写真").c_str(), "", 2);
  const std::string added = Folder("new");
  // BBNew puts the group into the dialog's own list, and only BOk carries that list to the
  // engine's table.
  qvn::test::UseDialogScript(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "旅行", "EDirectory": ")" +
                             qvn::SjisToUtf8(added) + R"(", "CBKind": 1}, "press": ["BBNew", "BOk"]})");
  QAction* command = frame_->CommandAction(1359);
  ASSERT_NE(command, nullptr);
  ASSERT_NE(frame_->CommandAction(1411), nullptr);
  command->trigger();
  EXPECT_EQ(Titles(), (std::vector<std::string>{S("花"), S("写真"), S("旅行")}));
  EXPECT_EQ(std::string(ClipartFolderPath(2)), added);
  EXPECT_EQ(ClipartFolderType(2), 1);
  EXPECT_EQ(ClipartFolderType(1), 2);
  // The group named in the box when the dialog closed is the active album.
  EXPECT_EQ(frame_->view()->activeAlbumTitle, S("旅行"));
  EXPECT_EQ(frame_->view()->activeAlbumPath, added);
  EXPECT_EQ(shown_, std::vector<std::string>{added});
}

TEST_F(ClipartFolders, WithoutAnAlbumTheFirstFolderBecomesItAndCancelChangesNothing) {
  const std::string first = Folder("first");
  ClipartFolderAdd("A", first.c_str(), 0);
  ClipartFolderAdd("B", Folder("second").c_str(), 0);
  qvn::test::UseDialogScript(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "C", "EDirectory": ")" + dir_ +
                             R"("}, "press": ["BBNew", "BCancel"]})");
  // BBNew had already added C to the dialog's list; BCancel drops it, and the false result goes
  // with no call to the browser.
  EXPECT_FALSE(frame_->OnClipartFolders());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "B"}));
  // The view had no album, so the first table entry became it, and that stays even after Cancel.
  EXPECT_EQ(frame_->view()->activeAlbumTitle, "A");
  EXPECT_EQ(frame_->view()->activeAlbumPath, first);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ClipartFolders, RecordsFromAFullTableAndBackKeepOrderAndDropEmptyNames) {
  for (int i = 0; i < kFolderEntries; ++i)
    ClipartFolderAdd(("g" + std::to_string(i)).c_str(), ("/p" + std::to_string(i)).c_str(), i % 6);
  ActiveAlbum album{"g5", ""};
  std::vector<TGroupRec> records = ClipartGroupRecords(album);
  ASSERT_EQ(records.size(), 64u);
  EXPECT_STREQ(records[63].Name, "g63");
  EXPECT_EQ(records[63].Kind, 63 % 6);
  EXPECT_EQ(album.title, "g5");  // an album with a title stays
  // An emptied name marks a record to be dropped: 64 records give 63 entries, and g2 moves up to
  // index 1.
  records[1].Name[0] = '\0';
  TakeClipartGroupRecords(records, album);
  ASSERT_EQ(Titles().size(), 63u);
  EXPECT_EQ(Titles()[1], "g2");
  // The album came with a title and no path. The path is found by title, since g5 now stands at
  // index 4, not 5.
  EXPECT_EQ(album.path, "/p5");
  // The 65th is refused in the dialog.
  std::vector<std::string> boxes;
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return qvn::IDOK;
  });
  // Fills the freed place again, so the dialog opens with 64 groups and BBNew has to refuse
  // "more".
  ClipartFolderAdd("g64", "/p64", 0);
  qvn::test::UseDialogScript(R"({"dialog": "TMntGrpDlg1", "set": {"CBGroup": "more", "EDirectory": ")" + dir_ +
                             R"("}, "press": ["BBNew", "BOk"]})");
  // The refusal does not stop BOk: the command succeeds with the 64 old entries.
  EXPECT_TRUE(frame_->OnClipartFolders());
  EXPECT_EQ(Titles().size(), 64u);
  bool refused = false;
  // Other boxes may be shown as well, so all of them are searched.
  for (const std::string& b : boxes) refused |= b == "これ以上分類を追加できません";
  EXPECT_TRUE(refused);
}

}  // namespace
