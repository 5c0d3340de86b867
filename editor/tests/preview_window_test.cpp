// The print preview: one page per used page slot on the printer's paper,
// drawn where printing puts it, and printing from the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_app.h"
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

// Gives a page the paper of the paper table's entry (its name and size).
void SetPaper(LayoutPage* page, int entry) {
  const std::string name = PaperName(entry);
  std::memset(page->paperName, 0, sizeof page->paperName);
  std::memcpy(page->paperName, name.data(), std::min(name.size(), sizeof page->paperName - 1));
  page->paperWidth = PaperTable[entry].width;
  page->paperHeight = PaperTable[entry].height;
}

// A layout of four pages: the base page and page 3 on the portrait postcard,
// page 1 on the landscape postcard with a green rectangle near its right
// edge (120 to 140 mm across), page 2 on A4, page 3's paper unknown to the
// table (it keeps the job's paper, that of the current base page).
void MixedPapers(CMainFrame& frame) {
  LayoutContext* ctx = frame.document()->context();
  SetPaper(LayoutPageAt(ctx, 0), 0);
  LayoutPage* landscape = LayoutAddPage(ctx);
  SetPaper(landscape, 1);
  ShapeItem* s = MakeShape(landscape, false);
  Place(&s->header, 1200, 300, 200, 200);
  AppendItem(s, landscape);
  SetPaper(LayoutAddPage(ctx), 2);
  LayoutPage* unknown = LayoutAddPage(ctx);
  SetPaper(unknown, 0);
  std::memcpy(unknown->paperName, "Unknown paper", 14);
  // The base page is current: the job's paper is its postcard.
  ctx->currentPage = ctx->pages[0];
  ctx->currentIndex = 0;
  frame.view()->UpdateScrollSizes();
}

// Width and height in mm of page `page` of a PDF file.
QSizeF PdfPageMm(const std::string& pdf, int page) {
  const std::string info = qvn::test::RunTool(
      "pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(pdf)});
  const std::string key = "Page" + std::string(page < 10 ? "    " : "   ") + std::to_string(page) + " size:";
  const size_t at = info.find(key);
  double w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(info.c_str() + at + key.size(), "%lf x %lf", &w, &h) != 2) return {};
  return {w * 25.4 / 72, h * 25.4 / 72};
}

struct PrintTo {
  explicit PrintTo(const std::string& pdf) { setenv("QVN_PRINT_TO", pdf.c_str(), 1); }
  ~PrintTo() { unsetenv("QVN_PRINT_TO"); }
};

// Prints the frame's layout (no dialog) into the PDF file.
bool PrintInto(CMainFrame& frame, const std::string& pdf) {
  PrintTo to(pdf);
  return PrintDocument(frame, false);
}

}  // namespace

TEST(TslyPreviewWindow, ShowsOnePagePerUsedSlotOnThePostcard) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  int pages = 0, afterNext = 0, afterPrevious = 0;
  QSizeF paperMm;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    pages = window.preview()->pageCount();
    const PrinterPaper paper = window.pagePaper(1);
    paperMm = QSizeF(paper.width * 25.4 / paper.dpiX, paper.height * 25.4 / paper.dpiY);
    Trigger(window, "next");
    afterNext = window.preview()->currentPage();
    Trigger(window, "twoPages");
    Trigger(window, "zoomIn");
    Trigger(window, "previous");
    afterPrevious = window.preview()->currentPage();
    Trigger(window, "close");
  }));
  EXPECT_EQ(pages, 4);
  EXPECT_NEAR(paperMm.width(), 100.0, 0.5);
  EXPECT_NEAR(paperMm.height(), 148.0, 0.5);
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
  ASSERT_TRUE(PrintInto(frame, pdf));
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

TEST(TslyPreviewWindow, EachPagePrintsOnThePaperOfItsOwnPage) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  MixedPapers(frame);
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/papers.pdf";
  ASSERT_TRUE(PrintInto(frame, pdf));
  ASSERT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "4");
  const struct {
    int page;
    double w, h;
  } expected[] = {{1, 100, 148}, {2, 148, 100}, {3, 210, 297}, {4, 100, 148}};
  for (const auto& e : expected) {
    const QSizeF mm = PdfPageMm(pdf, e.page);
    EXPECT_NEAR(mm.width(), e.w, 0.5) << e.page;
    EXPECT_NEAR(mm.height(), e.h, 0.5) << e.page;
  }
  // The landscape page is not cut: its rectangle near the right edge prints.
  const QImage landscape = qvn::test::RenderPdfPage(pdf, 2);
  ASSERT_FALSE(landscape.isNull());
  const auto pdfAt = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  EXPECT_EQ(landscape.pixelColor(pdfAt(130), pdfAt(40)), QColor(Qt::green));
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) landscape.save(shot);
}

TEST(TslyPreviewWindow, ThePreviewShowsEachPageOnItsOwnPaper) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  MixedPapers(frame);
  std::vector<QSizeF> mm;
  QColor atRectangle;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    for (int p = 1; p <= window.preview()->pageCount(); ++p) {
      const PrinterPaper paper = window.pagePaper(p);
      mm.emplace_back(paper.width * 25.4 / paper.dpiX, paper.height * 25.4 / paper.dpiY);
    }
    const QImage& page = window.preview()->pageImage(2);
    const double dpi = 96 * window.preview()->zoom() / 100.0;
    EXPECT_NEAR(page.width(), 148 * dpi / 25.4, 2);
    atRectangle = page.pixelColor(int(130 * dpi / 25.4), int(40 * dpi / 25.4));
    if (const char* shot = std::getenv("TSLY_SCREENSHOT")) {
      window.preview()->setTwoPages(true);
      window.preview()->setCurrentPage(2);
      window.grab().save(QString::fromUtf8(shot) + "-preview.png");
    }
    window.reject();
  }));
  ASSERT_EQ(mm.size(), 4u);
  const double sizes[4][2] = {{100, 148}, {148, 100}, {210, 297}, {100, 148}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(mm[i].width(), sizes[i][0], 0.5) << i;
    EXPECT_NEAR(mm[i].height(), sizes[i][1], 0.5) << i;
  }
  EXPECT_EQ(atRectangle, QColor(Qt::green));
}

// A rectangle drawn with a thin (width 0) black edge and no fill shows in
// the preview at every zoom as an unbroken frame, as it prints.
TEST(TslyPreviewWindow, ThinLinesShowInThePreviewAsTheyPrint) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  LayoutPage* page = LayoutCurrentPage(frame.document()->context());
  ShapeItem* s = MakeShape(page, false);
  Place(&s->header, 200, 300, 500, 600);
  s->cornerStyle = 0, s->lineWidth = 0, s->lineColor = 0, s->flags = 0;
  AppendItem(s, page);
  std::vector<int> dark;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    window.resize(900, 1000);
    for (int zoom = 0; zoom < 3; ++zoom) {
      const QImage shot = window.preview()->grab().toImage();
      // The frame's left edge: a column of dark pixels as tall as the
      // rectangle (at least two thirds of it, allowing for the zoom).
      int best = 0;
      for (int x = 0; x < shot.width(); ++x) {
        int run = 0;
        for (int y = 0; y < shot.height(); ++y) {
          run = qGray(shot.pixel(x, y)) < 64 ? run + 1 : 0;
          best = std::max(best, run);
        }
      }
      const double dpi = 96 * window.preview()->zoom() / 100.0;
      dark.push_back(best * 100 / std::max(1, int(60 * dpi / 25.4)));
      window.preview()->zoomIn();
    }
    window.reject();
  }));
  ASSERT_EQ(dark.size(), 3u);
  for (int percent : dark) EXPECT_GE(percent, 66);
}

// A terminate signal during printing ends the job between pages: no file
// is left, and the print reports failure.
TEST(TslyPreviewWindow, AStopSignalEndsAPrintJobWithoutAHalfFile) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/stopped.pdf";
  CatchStopSignals();
  std::raise(SIGTERM);
  const bool printed = PrintInto(frame, pdf);
  ClearStopSignals();
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  EXPECT_FALSE(printed);
  EXPECT_EQ(qvn::test::ReadFile(pdf), "");
  // Without a signal the same job prints.
  EXPECT_TRUE(PrintInto(frame, pdf));
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "4");
}
