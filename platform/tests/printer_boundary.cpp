// The printer exports end anything thrown inside them at their boundary:
// each call is repeated with each of its allocations failing in turn.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>

#include "failingnew.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/printer.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "testenv.h"

namespace {

// Named outright in calls that take a printer, so those cases don't depend on which printer is the
// default.
constexpr const char* kPdf = "QVN PDF Writer";

class PrinterBoundary : public testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    // The repeated runs print for real, so the output goes to a new temporary folder. TearDown
    // unsets the variable so that later tests don't inherit it.
    setenv("QVN_PRINT_TO", (qvn::test::MakeTempDir("print") + "/out.pdf").c_str(), 1);
  }
  void TearDown() override { unsetenv("QVN_PRINT_TO"); }
};

TEST_F(PrinterBoundary, SettingsAndPaperLists) {
  qvn::test::ExpectBoundaryHolds<int32_t>("defaults", [] {
    uint32_t m = 0, n = 0;
    const int32_t r = QvnGetPrinterDefaults(&m, &n);
    // Either handle may be set whatever the result, so each is freed by its own value.
    if (m) GlobalFree(m);
    if (n) GlobalFree(n);
    return r;
  }, {0, 1});
  for (uint16_t cap : {DC_PAPERS, DC_PAPERSIZE, DC_PAPERNAMES}) {
    qvn::test::ExpectBoundaryHolds<int32_t>("papers", [cap] {
      // Sized for the largest answer: names take 64 bytes each, so six papers fill 384 of the 2048
      // bytes.
      char out[64 * 32];
      const int32_t n = DeviceCapabilitiesA(kPdf, nullptr, cap, out, nullptr);
      // Either the whole list of six or a clean -1 passes. A list cut short by a failed
      // allocation, say 3, would give 0.
      return n == -1 || n == 6 ? 1 : 0;
    }, {1});
  }
}

TEST_F(PrinterBoundary, ContextsAndDocuments) {
  qvn::test::ExpectBoundaryHolds<int32_t>("context", [] {
    const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, nullptr);
    if (hdc) qvn::DeleteDC(hdc);
    return 1;
  }, {1});
  qvn::test::ExpectBoundaryHolds<int32_t>("document", [] {
    const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, nullptr);
    if (!hdc) return 1;
    DOCINFOA info{sizeof(DOCINFOA), "x", nullptr, nullptr, 0};
    // Page results are ignored since any of the calls may fail here. DeleteDC runs whether or not
    // the document started.
    if (StartDocA(hdc, &info) > 0) {
      StartPage(hdc);
      EndPage(hdc);
      StartPage(hdc);
      EndPage(hdc);
      EndDoc(hdc);
    }
    qvn::DeleteDC(hdc);
    return 1;
  }, {1});
}

TEST_F(PrinterBoundary, DrawText) {
  QImage img(100, 60, QImage::Format_RGB32);
  // Made outside the lambda, so the failures fall on DrawTextA alone. The image is declared first
  // and so outlives the context drawing on it.
  const uint32_t dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  qvn::test::ExpectBoundaryHolds<int32_t>("drawtext", [dc] {
    qvn::DcRect r{0, 0, 60, 60};
    qvn::DrawTextA(dc, "one two three four", -1, &r, qvn::DT_WORDBREAK | qvn::DT_CENTER);
    return 1;
  }, {1});
  qvn::DeleteDC(dc);
}

}  // namespace
