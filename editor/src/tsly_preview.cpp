#include "tsly_preview.h"

#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/modal.h"
#include "text_block.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Zoom steps of the preview, percent of the paper's real size on a 96-dpi
// screen.
constexpr int32_t kZooms[] = {25, 50, 75, 100, 150, 200, 300};
constexpr int kZoomCount = sizeof kZooms / sizeof kZooms[0];
constexpr int kGap = 12;  // around and between the pages

}  // namespace

void DrawPreviewPage(CTsy2View& view, int32_t slot, const PrinterPaper& paper, QPainter& painter,
                     int32_t printerDpi) {
  // The context covers the whole paper, so page coordinate 0 is its edge
  // without a physical offset, as on the printed sheet.
  const uint32_t dc = qvn::CreatePainterDC(&painter, paper.width, paper.height, paper.dpiX, paper.dpiY, qvn::DT_RASPRINTER);
  if (!dc) return;
  painter.save();
  painter.fillRect(QRect(0, 0, paper.width, paper.height), Qt::white);
  painter.restore();
  // The page at this resolution (a thin line one pixel here as it is one
  // dot on the printer), its text as the printer lays it out.
  struct AsPrinted {
    explicit AsPrinted(int32_t dpi) { SetPrintTextResolution(dpi); }
    ~AsPrinted() { SetPrintTextResolution(0); }
  } asPrinted(printerDpi > 0 ? printerDpi : paper.dpiX);
  view.DrawPage(dc, true, slot);
  qvn::DeleteDcHandle(dc);
}

PreviewPages::PreviewPages(int32_t count, Render render, QWidget* parent)
    : QWidget(parent), count_(count), render_(std::move(render)), zoomIndex_(2) {
  images_.resize(static_cast<size_t>(std::max(0, count)));
  Relayout();
}

int32_t PreviewPages::zoom() const { return kZooms[zoomIndex_]; }

void PreviewPages::setCurrentPage(int page) {
  current_ = std::clamp(page, 1, std::max(1, count_));
  Relayout();
}

void PreviewPages::setTwoPages(bool two) {
  two_ = two;
  Relayout();
}

void PreviewPages::zoomIn() {
  zoomIndex_ = std::min(kZoomCount - 1, zoomIndex_ + 1);
  for (QImage& i : images_) i = QImage();
  Relayout();
}

void PreviewPages::zoomOut() {
  zoomIndex_ = std::max(0, zoomIndex_ - 1);
  for (QImage& i : images_) i = QImage();
  Relayout();
}

const QImage& PreviewPages::pageImage(int page) {
  static const QImage none;
  if (page < 1 || page > count_) return none;
  QImage& image = images_[static_cast<size_t>(page - 1)];
  // Drawn at the screen's resolution times the zoom: a thin line is one
  // pixel here as it is one dot on the printer.
  if (image.isNull()) image = render_(page - 1, 96 * kZooms[zoomIndex_] / 100);
  return image;
}

void PreviewPages::Relayout() {
  int w = kGap, h = 0;
  for (int p = current_; p <= std::min(count_, current_ + (two_ ? 1 : 0)); ++p) {
    const QImage& image = pageImage(p);
    w += image.width() + kGap;
    h = std::max(h, image.height());
  }
  setFixedSize(std::max(w, 2 * kGap), h + 2 * kGap);
  update();
}

void PreviewPages::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
  int x = kGap;
  for (int p = current_; p <= std::min(count_, current_ + (two_ ? 1 : 0)); ++p) {
    const QImage& image = pageImage(p);
    painter.fillRect(x + 3, kGap + 3, image.width(), image.height(), QColor(0x40, 0x40, 0x40));
    painter.drawImage(x, kGap, image);
    x += image.width() + kGap;
  }
}

CPreviewWindow::CPreviewWindow(CTsy2View& view, std::vector<PrinterPaper> papers, QWidget* parent)
    : QDialog(parent), view_(view), papers_(std::move(papers)) {
  setObjectName("CPreviewWindow");
  setWindowTitle(Q("印刷ﾌﾟﾚﾋﾞｭｰ"));
  preview_ = new PreviewPages(
      static_cast<int32_t>(papers_.size()),
      [this](int32_t slot, int32_t dpi) {
        const PrinterPaper& paper = papers_[static_cast<size_t>(slot)];
        const PrinterPaper shown{static_cast<int32_t>(int64_t(paper.width) * dpi / std::max(1, paper.dpiX)),
                                 static_cast<int32_t>(int64_t(paper.height) * dpi / std::max(1, paper.dpiY)), dpi, dpi};
        QImage image(std::max(1, shown.width), std::max(1, shown.height), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawPreviewPage(view_, slot, shown, painter, paper.dpiX);
        return image;
      },
      nullptr);
  preview_->setObjectName("preview");
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(preview_);
  scroll->setAlignment(Qt::AlignCenter);
  scroll->setBackgroundRole(QPalette::Dark);

  auto* bar = new QToolBar(this);
  auto add = [&](const char* text, const char* name, auto&& slot) {
    QAction* a = bar->addAction(Q(text), this, slot);
    a->setObjectName(name);
    // A tool bar's buttons take no access keys of their own: the letter each
    // label shows is given to its action as Alt+letter.
    a->setShortcut(QKeySequence::mnemonic(a->text()));
    return a;
  };
  add("印刷(&P)...", "print", [this] { done(kPrintRequested); });
  add("次ﾍﾟｰｼﾞ(&N)", "next", [this] { preview_->setCurrentPage(preview_->currentPage() + 1); });
  add("前ﾍﾟｰｼﾞ(&V)", "previous", [this] { preview_->setCurrentPage(preview_->currentPage() - 1); });
  add("1 ﾍﾟｰｼﾞ(&O)", "onePage", [this] { preview_->setTwoPages(false); });
  add("2 ﾍﾟｰｼﾞ(&T)", "twoPages", [this] { preview_->setTwoPages(true); });
  add("拡大(&I)", "zoomIn", [this] { preview_->zoomIn(); });
  add("縮小(&U)", "zoomOut", [this] { preview_->zoomOut(); });
  add("閉じる(&C)", "close", [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(scroll);
  resize(720, 800);
}

bool RunPrintPreview(CMainFrame& frame) {
  CTsy2Doc* doc = frame.document();
  LayoutContext* ctx = doc ? doc->context() : nullptr;
  const int32_t pages = ctx ? UsedPageCount(ctx) : 0;
  if (pages == 0) return false;
  SelectPaperForLayout(ctx);
  // Each page on the paper it prints on.
  std::vector<PrinterPaper> papers;
  {
    JobPaper job;
    for (int32_t slot = 0; slot < pages; ++slot) {
      job.ForPage(ctx, slot, 0);
      const PrinterPaper paper = CurrentPrinterPaper();
      if (paper.width <= 0 || paper.height <= 0 || paper.dpiX <= 0 || paper.dpiY <= 0) return false;
      papers.push_back(paper);
    }
  }
  GetPrinterMetrics(true);
  int result = 0;
  {
    CPreviewWindow window(*frame.view(), std::move(papers), &frame);
    result = qvn::RunModal(window);
  }
  ctx->printable = Rect32{0, 0, 0, 0};
  frame.view()->Invalidate();
  if (result == CPreviewWindow::kPrintRequested) frame.PrintLayout(true);
  return true;
}

}  // namespace tsly
