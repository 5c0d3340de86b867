// Printers and their settings: the CUPS queues and the PDF writer, their
// paper lists, the settings blocks the framework keeps, and how settings
// reach a QPrinter.
#include "qvn/gdi/printer.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/printer_internal.h"
#include "qvn/boundary.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"

namespace qvn {
namespace {

constexpr uint32_t DM_COPIES = 0x100;
// The fixed length of one name in the DC_PAPERNAMES output, and so the step from one name to the
// next.
constexpr size_t kPaperNameBytes = 64;

// The PDF writer's papers: the common office sizes and the Japanese postcard
// under the name postcard layouts look for.
std::vector<Paper> PdfWriterPapers() {
  // Widths and heights are in tenths of a millimetre, as in the settings blocks.
  struct Row {
    int16_t number;
    const char* name;
    int32_t width, height;
  };
  // The order matters: DefaultDevMode takes the first paper as the PDF writer's default, so A4 has
  // to stay in front.
  static const Row rows[] = {
      {DMPAPER_A4, "A4 210 x 297 mm", 2100, 2970},
      {13, "B5 (JIS) 182 x 257 mm", 1820, 2570},
      {11, "A5 148 x 210 mm", 1480, 2100},
      {DMPAPER_JAPANESE_POSTCARD, "はがき 100 x 148 mm", 1000, 1480},
      {1, "レター 8 1/2 x 11 インチ", 2159, 2794},
      {5, "リーガル 8 1/2 x 14 インチ", 2159, 3556},
  };
  std::vector<Paper> out;
  for (const Row& r : rows) {
    // Turns tenths into millimetres, so 2159 becomes 215.9. ExactMatch keeps Qt from replacing the
    // size with a standard one that is merely close.
    const QPageSize size(QSizeF(r.width / 10.0, r.height / 10.0), QPageSize::Millimeter,
                         QString::fromUtf8(r.name), QPageSize::ExactMatch);
    out.push_back(Paper{r.number, r.name, r.width, r.height, size});
  }
  return out;
}

// Rounds instead of cutting off, so 209.97 mm becomes 2100 and not 2099.
int32_t TenthsOfMm(qreal mm) { return static_cast<int32_t>(std::lround(mm * 10)); }

// A CUPS queue's papers: numbered as the platform numbers them where it has
// a number, else above the user size; the postcard under the name postcard
// layouts look for.
std::vector<Paper> CupsPapers(const PrinterDevice& device) {
  std::vector<Paper> out;
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(device.name));
  // The first number above the user size. Numbers given from here depend on the order in which the
  // queue lists its papers.
  int16_t next = DMPAPER_USER + 1;
  for (const QPageSize& size : info.supportedPageSizes()) {
    int16_t number = static_cast<int16_t>(size.windowsId());
    // Numbers have to be unique within the list because PaperByNumber returns the first match. A
    // second size with an already used number gets the next private one.
    const bool taken = std::any_of(out.begin(), out.end(), [&](const Paper& p) { return p.number == number; });
    if (number <= 0 || number >= DMPAPER_USER || taken) number = next++;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    std::string name = number == DMPAPER_JAPANESE_POSTCARD ? "はがき 100 x 148 mm" : size.name().toStdString();
    out.push_back(Paper{number, std::move(name), TenthsOfMm(mm.width()), TenthsOfMm(mm.height()), size});
  }
  return out;
}

// Builds the printer's whole list on each call. A number it doesn't hold gives no paper, which
// lets ApplyDevMode fall back to the printer's own size.
std::optional<Paper> PaperByNumber(const PrinterDevice& device, int16_t number) {
  for (Paper& p : PapersOf(device))
    if (p.number == number) return p;
  return std::nullopt;
}

}  // namespace

// Falls back to the PDF writer when the system has no default queue, so callers get a device in
// either case.
PrinterDevice DefaultPrinter() {
  EnsureApplication();
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (!info.isNull() && !info.printerName().isEmpty()) return PrinterDevice{info.printerName().toStdString(), false};
  return PrinterDevice{kPdfWriterName, true};
}

std::vector<std::string> PrinterNames() {
  EnsureApplication();
  std::vector<std::string> names;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
  // Added last and without a condition, so the list is not empty even when there are no queues.
  names.push_back(kPdfWriterName);
  return names;
}

// Takes the name in Shift-JIS and returns the device with its name in UTF-8. A null, empty or
// unknown name gives nothing.
std::optional<PrinterDevice> FindPrinter(const char* sjisName) {
  if (!sjisName || !*sjisName) return std::nullopt;
  const std::string name = SjisToUtf8(sjisName);
  // Tested before the queues, so this name means the PDF writer even if a queue has the same one.
  if (name == kPdfWriterName) return PrinterDevice{name, true};
  EnsureApplication();
  if (QPrinterInfo::availablePrinterNames().contains(QString::fromStdString(name))) return PrinterDevice{name, false};
  return std::nullopt;
}

std::vector<Paper> PapersOf(const PrinterDevice& device) {
  return device.pdfWriter ? PdfWriterPapers() : CupsPapers(device);
}

// Builds the settings a printer starts with: portrait, one copy, and the printer's default paper.
DEVMODEA DefaultDevMode(const PrinterDevice& device) {
  DEVMODEA dm{};
  CopyToField(dm.dmDeviceName, sizeof dm.dmDeviceName, Utf8ToSjisLossy(device.name));
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(DEVMODEA);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  const std::vector<Paper> papers = PapersOf(device);
  // The first paper is the starting choice. For a queue, the loop below replaces it with the one
  // that equals the queue's default size, if the list has it.
  const Paper* paper = papers.empty() ? nullptr : &papers.front();
  if (!device.pdfWriter) {
    const QPageSize preferred = QPrinterInfo::printerInfo(QString::fromStdString(device.name)).defaultPageSize();
    for (const Paper& p : papers)
      if (p.size.isEquivalentTo(preferred)) paper = &p;
  }
  // With no papers the number stays 0, which PaperByNumber can't find, so the printer later keeps
  // its own size.
  if (paper) {
    dm.dmPaperSize = paper->number;
    // The field is a 16-bit number of tenths of a millimetre, so longer papers are cut to 32767,
    // about 3.28 m, instead of wrapping to a negative length.
    dm.dmPaperWidth = static_cast<int16_t>(std::min(paper->width, 32767));
    dm.dmPaperLength = static_cast<int16_t>(std::min(paper->height, 32767));
  }
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmColor = 2;
  dm.dmPrintQuality = dm.dmYResolution = device.pdfWriter ? kPdfWriterDpi : 0;
  return dm;
}

// Creates a printer for the device and applies the settings, or the device's defaults when devMode
// is null. The caller owns the result.
std::unique_ptr<QPrinter> MakePrinter(const PrinterDevice& device, const DEVMODEA* devMode) {
  EnsureApplication();
  std::unique_ptr<QPrinter> printer;
  if (device.pdfWriter) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(kPdfWriterDpi);
  } else {
    printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(QString::fromStdString(device.name)),
                                         QPrinter::HighResolution);
  }
  printer->setFullPage(false);
  ApplyDevMode(*printer, device, devMode ? *devMode : DefaultDevMode(device));
  return printer;
}

// Settles the paper in three steps: the custom size, then the numbered paper, then whatever size
// the printer already has.
void ApplyDevMode(QPrinter& printer, const PrinterDevice& device, const DEVMODEA& dm) {
  std::optional<QPageSize> size;
  if (dm.dmPaperSize == DMPAPER_USER) {
    // A custom size needs both sides above zero: 1000 by 1480 gives 100 by 148 mm. Otherwise the
    // fallback below applies.
    if (dm.dmPaperWidth > 0 && dm.dmPaperLength > 0)
      size = QPageSize(QSizeF(dm.dmPaperWidth / 10.0, dm.dmPaperLength / 10.0), QPageSize::Millimeter,
                       QString(), QPageSize::ExactMatch);
  } else if (std::optional<Paper> paper = PaperByNumber(device, dm.dmPaperSize)) {
    size = paper->size;
  }
  if (!size) size = printer.pageLayout().pageSize();
  const QPageLayout::Orientation orientation =
      dm.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;
  if (device.pdfWriter) {
    // The whole paper is printable: page coordinate 0 is the paper's edge.
    printer.setPageLayout(QPageLayout(*size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  } else {
    printer.setPageSize(*size);
    printer.setPageOrientation(orientation);
  }
  // A count of zero or less leaves the printer's own count in place.
  if (dm.dmCopies > 0) printer.setCopyCount(dm.dmCopies);
}

// Packs the settings into two global memory blocks. On success the caller owns both; on failure
// neither output is written.
bool MakeSettingsBlocks(const PrinterDevice& device, const DEVMODEA& devMode, uint32_t* hDevMode,
                        uint32_t* hDevNames) {
  const std::string driver = "winspool";
  const std::string name = Utf8ToSjisLossy(device.name);
  const std::string port = device.pdfWriter ? "FILE:" : "CUPS:";
  // Leaves room for the header, which is copied in once the offsets are known. Offsets count from
  // the start of the block: with a header of 8 bytes, the driver starts at 8 and the device at 17,
  // after the eight letters of "winspool" and their terminator.
  std::string names(sizeof(DEVNAMES), '\0');
  DEVNAMES dn{};
  dn.wDriverOffset = static_cast<uint16_t>(names.size());
  names += driver + '\0';
  dn.wDeviceOffset = static_cast<uint16_t>(names.size());
  names += name + '\0';
  dn.wOutputOffset = static_cast<uint16_t>(names.size());
  names += port + '\0';
  dn.wDefault = 1;
  std::memcpy(names.data(), &dn, sizeof dn);
  const uint32_t m = GlobalFromBytes(&devMode, sizeof devMode);
  // Made after the first block succeeded. If this one fails, the first is freed below, so no half
  // pair is left behind.
  const uint32_t n = m ? GlobalFromBytes(names.data(), names.size()) : 0;
  if (!m || !n) {
    if (m) GlobalFree(m);
    return false;
  }
  *hDevMode = m;
  *hDevNames = n;
  return true;
}

// Returns the device name as stored, in Shift-JIS, which is what FindPrinter takes. A block that
// can't be locked or is too small gives an empty name, and FindPrinter then finds nothing.
std::string DeviceNameOf(uint32_t hDevNames) {
  const uint32_t size = GlobalSize(hDevNames);
  const auto* bytes = static_cast<const char*>(GlobalLock(hDevNames));
  if (!bytes) return {};
  std::string name;
  DEVNAMES dn{};
  if (size >= sizeof dn) {
    std::memcpy(&dn, bytes, sizeof dn);
    // The offset comes from the block, so it is checked against the block's size, and the length
    // is limited to the bytes behind it in case the terminator is missing.
    if (dn.wDeviceOffset < size) name = std::string(bytes + dn.wDeviceOffset, FieldLength(bytes + dn.wDeviceOffset, size - dn.wDeviceOffset));
  }
  GlobalUnlock(hDevNames);
  return name;
}

}  // namespace qvn

// Returns 1 with two new blocks for the default printer, which the caller then owns, or 0 with
// both outputs left alone.
int32_t QvnGetPrinterDefaults(uint32_t* devMode, uint32_t* devNames) {
  return qvn::AtBoundary(0, [&] {
    if (!devMode || !devNames) return 0;
    const qvn::PrinterDevice device = qvn::DefaultPrinter();
    return qvn::MakeSettingsBlocks(device, qvn::DefaultDevMode(device), devMode, devNames) ? 1 : 0;
  });
}

// Returns the number of papers, or -1 for an unknown printer or another capability. With a null
// output it just counts, so a caller can ask first and then allocate.
int32_t DeviceCapabilitiesA(const char* device, const char*, uint16_t capability, char* output, const DEVMODEA*) {
  return qvn::AtBoundary(-1, [&] {
    const std::optional<qvn::PrinterDevice> printer = qvn::FindPrinter(device);
    if (!printer) return -1;
    if (capability != DC_PAPERS && capability != DC_PAPERSIZE && capability != DC_PAPERNAMES) return -1;
    const std::vector<qvn::Paper> papers = qvn::PapersOf(*printer);
    // No buffer length is passed in, so the caller must provide room for every paper. The PDF
    // writer's six papers take 12 bytes of numbers, 48 of sizes or 384 of names.
    for (size_t i = 0; output && i < papers.size(); ++i) {
      const qvn::Paper& p = papers[i];
      if (capability == DC_PAPERS) {
        std::memcpy(output + 2 * i, &p.number, 2);
      } else if (capability == DC_PAPERSIZE) {
        // Width then height, four bytes each, in tenths of a millimetre; hence the step of 8.
        const int32_t size[2] = {p.width, p.height};
        std::memcpy(output + 8 * i, size, 8);
      } else {
        char* field = output + qvn::kPaperNameBytes * i;
        std::memset(field, 0, qvn::kPaperNameBytes);
        qvn::CopyToField(field, qvn::kPaperNameBytes, qvn::Utf8ToSjisLossy(p.name));
      }
    }
    return static_cast<int32_t>(papers.size());
  });
}
