// The Lorvex4 program started with its command lines.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lxreg.h"
#include "qvn/imaging.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/system/mutex.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "testenv.h"

namespace {

struct ProgramRun {
  bool ended = false;
  int exitCode = -1;
};

ProgramRun RunLorvex(const std::vector<std::string>& args, int timeoutMs = 20000) {
  std::string error;
  qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/Lorvex4", args, &error);
  EXPECT_NE(pid, 0) << error;
  qvn::ProcessWait w = qvn::WaitForProcess(pid, timeoutMs);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  return {w.state == qvn::ProcessWait::State::Exited, w.exitCode};
}


}  // namespace

TEST(Lorvex4Program, RegistrationPassMakesTheDataFolderAndPointsTwainAlbumsAtIt) {
  // A store of this test alone: no ini file to merge, no earlier settings.
  std::filesystem::remove(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"));
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, lorvex::kLxRegistryKey);
  {
    lorvex::TLxReg config;
    config.LoadRegistry();  // empty store: defaults
    config.FindOrAddDll("SnpTWAIN.dll", "/root:/nowhere", "scanner");
    config.FindOrAddDll("SnpFile.dll", "/root:/pictures", "folder");
    config.SaveRegistry();
  }
  const std::string data = qvn::JoinPath(qvn::DataFolder(), "Data");
  std::filesystem::remove_all(data);
  const std::string imagingClass = std::string("CLSID\\") + qvn::kImagingControlClsid;
  qvn::RegDeleteKey(qvn::RegRoot::ClassesRoot, imagingClass);
  ProgramRun r = RunLorvex({"/regist"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(qvn::IsDirectory(data));
  lorvex::TLxReg after;
  after.LoadRegistry();
  ASSERT_EQ(after.albumCount, 2);
  EXPECT_EQ(after.albums[0]->Option, "/root:" + *qvn::SjisFromNativePath(data));
  EXPECT_EQ(after.albums[1]->Option, "/root:/pictures");  // other albums as loaded
  // The kinds of the new-album dialog are written with their defaults.
  EXPECT_EQ(after.DllNames.size(), 3u);
  // Like every program of the suite, the browser registers the imaging
  // control's class at start.
  EXPECT_TRUE(qvn::RegKeyExists(qvn::RegRoot::ClassesRoot, imagingClass));
}

TEST(Lorvex4Program, ASecondStartShowsTheMessageAndChangesNothing) {
  const std::string log = qvn::test::UseBoxLog();
  qvn::NamedMutex running;
  ASSERT_EQ(running.Create("Lorvex4.mtx"), qvn::NamedMutex::Result::Created);
  const std::string data = qvn::JoinPath(qvn::DataFolder(), "Data");
  std::filesystem::remove_all(data);
  const std::string imagingClass = std::string("CLSID\\") + qvn::kImagingControlClsid;
  qvn::RegDeleteKey(qvn::RegRoot::ClassesRoot, imagingClass);
  ProgramRun r = RunLorvex({"/regist"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(qvn::IsDirectory(data));  // the pass did not run
  const std::string boxes = qvn::test::ReadFile(log);
  EXPECT_NE(boxes.find("すでに実行中です。\\r\\nﾛｰｳﾞｪｸｽは2重起動できません。"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("\"caption\":\"ﾛｰｳﾞｪｸｽ\""), std::string::npos) << boxes;
  unsetenv("QVN_MSGBOX_LOG");
}

TEST(Lorvex4Program, WithoutADisplayTheWindowIsNotStartedUnseen) {
  // The test main sets QT_QPA_PLATFORM; a user's start without a display has none.
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const std::string saved = qpa ? qpa : "";
  unsetenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  ProgramRun r = RunLorvex({});
  if (!saved.empty()) setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
  if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Lorvex4Program, RegServerWritesAndUnregServerDeletesTheClassKeys) {
  const std::string clsidKey = "CLSID\\{B90EF340-01A3-11D1-99D8-00A0C92A5345}";
  for (const char* sw : {"/UNREGSERVER", "-unregserver"}) {
    ProgramRun r = RunLorvex({sw});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(qvn::RegKeyExists(qvn::RegRoot::ClassesRoot, "Lorvex4.Lorvex4")) << sw;
    EXPECT_FALSE(qvn::RegKeyExists(qvn::RegRoot::ClassesRoot, clsidKey)) << sw;
  }
  for (const char* sw : {"/RegServer", "-REGSERVER"}) {
    ProgramRun r = RunLorvex({sw});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(qvn::RegKeyExists(qvn::RegRoot::ClassesRoot, "Lorvex4.Lorvex4")) << sw;
    qvn::RegKey server;
    ASSERT_EQ(qvn::RegKey::Open(qvn::RegRoot::ClassesRoot, clsidKey + "\\LocalServer32", server), qvn::RegStatus::Ok);
    std::string path;
    ASSERT_EQ(server.ReadString("", path), qvn::RegStatus::Ok);
    EXPECT_EQ(path, *qvn::SjisFromNativePath(qvn::test::BinDir() + "/Lorvex4"));
    ProgramRun off = RunLorvex({"/UNREGSERVER"});
    ASSERT_TRUE(off.ended);
  }
}

// A logout or `kill` ends the browser as closing its window does: the exit
// is the program's own, the settings are saved (the cache file names that
// the opening of the cache filled in included) and the thumbnail index is
// written.
TEST(Lorvex4Program, AStopSignalEndsTheRunThroughItsClose) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string album = qvn::test::MakeTempDir("album");
    qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), "Lorvex4.ini"),
                         "[SnpCamDll]\nnDllNum=1\nDllName0=SnpFile.dll\nOption0=/root:" + album + "\nTitle0=a\n");
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, lorvex::kLxRegistryKey);
    const std::string idx = qvn::JoinPath(qvn::DataFolder(), "Lorvex4.idx");
    std::filesystem::remove(idx);
    std::string error;
    const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/Lorvex4", {}, &error);
    ASSERT_NE(pid, 0) << error;
    // The first tick merges the ini file into the store, then makes the
    // album's node (which opens the cache).
    auto ticked = [] {
      lorvex::TLxReg seen;
      seen.LoadRegistry();
      return seen.albumCount == 1;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ticked() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(ticked());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, sig);
    const qvn::ProcessWait w = qvn::WaitForProcess(pid, 20000);
    if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
    ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
    EXPECT_EQ(w.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(idx));
    lorvex::TLxReg saved;
    saved.LoadRegistry();
    EXPECT_EQ(saved.CacheIdxName, *qvn::SjisFromNativePath(idx));
  }
}
