// DrawTextA: line breaking (CP932 aware), measuring, and what lands where.
#include <QImage>
#include <gtest/gtest.h>

#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"

using namespace qvn;

namespace {

// Every byte 10 units wide.
int32_t TenPerByte(std::string_view s) { return static_cast<int32_t>(s.size()) * 10; }

TEST(DrawTextLines, BreaksAtSpacesAndBesideDoubleByteCharacters) {
  struct Case {
    const char* what;
    std::string text;
    // In the units of TenPerByte, so 80 holds eight bytes, or four double-byte characters.
    int32_t width;
    uint32_t format;
    std::vector<std::string> lines;
  };
  const std::string kana = Sj("あいうえお");          // five characters of two bytes
  const std::string so = Sj("ソ表ソ表");              // trail bytes 0x5C
  // "one two" measures 70 and fits in 80, while adding " three" would make 130. A width of 30 has
  // room for three bytes, but the third would split the second character, so each line of the 0x5C
  // text holds one. The single-line case gives "ab" at 20 units in a width of 10: DT_SINGLELINE
  // drops the line end and overrides DT_WORDBREAK.
  const Case cases[] = {
      {"words", "one two three", 80, DT_WORDBREAK, {"one two", "three"}},
      {"spaces at a break go", "ab   cd", 20, DT_WORDBREAK, {"ab", "cd"}},
      {"a long word keeps its line", "abcdefghij xy", 50, DT_WORDBREAK, {"abcdefghij", "xy"}},
      {"double-byte text breaks between characters", kana, 40, DT_WORDBREAK,
       {Sj("あい"), Sj("うえ"), Sj("お")}},
      {"never inside a character", so, 30, DT_WORDBREAK, {Sj("ソ"), Sj("表"), Sj("ソ"), Sj("表")}},
      {"a word beside kana", std::string("ab") + Sj("あ"), 30, DT_WORDBREAK, {"ab", Sj("あ")}},
      {"line ends", "a\r\nb\nc\rd", 100, 0, {"a", "b", "c", "d"}},
      {"no break without the flag", "one two three", 40, 0, {"one two three"}},
      {"single line joins", "a\r\nb", 10, DT_SINGLELINE | DT_WORDBREAK, {"ab"}},
      {"prefixes", "&File && more", 500, 0, {"File & more"}},
      {"no prefix", "&File", 500, DT_NOPREFIX, {"&File"}},
      {"empty", "", 50, DT_WORDBREAK, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawTextLines(c.text, c.width, c.format, TenPerByte), c.lines) << c.what;
}

struct Canvas {
  QImage img{200, 100, QImage::Format_RGB32};
  uint32_t dc = 0, font = 0;
  Canvas() {
    img.fill(0xFFFFFFFFu);
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
    SetBkMode(dc, TRANSPARENT);
    LOGFONTA lf{};
    // Negative asks for a character height of 16 pixels, not a cell height, so the tests take line
    // heights from tmHeight.
    lf.lfHeight = -16;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, Sj("ＭＳ ゴシック"));
    font = CreateFontIndirectA(&lf);
    SelectObject(dc, font);
  }
  ~Canvas() {
    // The font is still selected into the DC, so the DC goes first.
    DeleteDC(dc);
    DeleteObject(font);
  }
  // The box of the dark pixels.
  QRect Ink() {
    // Painting on the image has to end before its pixels are read.
    DcFromHandle(dc)->endPainting();
    // Starts empty and stays so when no pixel is darker than mid grey, which is how a test sees
    // that nothing was drawn.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
  }
};

TEST(DrawTextA, CalcRectMeasuresWithoutDrawing) {
  Canvas c;
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
  const std::string text = Sj("はがき縦(100×148mm)");
  SIZE extent;
  GetTextExtentPoint32A(c.dc, text.c_str(), int32_t(text.size()), &extent);
  // No height to begin with: the bottom edge checked below has to come from the call.
  DcRect r{10, 10, 500, 10};
  EXPECT_EQ(DrawTextA(c.dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX), tm.tmHeight);
  EXPECT_EQ(r.right, 10 + extent.cx);
  EXPECT_EQ(r.bottom, 10 + tm.tmHeight);
  // Broken into lines: as many lines high, as wide as the widest.
  DcRect narrow{0, 0, extent.cx / 2, 0};
  const int32_t h = DrawTextA(c.dc, text.c_str(), -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 2 * tm.tmHeight);
  EXPECT_EQ(narrow.bottom, h);
  EXPECT_LE(narrow.right, extent.cx / 2);
  EXPECT_TRUE(c.Ink().isEmpty());
}

TEST(DrawTextA, CentresOneLineInTheRectangle) {
  Canvas c;
  DcRect r{20, 20, 180, 80};
  EXPECT_GT(DrawTextA(c.dc, Sj("はがき"), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  const QRect ink = c.Ink();
  ASSERT_FALSE(ink.isEmpty());
  // The middle of 20..180, and below it of 20..80; the tolerance is there because glyph ink
  // doesn't fill its cell evenly.
  EXPECT_NEAR(ink.center().x(), 100, 2);
  EXPECT_NEAR(ink.center().y(), 50, 3);
}

TEST(DrawTextA, ClipsToTheRectangleUnlessToldNot) {
  for (bool noclip : {false, true}) {
    // A new canvas for each pass, so ink from the clipped text can't count for the unclipped one.
    Canvas c;
    DcRect r{10, 10, 40, 40};
    DrawTextA(c.dc, "WWWWWWWWWW", -1, &r, DT_SINGLELINE | (noclip ? DT_NOCLIP : 0));
    const QRect ink = c.Ink();
    ASSERT_FALSE(ink.isEmpty());
    if (noclip) EXPECT_GT(ink.right(), 60);
    else EXPECT_LT(ink.right(), 40);
  }
}

TEST(DrawTextA, WordBreaksStackLines) {
  Canvas c;
  TEXTMETRICA tm{};
  GetTextMetricsA(c.dc, &tm);
  DcRect r{0, 0, 60, 100};
  const std::string text = Sj("謹賀新年あけまして");
  // Nine characters make three lines whether three or four fit across 60 pixels.
  EXPECT_EQ(DrawTextA(c.dc, text.c_str(), -1, &r, DT_WORDBREAK | DT_CENTER), 3 * tm.tmHeight);  // 4 + 4 + 1
  const QRect ink = c.Ink();
  EXPECT_LE(ink.right(), 60);
  // Ink below the second line shows that the lines are stacked, not drawn over each other.
  EXPECT_GT(ink.bottom(), 2 * tm.tmHeight);
  // A null DC or null text gives a height of 0.
  EXPECT_EQ(DrawTextA(0, "x", -1, &r, 0), 0);
  EXPECT_EQ(DrawTextA(c.dc, nullptr, -1, &r, 0), 0);
}

}  // namespace
