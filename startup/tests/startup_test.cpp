// The start-up window through the library's exports.
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QScreen>
#include <QTest>

#include "pavodll.h"
#include "qvn/system/module.h"
#include "qvn/ui/modal.h"

namespace {

using namespace pavotest;

// Finds the window by object name among the application's top-level widgets. Hidden ones are
// listed too, so nullptr means the window was deleted and not merely hidden.
QWidget* SplashWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "SplashDlg1") return w;
  return nullptr;
}

// Clears up after a test even when an ASSERT leaves it early, so the next test starts without a
// window. When the test has already destroyed it, the extra destroy just returns 0.
struct Startup {
  CreateStartupFn create = Export<CreateStartupFn>("CreateStartup");
  NoArgFn play = Export<NoArgFn>("PlayStartup");
  NoArgFn process = Export<NoArgFn>("ProcessStartup");
  NoArgFn destroy = Export<NoArgFn>("DestroyStartup");
  ~Startup() {
    destroy();
    qvn::ProcessPendingEvents();  // the deferred deletions
  }
};

TEST(StartupTest, MissingFileGivesZeroAndNoWindow) {
  Startup s;
  const std::string dir = qvn::test::MakeTempDir();
  // All three names are turned down before a form is built, which is why no window is found and
  // play and destroy have nothing to act on.
  EXPECT_EQ(s.create(0, (dir + "/none.avi").c_str()), 0);
  EXPECT_EQ(s.create(0, ""), 0);
  EXPECT_EQ(s.create(0, nullptr), 0);
  EXPECT_EQ(SplashWindow(), nullptr);
  EXPECT_EQ(s.play(), 0);
  EXPECT_EQ(s.destroy(), 0);
}

TEST(StartupTest, BadClipGivesZeroThenAGoodOneShows) {
  Startup s;
  const std::string bad = qvn::test::MakeTempDir() + "/bad.avi";
  // The file exists, so it passes the check on the name and fails only when the player opens it,
  // after the window has been made.
  qvn::test::WriteFile(bad, std::string(4096, 'x'));
  EXPECT_EQ(s.create(0, bad.c_str()), 0);
  // The failed open removed the window and set the flag; both make destroy answer 0. The next
  // create clears the flag before it opens its clip.
  EXPECT_EQ(s.destroy(), 0);
  qvn::ProcessPendingEvents();
  EXPECT_EQ(SplashWindow(), nullptr) << "the failed open freed its window";

  const std::string clip = MakeClip();
  ASSERT_EQ(s.create(0, clip.c_str()), 1);
  QWidget* w = SplashWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->size(), QSize(580, 435));
  EXPECT_TRUE(w->windowTitle().isEmpty());
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(s.destroy(), 1);
  EXPECT_EQ(s.destroy(), 0);
  EXPECT_EQ(s.play(), 0);
  EXPECT_EQ(SplashWindow(), nullptr);
}

TEST(StartupTest, ClipLoopsUntilDestroyed) {
  Startup s;
  const std::string log = UseMediaLog();
  const std::string clip = MakeClip();
  ASSERT_EQ(s.create(0, clip.c_str()), 1);
  EXPECT_EQ(s.play(), 1);
  QElapsedTimer t;
  t.start();
  // The test runs no event loop of its own here: the calls to process are what deliver the end of
  // the clip and so keep it looping.
  while (t.elapsed() < 3000) {
    EXPECT_EQ(s.process(), 1);
    QThread::msleep(5);
  }
  EXPECT_GE(CountMedia(log, "MediaPlayer1", "end"), 2);
  EXPECT_GE(CountMedia(log, "MediaPlayer1", "rewind"), 2);
  // Three seconds hold at least two ends of a one-second clip. Each is followed by a rewind and a
  // new play, and the first play comes on top: 2 + 1 = 3.
  EXPECT_GE(CountMedia(log, "MediaPlayer1", "play"), 3);
  EXPECT_EQ(s.destroy(), 1);
  EXPECT_EQ(s.destroy(), 0);
  EXPECT_EQ(CountMedia(log, "MediaPlayer1", "stop"), 1);
  EXPECT_EQ(CountMedia(log, "MediaPlayer1", "close"), 1);
  const int ends = CountMedia(log, "MediaPlayer1", "end");
  // 1300 ms is longer than the whole clip, so a player that was still running would log another
  // end in that time.
  RunEventsFor(1300);
  EXPECT_EQ(CountMedia(log, "MediaPlayer1", "end"), ends) << "nothing plays after the window went";
  unsetenv("QVN_MEDIA_LOG");
}

TEST(StartupTest, SecondCreateOpensTheNewClipInTheSameWindow) {
  Startup s;
  const std::string log = UseMediaLog();
  const std::string a = MakeClip("a.avi");
  const std::string b = MakeClip("b.avi");
  ASSERT_EQ(s.create(0, a.c_str()), 1);
  QWidget* first = SplashWindow();
  // 0 is not a failure here: create returns 1 only when it makes the window. The new clip is
  // opened in the existing one, as the two opens of the same player show.
  EXPECT_EQ(s.create(0, b.c_str()), 0);
  EXPECT_EQ(SplashWindow(), first);
  EXPECT_EQ(CountMedia(log, "MediaPlayer1", "open"), 2);
  EXPECT_NE(qvn::test::ReadFile(log).find("b.avi"), std::string::npos);
  EXPECT_EQ(s.destroy(), 1);
  unsetenv("QVN_MEDIA_LOG");
}

TEST(StartupTest, ClickStopsAndRemovesTheWindow) {
  Startup s;
  const std::string clip = MakeClip();
  ASSERT_EQ(s.create(0, clip.c_str()), 1);
  ASSERT_EQ(s.play(), 1);
  QWidget* w = SplashWindow();
  ASSERT_NE(w, nullptr);
  auto* panel = w->findChild<QFrame*>("Panel1");
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, 20));
  qvn::ProcessPendingEvents();
  // The click is handled by the window's own panel, so the window is freed with deleteLater. This
  // sends the posted deletion now; until then the lookup would still find the hidden window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(SplashWindow(), nullptr);
  EXPECT_EQ(s.play(), 0);
  EXPECT_EQ(s.destroy(), 0);
}

TEST(StartupTest, CentredOnTheScreen) {
  Startup s;
  const std::string clip = MakeClip();
  ASSERT_EQ(s.create(0, clip.c_str()), 1);
  QWidget* w = SplashWindow();
  ASSERT_NE(w, nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // On a screen 1920 wide this is (1920 - 580) / 2 = 670. The tolerance of 1 covers the rounding
  // when the difference is odd.
  EXPECT_NEAR(w->x(), (screen.width() - 580) / 2, 1);
  EXPECT_NEAR(w->y(), (screen.height() - 435) / 2, 1);
}

TEST(StartupTest, FreeingTheLibraryRemovesItsWindow) {
  const std::string clip = MakeClip();
  // The Startup helper is not used, as the exports have to come from this handle. The pointers are
  // good only until FreeModule, so they are looked up again after the second load.
  const qvn::ModuleHandle module = qvn::LoadModule(qvn::test::BinDir() + "/pavo_dll.so");
  ASSERT_NE(module, 0u) << qvn::ModuleErrorText();
  auto create = reinterpret_cast<CreateStartupFn>(qvn::FindExport(module, "CreateStartup"));
  auto play = reinterpret_cast<NoArgFn>(qvn::FindExport(module, "PlayStartup"));
  ASSERT_TRUE(create && play);
  ASSERT_EQ(create(0, clip.c_str()), 1);
  ASSERT_EQ(play(), 1);
  qvn::ProcessPendingEvents();
  // The library is freed while its clip is playing and without a DestroyStartup, so the unloading
  // itself has to remove the window.
  ASSERT_TRUE(qvn::FreeModule(module));
  EXPECT_EQ(SplashWindow(), nullptr);
  RunEventsFor(100);  // no timer of the freed window runs any more
  const qvn::ModuleHandle again = qvn::LoadModule(qvn::test::BinDir() + "/pavo_dll.so");
  ASSERT_NE(again, 0u);
  // The 1 shows that the library starts afresh: with a window remembered from before, create would
  // return 0.
  EXPECT_EQ(reinterpret_cast<CreateStartupFn>(qvn::FindExport(again, "CreateStartup"))(0, clip.c_str()), 1);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(qvn::FindExport(again, "DestroyStartup"))(), 1);
  qvn::FreeModule(again);
}

// The shared exports of the two dialog libraries are their own: neither
// binds the other's, and each keeps its own application window.
TEST(StartupTest, SharedExportsAreTheLibrarysOwn) {
  // RTLD_LOCAL keeps the names of this library from serving others loaded later. Both libraries
  // export the four names below, so each must be found at an address of its own.
  void* tsy = dlopen((qvn::test::BinDir() + "/tsy_dll.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(tsy, nullptr) << dlerror();
  for (const char* name : {"SetParentWnd", "ProcessMessages", "FormatString", "DoChgDirDlg"}) {
    void* own = dlsym(Library(), name);
    ASSERT_NE(own, nullptr) << name;
    EXPECT_NE(own, dlsym(tsy, name)) << name;
  }
  for (const char* name : {"CreateStartup", "PlayStartup", "ProcessStartup", "DestroyStartup", "DisplayAlerm"})
    EXPECT_NE(dlsym(Library(), name), nullptr) << name;
  EXPECT_EQ(dlsym(Library(), "PlaceAtOwner"), nullptr);

  using SetParentFn = int32_t (*)(uint32_t);
  using ChgDirFn = int32_t (*)(char*);
  qvn::EnsureApplication();
  // Two different owners, both set before either dialog opens. If the libraries shared their
  // state, the second call would replace the first and pavo's dialog would show tsyOwner as its
  // parent.
  QWidget pavoOwner, tsyOwner;
  reinterpret_cast<SetParentFn>(dlsym(Library(), "SetParentWnd"))(qvn::WindowHandleOf(&pavoOwner));
  reinterpret_cast<SetParentFn>(dlsym(tsy, "SetParentWnd"))(qvn::WindowHandleOf(&tsyOwner));
  QWidget* parentSeen = nullptr;
  qvn::SetDialogHook([&](QDialog& d) { parentSeen = d.parentWidget(); });
  char folder[260] = "/";
  reinterpret_cast<ChgDirFn>(dlsym(Library(), "DoChgDirDlg"))(folder);
  EXPECT_EQ(parentSeen, &pavoOwner);
  reinterpret_cast<ChgDirFn>(dlsym(tsy, "DoChgDirDlg"))(folder);
  EXPECT_EQ(parentSeen, &tsyOwner);
  // The hook writes to the local parentSeen, so it must not outlive this test.
  qvn::SetDialogHook({});
}

}  // namespace
