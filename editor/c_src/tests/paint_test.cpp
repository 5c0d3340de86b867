// Page painting: the transform's numbers, and pixel probes of painted pages
// (saved as PNGs under the build folder's painted-pages).
#include <algorithm>
#include <cstring>

#include "item_common.h"
#include "draw_primitives.h"
#include "item_kinds.h"
#include "page_fixture.h"
#include "qvn/gdi/metafile.h"

namespace {

constexpr ColorRef kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000;

class PaintTest : public PageFixture {
 protected:
  // A solid shape of the colour at the box (page units).
  ShapeItem* Solid(LayoutPage* page, Rect32 box, ColorRef colour) {
    ShapeItem* s = ShapeItemCreate(page, 0, 0);
    s->flags = kFillSolid;
    s->fillColor = colour;
    s->lineColor = colour;
    ItemCommonSetRect(&s->header, box.left, box.top, box.right, box.bottom);
    return Add(s, page);
  }
  // Device pixel of a page point under the last paint's transform.
  Point32 Dev(int32_t x, int32_t y) { return PageToDevice(page_->header, x, y); }
};

TEST_F(PaintTest, TheFittedTransformsNumbers) {
  struct Case {
    int32_t grid, rulers, marks, bitmap, right, bottom;
    double scale;
    int32_t offset;
  } cases[] = {
      {1, 1, 0, 0, 600, 400, 0.25, 20},               // (400 - 30) / 1480
      {1, 0, 0, 0, 600, 400, 380.0 / 1480, 10},       // no rulers: 10 and 10
      {1, 1, 1, 0, 600, 400, 390.0 / 1480, 5},        // marks suppressed: 5 and 5
      {1, 1, 1, 1, 110, 170, 110.0 / 1000, 0},        // into a bitmap: no margins
      {1, 1, 0, 0, 400, 2000, 370.0 / 1000, 20},      // a tall window fits the width
  };
  for (const Case& c : cases) {
    ctx_->gridShown = c.grid;
    ctx_->rulersShown = c.rulers;
    ctx_->noSelectionMarks = c.marks;
    ctx_->drawingToBitmap = static_cast<uint8_t>(c.bitmap);
    const Matrix3 m = LayoutFittedTransform(ctx_, page_, c.right, c.bottom);
    EXPECT_DOUBLE_EQ(m.m[0], c.scale) << c.right << "x" << c.bottom;
    EXPECT_DOUBLE_EQ(m.m[4], c.scale);
    EXPECT_DOUBLE_EQ(m.m[6], c.offset);
  }
}

TEST_F(PaintTest, GridAndRulerOffsetsFollowTheOrigin) {
  const struct {
    int32_t origin, spacing, first;
  } cases[] = {{250, 100, 50}, {-250, 100, 150}, {0, 100, 0}, {100, 100, 0}, {30, 50, 30}, {-10, 100, 90}};
  for (const auto& c : cases) EXPECT_EQ(GridFirstOffset(c.origin, c.spacing), c.first) << c.origin;
}

TEST_F(PaintTest, PaperShadowGridAndAnItemAtItsPlaceAtTwoSizes) {
  for (const int zoom : {1, 2}) {
    SetCanvas(400 * zoom, 600 * zoom);
    Solid(page_, Rect32{200, 300, 400, 500}, kRed);
    Paint();
    SavePng(zoom == 1 ? "postcard-1x" : "postcard-2x");
    const Point32 tl = Dev(0, 0), br = Dev(1000, 1480);
    EXPECT_EQ(tl.x, 20);  // outer margin with rulers
    EXPECT_EQ(At(tl.x, tl.y + 40), kBlack);        // the paper's frame
    EXPECT_EQ(At(br.x + 3, br.y - 40), kBlack);    // the drop shadow right of it
    EXPECT_EQ(At(br.x + 3, tl.y + 2), kWhite);     // shadow starts 5 below the top
    const Point32 grid = Dev(100, 0);               // first grid line at 10 mm
    int greys = 0;
    for (int y = tl.y + 1; y < tl.y + 40; ++y) greys += At(grid.x, y) == 0xC0C0C0;
    EXPECT_GT(greys, 10);                           // dotted
    const Point32 a = Dev(200, 300), b = Dev(400, 500);
    EXPECT_EQ(At((a.x + b.x) / 2, (a.y + b.y) / 2), kRed);
    EXPECT_EQ(At(a.x + 1, a.y + 1), kRed);
    EXPECT_NE(At(a.x - 2, (a.y + b.y) / 2), kRed);
    EXPECT_DOUBLE_EQ(page_->displayScale, page_->header.matrix.m[4]);
    ItemListDelete(ctx_, page_->items);
    page_->items = 0;
  }
}

TEST_F(PaintTest, GridHiddenDrawsNeitherGridNorPrintableRectangle) {
  ctx_->gridShown = 0;
  ctx_->printable = Rect32{50, 50, 950, 1430};
  Paint();
  const Point32 tl = Dev(0, 0), br = Dev(1000, 1480);
  for (int y = tl.y + 2; y < br.y - 2; ++y)
    for (int x = tl.x + 2; x < br.x - 2; ++x) ASSERT_EQ(At(x, y), kWhite) << x << "," << y;
  ctx_->gridShown = 1;
  Paint();
  int reds = 0;
  for (int x = Dev(100, 50).x; x < Dev(900, 50).x; ++x) reds += At(x, Dev(0, 50).y) == kRed;
  EXPECT_GT(reds, 20);  // the printable rectangle's top edge, dotted
}

TEST_F(PaintTest, TheBasePagesItemsLieUnderThePagesOwn) {
  LayoutPage* base = page_;
  Solid(base, Rect32{100, 100, 500, 500}, kRed);
  page_ = LayoutAddPage(ctx_);
  ASSERT_NE(page_, nullptr);
  Solid(page_, Rect32{300, 300, 700, 700}, kBlue);
  Paint();
  SavePng("base-page-under-page");
  EXPECT_EQ(At(Dev(250, 250).x, Dev(250, 250).y), kRed);
  EXPECT_EQ(At(Dev(450, 450).x, Dev(450, 450).y), kBlue);  // the page's item on top
  ctx_->basePageHidden = 1;
  Paint();
  EXPECT_EQ(At(Dev(250, 250).x, Dev(250, 250).y), kWhite);
  ctx_->basePageHidden = 0;
  ctx_->noSelectionMarks = 1;  // thumbnails leave the base page out
  Paint();
  EXPECT_EQ(At(Dev(250, 250).x, Dev(250, 250).y), kWhite);
  // On the base page itself its items are drawn once, as the page's own.
  ctx_->noSelectionMarks = 0;
  ctx_->currentIndex = 0;
  ctx_->currentPage = EngineIdOf(base);
  page_ = base;
  Paint();
  EXPECT_EQ(At(Dev(250, 250).x, Dev(250, 250).y), kRed);
}

TEST_F(PaintTest, APictureKeepsItsOrientationAndColours) {
  // Left half red, right half blue, top quarter green.
  const uint32_t dib = MakeDib(40, 20, [](int x, int y) { return y < 5 ? 0x00FF00u : x < 20 ? kRed : kBlue; });
  PictureItem* p = Add(PictureItemCreate(page_, 0, 0));
  p->dib = dib;
  ItemCommonSetRect(&p->header, 200, 200, 600, 400);
  for (int pass = 0; pass < 2; ++pass) {  // the second paint from the kept pixels
    Paint();
    const Point32 a = Dev(200, 200), b = Dev(600, 400);
    EXPECT_EQ(At(a.x + 2, a.y + 2), 0x00FF00u) << pass;
    EXPECT_EQ(At(a.x + 2, b.y - 2), kRed) << pass;
    EXPECT_EQ(At(b.x - 2, b.y - 2), kBlue) << pass;
    EXPECT_EQ(p->natural.right, 40);
    EXPECT_EQ(p->natural.bottom, 20);
  }
  EXPECT_EQ(PictureCacheCount(), 1u);
  SavePng("picture");
  // The same handle with rewritten bits is drawn anew.
  {
    qvn::GlobalLockGuard lock(dib);
    unsigned char* bits = lock.data();
    ASSERT_NE(bits, nullptr);
    for (uint32_t i = 40; i < lock.size(); ++i) bits[i] = 0;
  }
  Paint();
  EXPECT_EQ(At(Dev(300, 300).x, Dev(300, 300).y), kBlack);
}

TEST_F(PaintTest, APictureFarTallerThanItsRectangleAndAMissingOneShowThePlaceholder) {
  IdentityTransform();
  SetCanvas(300, 300);
  PictureItem* tall = PictureItemCreate(page_, 0, 0);
  tall->dib = MakeDib(20, 200, [](int, int) { return kBlue; });
  ItemCommonSetRect(&tall->header, 10, 10, 110, 20);  // 10 pixels high
  PictureItem* none = PictureItemCreate(page_, 0, 0);
  ItemCommonSetRect(&none->header, 150, 10, 250, 110);
  ctx_->dc = dc_;
  for (PictureItem* p : {tall, none}) {
    ItemDraw(ctx_, &p->header);
    ItemDelete(ctx_, &p->header);
  }
  qvn::DcFromHandle(dc_)->endPainting();
  EXPECT_NE(At(50, 15), kBlue);
  EXPECT_EQ(At(10, 15), 0x808080u);    // grey outline
  EXPECT_EQ(At(200, 60), kBlack);      // the diagonals cross at the centre
  EXPECT_EQ(At(150, 60), 0x808080u);
}

TEST_F(PaintTest, AMetafileLandsAtItsItemWhateverTheScroll) {
  const uint32_t rec = qvn::CreateMetaFileDC(96, 96);
  {
    const uint32_t brush = qvn::CreateSolidBrush(kBlue);
    qvn::SelectObject(rec, brush);
    qvn::Rectangle(rec, 0, 0, 100, 100);
    qvn::SelectObject(rec, qvn::GetStockObject(qvn::WHITE_BRUSH));
    qvn::DeleteObject(brush);
  }
  MetafileItem* m = Add(MetafileItemCreate(page_, 0, 0));
  m->metafile = qvn::CloseMetaFile(rec);
  m->natural = Rect32{0, 0, 100, 100};
  ItemCommonSetRect(&m->header, 400, 400, 600, 600);
  for (const int scroll : {0, 30}) {
    ctx_->scrollX = ctx_->scrollY = scroll;
    Paint();
    SavePng(scroll ? "metafile-scrolled" : "metafile");
    const Point32 c = Dev(500, 500);
    EXPECT_EQ(At(c.x - scroll, c.y - scroll), kBlue) << scroll;
    const Point32 out = Dev(650, 500);
    EXPECT_NE(At(out.x - scroll, out.y - scroll), kBlue) << scroll;
  }
}

TEST_F(PaintTest, PrintingAppliesTheOffsetForThisPaintOnly) {
  ctx_->printing = 1;
  ctx_->noSelectionMarks = 1;  // as every printout is drawn
  ctx_->printOffsetX = 254;  // one inch: 96 pixels
  Solid(page_, Rect32{0, 0, 100, 100}, kRed);
  const double shift = page_->header.matrix.m[6];
  Paint();
  EXPECT_EQ(At(96 + 2, 2), kRed);
  EXPECT_EQ(At(1, 2), 0x00FF00u);  // no paper drawn when printing
  EXPECT_DOUBLE_EQ(page_->header.matrix.m[6], shift);  // the page keeps the view's transform
  EXPECT_DOUBLE_EQ(page_->printScale, 0.0);
}

// A paint for a printer, a picture, a thumbnail or a metafile leaves the
// view's transform and scales in the page and the context's window and
// device contexts as they were: the mouse keeps placing through the view.
TEST_F(PaintTest, AnOffscreenPaintLeavesTheViewsTransformScalesAndDeviceContexts) {
  Solid(page_, Rect32{100, 100, 300, 300}, kRed);
  struct Case {
    const char* name;
    int32_t technology;  // 0: a metafile
    bool printing, bitmap, copy;
    int32_t width, height;
  } cases[] = {
      {"printer", qvn::DT_RASPRINTER, true, false, true, 1181, 1748},
      {"picture save", qvn::DT_RASDISPLAY, false, true, false, 378, 559},
      {"thumbnail", qvn::DT_RASPRINTER, true, true, true, 110, 170},
      {"metafile", 0, false, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    Paint();  // the view's paint
    const Matrix3 matrix = page_->header.matrix, inverse = page_->header.inverse;
    page_->printScale = 0.125;  // a display paint leaves the printer's scale alone
    const double printScale = page_->printScale, displayScale = page_->displayScale;
    ctx_->window = 77, ctx_->dc = 88, ctx_->paintDc = 99;
    LayoutContext copy = *ctx_;
    LayoutContext* target = c.copy ? &copy : ctx_;
    target->printing = c.printing;
    target->drawingToBitmap = c.bitmap;
    target->noSelectionMarks = 1;
    target->printOffsetX = 50;
    QImage image(std::max(c.width, 1), std::max(c.height, 1), QImage::Format_RGB32);
    const uint32_t dc = c.technology ? qvn::CreateImageDC(&image, 300, 300, c.technology) : qvn::CreateMetaFileDC(96, 96);
    ASSERT_NE(dc, 0u) << c.name;
    const Rect32 area{0, 0, c.width, c.height};
    LayoutPaint(0, dc, target, c.technology ? &area : nullptr);
    if (c.technology) qvn::DeleteDC(dc);
    else qvn::DeleteMetaFile(qvn::CloseMetaFile(dc));
    for (int i = 0; i < 9; ++i) {
      EXPECT_DOUBLE_EQ(page_->header.matrix.m[i], matrix.m[i]) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(page_->header.inverse.m[i], inverse.m[i]) << c.name << " " << i;
    }
    EXPECT_DOUBLE_EQ(page_->printScale, printScale) << c.name;
    EXPECT_DOUBLE_EQ(page_->displayScale, displayScale) << c.name;
    EXPECT_EQ(target->window, 77u) << c.name;
    EXPECT_EQ(target->dc, 88u) << c.name;
    EXPECT_EQ(target->paintDc, 99u) << c.name;
    ctx_->printing = ctx_->drawingToBitmap = ctx_->noSelectionMarks = 0;
    ctx_->printOffsetX = 0;
    ctx_->window = ctx_->dc = ctx_->paintDc = 0;
  }
}

TEST_F(PaintTest, AScaleFarBeyondAnyRealOneKeepsGridRulersAndCornersInRange) {
  // A small paper shown at a huge zoom: grid lines, ruler ticks, the paint's
  // item margin and a rounded corner's radius lie billions of pixels away,
  // beyond 32 bits (the sanitizer build catches a conversion that
  // overflows).
  struct Restore {
    ~Restore() { SetLayoutDisplayScale(100); }
  } restore;
  SetLayoutDisplayScale(2000000000);
  page_->paperWidth = page_->paperHeight = 100;
  ctx_->gridShown = ctx_->rulersShown = 1;
  ctx_->gridX = ctx_->gridY = 1;
  ShapeItem* s = Solid(page_, Rect32{0, 0, 100, 100}, kRed);
  s->cornerStyle = 3;
  s->lineType = kLineNone;
  Paint();
  const double scale = page_->displayScale;  // a packed record's field: read by value
  EXPECT_GT(scale, 1e7);
  EXPECT_EQ(At(5, 300), qvn::GetSysColor(qvn::COLOR_BTNFACE));  // the left ruler, drawn to the end
  // A grid spacing that the context got from elsewhere than a file (which
  // holds it to ten metres): its spacing in page units is computed wide.
  ctx_->gridX = ctx_->gridY = 1000000000;
  Paint();
  EXPECT_EQ(At(5, 300), qvn::GetSysColor(qvn::COLOR_BTNFACE));
}

TEST_F(PaintTest, SelectedItemsGetHandlesUnlessMarksAreSuppressed) {
  ShapeItem* s = Solid(page_, Rect32{200, 200, 600, 600}, kRed);
  s->header.selected = 1;
  Paint();
  SavePng("selected");
  const Point32 a = Dev(200, 200);
  EXPECT_NE(At(a.x - 2, a.y - 2), kWhite);  // the inverted handle square
  ctx_->noSelectionMarks = 1;
  Paint();
  const Point32 b = Dev(200, 200);
  EXPECT_EQ(At(b.x - 2, b.y - 2), kWhite);
}

}  // namespace
