// The browser link through tsy_dll.so's exports, with the real browser
// program as automation server on a private session bus, and a peer that
// sends copy-data blocks of its own.
#include <signal.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/mutex.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/msgbox.h"
#include "runwait.h"
#include "tsydll.h"

namespace {

// The caller's record: native pointers.
struct AlbumRec {
  const char* RootPath;
  const char* Title;
  int32_t Kind;
};
using OpenLorvexFn = uint32_t (*)(uint32_t, const char*, const AlbumRec*, int32_t, void (*)(uint32_t, const char*),
                                  void (*)(int32_t));
using ShowLorvexFn = int32_t (*)(int32_t);
using CloseLorvexFn = int32_t (*)();

struct Received {
  std::vector<std::pair<uint32_t, std::string>> pictures;
  int closed = 0;
};
Received& Got() {
  static Received r;
  return r;
}
void OnPicture(uint32_t dib, const char* name) { Got().pictures.emplace_back(dib, name); }
void OnClosed(int32_t code) {
  EXPECT_EQ(code, 0);
  ++Got().closed;
}

using qvn::test::WaitUntil;

int RunProgram(const std::string& name, const std::vector<std::string>& args) {
  return qvn::test::RunBinProgram(name, args);
}

// The browser's main window on the bus and its process.
uint32_t BrowserWindow() {
  const auto found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾛｰｳﾞｪｸｽ"));
  return found.empty() ? 0 : found.front();
}
uint32_t LinkWindow() {
  const auto found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾃｯｻﾘｰ32LxCtrl"));
  return found.empty() ? 0 : found.front();
}

// A member of the browser's one automation object, called the way a shell
// would over the bus; the call serves incoming messages while it waits.
QVariantList Invoke(int32_t pid, const char* nameUtf8, int32_t kind, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString("org.halvernbrastel.Qvn.P%1").arg(pid), "/automation/1",
                                                     "org.halvernbrastel.Qvn.Automation", "Invoke");
  call << int32_t{0} << QString::fromUtf8(nameUtf8) << kind << QVariant::fromValue(args);
  QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call, 30000));
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  const QDBusMessage reply = watcher.reply();
  // Before the client has its object there is none to call.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QVariantList out;
  const QDBusArgument a = reply.arguments()[0].value<QDBusArgument>();
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant v;
    a >> v;
    out.append(v.variant());
  }
  a.endArray();
  return out;
}
QVariant Get(int32_t pid, const char* name) {
  QVariantList r = Invoke(pid, name, 2);
  return r.isEmpty() ? QVariant() : r[0];
}

class BrowserLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvn::EnsureApplication());
    ASSERT_TRUE(qvn::BusAvailable());
    // Each case starts as with a freshly loaded library.
    tsytest::Export<void (*)()>("qvn_module_detach")();
    open_ = tsytest::Export<OpenLorvexFn>("OpenLorvex");
    show_ = tsytest::Export<ShowLorvexFn>("ShowLorvex");
    close_ = tsytest::Export<CloseLorvexFn>("CloseLorvex");
    Got() = Received{};
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes.push_back(r);
      return qvn::IDOK;
    });
    one_ = qvn::test::MakeTempDir("one");
    two_ = qvn::test::MakeTempDir("two");
    WriteBmp(one_ + "/a.bmp", 40, 30);
    WriteBmp(two_ + "/b.bmp", 8, 8);
    oneSj_ = *qvn::SjisFromNativePath(one_);
    twoSj_ = *qvn::SjisFromNativePath(two_);
    albums_[0] = {oneSj_.c_str(), titleOne_.c_str(), 0};
    albums_[1] = {twoSj_.c_str(), titleTwo_.c_str(), 0};
    albums_[2] = {nullptr, nullptr, 0};
  }
  void TearDown() override {
    close_();
    // No browser outlives its case (the next one's would refuse to start).
    if (uint32_t w = BrowserWindow()) {
      const int32_t pid = qvn::BusWindowProcess(w);
      if (pid > 0) kill(pid, SIGKILL);
      WaitUntil([&] { return !qvn::IsProcessRunning(pid); });
    }
    qvn::SetMessageBoxHook(nullptr);
    for (auto& p : Got().pictures) GlobalFree(p.first);
  }
  static void WriteBmp(const std::string& path, int w, int h) {
    const uint32_t dib = qvn::CreateDib(w, h, 24);
    {
      qvn::GlobalLockGuard lock(dib);
      for (uint32_t i = 40; i < lock.size(); ++i) lock.data()[i] = static_cast<unsigned char>(i * 7);
      const std::vector<uint8_t> file = qvn::DibToBmpFile(lock.data(), lock.size());
      qvn::test::WriteFile(path, std::string(file.begin(), file.end()));
    }
    GlobalFree(dib);
  }
  static void RegisterBrowser() { ASSERT_EQ(RunProgram("Lorvex4", {"/RegServer"}), 0); }
  // Runs `act` once with the browser's process, as soon as it shows
  // thumbnails (the modal link's last call), polling on `timer`.
  static void WhenShowingThumbnails(QTimer& timer, std::function<void(int32_t)> act) {
    timer.setInterval(200);
    QObject::connect(&timer, &QTimer::timeout, [&timer, act = std::move(act)] {
      const uint32_t w = BrowserWindow();
      if (!w) return;
      const int32_t pid = qvn::BusWindowProcess(w);
      if (pid > 0 && Get(pid, "ViewMode").toInt() == 5) {
        timer.stop();
        act(pid);
      }
    });
    timer.start();
  }
  bool HasBox(const char* utf8) const {
    for (const auto& b : boxes)
      if (b.text == utf8) return true;
    return false;
  }

  OpenLorvexFn open_ = nullptr;
  ShowLorvexFn show_ = nullptr;
  CloseLorvexFn close_ = nullptr;
  std::string one_, two_, oneSj_, twoSj_;
  std::string titleOne_ = qvn::Sj("一"), titleTwo_ = qvn::Sj("二");
  AlbumRec albums_[3];
  std::vector<qvn::MessageBoxRequest> boxes;
};

}  // namespace

TEST_F(BrowserLink, NonModalOpensTheFoldersAndTheBrowserEndsTheLinkWhenItCloses) {
  RegisterBrowser();
  EXPECT_EQ(open_(0, titleTwo_.c_str(), albums_, 0, OnPicture, OnClosed), 0u);
  const uint32_t browser = BrowserWindow();
  ASSERT_NE(browser, 0u);
  const int32_t pid = qvn::BusWindowProcess(browser);
  // The albums appear, the second one active; the link window receives.
  EXPECT_EQ(Get(pid, "ActiveAlbum").toString(), QString::fromUtf8("二"));
  EXPECT_EQ(Get(pid, "ParentName").toString(), QString::fromUtf8("ﾃｯｻﾘｰ"));
  EXPECT_EQ(static_cast<uint32_t>(Get(pid, "ParentHandle").toInt()), LinkWindow());
  EXPECT_EQ(Get(pid, "ViewMode").toInt(), 1);  // only modal use asks for thumbnails
  Invoke(pid, "ActiveAlbum", 4, {QString::fromUtf8("一")});
  EXPECT_EQ(Get(pid, "ActiveAlbum").toString(), QString::fromUtf8("一"));
  EXPECT_EQ(show_(0), 0);
  EXPECT_EQ(show_(1), 1);
  // The album root is no picture: the browser names no file and gives up.
  Invoke(pid, "DoSend", 1);
  EXPECT_TRUE(Got().pictures.empty());
  // The browser closes: the closed callback once, and the link is over.
  Invoke(pid, "Quit", 1);
  ASSERT_TRUE(WaitUntil([&] { return Got().closed == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return !qvn::IsProcessRunning(pid); }));
  EXPECT_EQ(close_(), 1);
  EXPECT_EQ(Got().closed, 1);
  EXPECT_EQ(show_(1), 0);
}

TEST_F(BrowserLink, ReleasingTheObjectEndsTheServerAndClosingTwiceCallsBackOnce) {
  RegisterBrowser();
  EXPECT_EQ(open_(0, titleOne_.c_str(), albums_, 0, OnPicture, OnClosed), 0u);
  ASSERT_NE(BrowserWindow(), 0u);
  const int32_t pid = qvn::BusWindowProcess(BrowserWindow());
  EXPECT_EQ(close_(), 1);
  EXPECT_EQ(close_(), 1);
  EXPECT_EQ(Got().closed, 1);
  EXPECT_TRUE(WaitUntil([&] { return !qvn::IsProcessRunning(pid); }));
}

TEST_F(BrowserLink, AKilledBrowserEndsTheModalWait) {
  RegisterBrowser();
  // Once the browser shows thumbnails (the modal link's last call), it dies.
  QTimer killer;
  WhenShowingThumbnails(killer, [](int32_t pid) { kill(pid, SIGKILL); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(open_(0, titleOne_.c_str(), albums_, 1, OnPicture, OnClosed), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(killer.isActive());
  EXPECT_EQ(Got().closed, 1);
  EXPECT_TRUE(Got().pictures.empty());
}

// A second stop signal ends the program's run while the modal link waits:
// the wait gives up at once (its short loops no longer run) and the link
// closes as if the browser had closed it; the released browser ends.
TEST_F(BrowserLink, TheEndOfTheRunEndsTheModalWait) {
  RegisterBrowser();
  int32_t browserPid = 0;
  QTimer ender;
  WhenShowingThumbnails(ender, [&](int32_t pid) {
    browserPid = pid;
    qvn::EndRun(0);
  });
  const auto start = std::chrono::steady_clock::now();
  const uint32_t picture = open_(0, titleOne_.c_str(), albums_, 1, OnPicture, OnClosed);
  const auto took = std::chrono::steady_clock::now() - start;
  const bool ending = qvn::RunEnding();
  qvn::ResumeRunForTest();
  EXPECT_EQ(picture, 0u);
  EXPECT_TRUE(ending);
  EXPECT_FALSE(ender.isActive());
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(Got().closed, 1);
  ASSERT_GT(browserPid, 0);
  EXPECT_TRUE(WaitUntil([&] { return !qvn::IsProcessRunning(browserPid); }));
}

TEST_F(BrowserLink, WithoutTheClassTheBrowserProgramIsStartedWithMod) {
  ASSERT_EQ(RunProgram("Lorvex4", {"/UnregServer"}), 0);
  EXPECT_EQ(open_(0, titleOne_.c_str(), albums_, 0, OnPicture, OnClosed), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "この環境ではﾛｰｳﾞｪｸｽと連携できません。");
  EXPECT_EQ(boxes[0].caption, "ﾃｯｻﾘｰ");
  EXPECT_EQ(boxes[0].style, qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND);
  ASSERT_TRUE(WaitUntil([] { return BrowserWindow() != 0; }));
  const int32_t pid = qvn::BusWindowProcess(BrowserWindow());
  std::string cmdline;
  ASSERT_TRUE(qvn::ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline));
  EXPECT_NE(cmdline.find(std::string("/mod\0", 5)), std::string::npos);
  EXPECT_EQ(show_(1), 0);  // nothing attached
}

TEST_F(BrowserLink, AHeldMutexRefusesWithoutStartingAnything) {
  RegisterBrowser();
  qvn::NamedMutex other;
  ASSERT_EQ(other.Create("Lorvex.mtx"), qvn::NamedMutex::Result::Created);
  EXPECT_EQ(open_(0, "", albums_, 1, OnPicture, OnClosed), 0u);
  EXPECT_EQ(open_(0, "", albums_, 0, OnPicture, OnClosed), 0u);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ﾛｰｳﾞｪｸｽ終了後にｲﾗｽﾄの貼り付けを実行してください。");
  EXPECT_EQ(boxes[1].text, "ｲﾗｽﾄの貼り付けで起動したﾛｰｳﾞｪｸｽを終了後に再実行してください。");
  EXPECT_EQ(boxes[1].caption, "ﾛｰｳﾞｪｸｽ");
  EXPECT_EQ(boxes[1].style, qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND);
  EXPECT_EQ(BrowserWindow(), 0u);
  EXPECT_EQ(LinkWindow(), 0u);
}

// ---- What the link window accepts -----------------------------------------

class LinkWindowReceiving : public BrowserLink {
 protected:
  void SetUp() override {
    BrowserLink::SetUp();
    // The callbacks are taken before the mutex refuses; the first show
    // makes the link window without a browser.
    qvn::NamedMutex other;
    ASSERT_EQ(other.Create("Lorvex.mtx"), qvn::NamedMutex::Result::Created);
    open_(0, "", albums_, 0, OnPicture, OnClosed);
    other.Close();
    boxes.clear();
    EXPECT_EQ(show_(1), 0);
    ASSERT_NE(LinkWindow(), 0u);
  }
  // The answers of the peer to each block.
  std::vector<int> Send(const std::vector<std::string>& args) {
    const std::string out = qvn::test::MakeTempDir("answers") + "/answers.txt";
    std::vector<std::string> all{out};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram("lxsender", all), 0);
    std::vector<int> answers;
    std::ifstream in(out);
    for (int a; in >> a;) answers.push_back(a);
    return answers;
  }
  static std::string DibFile(const std::string& name, int w, int h, uint32_t cutBy = 0) {
    const uint32_t dib = qvn::CreateDib(w, h, 8);
    std::string bytes;
    {
      qvn::GlobalLockGuard lock(dib);
      bytes.assign(reinterpret_cast<const char*>(lock.data()), lock.size() - cutBy);
    }
    GlobalFree(dib);
    const std::string path = qvn::test::MakeTempDir("dib") + "/" + name;
    qvn::test::WriteFile(path, bytes);
    return path;
  }
};

TEST_F(LinkWindowReceiving, APathNamingAFileLoadsThatFile) {
  const std::string path = one_ + "/a.bmp";
  EXPECT_EQ(Send({"1", "text:" + path, "2", "text:" + path}), (std::vector<int>{1, 1}));
  ASSERT_EQ(Got().pictures.size(), 1u);
  EXPECT_EQ(Got().pictures[0].second, *qvn::SjisFromNativePath(path));
  // The pixels of the file.
  std::string file;
  ASSERT_TRUE(qvn::ReadWholeFile(path, file));
  const uint32_t expected = qvn::BmpFileToDibHandle(file.data(), file.size());
  auto want = qvn::ParseDibHandle(expected);
  auto got = qvn::ParseDibHandle(Got().pictures[0].first);
  ASSERT_TRUE(want && got);
  EXPECT_EQ(got->width, 40);
  EXPECT_EQ(got->height, 30);
  EXPECT_EQ(got->bitCount, 24);
  qvn::GlobalLockGuard a(expected), b(Got().pictures[0].first);
  EXPECT_EQ(0, std::memcmp(a.data() + want->bitsOffset, b.data() + got->bitsOffset, want->imageBytes));
  GlobalFree(expected);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LinkWindowReceiving, WithoutAFileTheBlockIsTakenAsACheckedPackedDib) {
  const std::string good = DibFile("good.dib", 5, 3);
  // A name without terminator is exactly cbData bytes long.
  EXPECT_EQ(Send({"1", "text:/nowhere/x.bmp", "2", "file:" + good}), (std::vector<int>{1, 1}));
  ASSERT_EQ(Got().pictures.size(), 1u);
  EXPECT_EQ(Got().pictures[0].second, "/nowhere/x.bmp");
  std::string bytes;
  ASSERT_TRUE(qvn::ReadWholeFile(good, bytes));
  ASSERT_EQ(GlobalSize(Got().pictures[0].first), bytes.size());
  qvn::GlobalLockGuard lock(Got().pictures[0].first);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lock.data()), lock.size()), bytes);
}

TEST_F(LinkWindowReceiving, DamagedOrStrangeBlocksAreRefused) {
  const std::string cut = DibFile("cut.dib", 5, 3, 4);  // the bits run past the block
  EXPECT_EQ(Send({"1", "text:/nowhere/x.bmp", "2", "file:" + cut}), (std::vector<int>{1, 1}));
  EXPECT_TRUE(HasBox("画像データの受信に失敗しました"));
  // A directory is no file to load: its name as bytes is no DIB either.
  boxes.clear();
  EXPECT_EQ(Send({"1", "text:" + one_, "2", "text:" + one_}), (std::vector<int>{1, 1}));
  EXPECT_TRUE(HasBox("画像データの受信に失敗しました"));
  // A path longer than any the system passes on ends the exchange.
  EXPECT_EQ(Send({"1", "text:/" + std::string(300, 'a')}), (std::vector<int>{0}));
  boxes.clear();
  EXPECT_EQ(Send({"7", "none"}), (std::vector<int>{0}));
  EXPECT_TRUE(HasBox("予期しないメッセージを受信しました"));
  EXPECT_TRUE(Got().pictures.empty());
  EXPECT_EQ(boxes[0].caption, "ﾃｯｻﾘｰ");
  // The browser's closing report calls the closed callback.
  EXPECT_EQ(Send({"99", "none"}), (std::vector<int>{1}));
  EXPECT_EQ(Got().closed, 1);
}
