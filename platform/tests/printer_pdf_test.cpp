// The PDF printer: settings blocks, paper lists, printer contexts and
// documents, checked on the PDF files they write (pdfinfo, pdftoppm).
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/printer.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "pdfcheck.h"
#include "testenv.h"

using namespace qvn;
using namespace qvn::test;

namespace {

// PdfDevMode copies this with strcpy, so it must fit dmDeviceName with its terminator.
constexpr const char* kPdf = "QVN PDF Writer";

// PDF pages have whole-point sizes, so a paper lands within half a millimetre.
void ExpectPageSizeMm(const std::string& pdf, double width, double height, const char* what = "") {
  // For example 100 mm is 283.46 points; a page of 283 points measures 99.84 mm. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  double w = 0, h = 0;
  ASSERT_TRUE(PdfPageSizeMm(pdf, &w, &h)) << what;
  EXPECT_NEAR(w, width, 0.5) << what;
  EXPECT_NEAR(h, height, 0.5) << what;
}

// The order is whatever readdir gives, so a caller expecting several names must sort them. A
// folder that can't be opened looks the same as an empty one.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Builds settings by taking the default printer's block and overriding the name, paper and
// orientation. The other fields keep their defaults. The count of live blocks before and after
// shows that both handles were freed and nothing else stayed behind.
DEVMODEA PdfDevMode(int16_t paper, int16_t orientation = DMORIENT_PORTRAIT) {
  const uint32_t before = static_cast<uint32_t>(GlobalLiveCount());
  uint32_t hm = 0, hn = 0;
  EXPECT_EQ(QvnGetPrinterDefaults(&hm, &hn), 1);
  DEVMODEA dm{};
  std::memcpy(&dm, GlobalLock(hm), sizeof dm);
  GlobalUnlock(hm);
  GlobalFree(hm);
  GlobalFree(hn);
  EXPECT_EQ(GlobalLiveCount(), before);
  // The default may be another printer, so the name is replaced as well.
  std::strcpy(dm.dmDeviceName, kPdf);
  dm.dmPaperSize = paper;
  dm.dmOrientation = orientation;
  return dm;
}

class PrinterPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempDir("print");
    target_ = folder_ + "/out.pdf";
    setenv("QVN_PRINT_TO", target_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QVN_PRINT_TO"); }

  // A document of `pages` pages, each a black square 10 mm from the paper's
  // corner, 20 mm wide.
  // With text, a line of Japanese text under each square.
  int32_t PrintSquares(uint32_t hdc, int pages, bool withText = false) {
    // Returns -1 if the document can't start, otherwise what EndDoc returns, so callers test for a
    // result above 0. The context stays open and belongs to the caller, who may print another
    // document on it.
    DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
    if (StartDocA(hdc, &info) <= 0) return -1;
    const int32_t dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    // Lengths are in tenths of a millimetre, 254 to the inch. At 600 dots per inch 10 mm is 600 *
    // 100 / 254 = 236 dots and 30 mm is 708. Multiplying first keeps the rounding loss under one
    // dot.
    const int32_t mm10 = dpi * 10 * 10 / 254, mm30 = dpi * 30 * 10 / 254;
    // Selected once for the whole document; the loop counts on it still being selected on later
    // pages.
    SelectObject(hdc, GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(hdc), 0);
      Rectangle(hdc, mm10, mm10, mm30, mm30);
      if (withText) {
        LOGFONTA lf{};
        // A negative height asks for the height of the characters themselves, without the cell's
        // extra leading: 236 dots, or 10 mm.
        lf.lfHeight = -mm10;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        std::strcpy(lf.lfFaceName, Sj("ＭＳ 明朝"));
        const uint32_t font = CreateFontIndirectA(&lf);
        const uint32_t old = SelectObject(hdc, font);
        const std::string text = Sj("謹賀新年");
        // The length counts bytes: four double-byte characters make 8. The line starts 40 mm down,
        // 10 mm below the square's lower edge.
        ExtTextOutA(hdc, mm10, mm30 + mm10, 0, nullptr, text.c_str(), uint32_t(text.size()), nullptr);
        // The old font goes back first, since a font must not be deleted while it is selected into
        // a context.
        SelectObject(hdc, old);
        DeleteObject(font);
      }
      EXPECT_GT(EndPage(hdc), 0);
    }
    return EndDoc(hdc);
  }

  std::string folder_, target_;
};

TEST_F(PrinterPdf, DefaultsNameAPrinterThatMakesContexts) {
  uint32_t hm = 0, hn = 0;
  ASSERT_EQ(QvnGetPrinterDefaults(&hm, &hn), 1);
  ASSERT_EQ(GlobalSize(hm), sizeof(DEVMODEA));
  const auto* names = static_cast<const char*>(GlobalLock(hn));
  DEVNAMES dn{};
  std::memcpy(&dn, names, sizeof dn);
  // The block starts with a DEVNAMES header whose offsets count from the block's own start, so
  // names must stay the unshifted locked pointer.
  EXPECT_STREQ(names + dn.wDriverOffset, "winspool");
  const std::string device = names + dn.wDeviceOffset;
  const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(hm));
  EXPECT_EQ(device, dm->dmDeviceName);
  EXPECT_EQ(dm->dmSize, sizeof(DEVMODEA));
  // dm points into the locked block, so the unlocking has to wait until the context has been made.
  const uint32_t hdc = CreateDCA("WINSPOOL", device.c_str(), nullptr, dm);
  EXPECT_NE(hdc, 0u);
  EXPECT_EQ(GetDeviceCaps(hdc, TECHNOLOGY), DT_RASPRINTER);
  DeleteDC(hdc);
  GlobalUnlock(hm);
  GlobalUnlock(hn);
  GlobalFree(hm);
  GlobalFree(hn);
  EXPECT_EQ(CreateDCA(nullptr, "no such printer", nullptr, nullptr), 0u);
}

TEST_F(PrinterPdf, PaperListsHoldThePostcardUnderItsName) {
  // With no output buffer the call returns just the number of papers, which sizes the three arrays
  // below.
  const int32_t n = DeviceCapabilitiesA(kPdf, nullptr, DC_PAPERS, nullptr, nullptr);
  ASSERT_GE(n, 4);
  std::vector<uint16_t> numbers(static_cast<size_t>(n));
  // Two values for each paper, width then height.
  std::vector<int32_t> sizes(size_t(n) * 2);
  // Filled with 'x' so that the check of a field's last byte proves the zero was written and not
  // already there.
  std::vector<char> names(size_t(n) * 64, 'x');
  ASSERT_EQ(DeviceCapabilitiesA(kPdf, nullptr, DC_PAPERS, reinterpret_cast<char*>(numbers.data()), nullptr), n);
  ASSERT_EQ(DeviceCapabilitiesA(kPdf, nullptr, DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data()), nullptr), n);
  ASSERT_EQ(DeviceCapabilitiesA(kPdf, nullptr, DC_PAPERNAMES, names.data(), nullptr), n);
  struct Want {
    uint16_t number;
    int32_t width, height;
  };
  // Sizes are in tenths of a millimetre, so 2100 by 2970 is 210 by 297 mm.
  for (const Want w : {Want{9, 2100, 2970}, Want{13, 1820, 2570}, Want{11, 1480, 2100}, Want{43, 1000, 1480}}) {
    const auto it = std::find(numbers.begin(), numbers.end(), w.number);
    ASSERT_NE(it, numbers.end()) << w.number;
    // The three lists run in parallel: the place of a number in the first gives its size at 2 * i
    // and its name at 64 * i. No order among the papers is assumed.
    const size_t i = size_t(it - numbers.begin());
    EXPECT_EQ(sizes[2 * i], w.width);
    EXPECT_EQ(sizes[2 * i + 1], w.height);
    if (w.number == 43) {
      EXPECT_EQ(std::string(&names[64 * i]), Sj("はがき 100 x 148 mm"));
      EXPECT_EQ(names[64 * i + 63], '\0');  // zero-padded to the field's end
    }
  }
  EXPECT_EQ(DeviceCapabilitiesA("no such printer", nullptr, DC_PAPERS, nullptr, nullptr), -1);
  EXPECT_EQ(DeviceCapabilitiesA(kPdf, nullptr, 1, nullptr, nullptr), -1);
}

TEST_F(PrinterPdf, TwoPostcardPagesLandAtTheirTrueSize) {
  const DEVMODEA dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  ASSERT_NE(hdc, 0u);
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSY), 600);
  // 100 x 148 mm at 600 dots per inch, within half a millimetre; the whole
  // paper is printable.
  EXPECT_NEAR(GetDeviceCaps(hdc, PHYSICALWIDTH), 2362, 12);
  // 148 / 25.4 * 600 = 3496 dots. The 12 dots allowed are about half a millimetre, for pages
  // rounded to whole points.
  EXPECT_NEAR(GetDeviceCaps(hdc, PHYSICALHEIGHT), 3496, 12);
  EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, PHYSICALWIDTH));
  EXPECT_EQ(GetDeviceCaps(hdc, VERTRES), GetDeviceCaps(hdc, PHYSICALHEIGHT));
  EXPECT_EQ(GetDeviceCaps(hdc, PHYSICALOFFSETX), 0);
  EXPECT_EQ(GetDeviceCaps(hdc, PHYSICALOFFSETY), 0);
  EXPECT_EQ(GetDeviceCaps(hdc, HORZSIZE), 100);
  EXPECT_EQ(GetDeviceCaps(hdc, VERTSIZE), 148);
  ASSERT_GT(PrintSquares(hdc, 2, true), 0);
  DeleteDC(hdc);
  EXPECT_EQ(PdfInfoLine(target_, "Pages"), "2");
  // Shapes and text stay vector: no picture in the file.
  EXPECT_EQ(PdfImageCount(target_), 0);
  ExpectPageSizeMm(target_, 100, 148);
  // Checked after EndDoc, when a temporary used for writing must already have become the target.
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"out.pdf"});  // no temporary left
  for (int page : {1, 2}) {
    const QImage img = RenderPdfPage(target_, page);
    // 100 mm is 283 points and 148 mm is 420, so one pixel of the picture is one point and
    // positions can be given in points below.
    ASSERT_NEAR(img.width(), 283, 1) << page;
    ASSERT_NEAR(img.height(), 420, 1) << page;
    // The square covers 28 to 85 points from the corner: black inside, white around.
    EXPECT_EQ(qGray(img.pixel(56, 56)), 0);
    // 20 lies before the square's edge at 28, and 100 in the next line lies past its far edge at
    // 85.
    EXPECT_EQ(qGray(img.pixel(20, 20)), 255);
    EXPECT_EQ(qGray(img.pixel(100, 56)), 255);
    int ink = 0;  // the text line 40 to 68 points down
    // The four characters are each about 28 points wide, so they reach from 28 to about 141.
    // Counting dark pixels shows only that text was drawn there, not which characters.
    for (int y = 90; y < 120; ++y)
      for (int x = 28; x < 140; ++x) ink += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(ink, 50) << page;
  }
}

TEST_F(PrinterPdf, RasterOperationsRenderTheirAreaAsAPicture) {
  const DEVMODEA dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(hdc, &info), 0);
  // Whole dots only: 600 * 10 / 254 gives 23, not 23.6, so shapes come out slightly small. The
  // square from 10 to 30 really covers about 9.7 to 29.2 mm, and the points sampled below stay
  // well inside or outside such edges.
  const int32_t mm = GetDeviceCaps(hdc, LOGPIXELSX) * 10 / 254;
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(hdc), 0);
    // A black square 10..30 mm, then a white square 20..40 mm drawn with XOR:
    // where they overlap white, the rest of the second square black.
    SelectObject(hdc, GetStockObject(BLACK_BRUSH));
    // Without a pen the rectangles have no outline, which would otherwise be combined by XOR as
    // well and blur the edges of the areas.
    SelectObject(hdc, GetStockObject(NULL_PEN));
    Rectangle(hdc, 10 * mm, 10 * mm, 30 * mm, 30 * mm);
    // XOR with white inverts what is there: over the black square it gives white, over bare paper
    // black.
    SetROP2(hdc, R2_XORPEN);
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    Rectangle(hdc, 20 * mm, 20 * mm, 40 * mm, 40 * mm);
    // Back to plain copying before the last square; left on XOR, that one would need a picture too
    // and upset the count at the end.
    SetROP2(hdc, R2_COPYPEN);
    SelectObject(hdc, GetStockObject(BLACK_BRUSH));
    Rectangle(hdc, 10 * mm, 60 * mm, 30 * mm, 80 * mm);  // vector again
    ASSERT_GT(EndPage(hdc), 0);
  }
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  // 1 point = 0.3528 mm at 72 dots per inch; a picture is resampled when
  // rendered, so black and white are near.
  auto at = [](double mm) { return int(mm / 25.4 * 72); };
  // Both pages are checked because the drawing mode is switched and restored on each.
  for (int page : {1, 2}) {
    const QImage img = RenderPdfPage(target_, page);
    EXPECT_LE(qGray(img.pixel(at(15), at(15))), 5) << page;    // first square alone
    EXPECT_GE(qGray(img.pixel(at(25), at(25))), 250) << page;  // the overlap
    EXPECT_LE(qGray(img.pixel(at(35), at(35))), 5) << page;    // XOR over white paper
    EXPECT_EQ(qGray(img.pixel(at(20), at(70))), 0) << page;
    EXPECT_EQ(qGray(img.pixel(at(50), at(50))), 255) << page;
  }
  // One picture a page: the XOR square's area; the rest stays vector.
  EXPECT_EQ(PdfImageCount(target_), 2);
}

TEST_F(PrinterPdf, SettingsReachTheOutput) {
  // The paper and size that go into the settings, in tenths of a millimetre, and the page expected
  // in the file, in millimetres. Landscape swaps the sides: A5 is 148 by 210 mm and comes out 210
  // by 148.
  struct Case {
    const char* what;
    int16_t paper, orientation, width, length;
    double widthMm, heightMm;
  };
  const Case cases[] = {
      {"A4 portrait", DMPAPER_A4, DMORIENT_PORTRAIT, 0, 0, 210, 297},
      {"A5 landscape", 11, DMORIENT_LANDSCAPE, 0, 0, 210, 148},
      {"postcard landscape", DMPAPER_JAPANESE_POSTCARD, DMORIENT_LANDSCAPE, 0, 0, 148, 100},
      {"user size", DMPAPER_USER, DMORIENT_PORTRAIT, 1200, 900, 120, 90},
  };
  for (const Case& c : cases) {
    DEVMODEA dm = PdfDevMode(c.paper, c.orientation);
    // Zero for papers known by number; for the user size these fields alone give the page, 1200 by
    // 900 making 120 by 90 mm.
    dm.dmPaperWidth = c.width;
    dm.dmPaperLength = c.length;
    const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
    ASSERT_NE(hdc, 0u) << c.what;
    // Each case prints over the same target, so the size read afterwards is that of the latest
    // document.
    ASSERT_GT(PrintSquares(hdc, 1), 0) << c.what;
    DeleteDC(hdc);
    ExpectPageSizeMm(target_, c.widthMm, c.heightMm, c.what);
  }
}

TEST_F(PrinterPdf, ResetDcChangesTheDevice) {
  DEVMODEA dm = PdfDevMode(DMPAPER_A4);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  ASSERT_NE(hdc, 0u);
  // 210 / 25.4 * 600 = 4961 dots.
  EXPECT_NEAR(GetDeviceCaps(hdc, PHYSICALWIDTH), 4961, 12);  // 210 mm
  dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD, DMORIENT_LANDSCAPE);
  // A successful reset keeps the handle and changes the device behind it, so the sizes asked for
  // next are the new ones.
  EXPECT_EQ(ResetDCA(hdc, &dm), hdc);
  // The postcard on its side: 148 mm across is 3496 dots, and 100 mm down is 2362.
  EXPECT_NEAR(GetDeviceCaps(hdc, PHYSICALWIDTH), 3496, 12);
  EXPECT_NEAR(GetDeviceCaps(hdc, PHYSICALHEIGHT), 2362, 12);
  EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, PHYSICALWIDTH));
  ASSERT_GT(PrintSquares(hdc, 1), 0);
  DeleteDC(hdc);
  ExpectPageSizeMm(target_, 148, 100);
  // The handle was deleted above, so the reset is refused with 0.
  EXPECT_EQ(ResetDCA(hdc, &dm), 0u);
}

TEST_F(PrinterPdf, ResetDcBetweenPagesSizesTheNextPage) {
  DEVMODEA dm = PdfDevMode(DMPAPER_A4);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(hdc, &info), 0);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD, DMORIENT_LANDSCAPE);
  // Done between EndPage and the next StartPage: the finished A4 page keeps its size and the page
  // that follows takes the new one.
  ASSERT_EQ(ResetDCA(hdc, &dm), hdc);
  ASSERT_GT(StartPage(hdc), 0);
  // Selected after the reset, so the test doesn't depend on selections living through it.
  SelectObject(hdc, GetStockObject(BLACK_BRUSH));
  const int32_t mm = GetDeviceCaps(hdc, LOGPIXELSX) * 10 / 254;
  // At 130 mm across this lies off a card held upright, which is only 100 mm wide, so it shows
  // only if the drawing area has changed along with the page size.
  Rectangle(hdc, 130 * mm, 80 * mm, 140 * mm, 90 * mm);  // near the landscape card's far corner
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  // Asked for a range of pages, pdfinfo prints a size line for each page, not one for the whole
  // file.
  const std::string sizes = RunTool("pdfinfo", {"-f", "1", "-l", "2", QString::fromStdString(target_)});
  double w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const size_t p1 = sizes.find("Page    1 size:"), p2 = sizes.find("Page    2 size:");
  ASSERT_NE(p1, std::string::npos) << sizes;
  ASSERT_NE(p2, std::string::npos) << sizes;
  // The label is 15 characters long, so the scan starts right after it, at the width and height in
  // points.
  ASSERT_EQ(std::sscanf(sizes.c_str() + p1 + 15, "%lf x %lf", &w1, &h1), 2);
  ASSERT_EQ(std::sscanf(sizes.c_str() + p2 + 15, "%lf x %lf", &w2, &h2), 2);
  // A point is 1/72 inch: 595 points * 25.4 / 72 = 209.9 mm.
  EXPECT_NEAR(w1 * 25.4 / 72, 210, 0.5);
  EXPECT_NEAR(h1 * 25.4 / 72, 297, 0.5);
  EXPECT_NEAR(w2 * 25.4 / 72, 148, 0.5);
  EXPECT_NEAR(h2 * 25.4 / 72, 100, 0.5);
  const QImage img = RenderPdfPage(target_, 2);
  // With 23 dots to the millimetre the square covers about 126.6 to 136.3 mm across and 77.9 to
  // 87.6 mm down; 135 by 85 is inside it.
  EXPECT_EQ(qGray(img.pixel(int(135 / 25.4 * 72), int(85 / 25.4 * 72))), 0);
}

TEST_F(PrinterPdf, AbortOrDeletionLeavesNoFile) {
  const DEVMODEA dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD);
  // Two ways to give up: an explicit abort, and deleting the context while its page and document
  // are still open.
  for (bool abort : {true, false}) {
    const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
    ASSERT_NE(hdc, 0u);
    DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(hdc, &info), 0);
    ASSERT_GT(StartPage(hdc), 0);
    Rectangle(hdc, 10, 10, 100, 100);
    // Nothing appears under the target's name while the document is being written; it arrives
    // there only when the document ends.
    EXPECT_FALSE(FileExists(target_));
    if (abort) {
      EXPECT_GT(AbortDoc(hdc), 0);
      // The abort has already closed the document, so there is none left to end.
      EXPECT_LE(EndDoc(hdc), 0);
    }
    DeleteDC(hdc);
    EXPECT_TRUE(FilesIn(folder_).empty()) << abort;
  }
}

TEST_F(PrinterPdf, AnOldFileStaysUntilTheNewOneIsWhole) {
  WriteFile(target_, "old");
  const DEVMODEA dm = PdfDevMode(DMPAPER_A4);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(hdc, &info), 0);
  ASSERT_GT(StartPage(hdc), 0);
  // Read with a page open: the old content must survive until EndDoc puts the new file in its
  // place, and the abort below never gets that far.
  EXPECT_EQ(ReadFile(target_), "old");
  AbortDoc(hdc);
  EXPECT_EQ(ReadFile(target_), "old");
  DeleteDC(hdc);
}

TEST_F(PrinterPdf, UnwritableTargetsFailClearly) {
  const DEVMODEA dm = PdfDevMode(DMPAPER_A4);
  // A folder that does not exist: refused at the start.
  setenv("QVN_PRINT_TO", (folder_ + "/missing/out.pdf").c_str(), 1);
  uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  DOCINFOA info{sizeof(DOCINFOA), "test", nullptr, nullptr, 0};
  // The failure has to be reported on stderr with the path in it, so that a user can tell which
  // target was refused.
  testing::internal::CaptureStderr();
  EXPECT_LE(StartDocA(hdc, &info), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("missing/out.pdf"), std::string::npos);
  // With no document started, the page and end calls must fail as well instead of printing into
  // nothing.
  EXPECT_LE(StartPage(hdc), 0);
  EXPECT_LE(EndDoc(hdc), 0);
  DeleteDC(hdc);
  // A folder, a pipe or a link to nothing in the file's place: refused at
  // the start, and left as it was.
  const std::string folderTarget = folder_ + "/taken";
  std::filesystem::create_directory(folderTarget);
  WriteFile(folderTarget + "/keep", "");
  // No one reads this pipe, so an ordinary opening for writing would wait for ever; a refusal has
  // to come before that.
  ASSERT_EQ(mkfifo((folder_ + "/pipe.pdf").c_str(), 0644), 0);
  std::filesystem::create_symlink("nowhere.pdf", folder_ + "/dangling.pdf");
  for (const std::string name : {"taken", "pipe.pdf", "dangling.pdf"}) {
    setenv("QVN_PRINT_TO", (folder_ + "/" + name).c_str(), 1);
    hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
    testing::internal::CaptureStderr();
    EXPECT_LE(StartDocA(hdc, &info), 0) << name;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(name), std::string::npos);
    EXPECT_LE(EndDoc(hdc), 0);
    DeleteDC(hdc);
  }
  // The exact list shows that no temporary was left and that the dangling link's missing file was
  // not created. Sorting is needed because FilesIn keeps the folder's own order.
  std::vector<std::string> left = FilesIn(folder_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dangling.pdf", "pipe.pdf", "taken"}));
  EXPECT_TRUE(std::filesystem::is_fifo(folder_ + "/pipe.pdf"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/dangling.pdf"));
}

TEST_F(PrinterPdf, ALinkedTargetGetsTheDocumentAndTheLinkStays) {
  const std::string real = MakeTempDir("real");
  WriteFile(real + "/card.pdf", "old");
  // The link takes the target's place, so replacing the target by name alone would destroy the
  // link and leave card.pdf old.
  std::filesystem::create_symlink(real + "/card.pdf", target_);
  const DEVMODEA dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  ASSERT_GT(PrintSquares(hdc, 2), 0);
  DeleteDC(hdc);
  EXPECT_TRUE(std::filesystem::is_symlink(target_));
  EXPECT_EQ(PdfInfoLine(real + "/card.pdf", "Pages"), "2");
  // No temporary is left beside the real file, nor beside the link.
  EXPECT_EQ(FilesIn(real), std::vector<std::string>{"card.pdf"});
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"out.pdf"});
}

TEST_F(PrinterPdf, DocumentOutputNamedByTheCaller) {
  const DEVMODEA dm = PdfDevMode(DMPAPER_JAPANESE_POSTCARD);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  // The exports take Shift_JIS paths. The result is used unchecked, so the temporary folder's path
  // has to be convertible too. The string must outlive StartDocA, as info keeps only a pointer to
  // it.
  const std::string sjisPath = *SjisFromNativePath(folder_ + "/年賀状.pdf");
  DOCINFOA info{sizeof(DOCINFOA), "test", sjisPath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(hdc, &info), 0);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  EXPECT_EQ(PdfInfoLine(folder_ + "/年賀状.pdf", "Pages"), "1");
  // QVN_PRINT_TO is still set here, so this shows that a name given in the document info goes
  // before it.
  EXPECT_FALSE(FileExists(target_));
  // The same context prints its next document where it would by itself.
  ASSERT_GT(PrintSquares(hdc, 3), 0);
  DeleteDC(hdc);
  // The file named by the caller counts for one document only: three pages land in the usual
  // target and the first file keeps its one page.
  EXPECT_EQ(PdfInfoLine(target_, "Pages"), "3");
  EXPECT_EQ(PdfInfoLine(folder_ + "/年賀状.pdf", "Pages"), "1");
}

TEST_F(PrinterPdf, WithoutQvnPrintToTheDataFolderGetsTheFile) {
  // SetUp has set the variable, so it has to be taken away before the document starts.
  unsetenv("QVN_PRINT_TO");
  const DEVMODEA dm = PdfDevMode(DMPAPER_A4);
  const uint32_t hdc = CreateDCA(nullptr, kPdf, nullptr, &dm);
  ASSERT_GT(PrintSquares(hdc, 1), 0);
  DeleteDC(hdc);
  // The fallback is a fixed name, print.pdf, in the data folder.
  EXPECT_EQ(PdfInfoLine(JoinPath(DataFolder(), "print.pdf"), "Pages"), "1");
}

}  // namespace
