// The rest of the engine floor: DIB drawing and conversion, metafiles
// played into rectangles, invalidation and the drop window through the
// window services, and items freeing all they own.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "engine_dib.h"
#include "engine_host.h"
#include "engine_memory.h"
#include "engine_metafile.h"
#include "engine_window.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "qvn/system/module.h"
#include "page_fixture.h"
#include "testenv.h"

namespace {

using qvn::COLORREF;
constexpr COLORREF kWhite = 0xFFFFFF;

// A white 32-bit image with a device context that draws on it. The context holds the address of
// img, so a Canvas must stay where it was built and not be copied. The destructor body deletes the
// context before the image member is destroyed.
struct Canvas {
  QImage img;
  uint32_t dc = 0;
  Canvas(int w, int h) : img(w, h, QImage::Format_RGB32) {
    img.fill(qvn::ColorToPixel(kWhite));
    dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  }
  ~Canvas() { qvn::DeleteDC(dc); }
  COLORREF at(int x, int y) {
    // Painting still in progress on the image is ended first, so that the pixel read below shows
    // everything drawn so far.
    qvn::DcFromHandle(dc)->endPainting();
    const QRgb p = img.pixel(x, y);
    return qvn::RGB(qRed(p), qGreen(p), qBlue(p));
  }
};

// The colour of picture pixel (x, y), counted from the top-left.
COLORREF Colour(int x, int y) { return qvn::RGB(uint8_t(40 * x + 10), uint8_t(50 * y + 20), 99); }

// A w x h 24-bit DIB handle of Colour(), bottom-up or top-down.
uint32_t TestDib(int32_t w, int32_t h, bool topDown) {
  qvn::BITMAPINFOHEADER ih;
  // A negative height in the header marks a top-down picture, a positive one a bottom-up picture.
  DibInitHeader(ih, w, topDown ? -h : h, 24);
  // Rows are padded to a multiple of four bytes. At 6 pixels the row has 144 bits, (144 + 31) / 32
  // is 5, and the stride is 20 bytes: 18 of colour and 2 of padding.
  const uint32_t stride = ((w * 24 + 31) / 32) * 4;
  const uint32_t dib = GlobalAlloc(GHND, sizeof ih + stride * h);
  qvn::GlobalLockGuard lock(dib);
  std::memcpy(lock.data(), &ih, sizeof ih);
  for (int y = 0; y < h; ++y) {
    // In a bottom-up picture the top row is stored last: with h = 5, y = 0 goes to stored row 4
    // and y = 4 to stored row 0.
    uint8_t* row = lock.data() + sizeof ih + stride * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const COLORREF c = Colour(x, y);
      // A 24-bit pixel is stored as blue, green, red, while a COLORREF keeps red in its lowest
      // byte, hence the reversed shifts.
      row[3 * x] = (c >> 16) & 0xFF, row[3 * x + 1] = (c >> 8) & 0xFF, row[3 * x + 2] = c & 0xFF;
    }
  }
  return dib;
}

TEST(DibDrawTest, PartialSourceRectanglesLandWhereTheyBelong) {
  struct Case {
    const char* name;
    bool topDown;
    // Right and bottom are exclusive, and source rectangles count from the top-left of the picture
    // whichever way its rows are stored.
    Rect32 source, destination;
  } cases[] = {
      {"whole picture 1:1", false, {0, 0, 6, 5}, {10, 10, 16, 15}},
      {"inner part 1:1", false, {1, 1, 4, 3}, {10, 10, 13, 12}},
      {"bottom-right part 1:1", false, {3, 2, 6, 5}, {0, 0, 3, 3}},
      {"top rows 1:1", false, {0, 0, 6, 2}, {5, 20, 11, 22}},
      {"inner part 1:1, top-down picture", true, {1, 1, 4, 3}, {10, 10, 13, 12}},
      {"inner part doubled", false, {1, 1, 4, 3}, {10, 10, 16, 14}},
      {"top rows stretched", false, {0, 0, 6, 2}, {2, 2, 14, 10}},
      {"inner part doubled, top-down picture", true, {2, 1, 5, 4}, {0, 0, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t dib = TestDib(6, 5, c.topDown);
    // Each case gets a fresh white canvas, so a pixel drawn outside the destination cannot be
    // hidden by an earlier case.
    Canvas cv(32, 32);
    EXPECT_NE(DibDraw(cv.dc, c.destination, dib, c.source), 0);
    const int sw = c.source.right - c.source.left, sh = c.source.bottom - c.source.top;
    const int dw = c.destination.right - c.destination.left, dh = c.destination.bottom - c.destination.top;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const int dx = x - c.destination.left, dy = y - c.destination.top;
        const bool inside = dx >= 0 && dy >= 0 && dx < dw && dy < dh;
        // Each destination pixel takes the source pixel found by integer division, without
        // blending. For "inner part doubled" the source is 3 wide from column 1 and the
        // destination 6 wide, so dx = 5 gives 1 + 5 * 3 / 6 = 3, the last column of the part.
        const COLORREF want =
            inside ? Colour(c.source.left + dx * sw / dw, c.source.top + dy * sh / dh) : kWhite;
        ASSERT_EQ(cv.at(x, y), want) << "pixel " << x << "," << y;
      }
    }
    GlobalFree(dib);
  }
}

TEST(DibDrawTest, ScanLineBandsOfTheDeviceCallCountFromTheBottom) {
  // Lines 0..1 counted from the bottom of a bottom-up picture are its two
  // lowest rows; only they are drawn.
  const uint32_t dib = TestDib(6, 5, false);
  Canvas cv(16, 16);
  {
    qvn::GlobalLockGuard lock(dib);
    // The 0 and 2 before the bits are the first scan line and the number of lines, and the result
    // is the number of lines set. The inner scope unlocks the block before it is freed.
    EXPECT_EQ(qvn::SetDIBitsToDevice(cv.dc, 0, 0, 6, 5, 0, 0, 0, 2, lock.data(), lock.size(), qvn::DIB_RGB_COLORS),
              2);
  }
  // The two lowest of five rows are rows 3 and 4 from the top, so row 2 is the last that must stay
  // white.
  EXPECT_EQ(cv.at(0, 2), kWhite);
  EXPECT_EQ(cv.at(0, 3), Colour(0, 3));
  EXPECT_EQ(cv.at(5, 4), Colour(5, 4));
  GlobalFree(dib);
}

TEST(DibDrawTest, AnInvalidDibDrawsNothing) {
  Canvas cv(8, 8);
  // Sixteen bytes are too few for the 40-byte header, so this handle is a valid block but not a
  // valid picture. The call after it passes no block at all.
  const uint32_t junk = GlobalAlloc(GHND, 16);
  EXPECT_EQ(DibDraw(cv.dc, {0, 0, 4, 4}, junk, {0, 0, 4, 4}), 0);
  EXPECT_EQ(DibDraw(cv.dc, {0, 0, 4, 4}, 0, {0, 0, 4, 4}), 0);
  EXPECT_EQ(cv.at(1, 1), kWhite);
  GlobalFree(junk);
}

TEST(DibConversionTest, PaletteOnlyForAColourTable) {
  const uint32_t rgb = TestDib(2, 2, false);
  // A 24-bit picture holds its colours in the pixels and has no table to build a palette from, so
  // the answer is 0. The 8-bit picture below has one.
  EXPECT_EQ(DibCreatePalette(rgb), 0u);
  GlobalFree(rgb);
  const uint32_t grey = qvn::CreateDib(4, 4, 8);
  const Handle32 palette = DibCreatePalette(grey);
  ASSERT_NE(palette, 0u);
  EXPECT_EQ(qvn::GetObjectType(palette), qvn::OBJ_PAL);
  // The palette is a separate object owned by the caller and is deleted apart from the picture's
  // block.
  qvn::DeleteObject(palette);
  GlobalFree(grey);
  EXPECT_EQ(DibCreatePalette(0), 0u);
}

TEST(DibConversionTest, ABitmapBecomesA24BitDibWithItsPixels) {
  const uint32_t bitmap = qvn::CreateCompatibleBitmap(0, 5, 3);
  const uint32_t mem = qvn::CreateCompatibleDC(0);
  qvn::SelectObject(mem, bitmap);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) qvn::SetPixel(mem, x, y, Colour(x, y));
  // Deleting the memory context releases the bitmap from it, so the conversion works on a bitmap
  // that is selected nowhere.
  qvn::DeleteDC(mem);
  const uint32_t dib = DibFromBitmap(bitmap, 0);
  ASSERT_NE(dib, 0u);
  {
    qvn::GlobalLockGuard lock(dib);
    qvn::BITMAPINFOHEADER h;
    // The header is copied out of the raw bytes instead of being read through a cast pointer.
    std::memcpy(&h, lock.data(), sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    // Five pixels take 120 bits, which round up to 16 bytes a row, and there are 3 rows.
    EXPECT_EQ(h.biSizeImage, 16u * 3u);
    // Forty bytes of header are followed directly by the 48 bytes of pixels, with no colour table
    // between them.
    EXPECT_EQ(lock.size(), 40u + 48u);
  }
  Canvas cv(8, 8);
  // Drawing the result checks the row order and the colour order together, which the header fields
  // alone would not show.
  DibDraw(cv.dc, {0, 0, 5, 3}, dib, {0, 0, 5, 3});
  EXPECT_EQ(cv.at(0, 0), Colour(0, 0));
  EXPECT_EQ(cv.at(4, 2), Colour(4, 2));
  GlobalFree(dib);
  qvn::DeleteObject(bitmap);
  EXPECT_EQ(DibFromBitmap(0, 0), 0u);
}


// Red sits in the lowest byte of a COLORREF and blue in the third.
constexpr COLORREF kRed = 0x0000FF, kBlue = 0xFF0000;

TEST(MetafileTest, APlaceableMetafilePlaysIntoARectangle) {
  const std::vector<uint8_t> bytes = HalvesMetafile();
  // Starting from ones shows that the call really writes the bounds, since a left edge of 0 could
  // otherwise be a leftover.
  Rect32 bounds{1, 1, 1, 1};
  const Handle32 mf = MetafileFromPlaceable(bytes.data(), bytes.size(), &bounds);
  ASSERT_NE(mf, 0u);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 96);
  EXPECT_EQ(bounds.bottom, 48);
  struct Case {
    const char* name;
    Rect32 destination;
    // With 1 the picture keeps its 2:1 shape. Bounds of 96 x 48 put into 40 x 60 are limited by
    // the width and come out 40 x 20, set at the top-left of the destination, so each half is 20 x
    // 20. With 0 the picture fills the whole rectangle.
    int32_t keepAspect;
    Rect32 red, blue;  // where each half lands
  } cases[] = {
      {"natural size", {10, 10, 106, 58}, 0, {10, 10, 58, 58}, {58, 10, 106, 58}},
      {"squeezed, aspect free", {0, 0, 40, 60}, 0, {0, 0, 20, 60}, {20, 0, 40, 60}},
      {"squeezed, aspect kept", {0, 0, 40, 60}, 1, {0, 0, 20, 20}, {20, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(120, 80);
    EXPECT_EQ(PlayMetafileInRect(cv.dc, mf, bounds, c.destination, c.keepAspect), 1);
    auto in = [](const Rect32& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        // Every canvas pixel is checked, so drawing that strays outside the two halves fails as
        // well.
        const COLORREF want = in(c.red, x, y) ? kRed : in(c.blue, x, y) ? kBlue : kWhite;
        ASSERT_EQ(cv.at(x, y), want) << x << "," << y;
      }
    // The context is as it was.
    EXPECT_EQ(qvn::GetMapMode(cv.dc), qvn::MM_TEXT);
    qvn::DcRect clip;
    // A clip or mapping left behind by the player would affect whatever is drawn next, so the clip
    // must again be the whole 120 x 80 canvas.
    EXPECT_EQ(qvn::GetClipBox(cv.dc, &clip), qvn::SIMPLEREGION);
    EXPECT_EQ(clip, (qvn::DcRect{0, 0, 120, 80}));
  }
  qvn::DeleteMetaFile(mf);
}

TEST(MetafileTest, FilesWithAndWithoutAMetafile) {
  const std::string dir = qvn::test::MakeTempDir("wmf");
  const std::vector<uint8_t> bytes = HalvesMetafile();
  // The file name holds a non-ASCII character, so the path has to reach the file system intact.
  qvn::test::WriteFile(dir + "/絵.wmf", std::string(bytes.begin(), bytes.end()));
  Rect32 bounds{};
  const Handle32 mf = MetafileFromFile(dir + "/絵.wmf", &bounds);
  ASSERT_NE(mf, 0u);
  EXPECT_EQ(bounds.right, 96);
  qvn::DeleteMetaFile(mf);
  // Without the placeable header: the bounds stay empty.
  qvn::test::WriteFile(dir + "/plain.wmf", std::string(bytes.begin() + 22, bytes.end()));
  // The bounds are filled with fives first, so the zeros checked below must come from the call.
  // Dropping the first 22 bytes removed the placeable header, the part that carries the bounds.
  bounds = Rect32{5, 5, 5, 5};
  const Handle32 plain = MetafileFromFile(dir + "/plain.wmf", &bounds);
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(bounds.left, 0);
  qvn::DeleteMetaFile(plain);
  // Sixty bytes keep the 22-byte placeable header and only 38 bytes after it, so the metafile ends
  // too early and must be refused.
  qvn::test::WriteFile(dir + "/cut.wmf", std::string(bytes.begin(), bytes.begin() + 60));
  EXPECT_EQ(MetafileFromFile(dir + "/cut.wmf", &bounds), 0u);
  EXPECT_EQ(MetafileFromFile(dir + "/missing.wmf", &bounds), 0u);
  EXPECT_EQ(MetafileFromPlaceable(nullptr, 0, &bounds), 0u);
}

// Window services that record what they are asked.
class FakeWindows : public EngineWindows {
 public:
  int32_t InvalidateRect(Handle32 window, const Rect32* rect, int32_t erase) override {
    // A null rectangle is recorded as an all-zero one, so the two look the same in the record.
    rects.push_back({window, rect ? *rect : Rect32{}, erase});
    return 1;
  }
  // The region is sampled while the call runs, pixel by pixel over a 40 x 40 grid, so the tests
  // need not rely on the handle living on afterwards. Pixels beyond that grid are not recorded.
  int32_t InvalidateRgn(Handle32 window, Handle32 region, int32_t erase) override {
    regionWindow = window;
    regionErase = erase;
    covered.clear();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (qvn::PtInRegion(region, x, y)) covered.push_back({x, y});
    return 1;
  }
  void DragAcceptFiles(Handle32 window, int32_t accept) override { drops.push_back({window, accept}); }
  // Only the handle stored in alive counts as an existing window. It starts as 0, so a test must
  // set it before it expects any window to be found.
  int32_t IsWindow(Handle32 window) override { return window == alive ? 1 : 0; }

  struct RectCall {
    Handle32 window;
    Rect32 rect;
    int32_t erase;
  };
  std::vector<RectCall> rects;
  Handle32 regionWindow = 0;
  // Starts at -1 so that a recorded 0 proves that the call was made.
  int32_t regionErase = -1;
  std::vector<Point32> covered;
  std::vector<std::pair<Handle32, int32_t>> drops;
  Handle32 alive = 0;
};

// Puts the recording services in place for one test. TearDown takes them out before fake_ is
// destroyed, so the engine is not left with a pointer to a dead object.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override { SetEngineWindows(&fake_); }
  void TearDown() override { SetEngineWindows(nullptr); }
  FakeWindows fake_;
};

TEST_F(WindowTest, APolygonIsInvalidatedAsItsRegion) {
  const Point32 tri[3] = {{2, 2}, {30, 8}, {8, 30}};
  EXPECT_EQ(InvalidatePolygon(0x30000005, tri, 3, 1, 0), 1);
  EXPECT_EQ(fake_.regionWindow, 0x30000005u);
  EXPECT_EQ(fake_.regionErase, 0);
  // The region holds the pixels the triangle covers by the drawing rule.
  const uint32_t rgn = qvn::CreatePolygonRgn(reinterpret_cast<const qvn::DcPoint*>(tri), 3, qvn::ALTERNATE);
  // The expected count comes from a region built here from the same three points and sampled over
  // the same grid as in the fake.
  size_t want = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) want += qvn::PtInRegion(rgn, x, y) ? 1 : 0;
  qvn::DeleteObject(rgn);
  EXPECT_EQ(fake_.covered.size(), want);
  // Guards against two empty regions agreeing with each other. The triangle has an area of 374,
  // well above this limit.
  EXPECT_GT(want, 100u);
  // Two points enclose nothing, so the call answers 0.
  EXPECT_EQ(InvalidatePolygon(0x30000005, tri, 2, 1, 0), 0);  // no polygon
}

TEST_F(WindowTest, FrameEdgesAreFourStripsWithoutErasing) {
  InvalidateFrameEdges(0x30000006, 10, 20, 110, 70, 4);
  ASSERT_EQ(fake_.rects.size(), 4u);
  // Each strip reaches 5 pixels to both sides of its edge for the width of 4 passed in. The left
  // edge at x = 10 gives 5 to 15 and the bottom edge at y = 70 gives 65 to 75. The strips come in
  // the order top, bottom, left, right and overlap at the corners.
  const Rect32 want[4] = {{5, 15, 115, 25}, {5, 65, 115, 75}, {5, 15, 15, 75}, {105, 15, 115, 75}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fake_.rects[i].window, 0x30000006u);
    EXPECT_EQ(std::memcmp(&fake_.rects[i].rect, &want[i], sizeof(Rect32)), 0) << "strip " << i;
    EXPECT_EQ(fake_.rects[i].erase, 0);
  }
}

TEST_F(WindowTest, TheDropWindowTakesFilesUntilAContextWithAWindowCloses) {
  // The hook answers message boxes with OK, so none can hold up the test. The earlier hook is put
  // back at the end.
  auto previous = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  LayoutContext* a = LayoutOpen(0x30000011, 1);
  LayoutContext* b = LayoutOpen(0x30000012, 0);
  ASSERT_EQ(fake_.drops.size(), 1u);  // once, for the first window
  EXPECT_EQ(fake_.drops[0], (std::pair<Handle32, int32_t>{0x30000011, 1}));
  // The window must count as alive before the layout closes, because the engine withdraws it with
  // a call only if it still exists.
  fake_.alive = 0x30000011;
  // Closing the second layout withdraws the first layout's window: there is one drop window for
  // the engine, not one for each layout.
  LayoutClose(b, 0);
  ASSERT_EQ(fake_.drops.size(), 2u);
  EXPECT_EQ(fake_.drops[1], (std::pair<Handle32, int32_t>{0x30000011, 0}));
  EXPECT_EQ(EngineDropWindow(), 0u);
  LayoutClose(a, 1);
  // The drop window was already forgotten, so closing the last layout makes no further call.
  EXPECT_EQ(fake_.drops.size(), 2u);
  qvn::SetMessageBoxHook(previous);
}

TEST_F(WindowTest, ADropWindowThatIsGoneIsForgottenWithoutACall) {
  auto previous = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  LayoutContext* a = LayoutOpen(0x30000021, 1);
  ASSERT_EQ(fake_.drops.size(), 1u);
  LayoutClose(a, 1);  // the window is not alive
  // The count stays at the single call made on opening, yet the handle is forgotten all the same.
  EXPECT_EQ(fake_.drops.size(), 1u);
  EXPECT_EQ(EngineDropWindow(), 0u);
  qvn::SetMessageBoxHook(previous);
}

TEST(FocusFrameTest, DrawnOnePixelInsideAndGoneWhenDrawnAgain) {
  Canvas cv(20, 20);
  DRAWITEMSTRUCT d{};
  d.hDC = cv.dc;
  // Moved in by one pixel, this rectangle gives columns 3 to 12 and rows 4 to 9, a frame of 10 x 6
  // pixels.
  d.rcItem = qvn::DcRect{2, 3, 14, 11};
  // With 0 as the second argument nothing is drawn, so the corner pixel of the frame stays white.
  DrawFocusFrame(&d, 0);
  EXPECT_EQ(cv.at(3, 4), kWhite);
  DrawFocusFrame(&d, 1);
  int inverted = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      if (cv.at(x, y) == kWhite) continue;
      ++inverted;
      // Drawing inverts the pixels, so white turns black, and a second drawing of the same frame
      // restores them.
      EXPECT_EQ(cv.at(x, y), 0u);
      EXPECT_TRUE(x == 3 || x == 12 || y == 4 || y == 9) << x << "," << y;
      EXPECT_TRUE(x >= 3 && x <= 12 && y >= 4 && y <= 9) << x << "," << y;
    }
  // Every other pixel of the 10 x 6 outline (28 pixels).
  EXPECT_EQ(inverted, 14);
  DrawFocusFrame(&d, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(cv.at(x, y), kWhite);
  // A null structure must be accepted without a crash; there is no result to check.
  DrawFocusFrame(nullptr, 1);
}

// A host that counts the references it is given back.
class ReleasingHost : public EngineHost {
 public:
  void ReleaseClientItem(int32_t key) override { released.push_back(key); }
  std::vector<int32_t> released;
};

// Opens a layout and takes counts of live blocks, so that a test can fill pages with items and
// then see whether everything was freed. The tests close the layout themselves; TearDown only
// detaches the host, which is a member of the fixture, and restores the message box hook.
class ItemDeleteTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    SetEngineHost(&host_);
    // This count is lower than globals_ by whatever the opening allocates. It is the one to
    // compare with after a close that frees everything, while globals_ fits a layout that is still
    // open.
    globalsBeforeOpen_ = qvn::GlobalLiveCount();
    ctx_ = LayoutOpen(0, 1);
    ASSERT_NE(ctx_, nullptr);
    // Counted after the first LayoutOpen: the font list it builds is a
    // global block that lives until the program ends.
    globals_ = qvn::GlobalLiveCount();
    blocks_ = EngineLiveCount();
  }
  void TearDown() override {
    SetEngineHost(nullptr);
    qvn::SetMessageBoxHook(previous_);
  }
  template <class T>
  T* Item(int32_t kind) {
    T* item = EngineNew<T>();
    // The kind is set by hand and not checked against T, so the caller must pass the pair that
    // belongs together.
    item->header.kind = kind;
    return item;
  }
  uint32_t Block() { return GlobalAlloc(GHND, 32); }
  // Items refer to engine blocks by id and not by pointer, hence the conversion.
  EngineId Blk(uint32_t bytes) { return EngineIdOf(EngineAlloc(1, bytes)); }
  EngineId Cache() {
    // One cache accounts for three engine blocks, namely itself, its points and its polygon sizes,
    // and for one global block, the picture. Freeing only the cache would leave the other three
    // live.
    auto* c = EngineNew<OutlineCache>();
    c->points = Blk(64);
    c->polygonSizes = Blk(16);
    c->fillPicture = Block();
    return EngineIdOf(c);
  }
  // One item of every kind, each holding what it can own; the metafile
  // handles made go to *metafiles.
  EngineId EveryKind(int32_t key, std::vector<Handle32>* metafiles) {
    const std::vector<uint8_t> wmf = HalvesMetafile();
    auto* shape = Item<ShapeItem>(kItemShape);
    shape->fillPicture = Block();
    auto* line = Item<PolylineItem>(kItemPolyline);
    line->fillPicture = Block();
    auto* text = Item<TextItem>(kItemText);
    auto* picture = Item<PictureItem>(kItemPicture);
    picture->dib = Block();
    picture->displayCopy = Block();
    auto* ole1 = Item<Ole1Item>(kItemOle1);
    ole1->client = Blk(8);
    auto* meta = Item<MetafileItem>(kItemMetafile);
    // The bounds are not wanted here, and a null pointer for them is accepted.
    meta->metafile = MetafileFromPlaceable(wmf.data(), wmf.size(), nullptr);
    metafiles->push_back(meta->metafile);
    auto* effect = Item<EffectTextItem>(kItemEffectText);
    effect->workCopy = Blk(sizeof(TTextEffectRec));
    // The two caches are built separately, so the effect text owns two full sets of blocks and
    // neither is shared.
    effect->textCache = Cache();
    effect->shadowCache = Cache();
    auto* cntr = Item<CntrItem>(kItemCntr);
    // This item holds a reference kept by the host and not a block, so its release shows up in the
    // host's list and not in the live counts.
    cntr->clientKey = key;
    // A group of a picture and a metafile.
    auto* inner = Item<PictureItem>(kItemPicture);
    inner->dib = Block();
    auto* innerMeta = Item<MetafileItem>(kItemMetafile);
    innerMeta->metafile = MetafileFromPlaceable(wmf.data(), wmf.size(), nullptr);
    metafiles->push_back(innerMeta->metafile);
    auto* group = Item<GroupItem>(kItemGroup);
    // The inner call starts the list with the picture and the outer one adds the metafile. These
    // two are reached only through the group, so freeing them requires going down into its
    // members.
    group->members = ListToId(ListAppend(ListAppend(nullptr, &inner->header), &innerMeta->header));
    ItemNode* list = nullptr;
    // The headers are linked in this order into one list. ListAppend returns the list's head,
    // which must be kept because the first call starts from null.
    for (ItemHeader* h : {&shape->header, &line->header, &text->header, &picture->header, &ole1->header,
                          &meta->header, &effect->header, &cntr->header, &group->header})
      list = ListAppend(list, h);
    return ListToId(list);
  }
  // A deleted handle no longer reports the metafile type, so this works for handles that are
  // already gone.
  static bool Live(Handle32 metafile) { return qvn::GetObjectType(metafile) == qvn::OBJ_METAFILE; }

  ReleasingHost host_;
  LayoutContext* ctx_ = nullptr;
  size_t globals_ = 0, globalsBeforeOpen_ = 0, blocks_ = 0;
  qvn::MessageBoxHook previous_;
};

TEST_F(ItemDeleteTest, DroppingAPageFreesEverythingItsItemsOwn) {
  std::vector<Handle32> metafiles;
  LayoutPage* page = LayoutAddPage(ctx_);
  ASSERT_NE(page, nullptr);
  // Taken while the page is still empty, so this count includes the page itself but none of the
  // items added next.
  const size_t blocksWithPage = EngineLiveCount();
  page->items = EveryKind(7, &metafiles);
  for (Handle32 m : metafiles) EXPECT_TRUE(Live(m));
  LayoutDropPage(ctx_, page, 0);
  EXPECT_EQ(EngineLiveCount(), blocksWithPage - 1);  // the page itself went too
  // The layout is still open, so its font list remains and the count returns to the value taken
  // after opening.
  EXPECT_EQ(qvn::GlobalLiveCount(), globals_);
  for (Handle32 m : metafiles) EXPECT_FALSE(Live(m));
  // Comparing the whole list also catches a key released twice.
  EXPECT_EQ(host_.released, std::vector<int32_t>{7});
  EXPECT_EQ(LayoutClose(ctx_, 1), 0);
  EXPECT_EQ(EngineLiveCount(), 0u);
}

TEST_F(ItemDeleteTest, ClosingALayoutFreesEveryPagesItems) {
  std::vector<Handle32> metafiles;
  // An opened layout already has a current page, so the items go straight onto it. The second page
  // is there to show that closing walks through all pages and not just the current one.
  LayoutCurrentPage(ctx_)->items = EveryKind(1, &metafiles);
  LayoutPage* second = LayoutAddPage(ctx_);
  ASSERT_NE(second, nullptr);
  second->items = EveryKind(2, &metafiles);
  EXPECT_EQ(LayoutClose(ctx_, 1), 0);
  EXPECT_EQ(EngineLiveCount(), 0u);
  // Closing with everything also frees the font list.
  EXPECT_EQ(qvn::GlobalLiveCount(), globalsBeforeOpen_);
  for (Handle32 m : metafiles) EXPECT_FALSE(Live(m));
  // One reference was made on each page, and each is given back once. The order is not checked.
  EXPECT_EQ(host_.released.size(), 2u);
}

}  // namespace

// Without a test's own services the engine reaches the platform's windows.
TEST(EngineWindowsDefault, ThePlatformsWindowsServeTheEngine) {
  // The application object has to exist before a window can be created.
  qvn::EnsureApplication();
  qvn::WindowClass cls;
  cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return qvn::DefWindowProc(h, m, w, l); };
  ASSERT_TRUE(qvn::RegisterWindowClass("EngineViewTest", cls));
  const uint32_t view = qvn::CreateWindowExA(0, "EngineViewTest", "", qvn::WS_VISIBLE, 0, 0, 60, 40, 0, 0);
  ASSERT_NE(view, 0u);
  EXPECT_EQ(Windows().IsWindow(view), 1);
  Rect32 client{};
  ASSERT_EQ(Windows().GetClientRect(view, &client), 1);
  // The window has no border or caption style, so its client area is the full 60 x 40 it was
  // created with.
  EXPECT_EQ(client.right - client.left, 60);
  EXPECT_EQ(client.bottom - client.top, 40);
  const Point32 triangle[] = {{5, 5}, {40, 9}, {9, 30}};
  EXPECT_EQ(InvalidatePolygon(view, triangle, 3, 1, 0), 1);
  qvn::DestroyWindow(view);
  EXPECT_EQ(Windows().IsWindow(view), 0);
  // The same call that succeeded above now fails, since the handle no longer names a window.
  EXPECT_EQ(InvalidatePolygon(view, triangle, 3, 1, 0), 0);
  // The class is removed only after its window has been destroyed.
  qvn::UnregisterWindowClass("EngineViewTest");
}

TEST(MetafileTest, AResourceOfAModuleBecomesAMetafile) {
  const uint32_t module = qvn::LoadModule("qvntestres.dll");
  ASSERT_NE(module, 0u) << qvn::ModuleErrorText();
  Rect32 bounds{};
  const Handle32 mf = MetafileFromResource(module, "idr_square", &bounds);
  ASSERT_NE(mf, 0u);
  EXPECT_EQ(bounds.right, 96);  // one inch at 96 per inch
  EXPECT_EQ(bounds.bottom, 96);
  qvn::DeleteMetaFile(mf);
  // The bounds still hold 96 from the load before, so the 0 checked next shows that a failed load
  // clears them.
  EXPECT_EQ(MetafileFromResource(module, "greeting", &bounds), 0u);  // a text, not a metafile
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(MetafileFromResource(module, "IDR_NONE", &bounds), 0u);
  EXPECT_EQ(MetafileFromResource(0, "IDR_SQUARE", &bounds), 0u);  // the test program carries none
  // The module is let go only after the last lookup in it.
  qvn::FreeModule(module);
}
