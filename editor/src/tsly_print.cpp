#include "tsly_print.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "edit_undo.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/printer.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/filedlg.h"
#include "qvn/ui/msgbox.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace tsly {

namespace {

uint32_t g_devMode = 0, g_devNames = 0;
PrinterMetrics g_metrics;

bool EnsurePrinterSettings() {
  if (g_devMode && g_devNames) return true;
  return QvnGetPrinterDefaults(&g_devMode, &g_devNames) == 1 && g_devMode && g_devNames;
}

struct PrinterNames {
  std::string driver, device, port;
};

PrinterNames NamesOf(uint32_t devNames) {
  PrinterNames n;
  const auto* base = static_cast<const char*>(GlobalLock(devNames));
  if (!base) return n;
  const uint32_t size = GlobalSize(devNames);
  DEVNAMES dn{};
  std::memcpy(&dn, base, sizeof dn);
  auto text = [&](uint16_t off) { return off < size ? std::string(base + off, strnlen(base + off, size - off)) : std::string(); };
  n.driver = text(dn.wDriverOffset);
  n.device = text(dn.wDeviceOffset);
  n.port = text(dn.wOutputOffset);
  GlobalUnlock(devNames);
  return n;
}

// A printer context with the application's settings; 0 when there is none.
uint32_t CreatePrinterDc() {
  if (!EnsurePrinterSettings()) return 0;
  const PrinterNames n = NamesOf(g_devNames);
  const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(g_devMode));
  const uint32_t dc = CreateDCA(n.driver.c_str(), n.device.c_str(), n.port.c_str(), dm);
  GlobalUnlock(g_devMode);
  return dc;
}

// The folder of the last print into a file (native); the data folder until
// the first.
std::string g_lastPrintFolder;

// The name a print into a file proposes: the layout's title without its
// extension, with ".pdf" (a title holds no folder; "/" would make one).
std::string PrintFileName(const std::string& titleSjis) {
  std::string base = qvn::SjisToUtf8(titleSjis);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::replace(base.begin(), base.end(), '/', '_');
  if (base.empty()) base = qvn::SjisToUtf8(qvn::Sj("新規"));
  return base + ".pdf";
}

// Asks where a print into a file goes (asking before a file is replaced);
// the chosen file as the document's output name (CP932), or nullopt when
// the person cancelled or chose what cannot be printed into (said so).
std::optional<std::string> AskPrintFile(CMainFrame& frame, const std::string& titleSjis) {
  if (g_lastPrintFolder.empty()) g_lastPrintFolder = qvn::DataFolder();
  const std::string proposed = qvn::JoinPath(g_lastPrintFolder, PrintFileName(titleSjis));
  {
    qvn::FileDialog dialog(false, "pdf", proposed,
                           qvn::OFN_OVERWRITEPROMPT | qvn::OFN_HIDEREADONLY | qvn::OFN_PATHMUSTEXIST |
                               qvn::OFN_NOCHANGEDIR,
                           qvn::Sj("PDF ﾌｧｲﾙ (*.pdf)|*.pdf|すべてのﾌｧｲﾙ (*.*)|*.*||"), &frame);
    dialog.setObjectName("PrintToFileDialog");
    dialog.setWindowTitle(QString::fromUtf8("印刷先のファイル"));
    if (dialog.DoModal() != qvn::IDOK) return std::nullopt;
    const std::string path = dialog.fileName();
    struct stat st{};
    const bool usable = !path.empty() && (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode));
    const std::optional<std::string> sjis = usable ? qvn::SjisFromNativePath(path) : std::nullopt;
    if (!sjis) {
      // A folder, a device, or a name the printer cannot take.
      qvn::ShowMessageBox(qvn::WindowHandleOf(&frame), qvn::Sj("このﾌｧｲﾙには印刷できません。"),
                          qvn::Sj("印刷"), qvn::MB_OK | qvn::MB_ICONWARNING);
      return std::nullopt;
    }
    const size_t slash = path.rfind('/');
    g_lastPrintFolder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    return sjis;
  }
}

}  // namespace

uint32_t PrinterDevMode() { return g_devMode; }
uint32_t PrinterDevNames() { return g_devNames; }

PrinterMetrics GetPrinterMetrics(bool refresh) {
  if (refresh) {
    if (const uint32_t dc = CreatePrinterDc()) {
      g_metrics = {qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY),
                   qvn::GetDeviceCaps(dc, qvn::HORZSIZE),   qvn::GetDeviceCaps(dc, qvn::VERTSIZE),
                   qvn::GetDeviceCaps(dc, PHYSICALOFFSETX), qvn::GetDeviceCaps(dc, PHYSICALOFFSETY)};
      qvn::DeleteDcHandle(dc);
    }
  }
  return g_metrics;
}

PrinterPaper CurrentPrinterPaper() {
  const uint32_t dc = CreatePrinterDc();
  if (!dc) return {};
  const PrinterPaper paper{qvn::GetDeviceCaps(dc, PHYSICALWIDTH), qvn::GetDeviceCaps(dc, PHYSICALHEIGHT),
                           qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY)};
  qvn::DeleteDcHandle(dc);
  return paper;
}

bool FindPostcardPaperIndex() {
  if (!EnsurePrinterSettings()) return false;
  const PrinterNames n = NamesOf(g_devNames);
  const int32_t count = DeviceCapabilitiesA(n.device.c_str(), n.port.c_str(), DC_PAPERS, nullptr, nullptr);
  if (count <= 0) return false;
  std::vector<int16_t> numbers(static_cast<size_t>(count));
  std::vector<char> names(static_cast<size_t>(count) * 64);
  if (DeviceCapabilitiesA(n.device.c_str(), n.port.c_str(), DC_PAPERS, reinterpret_cast<char*>(numbers.data()),
                          nullptr) != count ||
      DeviceCapabilitiesA(n.device.c_str(), n.port.c_str(), DC_PAPERNAMES, names.data(), nullptr) != count)
    return false;
  std::vector<std::pair<int16_t, std::string>> papers;
  for (int32_t i = 0; i < count; ++i)
    papers.emplace_back(numbers[i], qvn::FieldText(names.data() + i * 64, 64));
  const int32_t found = FindPostcardPaper(papers);
  if (found < 0) return false;
  auto* dm = static_cast<DEVMODEA*>(GlobalLock(g_devMode));
  if (!dm) return false;
  dm->dmPaperSize = static_cast<int16_t>(found);
  dm->dmFields |= DM_PAPERSIZE;
  GlobalUnlock(g_devMode);
  return true;
}

void SelectPostcardPaper(uint32_t dc, int16_t paperCode, int16_t orientation, int16_t length, int16_t width) {
  if (!EnsurePrinterSettings()) return;
  if (paperCode == DMPAPER_JAPANESE_POSTCARD) {
    FindPostcardPaperIndex();
  } else if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(g_devMode))) {
    dm->dmPaperSize = paperCode;
    dm->dmFields |= DM_PAPERSIZE;
    GlobalUnlock(g_devMode);
  }
  if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(g_devMode))) {
    dm->dmOrientation = orientation;
    dm->dmFields |= DM_ORIENTATION;
    if (paperCode == DMPAPER_USER) {
      dm->dmPaperLength = length;
      dm->dmPaperWidth = width;
      dm->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    GlobalUnlock(g_devMode);
  }
  // A printer context given takes the settings now (between pages: for the
  // next page).
  if (dc)
    if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(g_devMode))) {
      ResetDCA(dc, dm);
      GlobalUnlock(g_devMode);
    }
}

int32_t PaperIndexOfPage(const LayoutPage* page) {
  if (!page) return -1;
  char name[sizeof page->paperName];
  std::memcpy(name, page->paperName, sizeof name);
  return PaperIndexOfName(name, sizeof name);
}

bool SelectPaperForPage(const LayoutPage* page, uint32_t dc) {
  const int32_t i = PaperIndexOfPage(page);
  if (i < 0) return false;
  const bool landscape = std::strstr(PaperFormat(i), qvn::Sj("横")) != nullptr;
  // The free size is the page's own (stored with it), not the program-wide
  // free entry of this run, which a layout saved by another run need not
  // share.
  const bool free = PaperTable[i].paperCode == kPaperCodeUser;
  const int32_t width = free ? page->paperWidth : PaperTable[i].width;
  const int32_t height = free ? page->paperHeight : PaperTable[i].height;
  SelectPostcardPaper(dc, static_cast<int16_t>(PaperTable[i].paperCode), landscape ? 2 : 1,
                      static_cast<int16_t>(std::clamp(height, 1, 32767)), static_cast<int16_t>(std::clamp(width, 1, 32767)));
  return true;
}

void SelectPaperForLayout(const LayoutContext* context) {
  SelectPaperForPage(context ? LayoutCurrentPage(context) : nullptr, 0);
}

JobPaper::JobPaper() {
  if (!EnsurePrinterSettings()) return;
  if (const auto* dm = static_cast<const char*>(GlobalLock(g_devMode))) {
    devMode_.assign(dm, GlobalSize(g_devMode));
    GlobalUnlock(g_devMode);
  }
}

JobPaper::~JobPaper() { Restore(); }

void JobPaper::Restore() {
  if (devMode_.empty() || !g_devMode) return;
  if (auto* dm = static_cast<char*>(GlobalLock(g_devMode))) {
    std::memcpy(dm, devMode_.data(), std::min<size_t>(devMode_.size(), GlobalSize(g_devMode)));
    GlobalUnlock(g_devMode);
  }
}

void JobPaper::ForPage(const LayoutContext* context, int32_t slot, uint32_t dc) {
  Restore();
  const LayoutPage* page = context && slot >= 0 && slot < kPageSlots ? LayoutPageAt(context, slot) : nullptr;
  if (SelectPaperForPage(page, dc) || !dc) return;
  if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(g_devMode))) {
    ResetDCA(dc, dm);
    GlobalUnlock(g_devMode);
  }
}

void RunPrinterSetup() {
  uint32_t flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION |
                   PD_PRINTSETUP;
  int32_t from = 0, to = 0;
  EnsurePrinterSettings();
  QvnPrintDialog(0, &flags, &g_devMode, &g_devNames, &from, &to, 1, 1);
  GetPrinterMetrics(true);
}

void RunAboutBox(uint32_t owner) {
  qvn::ShowMessageBox(owner, qvn::Sj("ﾃｯｻﾘｰ32\r\nHalvern Brastel"), qvn::Sj("ﾊﾞｰｼﾞｮﾝ情報"), qvn::MB_OK);
  // OK with Shift and Ctrl held turns undo off until the box is closed without them.
  UndoSetRecording(qvn::ShiftDown() && qvn::CtrlDown() ? 0 : 1);
}

bool PrintDocument(CMainFrame& frame, bool showDialog) {
  CTsy2Doc* doc = frame.document();
  LayoutContext* ctx = doc ? doc->context() : nullptr;
  if (!ctx) return false;
  const int32_t pages = UsedPageCount(ctx);
  if (pages == 0) return false;
  SelectPaperForLayout(ctx);
  int32_t from = 1, to = pages;
  const std::string name = doc->title();
  // A print into a file from the dialog goes where the person says;
  // QVN_PRINT_TO, when set, names the file without a question (and a run
  // without the dialog writes where the printer's default is).
  std::string output;
  if (showDialog) {
    uint32_t flags = PD_ALLPAGES | PD_NOSELECTION;
    EnsurePrinterSettings();
    if (!QvnPrintDialog(qvn::WindowHandleOf(&frame), &flags, &g_devMode, &g_devNames, &from, &to, 1, pages))
      return false;
    if (!(flags & PD_PAGENUMS)) from = 1, to = pages;
    if (flags & PD_PRINTTOFILE) {
      if (const char* env = std::getenv("QVN_PRINT_TO"); env && *env) {
        output = qvn::SjisFromNativePath(env).value_or(std::string());
      } else {
        const std::optional<std::string> file = AskPrintFile(frame, name);
        if (!file) return false;
        output = *file;
      }
    }
  }
  const uint32_t dc = CreatePrinterDc();
  if (!dc) return false;
  GetPrinterMetrics(true);
  DOCINFOA info{sizeof(DOCINFOA), name.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  bool ok = false;
  {
    // Each page on the paper of its own page; the first page's paper is
    // the document's opening page.
    JobPaper job;
    job.ForPage(ctx, from - 1, dc);
    ok = StartDocA(dc, &info) > 0;
    for (int32_t p = from; ok && p <= to && p <= pages; ++p) {
      if (p > from) job.ForPage(ctx, p - 1, dc);
      ok = StartPage(dc) > 0;
      if (!ok) break;
      frame.view()->DrawPage(dc, true, p - 1);
      ok = EndPage(dc) > 0;
      // A stop signal ends the job between pages: no half document is left.
      if (StopSignalCount() > 0) ok = false;
    }
    if (ok) ok = EndDoc(dc) > 0;
    else AbortDoc(dc);
  }
  qvn::DeleteDcHandle(dc);
  ctx->printable = Rect32{0, 0, 0, 0};
  frame.view()->Invalidate();
  return ok;
}

}  // namespace tsly
