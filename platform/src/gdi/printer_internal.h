// Inside the printer layer: which printers there are, their papers, and how
// a settings block (DEVMODEA) becomes the settings of a QPrinter.
#pragma once

#include <QPageSize>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvn/gdi/printer.h"

class QPrinter;

namespace qvn {

class DeviceContext;
class DrawSink;

// Device name of the PDF writer, the printer that is always there.
inline constexpr const char kPdfWriterName[] = "QVN PDF Writer";
// The PDF writer's resolution (dots per inch).
inline constexpr int kPdfWriterDpi = 600;

struct PrinterDevice {
  std::string name;  // UTF-8: a CUPS queue or kPdfWriterName
  bool pdfWriter = true;
};

struct Paper {
  int16_t number = 0;    // DC_PAPERS / dmPaperSize
  std::string name;      // UTF-8
  int32_t width = 0;     // 0.1 mm, portrait
  int32_t height = 0;    // 0.1 mm, portrait
  QPageSize size;
};

// The CUPS default printer when there is one, else the PDF writer.
PrinterDevice DefaultPrinter();
// A printer by its device name (CP932); nullopt when there is none such.
std::optional<PrinterDevice> FindPrinter(const char* sjisName);
// Every printer by name (UTF-8): the CUPS queues, then the PDF writer.
std::vector<std::string> PrinterNames();

std::vector<Paper> PapersOf(const PrinterDevice& device);
// The printer's own settings: its default paper, portrait, one copy.
DEVMODEA DefaultDevMode(const PrinterDevice& device);

// A printer for the device with the settings (null: its own) applied.
std::unique_ptr<QPrinter> MakePrinter(const PrinterDevice& device, const DEVMODEA* devMode);
// Applies paper, orientation and copies of the settings to the printer.
void ApplyDevMode(QPrinter& printer, const PrinterDevice& device, const DEVMODEA& devMode);

// The two global blocks of a printer's settings; false when memory ran out
// (nothing is left allocated then).
bool MakeSettingsBlocks(const PrinterDevice& device, const DEVMODEA& devMode, uint32_t* hDevMode,
                        uint32_t* hDevNames);
// The device name a DEVNAMES block holds (CP932); empty when it holds none.
std::string DeviceNameOf(uint32_t hDevNames);

// The sink of a printer context: vector drawing, with the areas of raster
// operations rendered as pictures. StartPrinterPage forgets the page drawn
// so far (a new page begins).
std::unique_ptr<DrawSink> MakePrinterSink(DeviceContext* dc);
void StartPrinterPage(DrawSink* sink);

}  // namespace qvn
