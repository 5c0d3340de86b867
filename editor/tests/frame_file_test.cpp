// Layout files in the main frame and in the program: opened by name (title
// and page tabs) and printed with "/p" into the PDF printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "pdfcheck.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// A layout file with a base page and three pages; the second page holds a
// green rectangle from (10, 12) to (40, 32) mm.
std::string WriteFourPageLayout(const std::string& name) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < 3; ++i) {
    LayoutPage* page = LayoutAddPage(ctx);
    if (i == 0) AppendItem(MakeShape(page, false), page);
  }
  const std::string path = qvn::test::MakeTempDir("lay") + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

}  // namespace

TEST(TslyFrameFile, AFileOpenedByNameGivesTheTitleAndThePageTabs) {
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

TEST(TslyFrameFile, PrintingWithTheSwitchWritesOnePostcardPagePerLayoutPage) {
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
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "4");
  // 100 x 148 mm; PDF pages come in whole points.
  double width = 0, height = 0;
  ASSERT_TRUE(qvn::test::PdfPageSizeMm(pdf, &width, &height));
  EXPECT_NEAR(width, 100.0, 0.5);
  EXPECT_NEAR(height, 148.0, 0.5);
  // The rectangle lands where it stands on the page (one pixel a point),
  // on the page that holds it only.
  const QImage first = qvn::test::RenderPdfPage(pdf, 1);
  const QImage second = qvn::test::RenderPdfPage(pdf, 2);
  ASSERT_FALSE(second.isNull());
  const auto at = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  EXPECT_EQ(second.pixelColor(at(25), at(22)), QColor(Qt::green));
  EXPECT_EQ(second.pixelColor(at(8), at(22)), QColor(Qt::white));
  EXPECT_EQ(second.pixelColor(at(42), at(22)), QColor(Qt::white));
  EXPECT_EQ(first.pixelColor(at(25), at(22)), QColor(Qt::white));
}

TEST(TslyFrameFile, TheStandardKeysSaveTheFileAndUndo) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string path = WriteFourPageLayout("keys.lay");
  CMainFrame frame(WindowPlacement{});
  ASSERT_TRUE(frame.OpenLayoutFile(path));
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  LayoutContext* ctx = frame.document()->context();
  ctx->currentPage = ctx->pages[1];  // the page with the rectangle
  ctx->currentIndex = 1;
  const size_t before = Items(LayoutCurrentPage(ctx)).size();
  ASSERT_EQ(before, 1u);

  // Ctrl+A selects every item, Delete removes them, Ctrl+Z brings them back.
  QTest::keyClick(&frame, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&frame, Qt::Key_Delete);
  EXPECT_EQ(Items(LayoutCurrentPage(ctx)).size(), 0u);
  QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Items(LayoutCurrentPage(ctx)).size(), before);

  // A change saved with Ctrl+S is in the file.
  AppendItem(MakeShape(LayoutCurrentPage(ctx), false), LayoutCurrentPage(ctx));
  LayoutSetModified(ctx, 1);
  ASSERT_TRUE(frame.document()->IsModified());
  QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(frame.document()->IsModified());
  LayoutFileResult reread = LoadLayoutFile(0, path);
  ASSERT_EQ(reread.status, LayoutFileStatus::Ok) << reread.error;
  EXPECT_EQ(Items(LayoutPageAt(reread.context, 1)).size(), 2u);
  LayoutClose(reread.context, 0);
}
