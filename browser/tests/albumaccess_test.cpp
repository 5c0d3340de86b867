#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixture.h"
#include "messages.h"
#include "qvn/ui/app.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"

using namespace lorvex;
using namespace lxtest;

namespace {

// An album of three BMP pictures and a sub-folder with one more, served by
// the recording fake plug-in.
class AlbumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvn::test::MakeTempDir("album");
    WriteBmpPicture(dir_ + "/a.bmp", 12, 9, 1);
    WriteBmpPicture(dir_ + "/b.bmp", 10, 10, 2);
    WriteBmpPicture(dir_ + "/c.bmp", 7, 5, 3);
    ::mkdir((dir_ + "/sub").c_str(), 0700);
    WriteBmpPicture(dir_ + "/sub/d.bmp", 6, 6, 4);
    log_ = qvn::test::MakeTempDir("log") + "/calls.txt";
    ::setenv("LXFAKE_LOG", log_.c_str(), 1);
    root_ = e_.access.AddAlbumNode(e_.config, "lxfakecam.dll", "Album", false, "/root:" + Sjis(dir_), 0);
    ASSERT_TRUE(root_);
    album_ = root_->info()->album;
  }
  void TearDown() override {
    for (const char* v : {"LXFAKE_LOG", "LXFAKE_CLOSE_RESULT", "LXFAKE_LIST_ERROR", "LXFAKE_FILL_ERROR",
                          "LXFAKE_FILL_LIMIT", "LXFAKE_FILL_OVERCOUNT", "LXFAKE_PICDATA_DIB", "LXFAKE_IDX_OVERSIZE",
                          "LXFAKE_CAPS"}) {
      ::unsetenv(v);
    }
  }
  static std::string Sjis(const std::string& native) { return qvn::SjisFromNativePath(native).value(); }

  // The calls since the last Take, by entry name.
  std::vector<std::string> Take() {
    std::ifstream in(log_);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(in, line)) calls.push_back(line.substr(0, line.find(' ')));
    ::unlink(log_.c_str());
    return calls;
  }
  TLxNodeInfo& Root() { return *root_->info(); }
  TLxNodeInfo& Child(const char* name) {
    for (auto& c : root_->children()) {
      if (c->text == name) return *c->info();
    }
    ADD_FAILURE() << "no child " << name;
    return Root();
  }
  void List(bool all = false) { ASSERT_TRUE(e_.access.ListAlbum(Root(), 0, all)); }

  Engine e_;
  std::string dir_, log_;
  LxNode* root_ = nullptr;
  TLxDll* album_ = nullptr;
};

using Calls = std::vector<std::string>;

// The main window's handle as the engine passes it to plug-ins.
constexpr uint32_t kWindow = 0x5151;

}  // namespace

TEST_F(AlbumTest, AddingAnAlbumAppliesItsSettingsAndRegistersTheNotification) {
  Calls calls = Take();
  EXPECT_EQ(calls, (Calls{"SetupCam", "OpenCam", "GetCamInfo", "CloseCam", "SetNotifyProc"}));
  EXPECT_EQ(album_->handle, 0u);
  EXPECT_EQ(Root().listState, kNeverListed);
  EXPECT_EQ(album_->root, &Root());
  EXPECT_EQ(e_.config.albumCount, 1);
  // The same three texts find the same album.
  EXPECT_EQ(e_.config.FindOrAddDll("LXFAKECAM.DLL", album_->Option, "ALBUM"), album_);
}

// Which calls restore the previous open state, which leave it open, which
// close it.
TEST_F(AlbumTest, OpenAndCloseRules) {
  List();
  Take();
  TLxNodeInfo& pic = Child("a.bmp");
  TLxNodeInfo& folder = Child("sub");
  auto& a = e_.access;

  EXPECT_NE(a.GetAlbumInfo(pic, 0), 0);
  EXPECT_EQ(Take(), (Calls{"OpenCam", "GetCamInfo", "CloseCam"}));
  EXPECT_EQ(album_->handle, 0u);

  uint32_t thumb = a.GetThumbnail(pic, 0);
  EXPECT_NE(thumb, 0u);
  ::GlobalFree(thumb);
  EXPECT_EQ(Take(), (Calls{"OpenCam", "GetPicIdx"}));
  EXPECT_NE(album_->handle, 0u);  // left open

  EXPECT_NE(a.GetAlbumInfo(pic, 0), 0);  // open before: stays open
  EXPECT_EQ(Take(), (Calls{"GetCamInfo"}));
  EXPECT_NE(album_->handle, 0u);

  EXPECT_EQ(a.SetupAlbum(pic, 0, false), 1);  // closed around SetupCam, reopened
  EXPECT_EQ(Take(), (Calls{"CloseCam", "SetupCam", "OpenCam", "GetCamInfo"}));
  EXPECT_NE(album_->handle, 0u);

  EXPECT_EQ(a.GetPicture(folder, 0), 0u);  // not a picture: closed
  EXPECT_EQ(Take(), (Calls{"CloseCam"}));
  EXPECT_EQ(album_->handle, 0u);

  uint32_t picture = a.GetPicture(pic, 0);
  ASSERT_NE(picture, 0u);
  EXPECT_EQ(qvn::ParseDibHandle(picture)->width, 12);
  ::GlobalFree(picture);
  EXPECT_EQ(Take(), (Calls{"OpenCam", "GetPicData"}));
  EXPECT_NE(album_->handle, 0u);

  ::unlink((dir_ + "/b.bmp").c_str());
  BoxRecorder boxes;
  EXPECT_EQ(a.GetPicture(Child("b.bmp"), 0), 0u);  // failed fetch: closed, reported
  EXPECT_EQ(Take(), (Calls{"GetPicData", "CloseCam"}));
  EXPECT_EQ(album_->handle, 0u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgPictureFailed(-1)));

  EXPECT_EQ(a.DeletePicture(Child("c.bmp"), 0), 0);  // closed before: closed after
  EXPECT_EQ(Take(), (Calls{"OpenCam", "DeletePicData", "CloseCam"}));
  EXPECT_FALSE(qvn::FileExists(dir_ + "/c.bmp"));

  char name[qvn::cam::kAddBmpNameBytes] = "added";
  uint32_t dib = MakePatternDib(3, 3, 9);
  EXPECT_TRUE(a.OpenAlbumOnDemand(Root(), 0));
  Take();
  EXPECT_EQ(a.AddBitmapToAlbum(Root(), 0, name, dib), 0);  // open before: open after
  EXPECT_EQ(Take(), (Calls{"AddBmpData"}));
  EXPECT_NE(album_->handle, 0u);
  EXPECT_TRUE(qvn::FileExists(dir_ + "/added.bmp"));
  ::GlobalFree(dib);

  List();  // listing always closes
  EXPECT_EQ(album_->handle, 0u);
}

TEST_F(AlbumTest, CloseThatFailsKeepsTheHandle) {
  List();
  TLxNodeInfo& pic = Child("a.bmp");
  uint32_t thumb = e_.access.GetThumbnail(pic, 0);
  ::GlobalFree(thumb);
  ::setenv("LXFAKE_CLOSE_RESULT", "0", 1);
  uint32_t held = album_->handle;
  EXPECT_FALSE(e_.access.CloseAlbum(pic, 0));
  EXPECT_EQ(album_->handle, held);
  Take();
  EXPECT_NE(e_.access.GetAlbumInfo(pic, 0), 0);
  EXPECT_EQ(Take(), (Calls{"GetCamInfo"}));  // no second OpenCam
  ::unsetenv("LXFAKE_CLOSE_RESULT");
}

TEST_F(AlbumTest, ListingFillsTheTreeAndListAllFillsTheCache) {
  List();
  ASSERT_EQ(root_->children().size(), 4u);
  EXPECT_EQ(Root().childCount, 4);
  EXPECT_EQ(Root().listState, kListed);
  TLxNodeInfo& folder = Child("sub");
  EXPECT_EQ(folder.kind, kNodeFolder);
  EXPECT_TRUE(folder.node->hasChildren);
  EXPECT_EQ(folder.node->image, kImageFolder);
  EXPECT_EQ(Child("b.bmp").index, 1);
  EXPECT_EQ(Child("b.bmp").node->image, kImagePicture);
  EXPECT_EQ(std::string(Child("b.bmp").rec.path), "\\b.bmp");
  EXPECT_EQ(e_.access.GetPictureFilePath(Child("b.bmp")), Sjis(dir_ + "/b.bmp"));

  Take();
  List(true);
  Calls calls = Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetPicIdx"), 4);
  ASSERT_TRUE(e_.cache.index());
  EXPECT_EQ(e_.cache.index()->count(), 4u);
  ASSERT_EQ(Child("sub").node->children().size(), 1u);
  // The index was written at the first picture of each folder.
  EXPECT_TRUE(qvn::FileExists(e_.cache.idxPath()));

  // A second list-all takes every thumbnail from the caches.
  List(true);
  calls = Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetPicIdx"), 0);
}

TEST_F(AlbumTest, ListingErrorsAreReported) {
  struct Case {
    const char* env;
    const char* value;
    std::string text;
    bool result;
    size_t children;
  };
  const Case cases[] = {
      {"LXFAKE_LIST_ERROR", "3", MsgListFailed(3), false, 0},
      {"LXFAKE_FILL_ERROR", "1", MsgListFailed(1), true, 0},
      {"LXFAKE_FILL_LIMIT", "2", "", true, 2},       // fewer than counted: only those
      {"LXFAKE_FILL_OVERCOUNT", "500", "", true, 4},  // a count past the array is not believed
  };
  e_.access.host().appWindow = 0x5150;  // the listing's boxes belong to the application window
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    BoxRecorder boxes;
    ::setenv(c.env, c.value, 1);
    EXPECT_EQ(e_.access.ListAlbum(Root(), 0, false), c.result);
    ::unsetenv(c.env);
    EXPECT_EQ(root_->children().size(), c.children);
    EXPECT_EQ(Root().listState, kListed);
    if (c.text.empty()) {
      EXPECT_TRUE(boxes.boxes.empty());
      EXPECT_EQ(Root().childCount, static_cast<int16_t>(c.children));
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, U8(c.text));
      EXPECT_EQ(boxes.boxes[0].style & 0xF0, qvn::MB_ICONINFORMATION);
      EXPECT_EQ(boxes.boxes[0].owner, 0x5150u);
      EXPECT_TRUE(boxes.boxes[0].beep);
    }
    EXPECT_EQ(album_->handle, 0u);
  }

  // An album whose folder is gone is not ready.
  BoxRecorder boxes;
  album_->Option = "/root:" + Sjis(dir_ + "/gone");
  e_.access.SetupAlbum(Root(), 0, false);
  EXPECT_FALSE(e_.access.ListAlbum(Root(), 0, false));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgAlbumNotReady("Album")));
  EXPECT_EQ(boxes.boxes[0].owner, 0x5150u);
  EXPECT_TRUE(root_->hasChildren);
}

TEST_F(AlbumTest, EmptyFolderEndsWithNoChildrenAndStaysListed) {
  List();
  ::unlink((dir_ + "/sub/d.bmp").c_str());
  TLxNodeInfo& folder = Child("sub");
  EXPECT_TRUE(e_.access.ListAlbum(folder, 0, false));
  EXPECT_FALSE(folder.node->hasChildren);
  EXPECT_EQ(folder.childCount, 0);
  EXPECT_EQ(folder.listState, kListed);
}

TEST_F(AlbumTest, EscapeAnsweredNoStopsTheListing) {
  // Escape is pressed while the second picture is fetched.
  struct PressEscape : ListProgress {
    void SetPicturePosition(int pos) override {
      if (pos == 1) qvn::SetKeyStateForTest(false, false, true);
    }
  } progress;
  e_.access.setProgress(&progress);
  qvn::SetKeyStateForTest(false, false, true);  // an earlier press does not count
  BoxRecorder boxes(qvn::IDNO);
  EXPECT_TRUE(e_.access.ListAlbum(Root(), 0, true));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, U8(MsgListAborted()));
  EXPECT_EQ(boxes.boxes[0].style & qvn::MB_TYPEMASK, qvn::MB_YESNO);
  EXPECT_TRUE(e_.access.listAbort);
  EXPECT_EQ(root_->children().size(), 2u);
  EXPECT_EQ(Root().childCount, 2);
  e_.access.setProgress(nullptr);
}

TEST_F(AlbumTest, ByteEntriesAreBoundedByTheBufferAndDibDataIsChecked) {
  List();
  ::setenv("LXFAKE_IDX_OVERSIZE", "100000000", 1);
  uint32_t thumb = e_.access.GetThumbnail(Child("a.bmp"), 0);  // decodes at most the buffer
  ::unsetenv("LXFAKE_IDX_OVERSIZE");
  EXPECT_NE(thumb, 0u);
  ::GlobalFree(thumb);

  ::setenv("LXFAKE_PICDATA_DIB", "1", 1);
  uint32_t picture = e_.access.GetPicture(Child("b.bmp"), 0);
  ASSERT_NE(picture, 0u);
  auto layout = qvn::ParseDibHandle(picture);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 10);
  ::GlobalFree(picture);
}

TEST_F(AlbumTest, NotificationRelistsTheAlbumWhileItsNodeLives) {
  int changed = 0;
  e_.access.host().albumChanged = [&](TLxNodeInfo& r) { changed += &r == &Root(); };
  qvn::ModuleHandle m = qvn::LoadModule("lxfakecam.dll");
  auto notify = reinterpret_cast<int32_t (*)(int32_t)>(qvn::FindExport(m, "LxFakeNotify"));
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify(2), 1);
  EXPECT_EQ(notify(qvn::cam::CAMNOTIFY_CHANGED), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(root_->children().size(), 4u);

  // The plug-in keeps the user value after the node is gone: ignored.
  e_.tree.Delete(*root_);
  EXPECT_EQ(album_->root, nullptr);
  EXPECT_EQ(notify(qvn::cam::CAMNOTIFY_CHANGED), 0);
  EXPECT_EQ(changed, 1);
  qvn::FreeModule(m);
}

TEST_F(AlbumTest, ANotificationDuringListAllWaitsForItsEnd) {
  qvn::ModuleHandle m = qvn::LoadModule("lxfakecam.dll");
  auto notify = reinterpret_cast<int32_t (*)(int32_t)>(qvn::FindExport(m, "LxFakeNotify"));
  ASSERT_TRUE(notify);
  int changed = 0, during = 0;
  e_.access.host().albumChanged = [&](TLxNodeInfo&) { ++changed; };
  // The plug-in notifies twice while list-all processes messages: listing
  // again then would delete the nodes the running listing walks.
  e_.access.host().processEvents = [&] {
    if (during++ < 2) {
      EXPECT_EQ(notify(qvn::cam::CAMNOTIFY_CHANGED), 0);
    }
    EXPECT_EQ(changed, 0);
  };
  List(true);
  EXPECT_GE(during, 2);
  EXPECT_EQ(changed, 1);  // served once, after the listing
  EXPECT_EQ(root_->children().size(), 4u);
  e_.access.host().processEvents = nullptr;
  qvn::FreeModule(m);
}

TEST_F(AlbumTest, DeletingNodesLeavesNoDanglingReferences) {
  List();
  TLxNodeInfo& pic = Child("a.bmp");
  std::vector<LxNode*> removed;
  int observer = e_.tree.addRemovalObserver([&](LxNode& n) { removed.push_back(&n); });
  e_.tree.Select(pic.node);
  e_.tree.setCurrentItem(&pic);
  e_.access.ListAlbum(Root(), 0, false);  // relisting replaces the children
  EXPECT_EQ(e_.tree.selected(), nullptr);
  EXPECT_EQ(e_.tree.currentItem(), nullptr);
  EXPECT_EQ(removed.size(), 4u);
  e_.tree.removeRemovalObserver(observer);
}

TEST_F(AlbumTest, ListAllDoesNotFollowLinksIntoLoops) {
  ASSERT_EQ(::symlink(dir_.c_str(), (dir_ + "/sub/loop").c_str()), 0);
  List(true);
  TLxNodeInfo& sub = Child("sub");
  ASSERT_EQ(sub.node->children().size(), 2u);  // d.bmp and the link
  LxNode* loop = sub.node->child(0)->text == "loop" ? sub.node->child(0) : sub.node->child(1);
  EXPECT_TRUE(loop->children().empty());  // not descended into
  EXPECT_EQ(loop->info()->listState, kNotListed);
}

TEST_F(AlbumTest, CacheOpensWithTheFirstRecordAndClosesWithTheLast) {
  List(true);
  ASSERT_TRUE(e_.cache.index());
  e_.tree.Clear();
  EXPECT_EQ(e_.cache.index(), nullptr);
  std::string idx = qvn::test::ReadFile(e_.cache.idxPath());
  EXPECT_EQ(idx.substr(0, 4), Le32(4));
}

// An exception in a picture's list-all step is swallowed and the listing goes
// on; the thumbnail fetched in that step is freed all the same.
TEST_F(AlbumTest, FailingProgressStepLeaksNoThumbnail) {
  struct Throwing : ListProgress {
    int shown = 0;
    void ShowThumbnail(uint32_t) override {
      ++shown;
      throw std::runtime_error("control failed");
    }
  } progress;
  e_.access.setProgress(&progress);
  const size_t before = qvn::GlobalLiveCount();
  List(true);
  e_.access.setProgress(nullptr);
  EXPECT_EQ(progress.shown, 4);  // every picture, the loop went on
  EXPECT_EQ(root_->children().size(), 4u);
  e_.cache.CloseThumbnailCache();  // the memory cache's own copies go
  EXPECT_EQ(qvn::GlobalLiveCount(), before);
}

// A listing asked for while list-all runs (a click on an album, a command of
// an automation client, a plug-in's notification) never frees the nodes the
// running listing walks: it waits for that listing to end and is served then.
TEST_F(AlbumTest, AListingAskedForDuringListAllWaitsForItsEnd) {
  std::string other = qvn::test::MakeTempDir("other");
  WriteBmpPicture(other + "/x.bmp", 5, 5, 5);
  LxNode* second = e_.access.AddAlbumNode(e_.config, "lxfakecam.dll", "Other", false, "/root:" + Sjis(other), 0);
  ASSERT_TRUE(second);
  List();
  int asked = 0;
  e_.access.host().processEvents = [&] {
    // Asked while the folder "sub" (the last entry) is being filled.
    if (root_->children().size() < 4 || asked++ > 0) return;
    const LxNode* first = root_->child(0);
    // The same album again, the folder being filled, and another album.
    EXPECT_FALSE(e_.access.ListAlbum(Root(), 0, false));
    EXPECT_FALSE(e_.access.ListAlbum(Child("sub"), 0, true));
    EXPECT_FALSE(e_.access.FillAlbumTree(*second->info(), 0, false));
    EXPECT_FALSE(e_.access.ListAlbum(*second->info(), 0, false));
    EXPECT_EQ(root_->child(0), first);  // nothing was freed
    EXPECT_TRUE(second->children().empty());
  };
  List(true);
  e_.access.host().processEvents = nullptr;
  EXPECT_GE(asked, 1);
  // Served once the list-all had ended.
  EXPECT_EQ(root_->children().size(), 4u);
  EXPECT_EQ(second->children().size(), 1u);
  EXPECT_EQ(second->info()->listState, kListed);
}

// A request waiting for a listing is dropped when its node goes meanwhile.
TEST_F(AlbumTest, AWaitingListingOfANodeThatWentIsDropped) {
  std::string other = qvn::test::MakeTempDir("other");
  WriteBmpPicture(other + "/x.bmp", 5, 5, 5);
  LxNode* second = e_.access.AddAlbumNode(e_.config, "lxfakecam.dll", "Other", false, "/root:" + Sjis(other), 0);
  ASSERT_TRUE(second);
  int step = 0;
  e_.access.host().processEvents = [&] {
    ++step;
    if (step == 1) {
      EXPECT_FALSE(e_.access.ListAlbum(*second->info(), 0, false));
    }
    if (step == 2) e_.tree.Delete(*second);  // the album is removed before its turn
  };
  Take();
  List(true);
  e_.access.host().processEvents = nullptr;
  EXPECT_GE(step, 2);
  EXPECT_EQ(e_.tree.topLevel().size(), 1u);
  EXPECT_EQ(root_->children().size(), 4u);
  Calls calls = Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetPicInfo"), 4);  // the first album's two folders only
}

// Each engine gets the notifications of the albums it registered, whatever
// other engines the process makes or frees.
TEST_F(AlbumTest, NotificationsGoToTheEngineThatRegisteredThem) {
  int changed = 0;
  e_.access.host().albumChanged = [&](TLxNodeInfo& r) { changed += &r == &Root(); };
  qvn::ModuleHandle m = qvn::LoadModule("lxfakecam.dll");
  auto notify = reinterpret_cast<int32_t (*)(int32_t)>(qvn::FindExport(m, "LxFakeNotify"));
  ASSERT_TRUE(notify);
  {
    Engine other;
    int otherChanged = 0;
    other.access.host().albumChanged = [&](TLxNodeInfo&) { ++otherChanged; };
    EXPECT_EQ(notify(qvn::cam::CAMNOTIFY_CHANGED), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(otherChanged, 0);
  }
  EXPECT_EQ(notify(qvn::cam::CAMNOTIFY_CHANGED), 0);  // the other engine is gone
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(root_->children().size(), 4u);
  qvn::FreeModule(m);
}

// A plug-in DIB of a few run-length bytes whose header claims 10000 x 10000:
// refused (its block is smaller than the picture it declares), never cached,
// never widened.
TEST_F(AlbumTest, APluginDibSmallerThanItsHeaderClaimsIsRefusedAndNeverCached) {
  std::string file = "BM";
  auto put32 = [&file](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
  put32(14 + 40 + 1024 + 2), put32(0), put32(14 + 40 + 1024);
  put32(40), put32(10000), put32(10000), put32(1 | 8 << 16), put32(1 /* BI_RLE8 */), put32(2);
  put32(0), put32(0), put32(256), put32(0);
  file += std::string(1024, '\0') + std::string("\x00\x01", 2);
  std::ofstream(dir_ + "/claims.bmp", std::ios::binary) << file;
  // The plug-in hands DIBs over itself.
  ::setenv("LXFAKE_CAPS", std::to_string(album_->CamCaps | qvn::cam::CAMCAP_BMPDATA).c_str(), 1);
  album_->CamCaps |= qvn::cam::CAMCAP_BMPDATA;
  List();
  TLxNodeInfo& pic = Child("claims.bmp");
  Take();
  // Without a window the plug-in is asked each time; with one, once in the
  // run (the picture is then known to give none).
  EXPECT_EQ(e_.access.GetThumbnail(pic, 0), 0u);
  EXPECT_EQ(e_.access.GetThumbnail(pic, 0), 0u);
  EXPECT_EQ(e_.access.GetThumbnail(pic, kWindow), 0u);
  EXPECT_EQ(e_.access.GetThumbnail(pic, kWindow), 0u);
  const Calls calls = Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBmpIdx"), 3);
  EXPECT_EQ(e_.cache.memory().size(), 0u) << "a refused DIB was cached";
  EXPECT_EQ(e_.access.GetPicture(pic, 0), 0u);
  ::unsetenv("LXFAKE_CAPS");
}

// A picture its plug-in gives no thumbnail for (here a PostScript program
// that never ends, which the fake plug-in cannot read either) is asked for
// once per run while its file stays as it is, and leaves the cache files as
// they were.
TEST_F(AlbumTest, APictureWithoutAThumbnailIsAskedForOnceUntilItsFileChanges) {
  const std::string folder = qvn::test::MakeTempDir("never");
  const std::string file = folder + "/never.bmp";
  qvn::test::WriteFile(file, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 40\n{} loop\n");
  ::setenv("LXFAKE_CAPS", std::to_string(album_->CamCaps | qvn::cam::CAMCAP_BMPDATA).c_str(), 1);
  LxNode* album = e_.access.AddAlbumNode(e_.config, "lxfakecam.dll", "Never", false, "/root:" + Sjis(folder), 0);
  ASSERT_TRUE(album);
  auto list = [&](bool all) { EXPECT_TRUE(e_.access.ListAlbum(*album->info(), kWindow, all)); };
  auto picture = [&]() -> TLxNodeInfo& { return *album->child(0)->info(); };
  auto asked = [this] {
    const Calls calls = Take();
    return std::count(calls.begin(), calls.end(), "GetBmpIdx");
  };
  list(false);
  ASSERT_EQ(album->children().size(), 1u);
  e_.cache.SaveThumbnailIndex(false);
  const std::string idxBefore = qvn::test::ReadFile(e_.cache.idxPath());
  const std::string dataBefore = qvn::test::ReadFile(e_.cache.dataPath());
  const size_t indexed = e_.cache.index()->count();
  Take();

  EXPECT_EQ(e_.access.GetThumbnail(picture(), kWindow), 0u);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(e_.access.GetThumbnail(picture(), kWindow), 0u);
  EXPECT_EQ(e_.access.GetThumbnail(picture(), 0), 0u);
  list(true);  // neither does list-all ask again
  EXPECT_EQ(asked(), 0);

  // Touched: a new edit date in the next listing, asked again (once).
  const struct timespec then[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), then, 0), 0);
  list(false);
  Take();
  EXPECT_EQ(e_.access.GetThumbnail(picture(), kWindow), 0u);
  EXPECT_EQ(e_.access.GetThumbnail(picture(), kWindow), 0u);
  EXPECT_EQ(asked(), 1);

  // Nothing was kept for it in memory, in the index or in the data file.
  EXPECT_EQ(e_.cache.memory().size(), 0u);
  EXPECT_EQ(e_.cache.index()->count(), indexed);
  e_.cache.SaveThumbnailIndex(false);
  EXPECT_EQ(qvn::test::ReadFile(e_.cache.idxPath()), idxBefore);
  EXPECT_EQ(qvn::test::ReadFile(e_.cache.dataPath()), dataBefore);
  ::unsetenv("LXFAKE_CAPS");
}
