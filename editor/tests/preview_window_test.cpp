// The print preview: one page per used page slot on the printer's paper,
// drawn where printing puts it, and printing from the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "qvn/text/text.h"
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

// The letters the tool bar's labels show work with Alt, as in a menu.
TEST(TslyPreviewWindow, TheToolBarsAccessLettersWorkWithAlt) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  AddFourPages(frame);
  struct Step {
    Qt::Key key;
    int page;  // the current page after the key
    int zoom;  // -1: smaller than before, 0: as before, 1: larger
  };
  const Step steps[] = {{Qt::Key_N, 2, 0}, {Qt::Key_N, 3, 0}, {Qt::Key_V, 2, 0},
                        {Qt::Key_I, 2, 1}, {Qt::Key_U, 2, -1}};
  std::vector<int> pages, zooms;
  bool closed = false;
  ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    for (const Step& step : steps) {
      const int before = window.preview()->zoom();
      QTest::keyClick(&window, step.key, Qt::AltModifier);
      pages.push_back(window.preview()->currentPage());
      const int after = window.preview()->zoom();
      zooms.push_back(after > before ? 1 : after < before ? -1 : 0);
    }
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    closed = !window.isVisible();
    if (!closed) window.reject();
  }));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i], steps[i].page);
    EXPECT_EQ(zooms[i], steps[i].zoom);
  }
  EXPECT_TRUE(closed);
}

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

namespace {

// The period of a profile of ink near `nominal` (pixels) and where its
// peaks fall: the cells of a text block, each glyph's ink centred in its
// cell. {pitch, the first peak's position}.
std::pair<double, double> Cells(const std::vector<double>& ink, double nominal) {
  double best = 0, pitch = nominal, phase = 0;
  for (double p = nominal * 0.7; p <= nominal * 1.3; p += nominal / 1000) {
    double re = 0, im = 0;
    for (size_t x = 0; x < ink.size(); ++x) {
      re += ink[x] * std::cos(2 * M_PI * double(x) / p);
      im += ink[x] * std::sin(2 * M_PI * double(x) / p);
    }
    if (re * re + im * im > best) best = re * re + im * im, pitch = p, phase = std::atan2(im, re);
  }
  const double first = phase / (2 * M_PI) * pitch;
  return {pitch, first < 0 ? first + pitch : first};
}

// A page's text block as drawn, read back from its picture: its lines (the
// columns of vertical text, read from the right) and the first character of
// each, "■" (filled) or "□" (hollow), by the ink at the middle of its cell.
// Cells are found from the ink's period across and along the lines, near
// the font's size `size` (pixels).
std::string FirstCharacters(const QImage& picture, bool vertical, double size) {
  const QImage g = picture.convertToFormat(QImage::Format_Grayscale8);
  std::vector<double> byX(size_t(g.width()), 0), byY(size_t(g.height()), 0);
  for (int y = 0; y < g.height(); ++y)
    for (int x = 0; x < g.width(); ++x) {
      const double ink = 255 - qGray(g.pixel(x, y));
      byX[size_t(x)] += ink, byY[size_t(y)] += ink;
    }
  const auto extent = [](const std::vector<double>& ink) {
    int lo = -1, hi = -1;
    for (int i = 0; i < int(ink.size()); ++i)
      if (ink[size_t(i)] > 0) hi = i, lo = lo < 0 ? i : lo;
    return std::pair<int, int>{lo, hi};
  };
  const auto [left, right] = extent(byX);
  const auto [top, bottom] = extent(byY);
  if (right < 0) return "(nothing drawn)";
  const auto [pitchX, firstX] = Cells(byX, size);
  const auto [pitchY, firstY] = Cells(byY, size);
  // The cell centres inside the block.
  const auto centres = [](double pitch, double first, int lo, int hi) {
    std::vector<double> c;
    for (double v = first; v <= hi; v += pitch)
      if (v >= lo) c.push_back(v);
    return c;
  };
  std::vector<double> lines = vertical ? centres(pitchX, firstX, left, right) : centres(pitchY, firstY, top, bottom);
  if (vertical) std::reverse(lines.begin(), lines.end());
  const std::vector<double> along = vertical ? centres(pitchY, firstY, top, bottom) : centres(pitchX, firstX, left, right);
  if (along.empty()) return "(no cells)";
  const int r = std::max(1, int(size / 6));
  std::string firsts;
  for (double line : lines) {
    const int cx = int(vertical ? line : along.front()), cy = int(vertical ? along.front() : line);
    int sum = 0, n = 0;
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x, ++n)
        sum += qGray(g.pixel(std::clamp(x, 0, g.width() - 1), std::clamp(y, 0, g.height() - 1)));
    firsts += sum / std::max(1, n) < 128 ? "■" : "□";
  }
  return firsts;
}

// "■" and "□" in an order that repeats nowhere within the text, so that
// lines broken elsewhere begin with other characters.
std::string MarkedText(int count) {
  std::string text;
  uint32_t bits = 0xACE1u;
  for (int i = 0; i < count; ++i) {
    bits = (bits >> 1) ^ (-(bits & 1u) & 0xB400u);
    text += (bits & 1u) ? "■" : "□";
  }
  return text;
}

}  // namespace

// A wrapped text item, vertical and horizontal, previewed at 25 %, 100 % and
// 300 %: each line (column) begins with the character that the printed page
// begins it with, and there are as many. The sizes are ones whose lines
// break elsewhere when laid out at the preview's own resolution, and large
// enough to be read back at 25 % (ten pixels a character).
TEST(TslyPreviewWindow, TheTextBreaksWhereThePrintBreaksItAtEveryZoom) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const struct Case {
    int percent, steps;  // from the preview's first zoom, 75 %
    int32_t points, characters;
  } cases[] = {{25, -2, 30, 60}, {100, 1, 10, 190}, {300, 4, 10, 190}};
  for (bool vertical : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = std::string(vertical ? "vertical " : "horizontal ") + std::to_string(c.percent) + " %";
      CMainFrame frame(WindowPlacement{});
      LayoutContext* ctx = frame.document()->context();
      SetPaper(LayoutPageAt(ctx, 0), 0);
      LayoutPage* page = LayoutCurrentPage(ctx);
      TextItem* t = MakeText(page, MarkedText(c.characters).c_str());
      qvn::CopyToField(t->faceName, sizeof t->faceName, qvn::Sj("ＭＳ ゴシック"));
      t->pointSize = c.points;
      t->textColor = 0;
      t->flags = (vertical ? kTextVertical : 0) | kTextAutoBreak;
      if (vertical) Place(&t->header, 50, 80, 900, 1000);
      else Place(&t->header, 60, 80, 700, 1100);
      AppendItem(t, page);
      // The print, read at the preview's resolution.
      const std::string pdf = qvn::test::MakeTempDir("pdf") + "/text.pdf";
      ASSERT_TRUE(PrintInto(frame, pdf)) << what;
      const int dpi = 96 * c.percent / 100;
      const std::string out = qvn::test::MakeTempDir("ppm") + "/p";
      qvn::test::RunTool("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", QString::fromStdString(pdf),
                                      QString::fromStdString(out)});
      const QImage printed(QString::fromStdString(out + ".png"));
      ASSERT_FALSE(printed.isNull()) << what;
      QImage previewed;
      int zoom = 0;
      ASSERT_TRUE(RunPreviewWith(frame, [&](CPreviewWindow& window) {
        for (int s = 0; s < std::abs(c.steps); ++s) Trigger(window, c.steps < 0 ? "zoomOut" : "zoomIn");
        zoom = window.preview()->zoom();
        previewed = window.preview()->pageImage(1);
        window.reject();
      }));
      ASSERT_EQ(zoom, c.percent) << what;
      EXPECT_NEAR(previewed.width(), printed.width(), 2) << what;
      const double size = c.points * dpi / 72.0;
      const std::string expected = FirstCharacters(printed, vertical, size);
      EXPECT_GE(expected.size(), 3 * 5u) << what;  // five lines at least
      EXPECT_EQ(FirstCharacters(previewed, vertical, size), expected) << what;
      if (const char* shot = std::getenv("TSLY_SCREENSHOT")) {
        const QString name = QString::fromUtf8(shot) + QString("-%1-%2").arg(vertical ? "v" : "h").arg(c.percent);
        previewed.save(name + "-preview.png");
        printed.save(name + "-printed.png");
      }
    }
  }
}
