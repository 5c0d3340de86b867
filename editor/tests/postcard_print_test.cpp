// Postcards printed by "TSLY4 /p" into the PDF printer: each page on its
// own paper and orientation, the print offsets moving the printed image,
// and a free paper printed at the size the page was saved with.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <cmath>

#include "edit_commands.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_file.h"
#include "pdfcheck.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "sample_items.h"
#include "testenv.h"

namespace {

// A black rectangle on the page, 0.1 mm.
void BlackBox(LayoutPage* page, Rect32 r) {
  ShapeItem* s = ShapeItemCreate(page, 0, 0);
  s->flags = kFillSolid | kFillFilled;
  s->fillColor = 0;
  s->lineColor = 0;
  Place(&s->header, r.left, r.top, r.right - r.left, r.bottom - r.top);
  AppendItem(s, page);
}

void SetPaper(LayoutContext* ctx, int32_t slot, int index) {
  ctx->currentPage = ctx->pages[slot];
  ctx->currentIndex = slot;
  LayoutStringCommand(ctx, ("*QVN:CHANGEFORM*" + std::to_string(index)).c_str());
}

std::string Save(LayoutContext* ctx, const std::string& name) {
  ctx->currentPage = ctx->pages[0];
  ctx->currentIndex = 0;
  const std::string path = qvn::test::MakeTempDir("lay") + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

// Prints the file with a program of its own; the PDF's path ("" on failure).
std::string PrintWithProgram(const std::string& layout) {
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", layout}, &error);
  unsetenv("QVN_PRINT_TO");
  EXPECT_NE(pid, 0) << error;
  if (!pid) return {};
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
  return pdf;
}

struct PageSize {
  double width, height;  // mm
};

// Every page's size as pdfinfo -f 1 -l N tells it.
std::vector<PageSize> PageSizes(const std::string& pdf, int pages) {
  const std::string info = qvn::test::RunTool(
      "pdfinfo", {"-f", "1", "-l", QString::number(pages), QString::fromStdString(pdf)});
  std::vector<PageSize> out;
  const QRegularExpression line(R"(Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+) pts)");
  for (auto it = line.globalMatch(QString::fromStdString(info)); it.hasNext();) {
    const auto m = it.next();
    out.push_back({m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72});
  }
  return out;
}

QImage RenderAt(const std::string& pdf, int page, int dpi) {
  const std::string out = qvn::test::MakeTempDir("ppm") + "/p";
  qvn::test::RunTool("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", "-f", QString::number(page), "-l",
                                  QString::number(page), QString::fromStdString(pdf), QString::fromStdString(out)});
  return QImage(QString::fromStdString(out + ".png"));
}

// The bounding box of the dark pixels.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box = box.united(QRect(x, y, 1, 1));
  return box;
}

}  // namespace

TEST(PostcardPrint, EachPageComesOutInItsOwnOrientationWithItsItemsInPlace) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < 3; ++i) LayoutAddPage(ctx);
  // Base page portrait, then landscape, portrait, landscape A5.
  const int papers[4] = {0, 1, 0, 7};
  for (int slot = 0; slot < 4; ++slot) {
    SetPaper(ctx, slot, papers[slot]);
    BlackBox(LayoutPageAt(ctx, slot), Rect32{200, 300, 500, 500});
  }
  const std::string pdf = PrintWithProgram(Save(ctx, "mixed.lay"));
  const std::vector<PageSize> sizes = PageSizes(pdf, 4);
  ASSERT_EQ(sizes.size(), 4u);
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_NEAR(sizes[slot].width, PaperTable[papers[slot]].width / 10.0, 0.5);
    EXPECT_NEAR(sizes[slot].height, PaperTable[papers[slot]].height / 10.0, 0.5);
    // The box from 20 to 50 mm across and 30 to 50 mm down, on every page.
    const QRect ink = InkBox(RenderAt(pdf, slot + 1, 150));
    const auto px = [](double mm) { return mm * 150 / 25.4; };
    EXPECT_NEAR(ink.left(), px(20), 1.5);
    EXPECT_NEAR(ink.top(), px(30), 1.5);
    EXPECT_NEAR(ink.right() + 1, px(50), 1.5);
    EXPECT_NEAR(ink.bottom() + 1, px(50), 1.5);
  }
}

TEST(PostcardPrint, TheOffsetsMoveThePrintedImageByTheirMillimetres) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  QRect boxes[2];
  for (int shifted = 0; shifted < 2; ++shifted) {
    LayoutContext* ctx = LayoutOpen(0, 1);
    BlackBox(LayoutCurrentPage(ctx), Rect32{150, 250, 650, 850});
    if (shifted) ctx->printOffsetX = 100, ctx->printOffsetY = 50;  // right 10 mm, down 5 mm
    const std::string pdf = PrintWithProgram(Save(ctx, shifted ? "shifted.lay" : "plain.lay"));
    boxes[shifted] = InkBox(RenderAt(pdf, 1, 150));
    ASSERT_FALSE(boxes[shifted].isEmpty());
  }
  const double dx = 10 * 150 / 25.4, dy = 5 * 150 / 25.4;
  EXPECT_NEAR(boxes[1].left() - boxes[0].left(), dx, 1.0);
  EXPECT_NEAR(boxes[1].right() - boxes[0].right(), dx, 1.0);
  EXPECT_NEAR(boxes[1].top() - boxes[0].top(), dy, 1.0);
  EXPECT_NEAR(boxes[1].bottom() - boxes[0].bottom(), dy, 1.0);
}

TEST(PostcardPrint, AFreePaperPrintsAtTheSizeItWasSavedWithInALaterRun) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  struct Case {
    int32_t width, height;
  };
  // Upright and wider than high.
  for (const Case c : {Case{1200, 1800}, Case{1800, 1200}}) {
    SCOPED_TRACE(c.width);
    LayoutContext* ctx = LayoutOpen(0, 1);
    SetFreePaperSize(c.width, c.height);
    SetPaper(ctx, 0, kFreePaperIndex);
    SetFreePaperSize(550, 910);  // this run's free entry no longer says so
    BlackBox(LayoutCurrentPage(ctx), Rect32{100, 100, 300, 300});
    const std::string pdf = PrintWithProgram(Save(ctx, "free.lay"));
    const std::vector<PageSize> sizes = PageSizes(pdf, 1);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, c.width / 10.0, 0.5);
    EXPECT_NEAR(sizes[0].height, c.height / 10.0, 0.5);
  }
}
