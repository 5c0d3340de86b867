#include "tsly_preview.h"

#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/modal.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

void DrawPreviewPage(CTsy2View& view, int32_t slot, const PrinterPaper& paper, QPainter& painter) {
  // The context covers the whole paper, so page coordinate 0 is its edge
  // without a physical offset, as on the printed sheet.
  const uint32_t dc = qvn::CreatePainterDC(&painter, paper.width, paper.height, paper.dpiX, paper.dpiY, qvn::DT_RASPRINTER);
  if (!dc) return;
  painter.save();
  painter.fillRect(QRect(0, 0, paper.width, paper.height), Qt::white);
  painter.restore();
  view.DrawPage(dc, true, slot);
  qvn::DeleteDcHandle(dc);
}

CPreviewWindow::CPreviewWindow(CTsy2View& view, int32_t pages, const PrinterPaper& paper, QWidget* parent)
    : QDialog(parent), view_(view), pages_(pages), paper_(paper), printer_(new QPrinter(QPrinter::HighResolution)) {
  setObjectName("CPreviewWindow");
  setWindowTitle(Q("印刷ﾌﾟﾚﾋﾞｭｰ"));
  // The preview's printer only carries the paper: pages are never sent to it.
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setResolution(paper.dpiX);
  printer_->setFullPage(true);
  printer_->setPageLayout(QPageLayout(QPageSize(QSizeF(paper.width * 25.4 / paper.dpiX, paper.height * 25.4 / paper.dpiY),
                                                QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  preview_ = new QPrintPreviewWidget(printer_, this);
  preview_->setObjectName("preview");
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { PaintPages(p); });

  auto* bar = new QToolBar(this);
  auto add = [&](const char* text, const char* name, auto&& slot) {
    QAction* a = bar->addAction(Q(text), this, slot);
    a->setObjectName(name);
    return a;
  };
  add("印刷(&P)...", "print", [this] { done(kPrintRequested); });
  add("次ﾍﾟｰｼﾞ(&N)", "next", [this] { preview_->setCurrentPage(preview_->currentPage() + 1); });
  add("前ﾍﾟｰｼﾞ(&V)", "previous", [this] { preview_->setCurrentPage(preview_->currentPage() - 1); });
  add("1 ﾍﾟｰｼﾞ(&O)", "onePage", [this] { ShowPages(false); });
  add("2 ﾍﾟｰｼﾞ(&T)", "twoPages", [this] { ShowPages(true); });
  add("拡大(&I)", "zoomIn", [this] { preview_->zoomIn(); });
  add("縮小(&U)", "zoomOut", [this] { preview_->zoomOut(); });
  add("閉じる(&C)", "close", [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(preview_);
  resize(720, 800);
}

CPreviewWindow::~CPreviewWindow() {
  // The widget draws from the printer until it goes.
  delete preview_;
  delete printer_;
}

void CPreviewWindow::PaintPages(QPrinter* printer) {
  QPainter painter(printer);
  for (int32_t slot = 0; slot < pages_; ++slot) {
    if (slot > 0) printer->newPage();
    DrawPreviewPage(view_, slot, paper_, painter);
  }
}

void CPreviewWindow::ShowPages(bool two) {
  preview_->setViewMode(two ? QPrintPreviewWidget::FacingPagesView : QPrintPreviewWidget::SinglePageView);
  preview_->fitInView();
}

bool RunPrintPreview(CMainFrame& frame) {
  CTsy2Doc* doc = frame.document();
  LayoutContext* ctx = doc ? doc->context() : nullptr;
  const int32_t pages = ctx ? UsedPageCount(ctx) : 0;
  if (pages == 0) return false;
  SelectPaperForLayout(ctx);
  const PrinterPaper paper = CurrentPrinterPaper();
  if (paper.width <= 0 || paper.height <= 0 || paper.dpiX <= 0 || paper.dpiY <= 0) return false;
  GetPrinterMetrics(true);
  int result = 0;
  {
    CPreviewWindow window(*frame.view(), pages, paper, &frame);
    result = qvn::RunModal(window);
  }
  ctx->printable = Rect32{0, 0, 0, 0};
  frame.view()->Invalidate();
  if (result == CPreviewWindow::kPrintRequested) frame.PrintLayout(true);
  return true;
}

}  // namespace tsly
