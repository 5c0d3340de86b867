// Inside the font layer: font files opened once and shared by FreeType,
// HarfBuzz and Qt; a logical font resolved against one of them at a size;
// text runs as the sinks receive them.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qvn/gdi/fonts.h"

class QPainter;
class QRawFont;
struct FT_FaceRec_;
struct hb_font_t;

namespace qvn {

struct DrawAttrs;

// One font file, opened once for the life of the process.
struct FontFile {
  std::string path;
  QByteArray bytes;
  FT_FaceRec_* ft = nullptr;
  hb_font_t* hb = nullptr;
  int32_t upem = 1000;
  int32_t ascent = 880, descent = 120;  // the cell above and below the baseline
  int32_t emDescent = 120;              // the ideographic em box below the baseline
  double avgWidth = 500;                // the average width the logical width scales
  bool japanese = false;                // has kana: the "@" form is offered
  std::unordered_map<uint32_t, uint32_t> vertGlyphs;

  // Glyph of a Unicode character (0 when missing); with vertical, its
  // vertical alternate where the font has one.
  uint32_t glyph(uint32_t codepoint, bool vertical);
  // Horizontal advance of a glyph in font units.
  int32_t advance(uint32_t glyph);
  // The face at a pixel size for drawing (kept for the next call).
  const QRawFont& raw(double pixelSize);

 private:
  std::unordered_map<int64_t, std::shared_ptr<QRawFont>> raws_;
};

// A logical font at its size, in the units its sizes are given in.
struct FontInstance {
  std::shared_ptr<FontFile> file;
  bool vertical = false;  // "@" face: double-byte characters stand upright
  double em = 12;         // character height
  double sx = 1;          // stretch along the line from the logical width
  int32_t height = 0, ascent = 0, descent = 0, aveWidth = 0, maxWidth = 0;
  int32_t weight = FW_NORMAL;
  bool italic = false, underline = false, strikeOut = false;
  double escapement = 0;  // tenths of a degree, counter-clockwise

  double scale() const { return em / file->upem; }
  // Advance of one CP932 character (1 or 2 bytes), rounded.
  int32_t charAdvance(std::string_view ch) const;
};

// nullptr only when no font file is installed at all.
std::shared_ptr<FontInstance> ResolveFont(const LOGFONTA& font);
// The font file of a face name (CP932), with its "@" mark in vertical.
std::shared_ptr<FontFile> FaceFile(std::string_view face, bool* vertical);
// Each face the system offers, in enumeration order (CP932 names).
const std::vector<std::string>& FaceNames();
// The LOGFONTA and metrics EnumFonts reports for a face.
void DescribeFace(const std::string& name, LOGFONTA& lf, TEXTMETRICA& tm);
void FillTextMetrics(const FontInstance& f, TEXTMETRICA& tm);

// The Unicode character of one CP932 character (0 when it has none).
uint32_t CodepointOf(std::string_view ch);
// Length in bytes of the CP932 character at text[i] (1 or 2).
size_t CharLength(std::string_view text, size_t i);

// Text as the sinks receive it: the origin, the font and advances in device
// units.
struct TextRun {
  DcPoint origin;
  std::string text;         // CP932
  LOGFONTA font{};
  std::vector<int32_t> dx;  // per byte (0 after a lead byte); empty: natural
  COLORREF color = 0;
  uint32_t align = 0;
};

// Paints a run with a painter whose transform is the identity (device
// pixels), antialiased.
void PaintTextRun(QPainter* painter, const TextRun& run, const DrawAttrs& attrs);

}  // namespace qvn
