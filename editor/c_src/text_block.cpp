/*
 * Lays a text out in a box and draws it, keeping each character's width itself so that lines can
 * be aligned, broken or stretched to fit. SplitTextLines cuts the text into lines. LayoutTextBlock
 * picks a font size, measures and spaces the characters and returns placed lines, and
 * DrawTextBlock scales those back to the device and puts them out. Text is walked in characters of
 * one or two bytes, while the width lists have one entry per byte. Each font selected here must be
 * swapped out with the previous one before it is deleted.
 */
#include "text_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw_primitives.h"
#include "engine_util.h"
#include "font_list.h"
#include "qvn/gdi/fonts.h"
#include "qvn/text/text.h"

namespace {

// While this is 1, DrawTextBlock lays out in the device's own units even on a screen.
int32_t g_clipboardRendering = 0;
int32_t g_printTextDpi = 0;

// A first byte at the very end of the string counts as a single byte, so walking with this step
// never runs past the end.
size_t CharBytes(const std::string& s, size_t i) { return i + 1 < s.size() && qvn::IsImgByte(s[i]) ? 2 : 1; }

uint32_t CharCode(const std::string& s, size_t i, size_t n) {
  // The cast through uint8_t keeps bytes from 0x80 up from sign-extending; 0x82 0xA0 gives 0x82A0.
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[k])); };
  return n == 2 ? (b(i) << 8) | b(i + 1) : b(i);
}

// A line with its characters' widths (at each character's first byte).
struct LaidLine {
  // One entry per byte of the text; the entry of a second byte stays 0, so sums over characters
  // and over bytes agree.
  std::vector<int32_t> widths;
  int32_t width = 0;  // the line's extent along the line
  int32_t chars = 0;
};

// Widens each character by gap, and the first |extra| of them by one more
// (one less for a negative extra); the line's extent leaves out one gap.
void SpreadLine(const std::string& text, LaidLine& line, int32_t gap, int32_t extra) {
  // Example: widths 10, 10, 10 with gap 5 and extra 1 become 16, 15, 15; their sum 46 less one gap
  // is an extent of 41, as no gap follows the last character.
  int64_t sum = 0;
  int32_t k = 0;
  for (size_t i = 0; i < text.size(); i += CharBytes(text, i), ++k) {
    line.widths[i] = SaturatingAdd(line.widths[i], gap);
    if (k < std::abs(int64_t(extra))) line.widths[i] = SaturatingAdd(line.widths[i], extra > 0 ? 1 : -1);
    sum += line.widths[i];
  }
  line.width = Saturate32(sum - gap);
}

}  // namespace

void SetClipboardRendering(int32_t on) { g_clipboardRendering = on ? 1 : 0; }
int32_t ClipboardRendering() { return g_clipboardRendering; }
void SetPrintTextResolution(int32_t dpi) { g_printTextDpi = std::max(0, dpi); }
int32_t PrintTextResolution() { return g_printTextDpi; }

// Null or empty text gives no lines, and text after the first kTextLinesMax lines is dropped.
std::vector<std::string> SplitTextLines(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  const std::string_view all(text);
  size_t at = 0;
  while (at < all.size() && static_cast<int>(lines.size()) < kTextLinesMax) {
    const size_t end = std::min(all.find('\n', at), all.size());
    if (end > at) {  // line feeds in a row count as one
      std::string_view line = all.substr(at, end - at);
      // A line holding only a carriage return becomes empty but is kept: "a\r\n\r\nb" gives three
      // lines where "a\n\nb" gives two.
      if (line.back() == '\r') line.remove_suffix(1);
      lines.emplace_back(line.substr(0, qvn::FitLength(line, kTextLineMax + 1)));
    }
    at = end + 1;
  }
  return lines;
}

// Fills widths with one entry per byte and returns their sum. Characters are measured one at a
// time because the layout later changes and places them singly.
int32_t MeasureChars(Handle32 dc, const std::string& line, std::vector<int32_t>& widths) {
  widths.assign(line.size(), 0);
  int32_t total = 0;
  for (size_t i = 0; i < line.size();) {
    const size_t n = CharBytes(line, i);
    const uint32_t code = CharCode(line, i, n);
    qvn::SIZE size;
    int32_t w = 0;
    if (qvn::GetTextExtentPoint32A(dc, line.data() + i, static_cast<int32_t>(n), &size)) w = size.cx;
    else if (!qvn::GetCharWidth32A(dc, code, code, &w) && !qvn::GetCharWidthA(dc, code, code, &w))
      break;  // what cannot be measured counts 0 and ends the line's measuring
    widths[i] = w;
    total = SaturatingAdd(total, w);  // a font of a file's huge size
    i += n;
  }
  return total;
}

int32_t CountDbcsChars(const std::string& line) {
  int32_t n = 0;
  for (size_t i = 0; i < line.size(); i += CharBytes(line, i)) ++n;
  return n;
}

// Counts bytes, not characters, so a two-byte character weighs as much as two single ones when the
// font width is worked out.
int32_t LongestLine(const std::vector<std::string>& lines) {
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  return static_cast<int32_t>(longest);
}

// Splits a line at most once, before the first character that passes the limit, and returns the
// new number of lines. With widths of 10 and a limit of 25, two characters stay and the rest
// becomes the next line. An index out of range or a full list changes nothing.
int32_t BreakLine(Handle32 dc, std::vector<std::string>& lines, int32_t index, int32_t limit) {
  if (index < 0 || index >= static_cast<int32_t>(lines.size()) ||
      static_cast<int32_t>(lines.size()) >= kTextLinesMax)
    return static_cast<int32_t>(lines.size());
  std::string& line = lines[size_t(index)];
  std::vector<int32_t> widths;
  MeasureChars(dc, line, widths);
  int64_t sum = 0;
  for (size_t i = 0; i < line.size(); i += CharBytes(line, i)) {
    sum += widths[i];
    // The first character stays even if it is too wide by itself; otherwise a break would leave an
    // empty line and the same text again.
    if (sum > limit && i > 0) {
      std::string rest = line.substr(i);
      line.resize(i);
      // The insertion can invalidate the reference to the current line, so the loop must end here
      // without touching it again.
      lines.insert(lines.begin() + index + 1, std::move(rest));
      break;
    }
  }
  return static_cast<int32_t>(lines.size());
}

// Returns the font that was selected before, which the caller has to select again before deleting
// this one. A non-zero previousFont first undoes an earlier selection. If font is given, it
// receives the created font's data, or the requested values when creation fails.
Handle32 SelectTextFont(Handle32 dc, Handle32 previousFont, qvn::LOGFONTA* font, const char* face,
                        int32_t height, int32_t width, int32_t vertical, int32_t italic, int32_t underline,
                        int32_t strikeOut, int32_t bold) {
  if (previousFont) {
    const Handle32 replaced = qvn::SelectObject(dc, previousFont);
    if (replaced && replaced != previousFont) qvn::DeleteObject(replaced);
  }
  const std::string name = (vertical ? "@" : "") + qvn::FieldText(face ? face : "", 32);
  char wanted[32] = {};
  qvn::CopyToField(wanted, sizeof wanted, name);
  qvn::LOGFONTA lf{};
  // The lookup fills in the face's own properties, so it has to come before the requested size and
  // style are set over them.
  FindFontFace(dc, wanted, &lf);
  lf.lfHeight = height;
  lf.lfWidth = width;
  // Tenths of a degree: 270 degrees turns the baseline so that the line runs downwards.
  lf.lfEscapement = vertical ? 2700 : 0;
  lf.lfOrientation = 0;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strikeOut ? 1 : 0;
  if (bold) lf.lfWeight = qvn::FW_BOLD;
  const Handle32 created = qvn::CreateFontIndirectA(&lf);
  if (font) *font = lf;
  // On failure the current font is returned, so the caller's later swap gets the same handle back
  // and deletes nothing.
  if (!created) return qvn::GetCurrentObject(dc, qvn::OBJ_FONT);
  if (font) qvn::GetObjectA(created, sizeof *font, font);
  return qvn::SelectObject(dc, created);
}

namespace {

// A text block is laid out within ranges far beyond any device: coordinates
// of 2^23 pixels and font heights and widths of 2^19 layout units (the
// tenfold precision included). Boxes and point sizes from files may lie
// anywhere; held to these, every sum and product of the layout stays in 32
// bits.
constexpr int32_t kTextCoordLimit = 1 << 23;
constexpr int32_t kTextFontLimit = 1 << 19;

int32_t Within(int64_t v, int32_t limit) { return static_cast<int32_t>(std::clamp<int64_t>(v, -limit, limit)); }

Rect32 WithinTextRange(const Rect32& r) {
  return Rect32{Within(r.left, kTextCoordLimit), Within(r.top, kTextCoordLimit), Within(r.right, kTextCoordLimit),
                Within(r.bottom, kTextCoordLimit)};
}

}  // namespace

// Works in the order font height, font width, breaking, measuring, spreading, placing, as each
// step needs the results of those before it. The device context serves only for measuring and gets
// its font back. Results are in layout units, ten per device unit when tenfold is set.
TextBlockLayout LayoutTextBlock(Handle32 dc, const TextBlockRequest& request) {
  TextBlockRequest b = request;
  b.rect = WithinTextRange(request.rect);
  TextBlockLayout out;
  const int32_t k = b.tenfold ? 10 : 1;
  // Boxes and sizes come from files: held to the 32-bit range.
  const int32_t boxW = SaturatingTrunc((double(b.rect.right) - b.rect.left) * k);
  const int32_t boxH = SaturatingTrunc((double(b.rect.bottom) - b.rect.top) * k);
  int32_t s = b.vertical ? boxH : boxW;  // along the lines
  const int32_t r = b.vertical ? boxW : boxH;  // across them
  std::vector<std::string> lines = SplitTextLines(b.text);
  if (lines.empty()) return out;

  bool spreadL;
  // Automatic breaking overrides fitting and spreading in both directions, since the number and
  // length of the lines are not known until the font is chosen.
  if (b.autoBreak || !b.fitHeight) {
    const double height = -(double(b.size) * k) * b.scale * (254.0 / 72.0);
    // The self-comparison is false only for NaN, which gives height 0; the clamp keeps huge values
    // within what the integer cast can represent.
    out.height = height == height ? Within(static_cast<int64_t>(std::clamp(height, -1e12, 1e12)), kTextFontLimit) : 0;
    spreadL = b.spreadLines && !b.autoBreak;
  } else {
    // The division drops a remainder, which line spreading then hands out between the lines; that
    // is why it is switched on here.
    out.height = -(r / static_cast<int32_t>(lines.size()));
    spreadL = true;
  }
  // With a negative height this shortens the line by a quarter of the font height, leaving room
  // for the slant: -400 takes 100 off.
  if (b.italic) s += out.height / 4;
  bool spreadC;
  if (b.fitWidth && !b.autoBreak) {
    const int32_t longest = LongestLine(lines);
    out.width = longest ? Within(s / longest, kTextFontLimit) : 0;
    spreadC = true;
  } else {
    spreadC = b.spreadChars && !b.autoBreak;
  }

  qvn::LOGFONTA lf{};
  const Handle32 previousFont = SelectTextFont(dc, 0, &lf, b.face, out.height, out.width, b.vertical, b.italic,
                                               b.underline, b.strikeOut, b.bold);
  // Taken from the font actually created, whose height may differ from the one asked for.
  out.lineHeight = Within(std::llabs(int64_t(lf.lfHeight)), kTextFontLimit);
  if (b.autoBreak) {
    std::vector<int32_t> widths;
    // The size is read anew on each pass because BreakLine inserts the remainder as the next line,
    // which is then measured and broken in turn. Once the list is full, a line stays too long.
    for (size_t i = 0; i < lines.size(); ++i)
      if (MeasureChars(dc, lines[i], widths) > s) BreakLine(dc, lines, static_cast<int32_t>(i), s);
  }
  const int32_t count = static_cast<int32_t>(lines.size());
  std::vector<LaidLine> laid(lines.size());
  size_t widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Measured again because breaking has changed the lines.
    laid[i].width = MeasureChars(dc, lines[i], laid[i].widths);
    laid[i].chars = CountDbcsChars(lines[i]);
    if (laid[i].width > laid[widest].width) widest = i;
  }
  const Handle32 replaced = qvn::SelectObject(dc, previousFont);
  if (replaced && replaced != previousFont) qvn::DeleteObject(replaced);
  // Widths measured in a font of a file's size may come near the 32-bit
  // limit (they saturate): the spreading and placing is computed wide.
  if (spreadC) {
    // The widest line sets the gap for the whole block. With s 1000, a width of 968 and 4
    // characters, the gap is 32 / 3 = 10 and extra is 2, so the first two characters get one more
    // and the line ends exactly at 1000.
    const int64_t a = laid[widest].width, n = laid[widest].chars;
    const int64_t gap = n > 1 ? (s - a) / (n - 1) : s - a;
    const int64_t extra = n > 1 ? s - (n - 1) * gap - a : 0;
    for (size_t i = 0; i < lines.size(); ++i) SpreadLine(lines[i], laid[i], Saturate32(gap), Saturate32(extra));
  }

  const int64_t blockHeight = int64_t(out.lineHeight) * count;
  int64_t lineGap = 0, gapExtra = 0, offset = 0;
  if (spreadL) {
    // Example: three lines of 333 in 1000 give a gap of 0 and a remainder of 1; the lines start at
    // 0, 334 and 667, and the last ends at 1000.
    lineGap = count > 1 ? (r - blockHeight) / (count - 1) : r - blockHeight;
    gapExtra = count > 1 ? r - (count - 1) * lineGap - blockHeight : 0;
  } else if (b.placement == 1) {
    offset = (r - blockHeight) / 2;
  } else if (b.placement == 2) {
    offset = r - blockHeight;
  }
  for (int32_t i = 0; i < count; ++i) {
    LaidLine& line = laid[size_t(i)];
    const int64_t along = b.alignment == 1   ? (int64_t(s) - line.width) / 2
                          : b.alignment == 2 ? int64_t(s) - line.width
                                             : 0;
    const int64_t across = spreadL ? i * (out.lineHeight + lineGap) + (gapExtra > 0 ? std::min<int64_t>(i, gapExtra) : 0)
                                   : int64_t(i) * out.lineHeight + offset;
    PlacedLine p;
    p.text = std::move(lines[size_t(i)]);
    const int64_t left = int64_t(b.rect.left) * k, top = int64_t(b.rect.top) * k;
    // Vertical lines begin at the right edge and proceed leftwards: with left 0, r 1000 and a line
    // height of 300, x is 1000, then 700, then 400.
    p.x = Saturate32(b.vertical ? left + r - across : left + along);
    p.y = Saturate32(b.vertical ? top + along : top + across);
    p.dx = std::move(line.widths);
    p.width = line.width;
    out.lines.push_back(std::move(p));
  }
  return out;
}

// Returns the result of the last line's output call, or 0 if there was no line to draw. The
// background is filled even when the text is empty, unless transparent is set.
int32_t DrawTextBlock(Handle32 dc, const char* text, const Rect32& rect, const char* face, int32_t size,
                      ColorRef textColor, ColorRef backColor, int32_t transparent, int32_t vertical,
                      int32_t fitWidth, int32_t spreadChars, int32_t fitHeight, int32_t spreadLines,
                      int32_t italic, int32_t bold, int32_t underline, int32_t strikeOut, int32_t autoBreak,
                      int32_t alignment, int32_t placement, double scale, const TextLayoutAt* layoutAt) {
  TextBlockRequest b;
  b.text = text;
  b.rect = rect;
  b.face = face;
  b.size = size;
  b.scale = scale;
  b.vertical = vertical != 0;
  b.fitWidth = fitWidth != 0;
  b.spreadChars = spreadChars != 0;
  b.fitHeight = fitHeight != 0;
  b.spreadLines = spreadLines != 0;
  b.italic = italic != 0;
  b.bold = bold != 0;
  b.underline = underline != 0;
  b.strikeOut = strikeOut != 0;
  b.autoBreak = autoBreak != 0;
  b.alignment = alignment;
  b.placement = placement;
  // Layout arithmetic runs at ten times the device's precision on screen.
  b.tenfold = qvn::GetDeviceCaps(dc, qvn::TECHNOLOGY) == qvn::DT_RASDISPLAY && !g_clipboardRendering;
  // Or at the other device's, in its units (the measuring depends on the
  // font's size alone, so this device measures for it).
  if (layoutAt) {
    b.rect = layoutAt->rect;
    b.scale = scale * layoutAt->perDevice;
    b.tenfold = false;
  }

  const int32_t oldBkMode = qvn::SetBkMode(dc, qvn::TRANSPARENT);
  if (!transparent) {
    const uint32_t brush = qvn::CreateSolidBrush(backColor);
    // Uses the caller's rect, not b.rect, which may be in another device's units.
    const qvn::DcRect rc{rect.left, rect.top, rect.right, rect.bottom};
    qvn::FillRect(dc, &rc, brush);
    qvn::DeleteObject(brush);
  }
  const TextBlockLayout layout = LayoutTextBlock(dc, b);
  int32_t result = 0;
  if (!layout.lines.empty()) {
    // Drawn at the device's size: from ten times its units, or from another
    // device's units rounded.
    const int32_t tenth = b.tenfold ? 10 : 1;
    const auto here = [&](int64_t v) -> int32_t {
      return layoutAt ? Saturate32(std::llround(double(v) / layoutAt->perDevice)) : static_cast<int32_t>(v / tenth);
    };
    qvn::LOGFONTA lf{};
    // The layout's font may be ten times too large or sized for another device, so a second one is
    // made at this device's size.
    const Handle32 previousFont = SelectTextFont(dc, 0, &lf, face, here(layout.height), here(layout.width), vertical,
                                                 italic, underline, strikeOut, bold);
    const ColorRef oldColor = qvn::SetTextColor(dc, textColor);
    const qvn::DcRect clip{rect.left, rect.top, rect.right, rect.bottom};
    for (const PlacedLine& line : layout.lines) {
      std::vector<int32_t> dx = line.dx;
      if (layoutAt) {
        // Each character where its start falls on the other device, so that
        // rounding does not add up along a line.
        int64_t along = 0;
        // With perDevice 4 and widths of 10, the starts round to 0, 3, 5, 8 and 10, giving widths
        // 3, 2, 3, 2; rounding each width by itself would give 12 in total instead of 10.
        for (int32_t& d : dx) {
          const int32_t start = here(along);
          along += d;
          d = here(along) - start;
        }
      } else {
        for (int32_t& d : dx) d /= tenth;
      }
      result = qvn::ExtTextOutA(dc, here(line.x), here(line.y), qvn::ETO_CLIPPED, &clip, line.text.data(),
                                static_cast<uint32_t>(line.text.size()), dx.data());
    }
    const Handle32 replaced = qvn::SelectObject(dc, previousFont);
    if (replaced && replaced != previousFont) qvn::DeleteObject(replaced);
    qvn::SetTextColor(dc, oldColor);
  }
  qvn::SetBkMode(dc, oldBkMode);
  return result;
}

// Draws a fixed two-line sample, so that the effect of line fitting and spreading is visible. It
// fills the background itself and therefore passes transparent as 1.
void TextDrawPreview(Handle32 dc, const TextItem& record, const Rect32& rect) {
  const int32_t flags = record.flags;
  if (flags & kTextBackFill) FillRectColour(dc, rect, record.backColor, 0);
  const char* sample = IsDbcsFaceName(record.faceName) ? qvn::Sj("Aあ\r\n亜a") : "AQWM\r\nagh";
  char face[32];
  std::memcpy(face, record.faceName, sizeof face);
  // Ends the name even when all 32 bytes of the field are in use.
  face[31] = '\0';
  // Makes the font a third of the rect's height: a height of 762 gives size 72, which the layout
  // turns into 72 * 254 / 72 = 254 at scale 1.
  DrawTextBlock(dc, sample, rect, face, Saturate32((int64_t(rect.bottom) - rect.top) * 72 / 762), record.textColor,
                record.backColor, 1,
                flags & kTextVertical, flags & kTextFitWidth, flags & kTextSpreadChars, flags & kTextFitHeight,
                flags & kTextSpreadLines, flags & kTextItalic, flags & kTextBold, flags & kTextUnderline,
                flags & kTextStrikeOut, flags & kTextAutoBreak, (flags & kTextAlignMask) >> kTextAlignShift,
                (flags & kTextPlaceMask) >> kTextPlaceShift, 1.0);
}
