// Text blocks and text items: the layout arithmetic in tables (measured
// with "ＭＳ ゴシック", whose half-width letters are half the character
// height wide), the font choice and repair, and what text items draw.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_memory.h"
#include "font_list.h"
#include "item_list.h"
#include "item_templates.h"
#include "item_text.h"
#include "layout_context.h"
#include "matrix.h"
#include "qvn/gdi/fonts.h"
#include "qvn/text/text.h"
#include "text_block.h"

namespace {

using namespace qvn;

// Follows text from splitting and measuring lines, through placing them in a box, to the pixels
// that text blocks and text items leave; font choice and repair are tested beside it. The layout
// tests need a device context just for measuring, so a 4 x 4 Canvas is enough, while the drawing
// tests read through image(), which ends the painting first. Request() supplies a common starting
// point and each case changes the options it is about. Tests that need a page or the font list
// open a LayoutContext and close it at their end.
struct Canvas {
  QImage img;
  uint32_t dc = 0;
  Canvas(int w, int h, int32_t technology = DT_RASPRINTER) : img(w, h, QImage::Format_RGB32) {
    img.fill(0xFFFFFFFFu);
    dc = CreateImageDC(&img, 96, 96, technology);
  }
  ~Canvas() { DeleteDC(dc); }
  const QImage& image() {
    DcFromHandle(dc)->endPainting();
    return img;
  }
};

// A null rectangle, the default, stands for the whole image. QRect's right and bottom are
// inclusive, hence the <= in both loops.
int InkCount(const QImage& img, QRect r = QRect()) {
  if (r.isNull()) r = img.rect();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
  return n;
}

const std::string kGothic = Sj("ＭＳ ゴシック"), kMincho = Sj("ＭＳ 明朝");
// A scale that makes the point size the character height in pixels.
constexpr double kPixelPerPoint = 72.0 / 254.0 + 1e-9;

// At size 20 a half-width letter is 10 wide and a full-width one 20, the figures behind most
// expected numbers below. Whatever is not set here keeps the request's own default.
TextBlockRequest Request(const char* text, Rect32 rect, int32_t size = 20) {
  TextBlockRequest b;
  b.text = text;
  b.rect = rect;
  b.face = kGothic.c_str();
  b.size = size;
  b.scale = kPixelPerPoint;
  return b;
}

std::vector<std::string> Texts(const TextBlockLayout& l) {
  std::vector<std::string> out;
  for (const PlacedLine& p : l.lines) out.push_back(p.text);
  return out;
}

// Line feeds in direct succession count as one break, but a carriage return between them keeps the
// empty line. A break at the very end adds no line.
TEST(TextLines, SplitAtLineFeedsAndCutToTheLimits) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nbc\r\n", {"a", "bc"}},
      {"a\n\n\nb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
  // The two-byte character would bring the line to 1024 bytes. It is dropped whole and not cut in
  // half.
  const std::string lng(1022, 'x');
  EXPECT_EQ(SplitTextLines((lng + Sj("あ")).c_str())[0], lng);  // the character does not fit: cut before it
  std::string many;
  // Lines beyond the 1024th are dropped.
  for (int i = 0; i < 1100; ++i) many += "a\n";
  EXPECT_EQ(SplitTextLines(many.c_str()).size(), 1024u);
}

// Widths are stored per byte: the two-byte character has its 20 on the first byte and 0 on the
// second. CountDbcsChars counts characters, 3 here, while LongestLine gives bytes, 4 for the same
// line.
TEST(TextLines, MeasureCountAndLongest) {
  Canvas c(4, 4);
  LOGFONTA lf{};
  const uint32_t prev = SelectTextFont(c.dc, 0, &lf, kGothic.c_str(), -20, 0, 0, 0, 0, 0, 0);
  std::vector<int32_t> w;
  const std::string line = Sj("AあB");
  EXPECT_EQ(MeasureChars(c.dc, line, w), 40);
  EXPECT_EQ(w, (std::vector<int32_t>{10, 20, 0, 10}));
  EXPECT_EQ(CountDbcsChars(line), 3);
  EXPECT_EQ(LongestLine({"ab", line, ""}), 4);
  std::vector<std::string> lines = {"AAAAAAAAAA"};
  // Four letters take 40 of the 45 pixels and a fifth would need 50, so the other six move to a
  // new line behind.
  EXPECT_EQ(BreakLine(c.dc, lines, 0, 45), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"AAAA", "AAAAAA"}));
  lines = {"AAA"};
  EXPECT_EQ(BreakLine(c.dc, lines, 0, 5), 2);  // one character always stays
  EXPECT_EQ(lines[0], "A");
  // SelectObject hands back the text font as it restores the old one; a font must be out of the
  // device context before it is deleted.
  DeleteObject(SelectObject(c.dc, prev));
}

TEST(TextBlockLayout, ArithmeticAtTheNumbersOfTheRules) {
  Canvas c(4, 4);
  struct Case {
    const char* name;
    TextBlockRequest request;
    std::vector<std::string> lines;
    std::vector<std::pair<int32_t, int32_t>> points;
    int32_t lineHeight;
  };
  // Works on its own copy of the request, so an option set for one row cannot reach another.
  auto with = [](TextBlockRequest b, auto f) {
    f(b);
    return b;
  };
  // Points are the start of each line. Spreading shares out what the lines leave: for three lines
  // in 101 that is 101 - 60 = 41 over two gaps, 21 and 20, which puts them at 0, 41 and 81.
  // Centred placement halves the rest, (100 - 40) / 2 = 30. In vertical writing x is the column's
  // right-hand side, so the second column is at 110 - 20 = 90.
  const Case cases[] = {
      {"automatic break 4, 4, 2", with(Request("AAAAAAAAAA", {0, 0, 45, 200}), [](auto& b) { b.autoBreak = true; }),
       {"AAAA", "AAAA", "AA"}, {{0, 0}, {0, 20}, {0, 40}}, 20},
      {"right alignment ends at the right edge", with(Request("AB", {0, 0, 100, 50}), [](auto& b) { b.alignment = 2; }),
       {"AB"}, {{80, 0}}, 20},
      {"centre alignment", with(Request("AB", {0, 0, 100, 50}), [](auto& b) { b.alignment = 1; }), {"AB"}, {{40, 0}}, 20},
      {"vertical end alignment ends at the bottom",
       with(Request("AB", {0, 0, 50, 100}), [](auto& b) { b.vertical = true; b.alignment = 2; }), {"AB"}, {{50, 80}}, 20},
      {"two spread lines in 100 leave a gap of 60",
       with(Request("A\r\nB", {0, 0, 50, 100}), [](auto& b) { b.spreadLines = true; }), {"A", "B"}, {{0, 0}, {0, 80}}, 20},
      {"spread lines give the remainder to the first gaps",
       with(Request("A\nB\nC", {0, 0, 50, 101}), [](auto& b) { b.spreadLines = true; }), {"A", "B", "C"},
       {{0, 0}, {0, 41}, {0, 81}}, 20},
      {"three lines fitted into 90 are 30 high",
       with(Request("A\nB\nC", {0, 0, 200, 90}), [](auto& b) { b.fitHeight = true; }), {"A", "B", "C"},
       {{0, 0}, {0, 30}, {0, 60}}, 30},
      {"placement centre", with(Request("A\nB", {0, 0, 50, 100}), [](auto& b) { b.placement = 1; }), {"A", "B"},
       {{0, 30}, {0, 50}}, 20},
      {"placement end", with(Request("A\nB", {0, 0, 50, 100}), [](auto& b) { b.placement = 2; }), {"A", "B"},
       {{0, 60}, {0, 80}}, 20},
      {"vertical columns run from the right", with(Request("A\nB", {10, 0, 110, 100}), [](auto& b) { b.vertical = true; }),
       {"A", "B"}, {{110, 0}, {90, 0}}, 20},
      {"automatic break switches spreading off",
       with(Request("A\nB", {0, 0, 50, 100}), [](auto& b) { b.spreadLines = true; b.autoBreak = true; }), {"A", "B"},
       {{0, 0}, {0, 20}}, 20},
  };
  for (const Case& k : cases) {
    const TextBlockLayout l = LayoutTextBlock(c.dc, k.request);
    EXPECT_EQ(Texts(l), k.lines) << k.name;
    EXPECT_EQ(l.lineHeight, k.lineHeight) << k.name;
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (const PlacedLine& p : l.lines) pts.push_back({p.x, p.y});
    EXPECT_EQ(pts, k.points) << k.name;
  }
}

TEST(TextBlockLayout, CharactersSpreadAndFitAlongTheLine) {
  Canvas c(4, 4);
  // The gap comes from the longest line and is used for all lines, so the short line does not
  // reach the right edge.
  TextBlockRequest b = Request("AB\r\nABCD", {0, 0, 101, 100});
  b.spreadChars = true;
  TextBlockLayout l = LayoutTextBlock(c.dc, b);
  ASSERT_EQ(l.lines.size(), 2u);
  // Widest line 40 wide, 4 characters: gap (101 - 40) / 3 = 20, one more
  // pixel for the first character.
  EXPECT_EQ(l.lines[1].dx, (std::vector<int32_t>{31, 30, 30, 30}));
  // The last character's entry in dx includes a gap that the width leaves out: 31 + 30 + 30 + 10 =
  // 101, and 31 + 10 = 41 for the short line.
  EXPECT_EQ(l.lines[1].width, 101);
  EXPECT_EQ(l.lines[0].dx, (std::vector<int32_t>{31, 30}));
  EXPECT_EQ(l.lines[0].width, 41);

  // Fit width: the longest line's bytes share the line: 80 / 4 = 20 a byte.
  b = Request(Sj("AB\r\nあCD"), {0, 0, 80, 100});
  b.fitWidth = true;
  l = LayoutTextBlock(c.dc, b);
  EXPECT_EQ(l.width, 20);
  ASSERT_EQ(l.lines.size(), 2u);
  // The full-width character takes the share of its two bytes, 40, again with 0 on the second
  // byte.
  EXPECT_EQ(l.lines[1].dx, (std::vector<int32_t>{40, 0, 20, 20}));
  EXPECT_EQ(l.lines[1].width, 80);

  // Italic shortens the line by a quarter of the height.
  b = Request("AB", {0, 0, 100, 50});
  b.italic = true;
  b.alignment = 2;
  l = LayoutTextBlock(c.dc, b);
  EXPECT_EQ(l.lines[0].x, 100 - 5 - 20);

  // A text of line feeds only has no lines; fit width of empty lines does
  // not divide by zero.
  EXPECT_TRUE(LayoutTextBlock(c.dc, Request("\n\n", {0, 0, 10, 10})).lines.empty());
  // The carriage return makes this one empty line, unlike the bare line feeds above, so the
  // longest line has zero bytes.
  b = Request("\r\n", {0, 0, 100, 100});
  b.fitWidth = true;
  EXPECT_EQ(LayoutTextBlock(c.dc, b).lines.size(), 1u);
}

// All coordinates are ten times the pixel values: the right edge 110 becomes 1100 and the height
// 20 becomes 200, negative as a font height that means the character and not the cell. The line
// then starts at 900.
TEST(TextBlockLayout, DisplaysLayOutAtTenfoldPrecision) {
  Canvas c(4, 4, DT_RASDISPLAY);
  TextBlockRequest b = Request("AB", {10, 0, 110, 50});
  b.alignment = 2;
  b.tenfold = true;
  const TextBlockLayout l = LayoutTextBlock(c.dc, b);
  EXPECT_EQ(l.height, -200);
  EXPECT_EQ(l.lines[0].x, 1100 - 200);  // two letters of 100
}

// An unknown face becomes Mincho, and a leading @, the mark of a vertical face, survives the
// replacement.
TEST(TextFonts, FindFontFaceFallsBackFaceByFace) {
  Canvas c(4, 4);
  LayoutContext* ctx = LayoutOpen(0, 1);
  ASSERT_TRUE(ctx);
  struct Case {
    std::string face, found;
  } cases[] = {
      {kGothic, kGothic},
      {"No Such Face 17", kMincho},
      {"@No Such Face 17", "@" + kMincho},
      {"@" + kGothic, "@" + kGothic},
  };
  for (const Case& k : cases) {
    LOGFONTA lf{};
    EXPECT_EQ(FindFontFace(c.dc, k.face.c_str(), &lf), 1) << k.face;
    EXPECT_EQ(std::string(lf.lfFaceName), k.found) << k.face;
  }
  LOGFONTA lf{};
  // The last argument asks for vertical writing: the face gets its @ and the text direction turns
  // by 2700 tenths of a degree, that is 270 degrees.
  const uint32_t prev = SelectTextFont(c.dc, 0, &lf, kMincho.c_str(), -30, 7, 1, 1, 0, 0, 1);
  EXPECT_EQ(std::string(lf.lfFaceName), "@" + kMincho);
  EXPECT_EQ(lf.lfEscapement, 2700);
  EXPECT_EQ(lf.lfHeight, -30);
  EXPECT_EQ(lf.lfWidth, 7);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_FONT) == prev, false);
  // Re-selecting gives the previous font back and deletes the replaced one.
  const uint32_t created = GetCurrentObject(c.dc, OBJ_FONT);
  EXPECT_EQ(SelectTextFont(c.dc, prev, &lf, kGothic.c_str(), -10, 0, 0, 0, 0, 0, 0), prev);
  EXPECT_EQ(GetObjectType(created), 0u);
  DeleteObject(SelectObject(c.dc, prev));
  LayoutClose(ctx, 1);
}

// A name counts when it begins with a complete two-byte character. 0x82 is a lead byte, but 0x7F
// can never follow one in Shift-JIS, and a lead byte alone or an empty name fails too.
TEST(TextFonts, DbcsFaceNames) {
  EXPECT_EQ(IsDbcsFaceName(kMincho.c_str()), 1);
  EXPECT_EQ(IsDbcsFaceName("Arial"), 0);
  EXPECT_EQ(IsDbcsFaceName("\x82\x7F"), 0);
  EXPECT_EQ(IsDbcsFaceName("\x82"), 0);
  EXPECT_EQ(IsDbcsFaceName(""), 0);
}

TEST(TextFonts, FaceNotInstalledIsRepairedAfterLoading) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  ASSERT_TRUE(ctx);
  // The font list is filled while a layout is open; after LayoutClose at the end of this test it
  // is empty again.
  ASSERT_GT(FontListCount(), 8);
  LayoutPage* page = LayoutCurrentPage(ctx);
  // The face of the text template is what the repair puts in place of a missing one.
  CopyToField(ItemTemplates.text->faceName, 32, kGothic);

  // A record written by a machine that had another face, read back.
  TextItem* stored = TextItemCreate(page, 0, 0);
  ASSERT_TRUE(stored);
  CopyToField(stored->faceName, 32, "Not Installed Face");
  CopyToField(stored->text, 1024, "A");
  char path[] = "/tmp/textitemXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The record is written as its plain memory image and read back from the same descriptor, so the
  // position has to return to the start first. The second read begins at the end of the file and
  // gets nothing.
  ASSERT_EQ(write(fd, stored, sizeof *stored), ssize_t(sizeof *stored));
  lseek(fd, 0, SEEK_SET);
  TextItem* read = TextItemRead(page, fd);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->faceName), "Not Installed Face");
  EXPECT_EQ(TextItemRead(page, fd), nullptr);  // short read
  close(fd);
  unlink(path);

  TextItem* kept = TextItemCreate(page, 0, 0);
  CopyToField(kept->faceName, 32, kMincho);
  // Two items, one with a missing face and one with a listed face, show that the repair leaves
  // listed faces alone.
  ItemNode* list = ListAppend(ListAppend(nullptr, &read->header), &kept->header);
  ItemListRepairFonts(list);
  EXPECT_EQ(std::string(read->faceName), kGothic);
  EXPECT_EQ(std::string(kept->faceName), kMincho);

  // A template face that is not listed repairs nothing.
  CopyToField(read->faceName, 32, "Not Installed Face");
  CopyToField(ItemTemplates.text->faceName, 32, "Also Missing");
  ItemListRepairFonts(list);
  EXPECT_EQ(std::string(read->faceName), "Not Installed Face");

  // The next node is fetched before the current one is freed. Items and nodes are separate
  // allocations; stored never joined the list and is freed by itself afterwards.
  for (ItemNode* n = list; n;) {
    ItemNode* next = ListNext(n);
    EngineFree(ListItem(n));
    ListFreeNode(n);
    n = next;
  }
  EngineFree(stored);
  LayoutClose(ctx, 1);
  EXPECT_EQ(FontListCount(), 0);
}

TEST(TextBlockDrawing, MissingFaceDrawsAsMinchoAndVerticalTextStands) {
  // Returns a deep copy of the picture, since the canvas and its image end with the lambda.
  auto draw = [](const std::string& face, int vertical) {
    auto c = std::make_unique<Canvas>(200, 200, DT_RASDISPLAY);
    const std::string text = Sj("縦ー");
    DrawTextBlock(c->dc, text.c_str(), {10, 10, 190, 190}, face.c_str(), 40, 0, 0xFFFFFF, 1, vertical, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 0, kPixelPerPoint);
    return c->image().copy();
  };
  LayoutContext* ctx = LayoutOpen(0, 1);
  ASSERT_TRUE(ctx);
  const QImage missing = draw("Not Installed Face", 0);
  EXPECT_GT(InkCount(missing), 50);
  EXPECT_EQ(missing, draw(kMincho, 0));
  // Vertically the long vowel mark is a stroke down the right-hand column.
  const QImage v = draw(kGothic, 1);
  EXPECT_EQ(InkCount(v, QRect(0, 0, 100, 200)), 0);
  // The characters are 40 high and start at y = 10, so the second one begins at 50; rows from 52
  // on leave the first character out.
  int top = 200, bottom = -1, left = 200, right = -1;
  for (int y = 52; y < 100; ++y)
    for (int x = 100; x < 200; ++x)
      if (qGray(v.pixel(x, y)) < 128) {
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
      }
  // The mark must be over three times as high as it is wide; lying flat, as in horizontal writing,
  // it would be the other way round.
  EXPECT_GT(bottom - top, 3 * (right - left));
  LayoutClose(ctx, 1);
}

// The first rectangle given to an item decides its writing: vertical unless the box is wider than
// high. The width is first rounded down to an even number, so 31 x 30 counts as 30 x 30 and
// becomes vertical.
TEST(TextItems, FirstPlacementChoosesTheWritingAndEmptyBoxesShowAnOutline) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  ASSERT_TRUE(ctx);
  LayoutPage* page = LayoutCurrentPage(ctx);
  page->header.matrix = MatIdentity();
  page->header.inverse = MatIdentity();
  struct Case {
    int32_t w, h;
    bool vertical;
  } cases[] = {{30, 80, true}, {80, 30, false}, {50, 50, true}, {31, 30, true}};
  for (const Case& k : cases) {
    TextItem* t = TextItemCreate(page, 10, 10);
    ASSERT_TRUE(t);
    // Starts with the opposite of the expected writing, so that a passing check means
    // TextItemSetRect really changed the flag.
    t->flags = k.vertical ? 0 : kTextVertical;
    TextItemSetRect(ctx, t, 10, 10, 10 + k.w, 10 + k.h);
    EXPECT_EQ((t->flags & kTextVertical) != 0, k.vertical) << k.w << "x" << k.h;
    EXPECT_EQ(t->frame.right - t->frame.left, k.w / 2 * 2);
    // Resizing later keeps the writing.
    TextItemSetRect(ctx, t, 10, 10, 10 + k.h, 10 + k.w);
    EXPECT_EQ((t->flags & kTextVertical) != 0, k.vertical);
    EngineFree(t);
  }

  Canvas c(200, 200, DT_RASDISPLAY);
  ctx->dc = c.dc;
  page->displayScale = 1.0;
  TextItem* t = TextItemCreate(page, 0, 0);
  TextItemSetRect(ctx, t, 20, 20, 120, 80);
  // Drawing and TextItemPtIn work with the item's matrix applied to the page header,
  // TextItemHitHandle with the page's own; the saved header switches back between them.
  ItemHeader saved = page->header;
  PageApplyItemMatrix(page->header, t->header);
  TextItemDraw(ctx, t);
  EXPECT_EQ(c.image().pixel(70, 20), qRgb(0x80, 0x80, 0x80));  // the grey outline of an empty box
  EXPECT_EQ(TextItemPtIn(ctx, t, 70, 50), 1);
  EXPECT_EQ(TextItemPtIn(ctx, t, 70, 85), 0);
  page->header = saved;
  // An edge is caught up to 3 pixels inside: with the right edge at 120, x = 117 hits and 116 does
  // not. Near a corner the codes of both edges are added, as at (20, 79).
  EXPECT_EQ(TextItemHitHandle(ctx, t, 117, 50), 8);
  EXPECT_EQ(TextItemHitHandle(ctx, t, 116, 50), 0);
  EXPECT_EQ(TextItemHitHandle(ctx, t, 20, 79), 2 + 4);

  // A fresh canvas, so the outline of the empty box drawn before does not count as ink.
  Canvas d(200, 200, DT_RASDISPLAY);
  ctx->dc = d.dc;
  CopyToField(t->text, 1024, Sj("あいう"));
  CopyToField(t->faceName, 32, kGothic);
  t->pointSize = 40;
  t->flags = 0;
  PageApplyItemMatrix(page->header, t->header);
  TextItemDraw(ctx, t);
  page->header = saved;
  EXPECT_GT(InkCount(d.image(), QRect(20, 20, 100, 60)), 100);
  EXPECT_EQ(InkCount(d.image(), QRect(0, 85, 200, 115)), 0);
  EngineFree(t);
  // The device contexts belong to the canvases, which delete them at the end of the test, so the
  // layout lets go of its handle before it closes.
  ctx->dc = 0;
  LayoutClose(ctx, 1);
}

// The record stands alone, without a page or a layout, and its text is empty. The background
// colour is a ColorRef, so 0x0000FF is red, and it must reach the last pixel of the box.
TEST(TextItems, PreviewUsesTheSampleOfTheFace) {
  TextItem rec{};
  CopyToField(rec.faceName, 32, kMincho);
  rec.backColor = 0x0000FF;
  rec.flags = kTextBackFill;
  Canvas c(200, 100, DT_RASDISPLAY);
  TextDrawPreview(c.dc, rec, {0, 0, 200, 100});
  EXPECT_EQ(c.image().pixel(199, 99), qRgb(255, 0, 0));
  EXPECT_GT(InkCount(c.image()), 100);
}

}  // namespace

namespace {

// Not a check: with QVN_TEXT_SAMPLES set to a folder, text blocks in both
// writings are written there as a PNG file to look at.
TEST(TextBlockSamples, WrittenWhenAsked) {
  const char* dir = std::getenv("QVN_TEXT_SAMPLES");
  // The skip macro also returns from the test, so nothing below runs without a folder.
  if (!dir) GTEST_SKIP() << "QVN_TEXT_SAMPLES not set";
  LayoutContext* ctx = LayoutOpen(0, 1);
  Canvas c(700, 400, DT_RASDISPLAY);
  const std::string text = qvn::Sj("謹賀新年\r\n本年もよろしく、お願い申し上げます。\r\n令和七年　元旦");
  const std::string face = qvn::Sj("ＭＳ 明朝");
  DrawTextBlock(c.dc, text.c_str(), {10, 10, 340, 390}, face.c_str(), 50, 0x202020, 0xE0F0FF, 0, 0, 0, 1, 0, 1, 0, 0,
                0, 0, 1, 1, 1, 72.0 / 254.0);
  // The same text in vertical writing fills the right half, next to the horizontal block on the
  // left, so both can be compared in one picture.
  DrawTextBlock(c.dc, text.c_str(), {360, 10, 690, 390}, face.c_str(), 50, 0x000080, 0xE0FFE0, 0, 1, 0, 0, 0, 1, 0, 1,
                0, 0, 1, 0, 1, 72.0 / 254.0);
  c.image().save(QString::fromUtf8(dir) + "/text-blocks.png");
  LayoutClose(ctx, 1);
}

}  // namespace
