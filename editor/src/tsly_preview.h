// Print preview: the used pages of the layout drawn as they will print, on
// the paper of the current printer settings, in a window with next and
// previous page, one or two pages, zoom, print and close.
#pragma once

#include <QDialog>
#include <cstdint>

#include "tsly_print.h"

class QPainter;
class QPrinter;
class QPrintPreviewWidget;

namespace tsly {

class CMainFrame;
class CTsy2View;

// Draws page slot `slot` through the view's printing path onto a painter
// whose device is the whole paper (device pixels of `paper`).
void DrawPreviewPage(CTsy2View& view, int32_t slot, const PrinterPaper& paper, QPainter& painter);

class CPreviewWindow : public QDialog {
 public:
  // Result when the user asked to print from the preview.
  static constexpr int kPrintRequested = 2;

  CPreviewWindow(CTsy2View& view, int32_t pages, const PrinterPaper& paper, QWidget* parent);
  ~CPreviewWindow() override;

  QPrintPreviewWidget* preview() const { return preview_; }
  // The preview's printer: the paper and resolution the pages are drawn on.
  const QPrinter& printer() const { return *printer_; }

 private:
  void PaintPages(QPrinter* printer);
  void ShowPages(bool two);

  CTsy2View& view_;
  int32_t pages_;
  PrinterPaper paper_;
  QPrinter* printer_;
  QPrintPreviewWidget* preview_;
};

// The preview of the frame's layout through the modal runner; printing from
// it runs the print command afterwards. False when there is nothing to
// show (no pages or no printer).
bool RunPrintPreview(CMainFrame& frame);

}  // namespace tsly
