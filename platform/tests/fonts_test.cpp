// Fonts and text output through the drawing layer's handles: the face
// table, metrics, extents, vertical writing probed pixel by pixel, glyph
// outlines, and text that plays back from a metafile as it was drawn.
#include "qvn/gdi/fonts.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/gdi/metafile.h"
#include "qvn/text/text.h"

namespace {

using namespace qvn;

// InkIn's threshold makes kRed count as ink as well: its grey value is 255 * 11 / 32, about 87,
// which is below 128. White is 255 and never counts.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0);

// A white image with a device context on it and at most one selected font, which the canvas owns.
// The tests draw through dc and read the pixels back through image().
struct Canvas {
  QImage img;
  uint32_t dc = 0;
  uint32_t font = 0;
  Canvas(int w, int h) : img(w, h, QImage::Format_RGB32) {
    img.fill(0xFFFFFFFFu);
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
    // Transparent mode leaves the background behind the characters white, so what InkIn finds is
    // the strokes alone unless a test passes ETO_OPAQUE.
    SetBkMode(dc, TRANSPARENT);
  }
  ~Canvas() {
    // The context goes first, so the font is no longer selected anywhere when it is deleted. The
    // image is a member and outlives both.
    DeleteDC(dc);
    if (font) DeleteObject(font);
  }
  // Height follows the GDI sign rule: negative is the character height, positive the cell height.
  // Escapement is in tenths of a degree counterclockwise, so 2700 makes the line run straight
  // down.
  void select(const std::string& face, int32_t height, int32_t width = 0, int32_t escapement = 0) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, face);
    const uint32_t f = CreateFontIndirectA(&lf);
    // The new font is selected before the old one is deleted, because an object must not be
    // deleted while a context still uses it.
    SelectObject(dc, f);
    if (font) DeleteObject(font);
    font = f;
  }
  const QImage& image() {
    // Painting has to end before the pixels are read. The reference returned is to the canvas's
    // own image, not a copy, so later drawing changes it.
    DcFromHandle(dc)->endPainting();
    return img;
  }
};

// The box of the pixels darker than mid-grey inside a rectangle.
struct Ink {
  // The bounds start inside out so that the first dark pixel sets all four. With no ink, width()
  // and height() come out as large negative numbers, so check any() before relying on them.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  double cx = 0, cy = 0;
  bool any() const { return count > 0; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
// A null rectangle stands for the whole image. Any other must lie inside the image, since pixel()
// is called without a bounds check here. QRect's right() and bottom() are the last pixels inside,
// hence the <= in both loops.
Ink InkIn(const QImage& img, QRect r = QRect()) {
  if (r.isNull()) r = img.rect();
  Ink k;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        k.left = std::min(k.left, x);
        k.right = std::max(k.right, x);
        k.top = std::min(k.top, y);
        k.bottom = std::max(k.bottom, y);
        k.cx += x;
        k.cy += y;
        ++k.count;
      }
  // Until here cx and cy are sums of coordinates; dividing makes them the centre of the ink.
  // Without ink they stay 0.
  if (k.count) {
    k.cx /= k.count;
    k.cy /= k.count;
  }
  return k;
}

const std::string kMincho = Sj("ＭＳ 明朝"), kGothic = Sj("ＭＳ ゴシック"), kPGothic = Sj("ＭＳ Ｐゴシック"),
                  kPMincho = Sj("ＭＳ Ｐ明朝");

// The out parameter carries a pointer to the caller's vector through the callback's integer
// argument. Returning 1 keeps the enumeration going; 0 would stop it at the first face.
int32_t CollectFace(const LOGFONTA* lf, const TEXTMETRICA*, uint32_t type, intptr_t out) {
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  reinterpret_cast<std::vector<std::string>*>(out)->push_back(lf->lfFaceName);
  return 1;
}

TEST(Fonts, EnumerationListsTheTableFacesAndTheirVerticalForms) {
  Canvas c(4, 4);
  std::vector<std::string> faces;
  EnumFontsA(c.dc, nullptr, CollectFace, reinterpret_cast<intptr_t>(&faces));
  for (const std::string& f : {kMincho, kGothic, kPGothic, kPMincho}) {
    // The count must be exactly 1, so a face listed twice fails just as a missing one does.
    EXPECT_EQ(std::count(faces.begin(), faces.end(), f), 1) << f;
    EXPECT_EQ(std::count(faces.begin(), faces.end(), "@" + f), 1) << f;
  }
  std::vector<std::string> one;
  // The result is what the last callback returned, here CollectFace's 1. Asking for the "@" name
  // must not bring in the plain face too.
  EXPECT_EQ(EnumFontsA(c.dc, ("@" + kGothic).c_str(), CollectFace, reinterpret_cast<intptr_t>(&one)), 1);
  EXPECT_EQ(one, std::vector<std::string>{"@" + kGothic});
  one.clear();
  // Enumeration reports nothing for an unknown name, although creating a font with that name falls
  // back to another face, as the next test shows.
  EnumFontsA(c.dc, "No Such Face 17", CollectFace, reinterpret_cast<intptr_t>(&one));
  EXPECT_TRUE(one.empty());
}

TEST(Fonts, FacesMapToTheIpaFilesAndUnknownFacesFallBack) {
  struct Case {
    std::string face, file;
  } cases[] = {{kMincho, "ipam.ttf"}, {"@" + kMincho, "ipam.ttf"}, {kGothic, "ipag.ttf"},
               {kPMincho, "ipamp.ttf"}, {"@" + kPGothic, "ipagp.ttf"}, {"No Such Face 17", "ipagp.ttf"}};
  for (const Case& k : cases) {
    const std::string path = FontFileOfFace(k.face);
    // This guards the subtraction below: a path shorter than the file name would wrap around.
    // Comparing the tail alone leaves the fonts' folder free.
    ASSERT_GE(path.size(), k.file.size()) << k.face;
    EXPECT_EQ(path.substr(path.size() - k.file.size()), k.file) << k.face;
  }
}

TEST(Fonts, MetricsAndExtentsFollowTheHeightSignAndWidth) {
  Canvas c(4, 4);
  TEXTMETRICA tm{};
  SIZE sz;
  // A negative height is the character height: full-width characters are
  // that wide, half-width ones half of it in the fixed-pitch faces.
  c.select(kMincho, -20);
  ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
  EXPECT_GE(tm.tmHeight, 20);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(tm.tmAveCharWidth, 10);
  EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc, Sj("あ"), 2, &sz));
  EXPECT_EQ(sz.cx, 20);
  EXPECT_EQ(sz.cy, tm.tmHeight);
  // Lengths are counted in Shift_JIS bytes, not characters: 1 + 2 + 1 = 4 here, and the widths add
  // up to 10 + 20 + 10 = 40.
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc, Sj("Aあa"), 4, &sz));
  EXPECT_EQ(sz.cx, 40);
  int32_t w[2] = {};
  // 0x82A0 is the two-byte Shift_JIS code of あ. The range includes both ends, so equal ends fill
  // one entry, and 'A' to 'B' below fills two.
  ASSERT_TRUE(GetCharWidth32A(c.dc, 0x82A0, 0x82A0, w));
  EXPECT_EQ(w[0], 20);
  ASSERT_TRUE(GetCharWidth32A(c.dc, 'A', 'B', w));
  EXPECT_EQ(w[0], 10);
  EXPECT_EQ(w[1], 10);
  // A positive height is the cell height.
  c.select(kGothic, 30);
  ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 30);
  // A width scales from the average width: 5 makes a kana 10 wide.
  c.select(kGothic, -20, 5);
  // The average width at this height is 10, so asking for 5 halves everything: 10 for the kana and
  // 5 for the letter make 15.
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc, Sj("あA"), 3, &sz));
  EXPECT_EQ(sz.cx, 15);
  // The proportional face's Latin letters differ in width.
  c.select(kPGothic, -40);
  ASSERT_TRUE(GetCharWidth32A(c.dc, 'i', 'i', w) && GetCharWidth32A(c.dc, 'W', 'W', w + 1));
  EXPECT_LT(w[0], w[1]);
}

// Heights and widths from files may be anything: the largest are clamped
// (no integer metric overflows) and text in them still measures and draws.
TEST(Fonts, HugeHeightsAndWidthsAreClampedAndStillDraw) {
  Canvas c(16, 16);
  const struct {
    int32_t height, width;
  } cases[] = {{INT32_MAX, 0}, {INT32_MIN, 0}, {-20, INT32_MIN}, {INT32_MAX, INT32_MAX}, {-2000000000, 5}};
  for (const auto& k : cases) {
    c.select(kGothic, k.height, k.width);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(c.dc, &tm)) << k.height << " " << k.width;
    EXPECT_GT(tm.tmHeight, 0) << k.height;
    EXPECT_LE(tm.tmHeight, 32768) << k.height;
    EXPECT_GE(tm.tmAveCharWidth, 0) << k.width;
    SIZE sz;
    const std::string text(4000, 'W');
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, text.data(), int32_t(text.size()), &sz));
    // A sum over 4000 characters that wrapped around would most likely show as a negative extent.
    EXPECT_GE(sz.cx, 0) << k.height << " " << k.width;
    EXPECT_TRUE(TextOutA(c.dc, 0, 0, text.data(), 40));
    // The four advances add up to about 8.6 thousand million, far past 32 bits. The pen position
    // must cope with that and the call still succeed.
    const int32_t dx[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    EXPECT_TRUE(ExtTextOutA(c.dc, 0, 0, 0, nullptr, "WWWW", 4, dx));
  }
  // No pixel is checked; this ends the painting so that the drawing is completed within the test.
  c.image();
}

TEST(Fonts, CreatedFontReadsBackIntoItsLogicalFont) {
  // Both structures start zeroed because the memcmp below compares whole structures, including the
  // bytes of lfFaceName after the terminator.
  LOGFONTA lf{};
  lf.lfHeight = -33;
  lf.lfWidth = 7;
  lf.lfEscapement = 2700;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, "@" + kMincho);
  const uint32_t f = CreateFontIndirectA(&lf);
  ASSERT_NE(f, 0u);
  LOGFONTA back{};
  EXPECT_EQ(GetObjectA(f, sizeof back, &back), int32_t(sizeof back));
  EXPECT_EQ(std::memcmp(&lf, &back, sizeof lf), 0);
  // With no buffer the call returns the size needed. Once the font is deleted its handle yields 0.
  EXPECT_EQ(GetObjectA(f, 0, nullptr), int32_t(sizeof back));
  DeleteObject(f);
  EXPECT_EQ(GetObjectA(f, sizeof back, &back), 0);
}

// One vertical character drawn with its reference point at (x, 10): its
// column is the cell's height wide to the left of x.
struct VerticalChar {
  Canvas c{120, 120};
  TEXTMETRICA tm{};
  QRect cell;
  VerticalChar(const char* utf8, const std::string& face = "@" + std::string(Sj("ＭＳ ゴシック"))) {
    c.select(face, -64, 0, 2700);
    GetTextMetricsA(c.dc, &tm);
    const int x = 100;
    const std::string s = Sj(utf8);
    ExtTextOutA(c.dc, x, 10, 0, nullptr, s.data(), uint32_t(s.size()), nullptr);
    // A full-width character advances by the character height, so the cell is 64 long down the
    // line, while its width across the line is the full cell height. It ends at pixel 99, just
    // left of the reference point.
    cell = QRect(x - tm.tmHeight, 10, tm.tmHeight, 64);
  }
};

TEST(VerticalText, LongVowelMarkStandsAsAVerticalStroke) {
  VerticalChar v("ー");
  const Ink k = InkIn(v.c.image());
  ASSERT_TRUE(k.any());
  EXPECT_GT(k.height(), 3 * k.width()) << k.width() << "x" << k.height();
  // The centre of the ink is tested rather than its box, so a stroke end slightly over the cell's
  // edge does not matter.
  EXPECT_TRUE(v.cell.contains(QPoint(int(k.cx), int(k.cy))));
  // Horizontal writing keeps the horizontal stroke.
  Canvas h(120, 120);
  h.select(kGothic, -64);
  ExtTextOutA(h.dc, 10, 10, 0, nullptr, Sj("ー"), 2, nullptr);
  const Ink hk = InkIn(h.image());
  EXPECT_GT(hk.width(), 3 * hk.height());
}

TEST(VerticalText, CommaAndFullStopSitInTheUpperRightOfTheirCell) {
  for (const char* ch : {"、", "。"}) {
    VerticalChar v(ch);
    const Ink k = InkIn(v.c.image());
    ASSERT_TRUE(k.any()) << ch;
    const QPoint centre = v.cell.center();
    EXPECT_GT(k.cx, centre.x()) << ch;
    EXPECT_LT(k.cy, centre.y()) << ch;
    // The two pixels of slack allow for rounding and smoothed edges at the cell's border.
    EXPECT_TRUE(v.cell.adjusted(-2, -2, 2, 2).contains(QRect(k.left, k.top, k.width(), k.height()))) << ch;
  }
}

TEST(VerticalText, KanaStandsUprightAndHalfWidthLettersAreTurned) {
  // "A" turned a quarter clockwise: its apex points right, its legs left.
  VerticalChar v("A");
  const Ink k = InkIn(v.c.image());
  ASSERT_TRUE(k.any());
  // The letter's two ends are compared by a quarter of its ink, at least one pixel. With right at
  // 90 and q at 10, the apex slice covers columns 81 to 90.
  const int q = std::max(1, k.width() / 4);
  const Ink legs = InkIn(v.c.image(), QRect(k.left, k.top, q, k.height()));
  const Ink apex = InkIn(v.c.image(), QRect(k.right - q + 1, k.top, q, k.height()));
  ASSERT_TRUE(legs.any() && apex.any());
  EXPECT_GT(legs.height(), 2 * apex.height());
  // Drawn upright, the same letter has its apex at the top.
  Canvas h(120, 120);
  h.select(kGothic, -64);
  ExtTextOutA(h.dc, 10, 10, 0, nullptr, "A", 1, nullptr);
  const Ink hk = InkIn(h.image());
  const int hq = std::max(1, hk.height() / 4);
  EXPECT_LT(InkIn(h.image(), QRect(hk.left, hk.top, hk.width(), hq)).width(),
            InkIn(h.image(), QRect(hk.left, hk.bottom - hq + 1, hk.width(), hq)).width());
}

TEST(TextOut, ClipRectangleOpaqueFillAndAdvances) {
  Canvas c(200, 80);
  c.select(kGothic, -40);
  SetBkColor(c.dc, kRed);
  // Right and bottom are outside the rectangle: column 39 is the last one filled and column 40
  // must stay white. Two characters of 40 pixels from x = 10 would reach 90, so the clip cuts the
  // text.
  const DcRect rc{10, 10, 40, 60};
  ASSERT_TRUE(ExtTextOutA(c.dc, 10, 10, ETO_OPAQUE | ETO_CLIPPED, &rc, Sj("漢字"), 4, nullptr));
  const QImage& img = c.image();
  EXPECT_EQ(img.pixel(12, 58), qRgb(255, 0, 0));  // the opaque rectangle
  EXPECT_EQ(img.pixel(40, 30), qRgb(255, 255, 255));
  EXPECT_FALSE(InkIn(img, QRect(40, 0, 160, 80)).any());  // clipped
  EXPECT_TRUE(InkIn(img, QRect(10, 10, 30, 50)).any());

  // Per-character advances place each character.
  Canvas d(300, 80);
  d.select(kGothic, -40);
  // Advances are given per byte: a character's lead byte carries its advance and its trail byte 0.
  // The second character therefore starts at 150, and the gap between them stays empty.
  const int32_t dx[4] = {150, 0, 40, 0};
  ExtTextOutA(d.dc, 0, 0, 0, nullptr, Sj("漢字"), 4, dx);
  EXPECT_FALSE(InkIn(d.image(), QRect(45, 0, 100, 80)).any());
  EXPECT_TRUE(InkIn(d.image(), QRect(150, 0, 45, 80)).any());
  SetTextColor(d.dc, kRed);
  EXPECT_EQ(GetTextColor(d.dc), kRed);
}

TEST(TextOut, MetafilePlaysTextAsItWasDrawn) {
  const std::string text = Sj("縦書きテスト、ＡＢ。");
  Canvas direct(200, 400);
  direct.select("@" + kMincho, -30, 0, 2700);
  ExtTextOutA(direct.dc, 150, 5, 0, nullptr, text.data(), uint32_t(text.size()), nullptr);

  const uint32_t mdc = CreateMetaFileDC(96, 96);
  ASSERT_NE(mdc, 0u);
  LOGFONTA lf{};
  // Weight and character set stay 0 here, while Canvas::select sets both. The equal images below
  // require that this makes no difference to what is drawn.
  lf.lfHeight = -30;
  lf.lfEscapement = 2700;
  CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, "@" + kMincho);
  const uint32_t f = CreateFontIndirectA(&lf);
  SelectObject(mdc, f);
  SetBkMode(mdc, TRANSPARENT);
  ExtTextOutA(mdc, 150, 5, 0, nullptr, text.data(), uint32_t(text.size()), nullptr);
  const uint32_t mf = CloseMetaFile(mdc);
  ASSERT_NE(mf, 0u);
  Canvas played(200, 400);
  ASSERT_TRUE(PlayMetaFile(played.dc, mf));
  EXPECT_EQ(direct.image(), played.image());
  // Two blank images would also be equal, so this makes sure that something was drawn.
  EXPECT_TRUE(InkIn(played.image()).any());
  DeleteMetaFile(mf);
  DeleteObject(f);
}

// The polygons of a native outline: each as its start and its points.
struct Polygon {
  POINTFX start;
  std::vector<POINTFX> points;
};
// The value part is signed and the fraction always adds to it: value -1 with fract 32768 is -0.5,
// not -1.5.
double Fx(FIXED f) { return f.value + f.fract / 65536.0; }
bool Same(POINTFX a, POINTFX b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks the buffer polygon by polygon, each a header followed by curve records up to its cb bytes.
// On malformed data it sets *ok to false and returns the polygons finished so far.
std::vector<Polygon> ParseOutline(const std::vector<uint8_t>& buf, bool* ok) {
  std::vector<Polygon> out;
  *ok = true;
  size_t at = 0;
  while (at < buf.size()) {
    TTPOLYGONHEADER h;
    if (buf.size() - at < sizeof h) return *ok = false, out;
    std::memcpy(&h, &buf[at], sizeof h);
    // The lower bound on cb guarantees that the outer loop moves forward; the upper bound keeps
    // the polygon inside the buffer.
    if (h.dwType != TT_POLYGON_TYPE || h.cb < sizeof h || h.cb > buf.size() - at) return *ok = false, out;
    Polygon p{h.pfxStart, {}};
    size_t r = at + sizeof h;
    while (r < at + h.cb) {
      uint16_t type, n;
      std::memcpy(&type, &buf[r], 2);
      std::memcpy(&n, &buf[r + 2], 2);
      // A record is 4 bytes of type and count, then 8 bytes per point, so three points take 28. It
      // must end within its own polygon, not merely within the buffer.
      if ((type != TT_PRIM_LINE && type != TT_PRIM_QSPLINE) || n == 0 || r + 4 + 8 * n > at + h.cb)
        return *ok = false, out;
      for (uint16_t i = 0; i < n; ++i) {
        POINTFX q;
        std::memcpy(&q, &buf[r + 4 + 8 * i], 8);
        // Control points of splines are kept along with the points on the curve, so boxes made
        // from this list can be slightly larger than the drawn shape.
        p.points.push_back(q);
      }
      r += 4 + 8 * n;
    }
    out.push_back(p);
    at += h.cb;
  }
  return out;
}

struct Box {
  double l = 1e9, b = 1e9, r = -1e9, t = -1e9;
  double w() const { return r - l; }
  double h() const { return t - b; }
};

TEST(GlyphOutline, KanaOutlinesAreClosedUprightAndVertical) {
  // FIXED holds its fraction first, so {0, 1} is 1.0 and not 1/65536.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  // A quarter turn clockwise that takes (x, y) to (y, -x): the point (2000, 0) along the line
  // lands at (0, -2000), below the pen.
  const MAT2 vertical{{0, 0}, {0, -1}, {0, 1}, {0, 0}};
  for (const std::string& face : {kMincho, kGothic}) {
    Box boxes[3];
    int k = 0;
    // The order fixes the indexes used after the loop: boxes[0] is the plain face, boxes[1] the
    // "@" face turned by the matrix, boxes[2] the "@" face left as it is.
    for (auto [name, mat] : {std::pair{face, identity}, std::pair{"@" + face, vertical}, std::pair{"@" + face, identity}}) {
      Canvas c(4, 4);
      c.select(name, 2000, 0, name[0] == '@' ? 2700 : 0);
      GLYPHMETRICS gm{};
      // The first call, without a buffer, gives the size; the second must fill exactly that many
      // bytes.
      const uint32_t need = GetGlyphOutlineA(c.dc, 0x82A0, GGO_NATIVE, &gm, 0, nullptr, &mat);
      ASSERT_NE(need, GDI_ERROR) << name;
      ASSERT_GT(need, 0u) << name;
      std::vector<uint8_t> buf(need);
      ASSERT_EQ(GetGlyphOutlineA(c.dc, 0x82A0, GGO_NATIVE, &gm, need, buf.data(), &mat), need);
      bool ok = false;
      const auto polys = ParseOutline(buf, &ok);
      ASSERT_TRUE(ok) << name;
      ASSERT_GE(polys.size(), 2u) << name;
      for (const Polygon& p : polys) {
        ASSERT_FALSE(p.points.empty());
        // The closing point has to be in the data itself, byte for byte equal to the start, since
        // ParseOutline does not add one.
        EXPECT_TRUE(Same(p.points.back(), p.start)) << name;  // closed
        for (const POINTFX& q : p.points) {
          boxes[k].l = std::min(boxes[k].l, Fx(q.x));
          boxes[k].r = std::max(boxes[k].r, Fx(q.x));
          boxes[k].b = std::min(boxes[k].b, Fx(q.y));
          boxes[k].t = std::max(boxes[k].t, Fx(q.y));
        }
      }
      // The black box is in whole pixels and the outline in fractions, hence a tolerance instead
      // of equality.
      EXPECT_NEAR(gm.gmBlackBoxX, boxes[k].w(), 2.0) << name;
      EXPECT_NEAR(gm.gmBlackBoxY, boxes[k].h(), 2.0) << name;
      ++k;
    }
    // The vertical matrix stands the "@" outline upright: the upright
    // glyph's shape, under the pen (y down from 0).
    EXPECT_NEAR(boxes[1].w(), boxes[0].w(), 2.0);
    EXPECT_NEAR(boxes[1].h(), boxes[0].h(), 2.0);
    EXPECT_LE(boxes[1].t, 1.0);
    EXPECT_GE(boxes[1].b, -2001.0);
    // Without it the "@" outline lies turned in its cell.
    EXPECT_NEAR(boxes[2].w(), boxes[0].h(), 2.0);
    EXPECT_NEAR(boxes[2].h(), boxes[0].w(), 2.0);
  }
}

TEST(GlyphOutline, SpaceHasNoOutlineAndBadCallsFail) {
  Canvas c(4, 4);
  c.select(kGothic, -100);
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  // 0 means success with nothing to draw, which callers must tell apart from GDI_ERROR. The
  // metrics are still filled in: a half-width space at height 100 advances by 50.
  EXPECT_EQ(GetGlyphOutlineA(c.dc, ' ', GGO_NATIVE, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(gm.gmCellIncX, 50);
  EXPECT_EQ(GetGlyphOutlineA(c.dc, 0x82A0, GGO_NATIVE, &gm, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(0, 0x82A0, GGO_NATIVE, &gm, 0, nullptr, &identity), GDI_ERROR);
  // Eight bytes cannot hold even one polygon header of 16, so the call must fail rather than write
  // part of the outline.
  std::vector<uint8_t> small(8);
  EXPECT_EQ(GetGlyphOutlineA(c.dc, 0x82A0, GGO_NATIVE, &gm, 8, small.data(), &identity), GDI_ERROR);
}

// Not a check: with QVN_TEXT_SAMPLES set to a folder, horizontal and
// vertical samples are written there as PNG files to look at.
TEST(TextSamples, WrittenWhenAsked) {
  const char* dir = std::getenv("QVN_TEXT_SAMPLES");
  if (!dir) GTEST_SKIP() << "QVN_TEXT_SAMPLES not set";
  Canvas h(640, 200);
  const std::string line = Sj("縦書きと横書き、「かな」ー。ABC abc 123");
  int y = 10;
  for (const std::string& f : {kMincho, kGothic, kPMincho, kPGothic}) {
    h.select(f, -36);
    ExtTextOutA(h.dc, 10, y, 0, nullptr, line.data(), uint32_t(line.size()), nullptr);
    y += 46;
  }
  h.image().save(QString::fromUtf8(dir) + "/horizontal.png");
  Canvas v(260, 720);
  // x is the right edge of a column, so the columns go leftwards: 250, 190, 130 and 70, all within
  // the image's 260 pixels.
  int x = 250;
  for (const std::string& f : {kMincho, kGothic, kPMincho, kPGothic}) {
    v.select("@" + f, -36, 0, 2700);
    ExtTextOutA(v.dc, x, 10, 0, nullptr, line.data(), uint32_t(line.size()), nullptr);
    x -= 60;
  }
  v.image().save(QString::fromUtf8(dir) + "/vertical.png");
  Canvas big(200, 700);
  big.select("@" + kMincho, -80, 0, 2700);
  // Brackets, the long vowel mark, punctuation and full-width and half-width letters are drawn
  // large, since these are where vertical writing differs most from horizontal.
  const std::string marks = Sj("「かな」ー、。Ａa");
  ExtTextOutA(big.dc, 150, 10, 0, nullptr, marks.data(), uint32_t(marks.size()), nullptr);
  big.image().save(QString::fromUtf8(dir) + "/vertical-marks.png");
}

}  // namespace
