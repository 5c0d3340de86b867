// The send command, the hand-over and the automation object, with the main
// window in this process and a receiving window published on the bus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QWidget>
#include <deque>

#include "eventwait.h"
#include "fixture.h"
#include "lxauto.h"
#include "mainfrm.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "startup.h"
#include "testenv.h"

using namespace lorvex;
using qvn::AutoValue;
using qvn::InvokeKind;

namespace {


// A window titled like the dialogs library's link window that records the
// copy-data blocks it gets and answers them from a list (1 when used up).
class Receiver {
 public:
  // The bytes are copied by their stated length, since the sender's buffer can be read only while
  // the message is being handled.
  struct Block {
    uintptr_t dwData;
    std::string bytes;
    uintptr_t sender;
  };
  // The window procedure is set before the window is published, so a sender that finds the title
  // already reaches the recording code.
  explicit Receiver(const char* titleUtf8 = "ﾃｯｻﾘｰ32LxCtrl") {
    hwnd_ = qvn::WindowHandleOf(&widget_);
    qvn::SetWindowProc(hwnd_, [this](uint32_t, uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
      if (msg != qvn::WM_COPYDATA) return 0;
      const auto* cds = reinterpret_cast<const qvn::COPYDATASTRUCT*>(lParam);
      // Recorded before the answer is chosen, so a block that gets declined is counted too. With
      // replies {1, 0} the first block gets 1, the second 0 and a third would get 1 again.
      blocks.push_back({cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData), wParam});
      if (replies.empty()) return 1;
      const intptr_t r = replies.front();
      replies.pop_front();
      return r;
    });
    qvn::BusWindowState state;
    state.titleSjis = qvn::Sj(titleUtf8);
    EXPECT_TRUE(qvn::BusPublishWindow(hwnd_, state));
  }
  uint32_t hwnd() const { return hwnd_; }
  std::vector<Block> blocks;
  std::deque<intptr_t> replies;

 private:
  // Declared after blocks and replies and so destroyed before them, as the window procedure uses
  // both.
  QWidget widget_;
  uint32_t hwnd_ = 0;
};

// Runs a real main window over one album folder with two pictures, a.bmp and b.bmp. The tests pick
// a picture, run the command and compare what a Receiver and the message box hook recorded.
class SendCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvn::EnsureApplication());
    ASSERT_TRUE(qvn::BusAvailable());
    // The flags are one static object for the whole process. Tests here set fEmbedding, fModal and
    // fMod, which would otherwise carry over into the next test.
    Flags() = StartFlags{};
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes.push_back(r);
      return qvn::IDOK;
    });
    folder_ = qvn::test::MakeTempDir("album");
    lxtest::WriteBmpPicture(folder_ + "/a.bmp", 40, 30, 1);
    lxtest::WriteBmpPicture(folder_ + "/b.bmp", 8, 8, 2);
    // Must be on disk before the window is built. The automation tests rely on its values: the
    // view mode 4 and the album title in CP932.
    const std::string ini = "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + folder_ +
                            "\nTitle0=" + qvn::SjStr("写真") + "\n[Option]\nnFolderViewMode=4\nnLorvexMode=0\n";
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"), ini);
    main_ = std::make_unique<TMainFrm>();
    main_->show();
    ASSERT_TRUE(lxtest::WaitUntil([&] { return main_->lxEnable() == 1; }));
  }
  void TearDown() override {
    // A test may have destroyed the window already, hence the check. The hook goes last, so a box
    // raised while closing still lands in it and does not wait for a user.
    if (main_) main_->close();
    main_.reset();
    qvn::SetMessageBoxHook(nullptr);
  }
  QTreeWidgetItem* Album(int i = 0) { return main_->treeView()->topLevelItem(i); }
  void SelectPicture(const char* utf8Name) {
    Album()->setExpanded(true);
    // Waits for both pictures, so this helper fits the first album as SetUp made it and not an
    // album with another number of files.
    ASSERT_TRUE(lxtest::WaitUntil([&] { return Album()->childCount() == 2; }));
    for (int i = 0; i < Album()->childCount(); ++i)
      if (Album()->child(i)->text(0) == QString::fromUtf8(utf8Name)) main_->treeView()->setCurrentItem(Album()->child(i));
    QApplication::processEvents();
  }
  std::string PicturePath(const char* name) const { return *qvn::SjisFromNativePath(folder_ + "/" + name); }
  // Reads the state as last computed. When a link window appears without a change of selection,
  // the test has to call UpdateCommandStates first.
  bool SendEnabled() { return main_->action("MSend")->isEnabled(); }

  std::string folder_;
  std::unique_ptr<TMainFrm> main_;
  std::vector<qvn::MessageBoxRequest> boxes;
};

}  // namespace

TEST_F(SendCommand, IsEnabledForAPictureOnlyWhileALinkWindowExists) {
  SelectPicture("a.bmp");
  EXPECT_FALSE(SendEnabled());  // no link window, not a server
  {
    // The inner block limits the life of the link window; the checks after it depend on its being
    // gone.
    Receiver link;
    main_->UpdateCommandStates(false);
    EXPECT_TRUE(SendEnabled());
    EXPECT_TRUE(Flags().fMod);
    main_->treeView()->setCurrentItem(Album());
    QApplication::processEvents();
    EXPECT_FALSE(SendEnabled());  // a folder is never sent
  }
  SelectPicture("b.bmp");
  EXPECT_FALSE(SendEnabled());  // the link window has gone
  Flags().fEmbedding = true;    // a server may always send
  main_->UpdateCommandStates(false);
  EXPECT_TRUE(SendEnabled());
}

// One send is two blocks to the same window, tagged 1 and 2, both carrying the full CP932 path.
// With two candidates the later one gets both blocks and the earlier one gets none.
TEST_F(SendCommand, SendsThePathTwiceToTheFirstLinkWindowAndSaysSo) {
  Receiver first;
  Receiver second;
  SelectPicture("a.bmp");
  ASSERT_TRUE(main_->MSendClick());
  // The most recently published window comes first in the z-order.
  EXPECT_EQ(main_->parentHandle(), second.hwnd());
  EXPECT_TRUE(first.blocks.empty());
  ASSERT_EQ(second.blocks.size(), 2u);
  EXPECT_EQ(second.blocks[0].dwData, 1u);
  EXPECT_EQ(second.blocks[0].bytes, PicturePath("a.bmp"));  // no terminator counted
  EXPECT_EQ(second.blocks[1].dwData, 2u);
  EXPECT_EQ(second.blocks[1].bytes, PicturePath("a.bmp"));
  EXPECT_EQ(second.blocks[0].sender, main_->handle());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ﾃｯｻﾘｰ書類に画像を貼り付けました");
  EXPECT_EQ(boxes[0].caption, "ﾛｰｳﾞｪｸｽ");
  EXPECT_EQ(boxes[0].style, qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND);
  EXPECT_FALSE(boxes[0].beep);
}

TEST_F(SendCommand, FailuresAreReportedWithTheirReason) {
  // The replies decide how far a send gets: {0} declines the first block, so one arrives; {1, 0}
  // accepts it and fails the second, so two arrive. For the folder the receiver answers 1, yet the
  // send stops after one empty block.
  struct Case {
    const char* what;
    bool receiver;
    std::deque<intptr_t> replies;
    bool picture;
    size_t blocks;
    const char* text;
  } cases[] = {
      {"no receiver", false, {}, true, 0, "送り先が見つかりません\nﾃｯｻﾘｰ書類に画像を貼り付けられませんでした"},
      {"the receiver declines", true, {0}, true, 1, "ﾃｯｻﾘｰ書類に画像を貼り付けられませんでした"},
      {"the receiver fails", true, {1, 0}, true, 2, "ﾃｯｻﾘｰ書類に画像を貼り付けられませんでした"},
      {"a folder has no file", true, {}, false, 1, "ﾃｯｻﾘｰ書類に画像を貼り付けられませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    // A send leaves the receiver it found in the parent handle. Clearing it makes each round
    // search again and not use the window of the round before.
    main_->setParentHandle(0);
    // Owned by the round, so its window is gone before the next round looks for one.
    std::unique_ptr<Receiver> link;
    if (c.receiver) {
      link = std::make_unique<Receiver>();
      link->replies = c.replies;
    }
    if (c.picture) {
      SelectPicture("b.bmp");
    } else {
      main_->treeView()->setCurrentItem(Album());
      QApplication::processEvents();
    }
    EXPECT_FALSE(main_->MSendClick());
    if (link) {
      ASSERT_EQ(link->blocks.size(), c.blocks);
      if (!c.picture) {
        EXPECT_EQ(link->blocks[0].bytes, "");  // an empty path first
      }
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].style, qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND);
    EXPECT_FALSE(boxes[0].beep);
  }
}

TEST_F(SendCommand, StartedModalItShowsNoMessage) {
  // Set after SetUp, which clears the flags.
  Flags().fModal = Flags().fMod = true;
  Receiver link;
  SelectPicture("a.bmp");
  EXPECT_TRUE(main_->MSendClick());
  // The first send met an empty list and was answered with 1. This single 0 declines the second,
  // so success and failure are both shown to be silent.
  link.replies = {0};
  EXPECT_FALSE(main_->MSendClick());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SendCommand, ClosingTellsTheReceiverOnce) {
  Receiver link;
  // Set directly, with no send before it, so the one block recorded below can come only from the
  // close.
  main_->setParentHandle(link.hwnd());
  main_->close();
  ASSERT_EQ(link.blocks.size(), 1u);
  EXPECT_EQ(link.blocks[0].dwData, 99u);
  EXPECT_EQ(link.blocks[0].bytes, "");
  // Destroying the closed window must not repeat the notice. TearDown then finds main_ null and
  // skips its own close.
  main_.reset();
  EXPECT_EQ(link.blocks.size(), 1u);
}

// The closing notice is on the close path: a receiver in another program
// that never answers holds the close no longer than five seconds.
TEST_F(SendCommand, ClosingWaitsForASilentReceiverAtMostFiveSeconds) {
  // The silent window lives in a process of its own, so the close has to wait for an answer from
  // outside this program.
  std::string error;
  const qvn::ProcessId peer =
      qvn::StartProgram(qvn::test::BinDir() + "/bus_peer", {"window", "ﾃｯｻﾘｰ32LxCtrl", "silent"}, &error);
  ASSERT_NE(peer, 0) << error;
  std::vector<uint32_t> found;
  // The search result is kept in found by the condition itself. A timeout is not checked here but
  // shows as a wrong count in the next line.
  lxtest::WaitUntil([&] { return !(found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾃｯｻﾘｰ32LxCtrl"))).empty(); });
  ASSERT_EQ(found.size(), 1u);
  main_->setParentHandle(found.front());
  QElapsedTimer t;
  t.start();
  main_->close();
  const qint64 took = t.elapsed();
  // Ended and waited for before the checks, so its window does not stay on the bus for a later
  // test that searches for the same title.
  qvn::KillProcess(peer);
  qvn::WaitForProcess(peer, 10000);
  // The lower bound proves that the close did wait for the receiver; the upper one leaves three
  // seconds of slack above the five-second limit for a slow machine.
  EXPECT_GE(took, 4500);
  EXPECT_LT(took, 8000);
}

TEST_F(SendCommand, TheMainWindowIsFoundOnTheBusByItsTitle) {
  const std::vector<uint32_t> found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾛｰｳﾞｪｸｽ"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], main_->handle());
}

// ---- The automation object -------------------------------------------------

class AutomationObject : public SendCommand {
 protected:
  // The base comes first, because the object is made from the window that it builds.
  void SetUp() override {
    SendCommand::SetUp();
    obj_ = MakeLorvexObject(*main_);
  }
  // These helpers go the way of a late-bound client: the name is turned into its dispatch id, then
  // the id is invoked with the kind of access.
  AutoValue Get(const char* name) { return obj_->invoke(obj_->idOfName(name), InvokeKind::PropertyGet, {}); }
  void Put(const char* name, AutoValue v) { obj_->invoke(obj_->idOfName(name), InvokeKind::PropertyPut, {std::move(v)}); }
  AutoValue Call(const char* name, std::vector<AutoValue> args = {}) {
    return obj_->invoke(obj_->idOfName(name), InvokeKind::Method, args);
  }
  // Outlives the window: TearDown destroys main_, while this goes with the fixture afterwards.
  std::unique_ptr<qvn::AutomationObject> obj_;
};

// Clients may have the numbers compiled in, so a member must keep its id, from 12 to 22, even if
// the list is reordered.
TEST_F(AutomationObject, MembersHaveTheirDispatchIdsUnderAnyCase) {
  const std::pair<const char*, int32_t> members[] = {
      {"ActiveAlbum", 12}, {"VIEWMODE", 13},  {"lxenable", 14},    {"Visible", 15}, {"ParentHandle", 16},
      {"ParentName", 17},  {"openalbum", 18}, {"GetData", 19},     {"GetFileName", 20},
      {"DoSend", 21},      {"quit", 22}};
  for (const auto& [name, id] : members) EXPECT_EQ(obj_->idOfName(name), id) << name;
}

TEST_F(AutomationObject, ViewModeTakesOneToFiveOnly) {
  EXPECT_EQ(qvn::AutoToInt(Get("ViewMode")), 4);
  // Values just outside the range, and a negative one, are ignored without an error: the put does
  // not throw and the mode stays 4, as read from the ini file.
  for (int32_t bad : {0, 6, -1}) {
    Put("ViewMode", bad);
    EXPECT_EQ(qvn::AutoToInt(Get("ViewMode")), 4) << bad;
  }
  Put("ViewMode", int32_t{5});
  EXPECT_EQ(qvn::AutoToInt(Get("ViewMode")), 5);
  EXPECT_TRUE(main_->action("MThumbNail")->isChecked());
}

TEST_F(AutomationObject, VisibleWorksOnlyWhileTheWindowIsEnabled) {
  EXPECT_EQ(qvn::AutoToInt(Get("Visible")), 1);
  main_->setEnabled(false);
  // On a disabled window the put has no effect and raises no error; the same put works further
  // down, once the window is enabled.
  Put("Visible", false);
  EXPECT_TRUE(main_->isVisible());
  // ActiveAlbum enables the window first.
  Put("ActiveAlbum", std::string(qvn::Sj("写真")));
  EXPECT_TRUE(main_->isEnabled());
  Put("Visible", false);
  EXPECT_FALSE(main_->isVisible());
  EXPECT_EQ(qvn::AutoToInt(Get("Visible")), 0);
  Put("Visible", true);
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(AutomationObject, OpenAlbumAddsATemporaryAlbumAndActiveAlbumListsIt) {
  const std::string other = qvn::test::MakeTempDir("other");
  lxtest::WriteBmpPicture(other + "/z.bmp", 4, 4, 9);
  // The arguments are the plug-in, the title and the root folder. The plug-in name is in lower
  // case, unlike the ini file's SnpFile.dll.
  Call("OpenAlbum", {std::string("snpfile.dll"), std::string(qvn::Sj("仕事")), *qvn::SjisFromNativePath(other)});
  ASSERT_EQ(main_->treeView()->topLevelItemCount(), 2);
  TLxNodeInfo* root = main_->nodeOf(Album(1))->info();
  ASSERT_TRUE(root->album);
  EXPECT_EQ(root->album->temporary, 1);
  EXPECT_EQ(root->album->Title, qvn::Sj("仕事"));
  Put("ActiveAlbum", std::string(qvn::Sj("仕事")));
  EXPECT_EQ(main_->treeView()->currentItem(), Album(1));
  EXPECT_EQ(qvn::AutoToString(Get("ActiveAlbum")), qvn::Sj("仕事"));
  // Selecting the album by its title is enough to list its folder; the test has not expanded the
  // node yet.
  EXPECT_EQ(Album(1)->childCount(), 1);  // listed
  EXPECT_EQ(qvn::AutoToString(Call("GetFileName")), "");  // the root's own path field
  Album(1)->setExpanded(true);
  // SelectPicture cannot be used here, as it works on the first album and waits for two children.
  // The name comes back relative to the album's root, with a leading backslash.
  main_->treeView()->setCurrentItem(Album(1)->child(0));
  QApplication::processEvents();
  EXPECT_EQ(qvn::AutoToString(Call("GetFileName")), "\\z.bmp");
}

TEST_F(AutomationObject, OpenAlbumRefusesAPlugInGivenByPath) {
  const std::string other = qvn::test::MakeTempDir("other");
  // A full native path and a relative one with backslashes must both be refused, while the bare
  // name is accepted in the test above. The tree keeps its one album, so nothing is added before
  // the refusal.
  for (const std::string& name : {qvn::test::BinDir() + "/snpfile.so", std::string("..\\bin\\snpfile.dll")}) {
    EXPECT_THROW(Call("OpenAlbum", {name, std::string("x"), *qvn::SjisFromNativePath(other)}), qvn::AutomationError)
        << name;
  }
  EXPECT_EQ(main_->treeView()->topLevelItemCount(), 1);
}

TEST_F(AutomationObject, ParentNameRewritesTheSendHint) {
  EXPECT_EQ(qvn::AutoToString(Get("ParentName")), qvn::Sj("ﾃｯｻﾘｰ4"));
  Put("ParentName", std::string(qvn::Sj("ﾌｫｰﾑ")));
  EXPECT_EQ(qvn::AutoToString(Get("ParentName")), qvn::Sj("ﾌｫｰﾑ"));
  // The hint is the parent name followed by a fixed ending, so it has to be rebuilt whenever the
  // name is put.
  EXPECT_EQ(main_->action("MSend")->toolTip(), QString::fromUtf8("ﾌｫｰﾑへ貼り付け"));
  Put("ParentHandle", int32_t{1234});
  EXPECT_EQ(qvn::AutoToInt(Get("ParentHandle")), 1234);
  Put("LxEnable", int32_t{0});
  EXPECT_EQ(main_->lxEnable(), 0);
}

TEST_F(AutomationObject, DoSendRunsTheSendCommand) {
  Receiver link;
  // Automation integers are signed 32-bit, so the unsigned handle is passed through a cast that
  // keeps its bits.
  Put("ParentHandle", static_cast<int32_t>(link.hwnd()));
  SelectPicture("b.bmp");
  Call("DoSend");
  ASSERT_EQ(link.blocks.size(), 2u);
  EXPECT_EQ(link.blocks[1].bytes, PicturePath("b.bmp"));
}

TEST_F(AutomationObject, GetDataFailsWithoutThePictureClass) {
  // The failure reaches the client as an error and not as an empty value.
  EXPECT_THROW(Call("GetData"), qvn::AutomationError);
}
