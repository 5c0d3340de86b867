// Printer device contexts and their documents: a context paints through a
// QPainter on a QPrinter; a document into a file is written under a
// temporary name beside it and named at EndDoc, so an aborted or failed
// document leaves no file and never a half-written one.
#include <QPainter>
#include <QPrinter>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "gdi/gdi_internal.h"
#include "gdi/printer_internal.h"
#include "qvn/boundary.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn {
namespace {

constexpr int32_t SP_ERROR = -1;

void Complain(const std::string& what, const std::string& path, int err) {
  std::fprintf(stderr, "qvn: printing: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(err));
}

struct PrintJob {
  PrinterDevice device;
  std::unique_ptr<QPrinter> printer;  // before the painter: it outlives it
  std::unique_ptr<QPainter> painter = std::make_unique<QPainter>();
  std::string finalPath;              // output into a file
  FileReplacement output;             // ... written under a temporary name
  bool started = false;
  bool broken = false;  // the print engine threw: it must not be touched again
  int pages = 0;

  ~PrintJob() { Discard(); }

  // Runs a call into the print engine. The engine is not safe against
  // exceptions (running out of memory inside it): after one it is left
  // alone, and kept rather than ended or destroyed, which could crash.
  template <class Call>
  auto Engine(Call&& call) {
    try {
      return call();
    } catch (...) {
      broken = true;
      throw;
    }
  }

  // Ends a document that did not finish: nothing is printed or kept.
  void Discard() {
    if (broken) {
      (void)painter.release();
      (void)printer.release();
    } else if (painter->isActive()) {
      if (!device.pdfWriter && output.tempPath().empty()) printer->abort();
      painter->end();
    }
    output.Abandon();
    started = false;
    pages = 0;
  }
};

std::unordered_map<uint32_t, std::weak_ptr<PrintJob>>& Jobs() {
  static auto* jobs = new std::unordered_map<uint32_t, std::weak_ptr<PrintJob>>;
  return *jobs;
}

std::shared_ptr<PrintJob> JobOf(uint32_t hdc) {
  if (!DcFromHandle(hdc)) return nullptr;
  const auto it = Jobs().find(hdc);
  return it == Jobs().end() ? nullptr : it->second.lock();
}

// The context's device follows the printer's page: the printable area in
// device pixels, and the paper with the area's offset on it.
void SyncDevice(DeviceContext& dc, QPrinter& printer) {
  const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  const int dpi = printer.resolution();
  dc.setDevice(page.width(), page.height(), dpi, dpi,
               DeviceContext::PhysicalPage{paper.width(), paper.height(), page.left(), page.top()});
}

// Where a document into a file goes: the caller's file, else for the PDF
// writer $QVN_PRINT_TO, else "print.pdf" in the data folder. Empty: to the
// printer itself.
std::string OutputPathFor(const PrintJob& job, const DOCINFOA* info) {
  if (info && info->lpszOutput && *info->lpszOutput) return NativePathFromSjis(info->lpszOutput);
  if (!job.device.pdfWriter) return {};
  if (const char* env = std::getenv("QVN_PRINT_TO"); env && *env) return env;
  return JoinPath(DataFolder(), "print.pdf");
}

int32_t StartDocument(PrintJob& job, const DOCINFOA* info) {
  if (job.started || job.broken) return SP_ERROR;
  job.Discard();  // what an earlier start left behind
  job.finalPath = OutputPathFor(job, info);
  if (!job.finalPath.empty()) {
    if (!job.output.Begin(job.finalPath)) {
      Complain("cannot write the print file", job.finalPath, errno);
      return SP_ERROR;
    }
    job.printer->setOutputFormat(QPrinter::PdfFormat);
    job.printer->setOutputFileName(QString::fromStdString(job.output.tempPath()));
  } else {
    job.printer->setOutputFileName(QString());  // to the printer itself
    job.printer->setOutputFormat(QPrinter::NativeFormat);
  }
  if (info && info->lpszDocName) job.printer->setDocName(QString::fromStdString(SjisToUtf8(info->lpszDocName)));
  if (!job.Engine([&] { return job.painter->begin(job.printer.get()); })) {
    Complain("cannot start the document for", job.finalPath.empty() ? job.device.name : job.finalPath, EIO);
    job.Discard();
    return SP_ERROR;
  }
  job.started = true;
  job.pages = 0;
  return 1;
}

int32_t EndDocument(PrintJob& job) {
  if (!job.started || job.broken) return SP_ERROR;
  const bool ended = job.Engine([&] { return job.painter->end(); });
  job.started = false;
  if (!ended || job.printer->printerState() == QPrinter::Error) {
    Complain("cannot finish the document for", job.finalPath.empty() ? job.device.name : job.finalPath, EIO);
    job.Discard();
    return SP_ERROR;
  }
  if (job.output.tempPath().empty()) return 1;
  if (!job.output.Commit()) {
    Complain("cannot write the print file", job.finalPath, errno);
    job.Discard();
    return SP_ERROR;
  }
  return 1;
}

}  // namespace
}  // namespace qvn

uint32_t CreateDCA(const char* driver, const char* device, const char*, const DEVMODEA* devMode) {
  return qvn::AtBoundary(0u, [&]() -> uint32_t {
    if (driver && *driver && qvn::CompareNoCase(driver, "WINSPOOL") != 0) return 0;
    const std::optional<qvn::PrinterDevice> printer = qvn::FindPrinter(device);
    if (!printer) return 0;
    auto job = std::make_shared<qvn::PrintJob>();
    job->device = *printer;
    job->printer = qvn::MakePrinter(*printer, devMode);
    auto dc = std::make_unique<qvn::DeviceContext>(job->painter.get(), 1, 1, 0, 0, qvn::DT_RASPRINTER);
    qvn::SyncDevice(*dc, *job->printer);
    dc->setSink(qvn::MakePrinterSink(dc.get()));
    dc->attach(job);
    const uint32_t hdc = qvn::RegisterDc(std::move(dc));
    if (!hdc) return 0;
    auto& jobs = qvn::Jobs();
    std::erase_if(jobs, [](const auto& entry) { return entry.second.expired(); });
    jobs[hdc] = job;
    return hdc;
  });
}

uint32_t ResetDCA(uint32_t hdc, const DEVMODEA* devMode) {
  return qvn::AtBoundary(0u, [&]() -> uint32_t {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    if (!job || !devMode) return 0;
    qvn::ApplyDevMode(*job->printer, job->device, *devMode);
    qvn::SyncDevice(*qvn::DcFromHandle(hdc), *job->printer);
    return hdc;
  });
}

int32_t StartDocA(uint32_t hdc, const DOCINFOA* info) {
  return qvn::AtBoundary(qvn::SP_ERROR, [&] {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    if (!job) return qvn::SP_ERROR;
    const int32_t result = qvn::StartDocument(*job, info);
    if (result > 0) qvn::StartPrinterPage(qvn::DcFromHandle(hdc)->sink());
    return result;
  });
}

int32_t StartPage(uint32_t hdc) {
  return qvn::AtBoundary(qvn::SP_ERROR, [&] {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    if (!job || !job->started) return qvn::SP_ERROR;
    // The document's first page is open from its start.
    if (job->pages > 0) {
      if (job->broken || !job->Engine([&] { return job->printer->newPage(); })) return qvn::SP_ERROR;
      qvn::StartPrinterPage(qvn::DcFromHandle(hdc)->sink());
    }
    ++job->pages;
    return 1;
  });
}

int32_t EndPage(uint32_t hdc) {
  return qvn::AtBoundary(qvn::SP_ERROR, [&] {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    return job && job->started && job->pages > 0 ? 1 : qvn::SP_ERROR;
  });
}

int32_t EndDoc(uint32_t hdc) {
  return qvn::AtBoundary(qvn::SP_ERROR, [&] {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    return job ? qvn::EndDocument(*job) : qvn::SP_ERROR;
  });
}

int32_t AbortDoc(uint32_t hdc) {
  return qvn::AtBoundary(qvn::SP_ERROR, [&] {
    const std::shared_ptr<qvn::PrintJob> job = qvn::JobOf(hdc);
    if (!job || !job->started) return qvn::SP_ERROR;
    job->Discard();
    return 1;
  });
}
