// Printers: the default printer's settings as the framework keeps them
// (DEVMODE and DEVNAMES in global blocks), printer device contexts over
// QPrinter (a CUPS printer, or without one the PDF writer whose file is
// named by QVN_PRINT_TO, else "print.pdf" in the data folder), the paper
// list of a printer, the print and print-setup dialogs (through the modal
// runner) and the document/page calls.
//
// The PDF writer's device name is "QVN PDF Writer" (600 dots per inch, the
// whole paper printable); its papers are A4, B5 (JIS), A5, the Japanese
// postcard "はがき 100 x 148 mm" (43), letter and legal.
//
// Control ids of the dialogs (for scripts of the modal runner, "#<id>"):
// both: printer combo 1139, OK 1, Cancel 2; print dialog
// ("QvnPrintDialog"): range all 1056, selection 1057, pages 1058, from 1152,
// to 1153, copies 1154, print to file 1040; setup dialog ("QvnPrintSetupDialog"): paper combo
// 1137, portrait 1056, landscape 1057.
#pragma once

#include <cstdint>

#include "qvn/export.h"

#pragma pack(push, 1)
struct DEVMODEA {
  char dmDeviceName[32];
  uint16_t dmSpecVersion;
  uint16_t dmDriverVersion;
  uint16_t dmSize;
  uint16_t dmDriverExtra;
  uint32_t dmFields;
  int16_t dmOrientation;  // 1 portrait, 2 landscape
  int16_t dmPaperSize;    // paper number of the printer (DC_PAPERS), 256 user size
  int16_t dmPaperLength;  // 0.1 mm, user size
  int16_t dmPaperWidth;   // 0.1 mm, user size
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  char dmFormName[32];
  uint16_t dmLogPixels;
  uint32_t dmBitsPerPel;
  uint32_t dmPelsWidth;
  uint32_t dmPelsHeight;
  uint32_t dmDisplayFlags;
  uint32_t dmDisplayFrequency;
};
// Offsets (in characters from the record's start) of the driver, device and
// output port texts that follow the record in its block.
struct DEVNAMES {
  uint16_t wDriverOffset;
  uint16_t wDeviceOffset;
  uint16_t wOutputOffset;
  uint16_t wDefault;
};
struct DOCINFOA {
  int32_t cbSize;
  const char* lpszDocName;
  const char* lpszOutput;  // a file to print into, or null
  const char* lpszDatatype;
  uint32_t fwType;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 124);
static_assert(sizeof(DEVNAMES) == 8);

constexpr uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;
constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMPAPER_A4 = 9, DMPAPER_JAPANESE_POSTCARD = 43, DMPAPER_USER = 256;
// DeviceCapabilitiesA: paper numbers (16-bit each), sizes (POINT in 0.1 mm),
// names (64 bytes each, CP932, zero-padded).
constexpr uint16_t DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_PAPERNAMES = 16;
// GetDeviceCaps indices that only printers answer (others answer 0).
constexpr int32_t PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
// Print dialog flags the editor passes.
constexpr uint32_t PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2, PD_NOSELECTION = 0x4,
                   PD_NOPAGENUMS = 0x8, PD_PRINTTOFILE = 0x20, PD_PRINTSETUP = 0x40, PD_USEDEVMODECOPIES = 0x40000,
                   PD_HIDEPRINTTOFILE = 0x100000;

// The default printer's settings as two new moveable global blocks (a
// DEVMODEA and a DEVNAMES with its texts; the caller frees them). 1 when
// there is a printer (the PDF writer is always there), else 0.
QVN_API int32_t QvnGetPrinterDefaults(uint32_t* devMode, uint32_t* devNames);
// A printer device context for the device ("WINSPOOL" or null driver) with
// the given settings (null: the printer's own); 0 for an unknown device.
QVN_API uint32_t CreateDCA(const char* driver, const char* device, const char* port, const DEVMODEA* devMode);
// Paper lists of a printer: the number of entries, written to output when it
// is not null; -1 for an unknown device or capability.
QVN_API int32_t DeviceCapabilitiesA(const char* device, const char* port, uint16_t capability, char* output,
                                    const DEVMODEA* devMode);
// Applies new settings (paper, orientation, copies) to a printer context;
// the context's device size follows. The context, or 0 on failure.
QVN_API uint32_t ResetDCA(uint32_t hdc, const DEVMODEA* devMode);
// A document into a file (the DOCINFOA's output, else for the PDF writer
// $QVN_PRINT_TO, else "print.pdf" in the data folder) is written under a
// temporary name beside it and gets its name at EndDoc; AbortDoc, a failure
// or deleting the context before EndDoc leaves no file. Failures return
// SP_ERROR (-1) and say why on standard error.
QVN_API int32_t StartDocA(uint32_t hdc, const DOCINFOA* info);  // > 0 job id, <= 0 failure
QVN_API int32_t StartPage(uint32_t hdc);
QVN_API int32_t EndPage(uint32_t hdc);
QVN_API int32_t EndDoc(uint32_t hdc);
QVN_API int32_t AbortDoc(uint32_t hdc);
// The print dialog (flags as above; PD_PRINTSETUP makes it the print-setup
// dialog) through the modal runner, starting from and updating the two
// settings blocks (either may be 0 on entry: the defaults are taken). On OK
// 1, with *fromPage and *toPage set when the user chose a page range
// (PD_PAGENUMS returned in *flags); 0 on cancel. The print dialog offers
// "print to file" unless PD_HIDEPRINTTOFILE is given (PD_PRINTTOFILE ticks
// it); PD_PRINTTOFILE comes back when it is ticked or the chosen printer is
// the PDF writer (which writes only files). The caller asks for the file.
QVN_API int32_t QvnPrintDialog(uint32_t owner, uint32_t* flags, uint32_t* devMode, uint32_t* devNames,
                               int32_t* fromPage, int32_t* toPage, int32_t minPage, int32_t maxPage);
