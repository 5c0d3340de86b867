// The editor's printer: the application's printer settings, the postcard
// paper on it, its cached metrics, printer setup, printing a layout, and
// the about box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_records.h"

namespace tsly {

class CMainFrame;

struct PrinterMetrics {
  int32_t dpiX = 0, dpiY = 0;          // dots per inch
  int32_t widthMm = 0, heightMm = 0;   // printable area
  int32_t offsetX = 0, offsetY = 0;    // physical offset, device units
};
// With refresh the metrics are read anew from the printer (a failure keeps
// the previous ones); always the cached values.
PrinterMetrics GetPrinterMetrics(bool refresh);

// The paper of the application's printer settings: its whole size in
// device pixels and the printer's resolution; all 0 without a printer.
struct PrinterPaper {
  int32_t width = 0, height = 0;
  int32_t dpiX = 0, dpiY = 0;
};
PrinterPaper CurrentPrinterPaper();

// Sets paper code, orientation (1, 2) and for the user size its length and
// width (0.1 mm) in the application's printer settings; the postcard code
// is looked up among the printer's papers by name. dc: also applied there.
void SelectPostcardPaper(uint32_t dc, int16_t paperCode, int16_t orientation, int16_t length, int16_t width);
// The printer's paper numbered for the postcard (the last of the five names
// wins) into the settings; false when none matched.
bool FindPostcardPaperIndex();
// The paper table's entry that a page's paper name selects (its first 8
// bytes), or -1.
int32_t PaperIndexOfPage(const LayoutPage* page);
// The page's paper with its orientation into the application's printer
// settings (and onto dc when given), when the paper table knows it; false
// (nothing changed) otherwise.
bool SelectPaperForPage(const LayoutPage* page, uint32_t dc);
// The paper of the layout's current page on the printer, when the paper
// table knows it.
void SelectPaperForLayout(const LayoutContext* context);

// The printer settings of a job: taken when made, put back for every page
// before that page's own paper is applied (a page whose paper the table does
// not know keeps the job's paper), and put back at the end.
class JobPaper {
 public:
  JobPaper();
  ~JobPaper();
  JobPaper(const JobPaper&) = delete;
  JobPaper& operator=(const JobPaper&) = delete;
  // The settings for page slot `slot` of the layout, applied to dc when given.
  void ForPage(const LayoutContext* context, int32_t slot, uint32_t dc);

 private:
  void Restore();
  std::string devMode_;
};
// The printer-setup dialog; then the printable rectangle is emptied.
void RunPrinterSetup();
void RunAboutBox(uint32_t owner);
// Prints every used page slot (page 1 the base page). With the dialog a
// cancelled dialog prints nothing. True when the document printed.
bool PrintDocument(CMainFrame& frame, bool showDialog);
// The application's settings blocks (0 until fetched).
uint32_t PrinterDevMode();
uint32_t PrinterDevNames();

}  // namespace tsly
