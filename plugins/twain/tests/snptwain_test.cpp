// Black-box tests of snptwain.so: a host that loads the module and calls its
// exports with byte-exact records. The module is loaded from a folder of the
// test's own, where each test puts the acquisition program it needs: the
// real Kestrin on SANE's test devices, or small programs that wait, fail,
// never end or write junk.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/picsource.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn::cam;

// SetUp deletes this key, so a test starts from the built-in defaults; tests also read it directly
// to see what SetupCam stored.
constexpr const char* kKey = "software\\Halvern Brastel\\QVN2000\\Lorvex4\\SnpTwain";

// The folder the module is loaded from, with the module copied into it.
const std::string& PluginFolder() {
  // The static runs its initialiser on the first call, so one folder serves all tests in the
  // process. What a test puts there outlives it, which is why SetUp removes the program again.
  static const std::string folder = [] {
    const std::string f = qvn::test::MakeTempDir("installed");
    fs::copy_file(qvn::test::BinDir() + "/snptwain.so", f + "/snptwain.so");
    for (const char* lib : {"libqvnplatform.so", "libqvnimaging.so"})
      fs::create_symlink(qvn::test::BinDir() + "/" + lib, f + "/" + lib);
    return f;
  }();
  return folder;
}

// There is no dlclose, so the module stays loaded from one test to the next, and a later dlopen of
// the same path returns the same instance with its static data as it was left.
struct Plugin {
  void* so = nullptr;
  OpenCamFn OpenCam;
  CloseCamFn CloseCam;
  SetupCamFn SetupCam;
  GetCamInfoFn GetCamInfo;
  GetPicInfoFn GetPicInfo;
  GetPicIdxFn GetPicIdx;
  GetPicSizeFn GetPicSize;
  GetPicDataFn GetPicData;
  GetBmpDataFn GetBmpData;
  GetBmpIdxFn GetBmpIdx;
  DeletePicDataFn DeletePicData;
  MovePicDataFn MovePicData;
  CopyPicDataFn CopyPicData;
  AddBmpDataFn AddBmpData;
  SetNotifyProcFn SetNotifyProc;

  template <class Fn>
  Fn Bind(const char* name) {
    // A missing export is a non-fatal failure under its own name, so the remaining ones are still
    // looked up and reported in the same run.
    void* p = so ? dlsym(so, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<Fn>(p);
  }
  Plugin() {
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load and
    // not a later call in mid-test. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    so = dlopen((PluginFolder() + "/snptwain.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // A constructor cannot use the ASSERT macros, which return from a void function. The failure
    // is recorded and the function pointers stay unset; SetUp stops the test on the null handle
    // before one is called.
    if (!so) {
      ADD_FAILURE() << dlerror();
      return;
    }
    OpenCam = Bind<OpenCamFn>("OpenCam");
    CloseCam = Bind<CloseCamFn>("CloseCam");
    SetupCam = Bind<SetupCamFn>("SetupCam");
    GetCamInfo = Bind<GetCamInfoFn>("GetCamInfo");
    GetPicInfo = Bind<GetPicInfoFn>("GetPicInfo");
    GetPicIdx = Bind<GetPicIdxFn>("GetPicIdx");
    GetPicSize = Bind<GetPicSizeFn>("GetPicSize");
    GetPicData = Bind<GetPicDataFn>("GetPicData");
    GetBmpData = Bind<GetBmpDataFn>("GetBmpData");
    GetBmpIdx = Bind<GetBmpIdxFn>("GetBmpIdx");
    DeletePicData = Bind<DeletePicDataFn>("DeletePicData");
    MovePicData = Bind<MovePicDataFn>("MovePicData");
    CopyPicData = Bind<CopyPicDataFn>("CopyPicData");
    AddBmpData = Bind<AddBmpDataFn>("AddBmpData");
    SetNotifyProc = Bind<SetNotifyProcFn>("SetNotifyProc");
  }
};

// A BMP file of w x h pixels.
std::string BmpFile(int w, int h) {
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  std::string out;
  {
    // The inner block ends the lock before GlobalFree releases the handle; by then the bytes are
    // copied into the string.
    qvn::GlobalLockGuard lock(dib);
    const std::vector<uint8_t> bytes = qvn::DibToBmpFile(lock.data(), lock.size());
    out.assign(bytes.begin(), bytes.end());
  }
  GlobalFree(dib);
  return out;
}

std::string Field(const char* f, size_t n) { return qvn::FieldText(f, n); }

// A handle that does not parse gives -1, so a failed load shows up as a wrong width in the
// comparison instead of reading an empty optional.
int32_t DibWidth(uint32_t dib) {
  std::optional<qvn::DibLayout> l = qvn::ParseDibHandle(dib);
  return l ? l->width : -1;
}

class SnptwainTest : public testing::Test {
 protected:
  void SetUp() override {
    // This has to come first: a fatal failure in SetUp skips the test body, where the unset
    // pointers would be called. TearDown still runs, and deleting a null host_ is harmless.
    ASSERT_NE(plugin_.so, nullptr);
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, kKey);
    qvn::test::UseSaneTestDevices(2);
    unsetenv("QVN_ACQUIRE_TIMEOUT");
    // Boxes are recorded and answered without a user. A yes/no box titled "TWAIN" gets answer_,
    // other boxes get IDOK. The lambda holds this fixture's pointer, so TearDown must take the
    // hook away before the fixture dies.
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return r.caption == "TWAIN" && (r.style & qvn::MB_TYPEMASK) == qvn::MB_YESNO ? answer_ : qvn::IDOK;
    });
    qvn::EnsureApplication();
    // A QWidget can be created only once the application object exists, so this follows
    // EnsureApplication.
    host_ = new QWidget;
    window_ = qvn::WindowHandleOf(host_);
    save_ = qvn::test::MakeTempDir("save");
    // Without this, a program left by the previous test would be started by the next one. If the
    // name is a symlink, the link goes and the real program stays.
    fs::remove(PluginFolder() + "/Kestrin");
  }
  void TearDown() override {
    qvn::SetMessageBoxHook(nullptr);
    qvn::SetDialogHook(nullptr);
    unsetenv("QVN_ACQUIRE_TIMEOUT");
    delete host_;
  }

  // The acquisition program beside the module: a shell script.
  void UseProgram(const std::string& script) {
    // The script is made executable under a temporary name and then renamed, so "Kestrin" is never
    // seen half written or without its execute bit.
    const std::string tmp = PluginFolder() + "/.Kestrin.new";
    qvn::test::WriteFile(tmp, "#!/bin/sh\n" + script + "\n");
    chmod(tmp.c_str(), 0755);
    fs::rename(tmp, PluginFolder() + "/Kestrin");
  }
  // create_symlink throws if the name is taken, so this needs the clean folder that SetUp leaves.
  void UseRealKestrin() { fs::create_symlink(qvn::test::BinDir() + "/Kestrin", PluginFolder() + "/Kestrin"); }

  // SetupCam stores the folder and source under the album number, and OpenCam then reads them back
  // by that number. With window 0 and a text, SetupCam is expected to answer IDOK without a
  // dialog.
  uint32_t OpenAlbum(int album, const std::string& folder, const std::string& source) {
    const std::string text = MakeSetupText(MakeRootOption(folder), source);
    EXPECT_EQ(plugin_.SetupCam(0, album, text.c_str()), qvn::IDOK);
    uint32_t caps = 0;
    const uint32_t h = plugin_.OpenCam(window_, album, nullptr, &caps);
    EXPECT_EQ(caps, kCamCapsTwain);
    EXPECT_NE(h, 0u);
    return h;
  }
  // The browser's two listing calls.
  std::vector<PicInfo> List(uint32_t h, uint32_t window, int16_t* counted = nullptr) {
    // Starts at -1 so that a call which leaves the count unwritten cannot pass for an empty
    // folder.
    int16_t count = -1;
    EXPECT_EQ(plugin_.GetPicInfo(window, h, 0, &count, "", nullptr), CAM_OK);
    if (counted) *counted = count;
    // The vector holds at least one record even for an empty folder, because the size field of the
    // first record is written below and the second call needs a non-null pointer.
    std::vector<PicInfo> recs(std::max<int>(count, 1));
    std::memset(recs.data(), 0, recs.size() * sizeof(PicInfo));
    recs[0].size = kPicInfoSize;
    EXPECT_EQ(plugin_.GetPicInfo(window, h, 0, &count, "", recs.data()), CAM_OK);
    // The second call may lower the count when pages have gone in between, so only the records it
    // reports are kept.
    recs.resize(std::max<int>(count, 0));
    return recs;
  }
  // Counts the acquisition questions since the test began or boxes_ was cleared. One List with a
  // window should add exactly one, although it makes two GetPicInfo calls.
  int Questions() const {
    int n = 0;
    for (const auto& b : boxes_) n += b.caption == "TWAIN" && b.text == "新しい画像を取り込みますか？";
    return n;
  }
  bool Boxed(const char* caption, const char* text) const {
    for (const auto& b : boxes_)
      if (b.caption == caption && b.text == text) return true;
    return false;
  }

  Plugin plugin_;
  std::vector<qvn::MessageBoxRequest> boxes_;
  // Yes is the default, so a List with a window starts the program unless the test sets IDNO.
  int answer_ = qvn::IDYES;
  QWidget* host_ = nullptr;
  uint32_t window_ = 0;
  std::string save_;
};

TEST_F(SnptwainTest, AlbumInformationDefaultsAndFixedAnswers) {
  uint32_t caps = 0;
  const uint32_t h = plugin_.OpenCam(0, 4, nullptr, &caps);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(caps, 0xC685u);
  EXPECT_EQ(GlobalSize(h), 848u);
  CamInfo info;
  // The fill makes untouched bytes recognisable: unused[0] must still be 0xAB after the call.
  std::memset(&info, 0xAB, sizeof info);
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(0, h, &info), 1);
  // The unary plus passes a promoted copy of the field. EXPECT_EQ takes references, and a packed
  // member cannot be bound to one.
  EXPECT_EQ(+info.size, 4);
  EXPECT_EQ(+info.kind, 1);
  EXPECT_EQ(Field(info.sourceKind, 32), "QV DIGITAL");
  EXPECT_EQ(Field(info.title, 32), "QV DIGITAL");
  EXPECT_EQ(Field(info.option, 256), "/root:" + qvn::JoinPath(qvn::DataFolder(), "Data"));
  EXPECT_EQ(+info.state, 1);
  EXPECT_EQ(+info.folderCount, 0);
  EXPECT_EQ(+info.pictureCount, 0);  // the save folder does not exist
  EXPECT_EQ(info.unused[0], 0xAB);
  // The first call overwrote the size with 4, so the same record is refused now. A caller has to
  // set kCamInfoSize again before reusing a record.
  EXPECT_EQ(plugin_.GetCamInfo(0, h, &info), 0);  // the size field holds 4

  uint32_t size = 0;
  EXPECT_EQ(plugin_.GetPicIdx(0, h, "x", &size, nullptr), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.GetPicSize(0, h, "x", &size), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.GetPicData(0, h, "x", &size, nullptr, nullptr), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.MovePicData(0, h, 0, 0), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.CopyPicData(0, h, 0, 0), CAM_ERR_FAIL);
  char name[260] = {};
  EXPECT_EQ(plugin_.AddBmpData(0, h, name, 1, nullptr), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.SetNotifyProc(h, nullptr, nullptr), 1);
  // A null callback is answered with 1 and a real one with 0. The lambda captures nothing, so it
  // converts to a plain function pointer.
  EXPECT_EQ(plugin_.SetNotifyProc(h, [](int32_t, int32_t, void*) { return 0; }, nullptr), 0);
  int16_t count = 0;
  EXPECT_EQ(plugin_.GetPicInfo(0, 0, 0, &count, "", nullptr), CAM_ERR_PARAM);
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &count, nullptr, nullptr), CAM_ERR_PARAM);
  PicInfo bad{};
  bad.size = 309;
  EXPECT_EQ(plugin_.GetPicInfo(0, h, 0, &count, "", &bad), CAM_ERR_PARAM);
  EXPECT_EQ(plugin_.CloseCam(0, 0), 0);
  EXPECT_EQ(plugin_.CloseCam(0, h), 1);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SnptwainTest, PagesAreAcquiredFromTheSaneDeviceAndListed) {
  UseRealKestrin();
  const uint32_t h = OpenAlbum(1, save_, "test:1");
  int16_t counted = 0;
  std::vector<PicInfo> recs = List(h, window_, &counted);
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(counted, 1);
  ASSERT_EQ(recs.size(), 1u);
  const PicInfo& r = recs[0];
  EXPECT_EQ(Field(r.path, 128), save_ + "/Twain001.bmp");
  EXPECT_EQ(Field(r.name, 48), "Twain001.bmp");
  EXPECT_EQ(Field(r.format, 73), "TWAIN Bitmap");
  // With the default size 64 and 24 bits this is 12288 + 256 = 12544 bytes. It follows from the
  // settings, not from the scanned page.
  EXPECT_EQ(+r.thumbSize, 64u * 64 * 3 + 256);
  EXPECT_EQ(+r.fileSize, fs::file_size(save_ + "/Twain001.bmp"));
  EXPECT_EQ(+r.entryKind, 0);
  EXPECT_EQ(Field(r.shotDate, 18), Field(r.editDate, 18));

  // The thumbnail fits the square; the whole picture keeps its size.
  const uint32_t thumb = plugin_.GetBmpIdx(window_, h, r.path);
  ASSERT_NE(thumb, 0u);
  // The longer side is scaled to 64, whichever it is, so the test does not depend on the page
  // being upright or wide.
  EXPECT_EQ(std::max(DibWidth(thumb), qvn::ParseDibHandle(thumb)->height), 64);
  GlobalFree(thumb);
  PicInfo rec{};
  rec.size = kPicInfoSize;
  const uint32_t whole = plugin_.GetBmpData(window_, h, r.path, &rec);
  ASSERT_NE(whole, 0u);
  EXPECT_GT(DibWidth(whole), 64);
  EXPECT_EQ(Field(rec.format, 73), "");  // not touched
  GlobalFree(whole);

  // A second acquisition adds the next page; the album's source kind is the
  // control's source.
  List(h, window_);
  EXPECT_TRUE(fs::exists(save_ + "/Twain002.bmp"));
  CamInfo info{};
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(window_, h, &info), 1);
  EXPECT_EQ(Field(info.sourceKind, 32), "test:1");
  EXPECT_EQ(Field(info.title, 32), "test:1");
  EXPECT_EQ(+info.pictureCount, 2);
  EXPECT_EQ(plugin_.DeletePicData(window_, h, r.path), CAM_OK);
  // The file went with the first call, so deleting it again reports a failure and not a parameter
  // error.
  EXPECT_EQ(plugin_.DeletePicData(window_, h, r.path), CAM_ERR_FAIL);
  EXPECT_EQ(plugin_.CloseCam(window_, h), 1);
}

TEST_F(SnptwainTest, NoMeansTheFilesThereAndNoWindowAsksNothing) {
  UseProgram("exit 0");
  qvn::test::WriteFile(save_ + "/twain001.bmp", BmpFile(8, 8));
  // Upper case in both name and extension still matches the page mask, while other.bmp does not,
  // hence two records below.
  qvn::test::WriteFile(save_ + "/TWAIN002.BMP", BmpFile(8, 8));
  qvn::test::WriteFile(save_ + "/other.bmp", BmpFile(8, 8));
  const uint32_t h = OpenAlbum(2, save_, "test:0");
  answer_ = qvn::IDNO;
  EXPECT_EQ(List(h, window_).size(), 2u);
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(boxes_[0].style, qvn::MB_YESNO | qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND);
  EXPECT_TRUE(boxes_[0].beep);
  // Without a window there is nobody to ask, so the listing goes straight to the files and the
  // number of questions stays at 1.
  EXPECT_EQ(List(h, 0).size(), 2u);
  EXPECT_EQ(Questions(), 1);

  // A page deleted between the two calls: one record fewer.
  int16_t count = 0;
  ASSERT_EQ(plugin_.GetPicInfo(0, h, 0, &count, "", nullptr), CAM_OK);
  ASSERT_EQ(count, 2);
  fs::remove(save_ + "/twain001.bmp");
  std::vector<PicInfo> recs(2);
  recs[0].size = kPicInfoSize;
  ASSERT_EQ(plugin_.GetPicInfo(0, h, 0, &count, "", recs.data()), CAM_OK);
  // The count is written back: 2 went in as the room available, 1 comes out as the records filled.
  EXPECT_EQ(count, 1);
  // Room for fewer records than there are pages: no more are written.
  qvn::test::WriteFile(save_ + "/twain003.bmp", BmpFile(8, 8));
  std::memset(recs.data(), 0, sizeof(PicInfo) * 2);
  recs[0].size = kPicInfoSize;
  // One record of room for two pages (TWAIN002.BMP and twain003.bmp). The second record was
  // zeroed, so a size still 0 there shows that nothing was written past the room given.
  count = 1;
  ASSERT_EQ(plugin_.GetPicInfo(0, h, 0, &count, "", recs.data()), CAM_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(+recs[1].size, 0);

  // No save folder: nothing asked, nothing counted.
  const uint32_t none = OpenAlbum(3, save_ + "/missing", "test:0");
  EXPECT_EQ(List(none, window_).size(), 0u);
  EXPECT_EQ(Questions(), 1);
}

TEST_F(SnptwainTest, TheProgramGetsOneArgumentAndItsPagesAreAwaited) {
  const std::string page = qvn::test::TestRoot() + "/page.bmp";
  qvn::test::WriteFile(page, BmpFile(100, 50));
  const std::string argsFile = qvn::test::TestRoot() + "/args";
  // The script writes its argument count and first argument on separate lines, then takes the
  // folder as everything before the first backslash. The one-second sleep means a listing that did
  // not wait for the program would find no page.
  UseProgram("printf '%s\\n' \"$#\" \"$1\" > '" + argsFile + "'\nfolder=\"${1%%\\\\*}\"\nsleep 1\ncp '" + page +
             "' \"$folder/Twain001.bmp\"");
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  const std::vector<PicInfo> recs = List(h, window_);
  // The leading 1 proves that folder, page pattern and source arrive as one argument, although the
  // text contains an ampersand that a shell would split at.
  EXPECT_EQ(qvn::test::ReadFile(argsFile), "1\n" + save_ + "\\Twain%03d.bmp&test:0\n");
  ASSERT_EQ(recs.size(), 1u);
  const uint32_t dib = plugin_.GetBmpIdx(window_, h, recs[0].path);
  // The 100 x 50 page is wider than high, so its width becomes the 64 of the thumbnail square.
  EXPECT_EQ(DibWidth(dib), 64);
  GlobalFree(dib);
}

TEST_F(SnptwainTest, AProgramThatFailsOrIsMissingLeavesTheListing) {
  qvn::test::WriteFile(save_ + "/Twain001.bmp", BmpFile(8, 8));
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  // SetUp removed the program, so the start fails here; the page already in the folder must be
  // listed all the same.
  EXPECT_EQ(List(h, window_).size(), 1u);  // no program installed
  UseProgram("exit 3");
  EXPECT_EQ(List(h, window_).size(), 1u);
  EXPECT_EQ(Questions(), 2);
  EXPECT_EQ(boxes_.size(), 2u);  // nothing else is shown
}

TEST_F(SnptwainTest, AProgramThatNeverEndsIsEndedAtTheBound) {
  const std::string pidFile = qvn::test::TestRoot() + "/pid";
  // The shell writes its own process number, and exec then turns that same process into sleep, so
  // the number in the file is that of the process to be ended.
  UseProgram("echo $$ > '" + pidFile + "'\nexec sleep 300");
  setenv("QVN_ACQUIRE_TIMEOUT", "2", 1);
  qvn::test::WriteFile(save_ + "/Twain001.bmp", BmpFile(8, 8));
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(List(h, window_).size(), 1u);
  // Generous for a slow machine, yet far below the 300 seconds the program would sleep if nobody
  // ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(Boxed("TWAIN", "error"));
  const int pid = std::stoi(qvn::test::ReadFile(pidFile));
  // Signal 0 only asks whether the process exists. A zombie would still answer 0, so this also
  // requires that the ended program has been reaped.
  EXPECT_NE(kill(pid, 0), 0);  // ended, not left running
}

// Whether a process runs (a zombie left for its new parent to reap does not).
bool Running(int pid) {
  const std::string stat = qvn::test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The line reads "pid (name) state ...", and the name may itself contain brackets or spaces, so
  // the last closing bracket is taken; the state letter stands two characters behind it. Text
  // without a bracket counts as not running.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(SnptwainTest, HelpersOfAProgramEndedAtTheBoundEndWithIt) {
  const std::string page = qvn::test::TestRoot() + "/helper-page.bmp";
  qvn::test::WriteFile(page, BmpFile(8, 8));
  const std::string helperFile = qvn::test::TestRoot() + "/helper";
  // The helper in the background would copy its page after 4 seconds. The program is ended at 2,
  // while the helper still sleeps, so ending the main process alone would let the page appear.
  UseProgram("folder=\"${1%%\\\\*}\"\n(sleep 4; cp '" + page + "' \"$folder/Twain002.bmp\") &\necho $! > '" +
             helperFile + "'\nexec sleep 300");
  setenv("QVN_ACQUIRE_TIMEOUT", "2", 1);
  qvn::test::WriteFile(save_ + "/Twain001.bmp", BmpFile(8, 8));
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  EXPECT_EQ(List(h, window_).size(), 1u);
  EXPECT_TRUE(Boxed("TWAIN", "error"));
  const int helper = std::stoi(qvn::test::ReadFile(helperFile));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Running(helper));
  // Past the moment the helper would have written its page: none came.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(save_ + "/Twain002.bmp"));
}

// A save folder given with "." and ".." is kept in its normal form: every
// page listed loads and deletes.
TEST_F(SnptwainTest, ASaveFolderWithDotsListsPagesThatLoadAndDelete) {
  UseProgram("exit 0");
  // The folder "sub" exists, so the path would open even with its dots kept; only the listed and
  // stored texts show whether it was normalised.
  fs::create_directory(save_ + "/sub");
  qvn::test::WriteFile(save_ + "/Twain001.bmp", BmpFile(9, 7));
  qvn::test::WriteFile(save_ + "/Twain002.bmp", BmpFile(9, 7));
  const uint32_t h = OpenAlbum(1, save_ + "/sub/./../", "test:0");
  answer_ = qvn::IDNO;
  const std::vector<PicInfo> recs = List(h, window_);
  ASSERT_EQ(recs.size(), 2u);
  for (const PicInfo& r : recs) {
    SCOPED_TRACE(Field(r.path, 128));
    // rfind from position 0 can match only at the start, so this tests that the path begins with
    // the plain save folder.
    EXPECT_EQ(Field(r.path, 128).rfind(save_ + "/Twain00", 0), 0u);
    const uint32_t dib = plugin_.GetBmpData(window_, h, r.path, nullptr);
    EXPECT_EQ(DibWidth(dib), 9);
    if (dib) GlobalFree(dib);
    EXPECT_EQ(plugin_.DeletePicData(window_, h, r.path), CAM_OK);
  }
  EXPECT_FALSE(fs::exists(save_ + "/Twain001.bmp"));
  CamInfo info{};
  info.size = kCamInfoSize;
  ASSERT_EQ(plugin_.GetCamInfo(window_, h, &info), 1);
  EXPECT_EQ(Field(info.option, 256), "/root:" + save_);
  EXPECT_EQ(qvn::RegistryProfile(qvn::RegRoot::CurrentUser, kKey).ReadString("Option1", "DataPath", ""), save_);
}

// Pages of a folder longer than 114 bytes would not fit a record's path:
// such a folder is refused by "/root:" and in the dialog, with the limit.
TEST_F(SnptwainTest, ASaveFolderTooLongForItsPagesIsRefused) {
  std::string longest = save_ + "/";
  // Padded to exactly 114 bytes: with the 13 of "/Twain999.bmp" a path has 127, which leaves one
  // byte of the 128 for the terminator.
  longest += std::string(114 - longest.size(), 'L');
  ASSERT_EQ(longest.size(), 114u);
  fs::create_directory(longest);
  // The folder of 115 bytes exists too, so its length is the one reason left for refusing it.
  fs::create_directory(longest + "M");
  EXPECT_EQ(plugin_.SetupCam(0, 2, MakeSetupText(MakeRootOption(longest + "M"), "test:0").c_str()), qvn::IDCANCEL);
  ASSERT_EQ(plugin_.SetupCam(0, 2, MakeSetupText(MakeRootOption(longest), "test:0").c_str()), qvn::IDOK);
  qvn::test::WriteFile(longest + "/Twain999.bmp", BmpFile(4, 4));
  uint32_t caps = 0;
  const uint32_t h = plugin_.OpenCam(window_, 2, nullptr, &caps);
  EXPECT_EQ(List(h, 0).size(), 1u);  // the longest page name still fits

  bool stayedOpen = false;
  qvn::SetDialogHook([&](QDialog& d) {
    d.findChild<QLineEdit*>("ESavePath")->setText(QString::fromStdString(longest + "M"));
    d.findChild<QPushButton*>("BBOk")->click();
    // OK must leave the form open after the refusal. Its state is noted before Cancel, which then
    // closes it and makes SetupCam return IDCANCEL.
    stayedOpen = d.isVisible();
    d.findChild<QPushButton*>("BBCancel")->click();
  });
  EXPECT_EQ(plugin_.SetupCam(window_, 2, nullptr), qvn::IDCANCEL);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Boxed("TWAINの設定", "読んだﾃﾞｰﾀを保存して置く場所が長すぎます。\r\nﾌｫﾙﾀﾞ名は114ﾊﾞｲﾄまでです。"));
  EXPECT_EQ(qvn::RegistryProfile(qvn::RegRoot::CurrentUser, kKey).ReadString("Option2", "DataPath", ""), longest);
}

TEST_F(SnptwainTest, JunkInTheSaveFolderIsReadWithTheFolderChecks) {
  const std::string outside = qvn::test::MakeTempDir("outside");
  qvn::test::WriteFile(outside + "/secret.bmp", BmpFile(8, 8));
  // Makes five names that all match the mask: random bytes, a fifo, a link out of the folder, a
  // directory and an empty file. Only the two regular files, 001 and 005, may be listed, whatever
  // they contain.
  UseProgram("folder=\"${1%%\\\\*}\"\nhead -c 3000 /dev/urandom > \"$folder/twain001.bmp\"\n"
             "mkfifo \"$folder/twain002.bmp\"\nln -s '" + outside + "/secret.bmp' \"$folder/twain003.bmp\"\n"
             "mkdir \"$folder/twain004.bmp\"\n: > \"$folder/twain005.bmp\"");
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  const std::vector<PicInfo> recs = List(h, window_);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(Field(recs[0].name, 48), "twain001.bmp");
  EXPECT_EQ(Field(recs[1].name, 48), "twain005.bmp");
  EXPECT_EQ(plugin_.GetBmpIdx(window_, h, recs[0].path), 0u);
  EXPECT_TRUE(Boxed("Error", "Load"));
  // Cleared so that the next check sees only the boxes of GetBmpData, which fails silently where
  // GetBmpIdx shows "Load".
  boxes_.clear();
  PicInfo rec{};
  rec.size = kPicInfoSize;
  EXPECT_EQ(plugin_.GetBmpData(window_, h, recs[0].path, &rec), 0u);
  EXPECT_TRUE(boxes_.empty());
  // Paths the host hands in never lead out of the save folder, nor to a fifo.
  for (const std::string& p : {save_ + "/twain003.bmp", outside + "/secret.bmp", save_ + "/../outside-1/secret.bmp",
                               save_ + "/twain002.bmp", save_}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(plugin_.GetBmpIdx(window_, h, p.c_str()), 0u);
    EXPECT_EQ(plugin_.GetBmpData(window_, h, p.c_str(), nullptr), 0u);
  }
  // A path outside the save folder is a parameter error, unlike the plain failure for a page that
  // is already gone.
  EXPECT_EQ(plugin_.DeletePicData(window_, h, (outside + "/secret.bmp").c_str()), CAM_ERR_PARAM);
  EXPECT_TRUE(fs::exists(outside + "/secret.bmp"));
}

TEST_F(SnptwainTest, APageThatAppearsLateIsAwaitedOneThatNeverDoesGivesNothing) {
  const uint32_t h = OpenAlbum(1, save_, "test:0");
  const std::string late = save_ + "/Twain001.bmp";
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The page is written under another name and renamed, so the waiting call meets either no file
    // or a complete one.
    qvn::test::WriteFile(save_ + "/.tmp", BmpFile(30, 20));
    fs::rename(save_ + "/.tmp", late);
  });
  const uint32_t dib = plugin_.GetBmpData(window_, h, late.c_str(), nullptr);
  writer.join();
  EXPECT_EQ(DibWidth(dib), 30);
  GlobalFree(dib);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin_.GetBmpData(window_, h, (save_ + "/Twain009.bmp").c_str(), nullptr), 0u);
  // The call must keep waiting for about half a minute before it gives up; one second is left as
  // slack. This test therefore takes at least that long.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
}

TEST_F(SnptwainTest, TheSettingsDialogOffersTheSaneDevices) {
  std::vector<QString> items;
  qvn::SetDialogHook([&](QDialog& d) {
    // Other dialogs are left alone, since the children looked up below exist in the settings form.
    if (d.objectName() != "TSetupFrm") return;
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("TWAINの設定"));
    auto* list = d.findChild<QComboBox*>("CBTwainSource");
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i));
    EXPECT_EQ(list->currentIndex(), -1);  // "QV DIGITAL" is no device here
    list->setCurrentIndex(1);
    d.findChild<QLineEdit*>("ESavePath")->setText(QString::fromStdString(save_));
    d.findChild<QPushButton*>("BBOk")->click();
  });
  ASSERT_EQ(plugin_.SetupCam(window_, 6, nullptr), qvn::IDOK);
  EXPECT_EQ(items, (std::vector<QString>{"test:0", "test:1"}));
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kKey);
  EXPECT_EQ(store.ReadString("Option6", "Title", ""), "test:1");
  EXPECT_EQ(store.ReadString("Option6", "DataPath", ""), save_);
  EXPECT_EQ(store.ReadString("Option", "ThumbNailSize", ""), "64");

  // A relative folder is refused in the form; cancel stores nothing.
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.findChild<QComboBox*>("CBTwainSource")->currentText(), "test:1");
    d.findChild<QLineEdit*>("ESavePath")->setText("relative");
    d.findChild<QPushButton*>("BBOk")->click();
    EXPECT_TRUE(d.isVisible());
    d.findChild<QPushButton*>("BBCancel")->click();
  });
  // An empty text opens the dialog just as a null one does.
  EXPECT_EQ(plugin_.SetupCam(window_, 6, ""), qvn::IDCANCEL);
  EXPECT_EQ(store.ReadString("Option6", "DataPath", ""), save_);

  // A source no longer there: no selection, and OK stores an empty name.
  store.WriteString("Option6", "Title", "gone:0");
  qvn::SetDialogHook([&](QDialog& d) {
    EXPECT_EQ(d.findChild<QComboBox*>("CBTwainSource")->currentIndex(), -1);
    d.findChild<QPushButton*>("BBOk")->click();
  });
  EXPECT_EQ(plugin_.SetupCam(window_, 6, nullptr), qvn::IDOK);
  // The fallback "x" tells a stored empty title from a missing one.
  EXPECT_EQ(store.ReadString("Option6", "Title", "x"), "");
}

}  // namespace
