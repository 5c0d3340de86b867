// The TSLY4 program started with its command lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "layout_context.h"
#include "layout_file.h"
#include "print_run.h"
#include "qvn/settings/registry.h"
#include "qvn/system/mutex.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "tsly_profile.h"

using namespace tsly;

namespace {

struct ProgramRun {
  bool ended = false;
  int exitCode = -1;
};

// Starts TSLY4; with stopAfterMs it is asked to end (SIGTERM) after that
// long, as a session end would.
ProgramRun RunTsly4(const std::vector<std::string>& args, int stopAfterMs = -1, int timeoutMs = 30000) {
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", args, &error);
  EXPECT_NE(pid, 0) << error;
  if (stopAfterMs >= 0) {
    qvn::WaitForProcess(pid, stopAfterMs);
    ::kill(pid, SIGTERM);
  }
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, timeoutMs);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  return {w.state == qvn::ProcessWait::State::Exited, w.exitCode};
}

// A signal that comes before the start has read the settings ends the run
// without writing them: on a busy machine the start may take longer than
// the first wait, so the run is repeated with longer waits until `wrote`.
ProgramRun RunUntilWritten(const std::vector<std::string>& args, const std::function<bool()>& wrote) {
  ProgramRun r;
  for (int waitMs : {2500, 6000, 15000}) {
    r = RunTsly4(args, waitMs);
    if (!r.ended || wrote()) break;
  }
  return r;
}

bool EditorKeyExists() { return qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey()); }

}  // namespace

TEST(Tsly4Program, ASecondStartShowsTheMessageAndChangesNothing) {
  const std::string log = qvn::test::UseBoxLog();
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  qvn::NamedMutex running;
  ASSERT_EQ(running.Create("Tessaly.mtx"), qvn::NamedMutex::Result::Created);
  const ProgramRun r = RunTsly4({});
  unsetenv("QVN_MSGBOX_LOG");
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  const std::string boxes = qvn::test::ReadFile(log);
  EXPECT_NE(boxes.find("すでに実行しています"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("\"caption\":\"ﾃｯｻﾘｰ\""), std::string::npos) << boxes;
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1);
  EXPECT_FALSE(EditorKeyExists());  // no setting written
}

// A print run while another editor runs keeps the message, prints nothing
// and says so by its exit code and a line on standard error.
TEST(Tsly4Program, APrintRunWhileAnotherEditorRunsShowsTheMessageAndEndsWithOne) {
  const std::string log = qvn::test::UseBoxLog();
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());  // what earlier tests of this process wrote
  const std::string dir = qvn::test::MakeTempDir("lay");
  LayoutContext* ctx = LayoutOpen(0, 0);
  const std::string card = dir + "/card.lay";
  ASSERT_EQ(SaveLayoutFile(ctx, card).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  qvn::NamedMutex running;
  ASSERT_EQ(running.Create("Tessaly.mtx"), qvn::NamedMutex::Result::Created);
  const PrintRun run = RunPrintToPdf(card, dir + "/out.pdf");
  unsetenv("QVN_MSGBOX_LOG");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "TSLY4: another editor is running; not printed: " + card + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.pdf"));
  const std::string boxes = qvn::test::ReadFile(log);
  EXPECT_NE(boxes.find("すでに実行しています"), std::string::npos) << boxes;
  EXPECT_FALSE(EditorKeyExists());
}

TEST(Tsly4Program, SettingsAreWrittenAtExitAndReadAtTheNextStart) {
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  ProgramRun first = RunUntilWritten({}, [] { return TslyProfile::IsRegistryProfile(); });
  ASSERT_TRUE(first.ended);
  EXPECT_EQ(first.exitCode, 0);
  ASSERT_TRUE(TslyProfile::IsRegistryProfile());
  const TslyProfile reg = TslyProfile::Registry();
  EXPECT_EQ(reg.ReadNum("Option", "nFastBmpSize", -1), 256);
  EXPECT_EQ(reg.ReadStr("Option", "szDefFaceName", ""), qvn::Sj("ＭＳ 明朝"));
  EXPECT_EQ(reg.ReadNum("Option", "nDefFaceSize", -1), 12);
  EXPECT_EQ(reg.ReadStr("WinTitle", "name", ""), "QVN2000");
  EXPECT_EQ(reg.ReadNum("WindowPlacement\\rcNormalPosition", "right", -1), 640);
  EXPECT_TRUE(qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey() + "\\SenderInf2"));

  reg.WriteNum("Option", "nFastBmpSize", 300);
  reg.WriteStr("SenderInf1", "name", qvn::Sj("山田"));
  reg.WriteStr("layfileDir\\dir00", "title", "mine");
  reg.WriteStr("layfileDir\\dir00", "path", "/srv/layouts");
  reg.WriteStr("clipartDir\\dir00", "title", qvn::Sj("花"));
  reg.WriteStr("clipartDir\\dir00", "path", "/srv/clipart/flowers");
  reg.WriteNum("clipartDir\\dir00", "type", 2);
  reg.WriteStr("IllustDrive", "drive", "D:");
  reg.WriteNum("WindowPlacement\\rcNormalPosition", "left", 30);
  reg.WriteNum("WindowPlacement\\rcNormalPosition", "top", 40);
  reg.WriteNum("WindowPlacement\\rcNormalPosition", "right", 830);
  reg.WriteNum("WindowPlacement\\rcNormalPosition", "bottom", 640);
  reg.WriteNum("WindowPlacement", "showCmd", 6);
  ProgramRun second = RunUntilWritten({}, [&] { return reg.ReadNum("WindowPlacement", "showCmd", -1) != 6; });
  ASSERT_TRUE(second.ended);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(reg.ReadNum("Option", "nFastBmpSize", -1), 300);
  EXPECT_EQ(reg.ReadStr("SenderInf1", "name", ""), qvn::Sj("山田"));
  EXPECT_EQ(reg.ReadStr("layfileDir\\dir00", "path", ""), "/srv/layouts");
  EXPECT_EQ(reg.ReadStr("layfileDir\\dir01", "title", "x"), "");
  // The folder lists and the drive went through the engine's tables.
  EXPECT_EQ(reg.ReadStr("clipartDir\\dir00", "title", ""), qvn::Sj("花"));
  EXPECT_EQ(reg.ReadStr("clipartDir\\dir00", "path", ""), "/srv/clipart/flowers");
  EXPECT_EQ(reg.ReadNum("clipartDir\\dir00", "type", -1), 2);
  EXPECT_EQ(reg.ReadStr("IllustDrive", "drive", ""), "D:");
  // The window stood where it was kept, and a minimised start was shown.
  EXPECT_EQ(reg.ReadNum("WindowPlacement\\rcNormalPosition", "left", -1), 30);
  EXPECT_EQ(reg.ReadNum("WindowPlacement\\rcNormalPosition", "bottom", -1), 640);
  EXPECT_NE(reg.ReadNum("WindowPlacement", "showCmd", -1), 6);
}

TEST(Tsly4Program, WithoutADisplayTheWindowIsNotStartedUnseen) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const std::string saved = qpa ? qpa : "";
  unsetenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  const ProgramRun r = RunTsly4({});
  if (!saved.empty()) setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
  if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(EditorKeyExists());
}

TEST(Tsly4Program, AFileThatCannotBeReadEndsTheStartWithAMessageAndWritesNothing) {
  const std::string log = qvn::test::UseBoxLog();
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  const std::string dir = qvn::test::MakeTempDir("lay");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir + "/missing.lay"}, std::vector<std::string>{"/p", dir + "/missing.lay"}}) {
    const ProgramRun r = RunTsly4(args);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 1) << args[0];
  }
  unsetenv("QVN_MSGBOX_LOG");
  const std::string boxes = qvn::test::ReadFile(log);
  EXPECT_NE(boxes.find("文書読込中にｴﾗｰが発生しました"), std::string::npos) << boxes;
  EXPECT_FALSE(EditorKeyExists());
}

// The document template takes only ".lay" files (any case): a layout under
// another name is refused from the command line as from the desktop, and
// the start ends without writing settings.
TEST(Tsly4Program, AFileNotNamedLayIsRefusedFromTheCommandLine) {
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  const std::string dir = qvn::test::MakeTempDir("lay");
  // A valid layout file, named otherwise.
  LayoutContext* ctx = LayoutOpen(0, 0);
  const std::string good = dir + "/card.LAY";
  ASSERT_EQ(SaveLayoutFile(ctx, good).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  const std::string pdf = dir + "/out.pdf";
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  for (const std::string name : {"card.txt", "card.lay.bak", "cardlay"}) {
    std::filesystem::copy_file(good, dir + "/" + name);
    const ProgramRun r = RunTsly4({"/p", dir + "/" + name});
    ASSERT_TRUE(r.ended) << name;
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_FALSE(std::filesystem::exists(pdf)) << name;
  }
  // The same file named ".LAY" prints.
  const ProgramRun ok = RunTsly4({"/p", good});
  unsetenv("QVN_PRINT_TO");
  ASSERT_TRUE(ok.ended);
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_FALSE(EditorKeyExists());
}

// run.sh started from the user's folder: a layout named relative to that
// folder prints with "/p", into the PDF file named relative to it. The
// script runs from a copy of the project (its build/bin the built programs),
// so the program's folder is not the user's.
TEST(Tsly4Program, RunShKeepsTheUsersFolderForRelativeNames) {
  namespace fs = std::filesystem;
  const std::string project = qvn::test::MakeTempDir("project");
  fs::copy_file(std::string(QVN_PROJECT_DIR) + "/run.sh", project + "/run.sh");
  fs::create_directories(project + "/build");
  fs::create_directory_symlink(qvn::test::BinDir(), project + "/build/bin");
  const std::string cards = qvn::test::MakeTempDir("cards") + "/年賀状";
  fs::create_directories(cards);
  LayoutContext* ctx = LayoutOpen(0, 0);
  ASSERT_EQ(SaveLayoutFile(ctx, cards + "/card.lay").status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  setenv("QVN_PRINT_TO", "out.pdf", 1);
  setenv("QVN_MSGBOX_REPLY", "OK", 1);
  const std::string log = qvn::test::UseBoxLog();
  std::string error;
  // The shell stands for the user's terminal: in the cards' folder, the
  // script by its full path.
  const qvn::ProcessId pid = qvn::StartProgram(
      "/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" /p card.lay", project + "/run.sh", cards}, &error);
  ASSERT_NE(pid, 0) << error;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
  if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
  unsetenv("QVN_PRINT_TO");
  unsetenv("QVN_MSGBOX_REPLY");
  unsetenv("QVN_MSGBOX_LOG");
  ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0) << qvn::test::ReadFile(log);
  EXPECT_EQ(qvn::test::ReadFile(log), "");
  EXPECT_TRUE(fs::is_regular_file(cards + "/out.pdf"));
  EXPECT_FALSE(fs::exists(project + "/out.pdf"));
  EXPECT_EQ(qvn::test::ReadFile(cards + "/out.pdf").substr(0, 5), "%PDF-");
}
