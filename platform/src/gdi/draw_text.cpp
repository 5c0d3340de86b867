// DrawTextA: lines laid out in a rectangle and drawn with ExtTextOutA.
#include "qvn/gdi/drawtext.h"

#include <algorithm>
#include <cstring>

#include "qvn/boundary.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"

namespace qvn {
namespace {

// Turns a string into display lines, measures them, and then either reports the space they need or
// places each one in the rectangle. DrawTextLines strips the & prefixes first, splits at line
// ends, and with DT_WORDBREAK sends each paragraph through BreakUnits and WrapParagraph. DrawTextA
// passes in a measuring callback bound to the context, so wrapping, alignment and drawing work
// from the same font. Prefix removal and word breaking step by CharLength, which keeps both bytes
// of a double-byte character together.
size_t CharLength(std::string_view s, size_t i) {
  return IsImgByte(s[i]) && i + 1 < s.size() ? 2 : 1;
}

std::string WithoutPrefixes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      ++i;  // "&x" shows x; "&&" shows one "&"
      if (i >= s.size()) break;
    }
    const size_t n = CharLength(s, i);
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// The views point into s, which must outlive them. The rest after the last line end is pushed even
// when empty, so "a\r\n" gives "a" and "", and the result is never empty.
std::vector<std::string_view> SplitLineEnds(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.push_back(s.substr(start, i - start));
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(s.substr(start));
  return lines;
}

// Pieces a line may break between: a run of single-byte letters (a word), a
// run of spaces, or one double-byte character.
std::vector<std::string_view> BreakUnits(std::string_view s) {
  std::vector<std::string_view> units;
  for (size_t i = 0; i < s.size();) {
    size_t j = i + CharLength(s, i);
    if (j - i == 1) {
      const bool space = s[i] == ' ';
      while (j < s.size() && CharLength(s, j) == 1 && (s[j] == ' ') == space) ++j;
    }
    units.push_back(s.substr(i, j - i));
    i = j;
  }
  return units;
}

bool IsSpaces(std::string_view unit) { return !unit.empty() && unit.front() == ' '; }

std::string TrimTrailingSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void WrapParagraph(std::string_view paragraph, int32_t width,
                   const std::function<int32_t(std::string_view)>& measure, std::vector<std::string>& out) {
  std::string line;
  bool hasInk = false;
  for (std::string_view unit : BreakUnits(paragraph)) {
    std::string wider = line;
    wider.append(unit);
    // Trailing spaces are not measured, so a run of spaces overflows only when the text before it
    // already did, and it is then dropped. Without hasInk a word wider than the rectangle would
    // push an empty line first; instead it stays whole on its own line.
    if (hasInk && measure(TrimTrailingSpaces(wider)) > width) {
      out.push_back(TrimTrailingSpaces(line));
      line.clear();
      hasInk = false;
      if (IsSpaces(unit)) continue;
      wider = std::string(unit);
    }
    line = std::move(wider);
    hasInk = hasInk || !IsSpaces(unit);
  }
  // A paragraph of spaces alone keeps them, and an empty one still yields one empty line.
  out.push_back(hasInk ? TrimTrailingSpaces(line) : line);
}

}  // namespace

std::vector<std::string> DrawTextLines(std::string_view text, int32_t width, uint32_t format,
                                       const std::function<int32_t(std::string_view)>& measure) {
  const std::string shown = (format & DT_NOPREFIX) ? std::string(text) : WithoutPrefixes(text);
  std::vector<std::string> lines;
  // DT_SINGLELINE wins over DT_WORDBREAK. Line ends vanish with nothing in their place, so "a\nb"
  // becomes "ab".
  if (format & DT_SINGLELINE) {
    std::string one;
    for (std::string_view piece : SplitLineEnds(shown)) one.append(piece);
    lines.push_back(std::move(one));
    return lines;
  }
  for (std::string_view paragraph : SplitLineEnds(shown)) {
    if (format & DT_WORDBREAK) WrapParagraph(paragraph, width, measure, lines);
    else lines.emplace_back(paragraph);
  }
  return lines;
}

int32_t DrawTextA(uint32_t hdc, const char* text, int32_t count, DcRect* rect, uint32_t format) {
  return AtBoundary(0, [&]() -> int32_t {
    if (!text || !rect || !DcFromHandle(hdc)) return 0;
    const std::string_view all(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count));
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(hdc, &tm)) return 0;
    auto measure = [hdc](std::string_view s) {
      SIZE size;
      return GetTextExtentPoint32A(hdc, s.data(), static_cast<int32_t>(s.size()), &size) ? size.cx : 0;
    };
    const std::vector<std::string> lines = DrawTextLines(all, rect->right - rect->left, format, measure);
    const int32_t lineHeight = tm.tmHeight;
    const int32_t height = lineHeight * static_cast<int32_t>(lines.size());
    std::vector<int32_t> widths;
    for (const std::string& l : lines) widths.push_back(measure(l));
    if (format & DT_CALCRECT) {
      // DrawTextLines returns at least one line, so there is a maximum to take.
      rect->right = rect->left + *std::max_element(widths.begin(), widths.end());
      rect->bottom = rect->top + height;
      return height;
    }
    // Vertical placement counts for a single line only.
    int32_t top = rect->top;
    if (format & DT_SINGLELINE) {
      if (format & DT_VCENTER) top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
      else if (format & DT_BOTTOM) top = rect->bottom - lineHeight;
    }
    // The x and y below are each line's top left corner, so the caller's alignment is replaced
    // here and comes back with RestoreDC.
    const int32_t saved = SaveDC(hdc);
    SetTextAlign(hdc, TA_LEFT | TA_TOP);
    const uint32_t options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (size_t i = 0; i < lines.size(); ++i) {
      // With a rectangle 100 wide and a line of 60, spare is 40: centred text moves by 20,
      // right-aligned text by 40.
      const int32_t spare = rect->right - rect->left - widths[i];
      const int32_t x = rect->left + ((format & DT_CENTER) ? spare / 2 : (format & DT_RIGHT) ? spare : 0);
      const int32_t y = top + lineHeight * static_cast<int32_t>(i);
      if (!lines[i].empty())
        ExtTextOutA(hdc, x, y, options, rect, lines[i].data(), static_cast<uint32_t>(lines[i].size()), nullptr);
    }
    RestoreDC(hdc, saved);
    // For a line placed by DT_VCENTER or DT_BOTTOM the result reaches from the rectangle's top to
    // the line's bottom: height 20 and line height 16 give 2 + 16 = 18.
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? top + height - rect->top : height;
  });
}

}  // namespace qvn
