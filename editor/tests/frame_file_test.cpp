// Layout files in the main frame and in the program: opened by name (title
// and page tabs) and printed with "/p". They need the layout file's reader
// and writer and the platform printer; the lead enables them once those
// are in.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// A layout file with a base page and three pages.
std::string WriteFourPageLayout(const std::string& name) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < 3; ++i) LayoutAddPage(ctx);
  const std::string path = qvn::test::MakeTempDir("lay") + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

std::string CommandOutput(const std::string& program, const std::vector<std::string>& args) {
  std::string out;
  std::string command = program;
  for (const std::string& a : args) command += " '" + a + "'";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

}  // namespace

TEST(TslyFrameFile, DISABLED_AFileOpenedByNameGivesTheTitleAndThePageTabs) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string path = WriteFourPageLayout("はがき.lay");
  CMainFrame frame(WindowPlacement{});
  ASSERT_TRUE(frame.OpenLayoutFile(path));
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("ﾃｯｻﾘｰ32 - はがき.lay"));
  EXPECT_EQ(frame.pageTabs().labels[0], "1");
  EXPECT_EQ(frame.pageTabs().labels[2], "3");
  EXPECT_EQ(frame.pageTabs().labels[3], "");
  EXPECT_FALSE(frame.document()->IsModified());
}

TEST(TslyFrameFile, DISABLED_PrintingWithTheSwitchWritesOnePostcardPagePerLayoutPage) {
  const std::string path = WriteFourPageLayout("print.lay");
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", path}, &error);
  ASSERT_NE(pid, 0) << error;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
  unsetenv("QVN_PRINT_TO");
  ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
  const std::string info = CommandOutput("pdfinfo", {pdf});
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  // 100 x 148 mm in points.
  EXPECT_NE(info.find("283.46 x 419.53 pts"), std::string::npos) << info;
}
