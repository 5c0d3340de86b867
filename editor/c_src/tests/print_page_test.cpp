// A page painted onto the PDF printer lands at the paper's true size and
// place, and stays vector.
#include <QImage>
#include <cstdlib>
#include <cstring>

#include "item_common.h"
#include "item_kinds.h"
#include "layout_paint.h"
#include "page_fixture.h"
#include "pdfcheck.h"
#include "qvn/gdi/printer.h"
#include "testenv.h"

namespace {

class PrintPageTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    pdf_ = qvn::test::MakeTempDir("print") + "/page.pdf";
    setenv("QVN_PRINT_TO", pdf_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVN_PRINT_TO");
    PageFixture::TearDown();
  }
  // Prints the current page as the view does: the paper's size at the
  // printer's resolution, page 0 on the paper's edge.
  void PrintPage(int16_t orientation) {
    DEVMODEA dm{};
    std::strcpy(dm.dmDeviceName, "QVN PDF Writer");
    dm.dmSize = sizeof dm;
    dm.dmPaperSize = DMPAPER_JAPANESE_POSTCARD;
    dm.dmOrientation = orientation;
    const uint32_t hdc = CreateDCA(nullptr, "QVN PDF Writer", nullptr, &dm);
    ASSERT_NE(hdc, 0u);
    DOCINFOA info{sizeof(DOCINFOA), "page", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(hdc, &info), 0);
    ASSERT_GT(StartPage(hdc), 0);
    const int32_t dpi = qvn::GetDeviceCaps(hdc, qvn::LOGPIXELSX);
    const Rect32 target{0, 0, page_->paperWidth * dpi / 254, page_->paperHeight * dpi / 254};
    qvn::SetWindowOrgEx(hdc, qvn::GetDeviceCaps(hdc, PHYSICALOFFSETX), qvn::GetDeviceCaps(hdc, PHYSICALOFFSETY),
                        nullptr);
    ctx_->printing = 1;
    ctx_->noSelectionMarks = 1;
    LayoutPaint(0, hdc, ctx_, &target);
    ASSERT_GT(EndPage(hdc), 0);
    ASSERT_GT(EndDoc(hdc), 0);
    qvn::DeleteDC(hdc);
  }
  void Solid(Rect32 box) {
    ShapeItem* s = ShapeItemCreate(page_, 0, 0);
    s->flags = kFillSolid;
    s->fillColor = 0;
    s->lineColor = 0;
    ItemCommonSetRect(&s->header, box.left, box.top, box.right, box.bottom);
    Add(s);
  }
  std::string pdf_;
};

// Points at 72 dots per inch from millimetres.
int Pt(double mm) { return static_cast<int>(mm / 25.4 * 72 + 0.5); }

TEST_F(PrintPageTest, APostcardInBothOrientationsLandsAtItsPlace) {
  struct Case {
    int32_t width, height;
    int16_t orientation;
  };
  for (const Case c : {Case{1000, 1480, DMORIENT_PORTRAIT}, Case{1480, 1000, DMORIENT_LANDSCAPE}}) {
    page_->paperWidth = c.width;
    page_->paperHeight = c.height;
    Solid(Rect32{100, 200, 600, 500});  // 10 to 60 mm across, 20 to 50 mm down
    PrintPage(c.orientation);
    double w = 0, h = 0;
    ASSERT_TRUE(qvn::test::PdfPageSizeMm(pdf_, &w, &h));
    EXPECT_NEAR(w, c.width / 10.0, 0.5);
    EXPECT_NEAR(h, c.height / 10.0, 0.5);
    EXPECT_EQ(qvn::test::PdfImageCount(pdf_), 0);
    const QImage img = qvn::test::RenderPdfPage(pdf_, 1);
    ASSERT_FALSE(img.isNull());
    EXPECT_LT(qGray(img.pixel(Pt(35), Pt(35))), 20);   // inside the shape
    EXPECT_LT(qGray(img.pixel(Pt(11), Pt(21))), 20);   // just inside its corner
    EXPECT_GT(qGray(img.pixel(Pt(9), Pt(35))), 235);   // left of it
    EXPECT_GT(qGray(img.pixel(Pt(35), Pt(18))), 235);  // above it
    EXPECT_GT(qGray(img.pixel(Pt(62), Pt(35))), 235);  // right of it
    EXPECT_GT(qGray(img.pixel(Pt(35), Pt(52))), 235);  // below it
  }
}

}  // namespace
