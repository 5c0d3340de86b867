// The print preview: one page per used page slot on the printer's paper,
// drawn where printing puts it, and printing from the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <cstdlib>

#include "layout_context.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_doc.h"
#include "tsly_preview.h"
#include "tsly_print.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// The frame's layout gets three pages after its base page; the second holds
// a green rectangle from (10, 12) to (40, 32) mm.
void AddFourPages(CMainFrame& frame) {
  LayoutContext* ctx = frame.document()->context();
  for (int i = 0; i < 3; ++i) {
    LayoutPage* page = LayoutAddPage(ctx);
    if (i == 0) AppendItem(MakeShape(page, false), page);
  }
}

// Runs the preview with a hook that sees the window; other dialogs (the
// print dialog) are accepted as they are.
bool RunPreviewWith(CMainFrame& frame, const std::function<void(CPreviewWindow&)>& look) {
  qvn::DialogHook old = qvn::SetDialogHook([&](QDialog& dialog) {
    if (auto* window = dynamic_cast<CPreviewWindow*>(&dialog)) look(*window);
    else dialog.accept();
  });
  const bool shown = RunPrintPreview(frame);
  qvn::SetDialogHook(old);
  return shown;
}

void Trigger(CPreviewWindow& window, const char* name) {
  QAction* action = window.findChild<QAction*>(name);
  ASSERT_NE(action, nullptr) << name;
  action->trigger();
}

struct PrintTo {
  explicit PrintTo(const std::string& pdf) { setenv("QVN_PRINT_TO", pdf.c_str(), 1); }
  ~PrintTo() { unsetenv("QVN_PRINT_TO"); }
};

}  // namespace

TEST(TslyPreviewWindow, ShowsOnePagePerUsedSlotOnThePostcard) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  int pages = 0, afterNext = 0, afterPrevious = 0;
  QSizeF paperMm;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    pages = window.preview()->pageCount();
    paperMm = window.printer().pageLayout().fullRect(QPageLayout::Millimeter).size();
    Trigger(window, "next");
    afterNext = window.preview()->currentPage();
    Trigger(window, "twoPages");
    Trigger(window, "zoomIn");
    Trigger(window, "previous");
    afterPrevious = window.preview()->currentPage();
    Trigger(window, "close");
  }));
  EXPECT_EQ(pages, 4);
  EXPECT_NEAR(paperMm.width(), 100.0, 0.2);
  EXPECT_NEAR(paperMm.height(), 148.0, 0.2);
  EXPECT_EQ(afterNext, 2);
  EXPECT_EQ(afterPrevious, 1);
}

TEST(TslyPreviewWindow, AnEmptyLayoutShowsTheBasePageOnly) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  int pages = -1;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    pages = window.preview()->pageCount();
    window.reject();
  }));
  EXPECT_EQ(pages, UsedPageCount(frame.document()->context()));
  EXPECT_GE(pages, 1);
}

TEST(TslyPreviewWindow, APreviewedPageMatchesThePrintedPage) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  {
    PrintTo to(pdf);
    ASSERT_TRUE(PrintDocument(frame, false));
  }
  // The preview's page 2 as the preview draws it: the whole paper in the
  // printer's device pixels.
  SelectPaperForLayout(frame.document()->context());
  const PrinterPaper paper = CurrentPrinterPaper();
  ASSERT_GT(paper.width, 0);
  QImage previewed(paper.width, paper.height, QImage::Format_RGB32);
  previewed.fill(Qt::red);
  {
    QPainter painter(&previewed);
    DrawPreviewPage(*frame.view(), 1, paper, painter);
  }
  const QImage printed = qvn::test::RenderPdfPage(pdf, 2);
  ASSERT_FALSE(printed.isNull());
  // The same paper: the PDF page in points, the preview in device pixels.
  EXPECT_NEAR(previewed.width() * 72.0 / paper.dpiX, printed.width(), 1);
  EXPECT_NEAR(previewed.height() * 72.0 / paper.dpiY, printed.height(), 1);
  const auto pdfAt = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  const auto at = [&](double mm) { return int(mm * paper.dpiX / 25.4 + 0.5); };
  // Inside, just outside each edge of the rectangle, and away from it.
  const struct {
    double x, y;
  } points[] = {{25, 22}, {11.5, 22}, {38.5, 22}, {25, 13.5}, {25, 30.5}, {8, 22}, {42, 22}, {25, 10}, {25, 34}, {70, 120}};
  for (const auto& p : points)
    EXPECT_EQ(previewed.pixelColor(at(p.x), at(p.y)), printed.pixelColor(pdfAt(p.x), pdfAt(p.y))) << p.x << "," << p.y;
  EXPECT_EQ(previewed.pixelColor(at(25), at(22)), QColor(Qt::green));
  EXPECT_EQ(previewed.pixelColor(at(70), at(120)), QColor(Qt::white));
}

TEST(TslyPreviewWindow, PrintingFromThePreviewPrintsEveryPage) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/from-preview.pdf";
  PrintTo to(pdf);
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) { Trigger(window, "print"); }));
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "4");
}
