// Text blocks: Shift-JIS text laid out in one face, size and colour into a
// device rectangle, horizontally or in vertical columns, with alignment,
// placement, even spreading of characters and lines, fitting to the box,
// automatic line breaks and the font styles. Text items and the previews
// of the text sheet and the sample sentences draw through DrawTextBlock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_records.h"
#include "qvn/gdi/gdi.h"

// At most this many lines, each at most kTextLineMax bytes.
constexpr int kTextLinesMax = 1024;
constexpr int kTextLineMax = 1023;

// A text block laid out as on a device of another resolution: the box
// there, and its units per unit of the device drawn on.
struct TextLayoutAt {
  Rect32 rect{};
  double perDevice = 1;
};
// Draws the text into the rectangle (device units) and returns the result
// of the last text output, 0 for an empty text. Size is in points, scale
// in device pixels per page unit (0.1 mm); alignment and placement are 0
// start, 1 centre, 2 end. With `layoutAt` the lines break and fall as on
// that other device, drawn at this device's size.
int32_t DrawTextBlock(Handle32 dc, const char* text, const Rect32& rect, const char* face, int32_t size,
                      ColorRef textColor, ColorRef backColor, int32_t transparent, int32_t vertical,
                      int32_t fitWidth, int32_t spreadChars, int32_t fitHeight, int32_t spreadLines,
                      int32_t italic, int32_t bold, int32_t underline, int32_t strikeOut, int32_t autoBreak,
                      int32_t alignment, int32_t placement, double scale, const TextLayoutAt* layoutAt = nullptr);

// What a text block is asked to draw, and where its lines go. The layout
// works in layout units: device units, or ten times them with tenfold.
struct TextBlockRequest {
  const char* text = nullptr;
  Rect32 rect{};
  const char* face = nullptr;
  int32_t size = 0;
  double scale = 1;
  bool vertical = false, fitWidth = false, spreadChars = false, fitHeight = false, spreadLines = false,
       italic = false, bold = false, underline = false, strikeOut = false, autoBreak = false;
  int32_t alignment = 0, placement = 0;
  bool tenfold = false;
};
struct PlacedLine {
  std::string text;
  int32_t x = 0, y = 0;        // the line's reference point
  std::vector<int32_t> dx;     // each character's advance at its first byte
  int32_t width = 0;           // extent along the line
};
struct TextBlockLayout {
  int32_t height = 0, width = 0;  // the font's logical height and width
  int32_t lineHeight = 0;
  std::vector<PlacedLine> lines;  // none for an empty text
};
// Lays the block out with its font selected for measuring (the context's
// font is restored afterwards).
TextBlockLayout LayoutTextBlock(Handle32 dc, const TextBlockRequest& request);

// The rectangle filled with the record's back colour when its back-fill bit
// is set, then a sample text in the record's face, colours and styles.
void TextDrawPreview(Handle32 dc, const TextItem& record, const Rect32& rect);

// Re-selects previousFont (deleting the font it replaces) when it is not 0,
// then creates the font of the face (an "@" form for vertical, found by
// FindFontFace) at height and width with the styles, reads it back into
// *font and selects it. Returns the font selected before; when the font
// cannot be created the previous font stays selected and is returned.
Handle32 SelectTextFont(Handle32 dc, Handle32 previousFont, qvn::LOGFONTA* font, const char* face,
                        int32_t height, int32_t width, int32_t vertical, int32_t italic, int32_t underline,
                        int32_t strikeOut, int32_t bold);

// Per-character widths of a line: the width of each character at the
// index of its first byte (0 after it); returns the total. A character
// that cannot be measured counts 0 and ends the measuring.
int32_t MeasureChars(Handle32 dc, const std::string& line, std::vector<int32_t>& widths);
// Characters of a line (a double-byte character counts once).
int32_t CountDbcsChars(const std::string& line);
// The greatest length of the lines in bytes.
int32_t LongestLine(const std::vector<std::string>& lines);
// Splits line index before the first character whose summed width exceeds
// limit (at least one character stays); the rest becomes the next line.
// Returns the new number of lines.
int32_t BreakLine(Handle32 dc, std::vector<std::string>& lines, int32_t index, int32_t limit);
// The lines of a text: split at line feeds (several in a row count as
// one), a carriage return at a line's end dropped, cut to the limits.
std::vector<std::string> SplitTextLines(const char* text);

// While the engine renders for the clipboard, text is laid out at device
// precision on displays too.
void SetClipboardRendering(int32_t on);
int32_t ClipboardRendering();
// While a printed page is drawn at another resolution than the printer's
// (the print preview), text items are laid out as on the printer, at this
// resolution (dots per inch), so that their lines break as printed; 0: at
// the device's own.
void SetPrintTextResolution(int32_t dpi);
int32_t PrintTextResolution();
