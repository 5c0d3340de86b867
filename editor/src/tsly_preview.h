// Print preview: the used pages of the layout drawn as they will print, each
// on the paper of its own page, in a window with next and previous page, one
// or two pages, zoom, print and close.
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "tsly_print.h"

class QPainter;
class QScrollArea;

namespace tsly {

class CMainFrame;
class CTsy2View;

// Draws page slot `slot` through the view's printing path onto a painter
// whose device is the whole paper (device pixels of `paper`). Its text is
// laid out as on a printer of `printerDpi` dots per inch (0: the paper's
// own resolution), so that it breaks into lines where the print breaks it.
void DrawPreviewPage(CTsy2View& view, int32_t slot, const PrinterPaper& paper, QPainter& painter,
                     int32_t printerDpi = 0);

// The pages shown: the current page (and the next one beside it in the
// two-page view) at the zoom, each on its own paper.
class PreviewPages : public QWidget {
 public:
  // page: the page slot to an image of it at a resolution (dots per inch).
  using Render = std::function<QImage(int32_t slot, int32_t dpi)>;
  PreviewPages(int32_t count, Render render, QWidget* parent);

  int pageCount() const { return count_; }
  // From 1, as the pages are numbered when printed.
  int currentPage() const { return current_; }
  void setCurrentPage(int page);
  void setTwoPages(bool two);
  void zoomIn();
  void zoomOut();
  int32_t zoom() const;
  // The image of page `page` (from 1) at the present zoom.
  const QImage& pageImage(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Relayout();

  int32_t count_;
  Render render_;
  int current_ = 1;
  bool two_ = false;
  int zoomIndex_;
  std::vector<QImage> images_;  // of the present zoom, made when first shown
};

class CPreviewWindow : public QDialog {
 public:
  // Result when the user asked to print from the preview.
  static constexpr int kPrintRequested = 2;

  // papers: the printer's paper of each used page slot, in slot order.
  CPreviewWindow(CTsy2View& view, std::vector<PrinterPaper> papers, QWidget* parent);

  PreviewPages* preview() const { return preview_; }
  // The paper page `page` (from 1) is drawn on.
  const PrinterPaper& pagePaper(int page) const { return papers_.at(static_cast<size_t>(page - 1)); }

 private:
  CTsy2View& view_;
  std::vector<PrinterPaper> papers_;
  PreviewPages* preview_;
};

// The preview of the frame's layout through the modal runner; printing from
// it runs the print command afterwards. False when there is nothing to
// show (no pages or no printer).
bool RunPrintPreview(CMainFrame& frame);

}  // namespace tsly
