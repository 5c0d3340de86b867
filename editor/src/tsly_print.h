// The editor's printer: the application's printer settings, the postcard
// paper on it, its cached metrics, printer setup, printing a layout, and
// the about box.
#pragma once

#include <cstdint>
#include <string>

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
// The paper of the layout's current page on the printer, when the paper
// table knows it.
void SelectPaperForLayout(const LayoutContext* context);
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
