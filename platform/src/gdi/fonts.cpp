// Fonts as the system's code asks about them: enumeration, the logical font
// back from a font object, metrics, extents and per-character widths of the
// font selected into a context, in the context's logical units.
#include <algorithm>
#include <cstring>

#include "gdi/font_internal.h"
#include "gdi/gdi_internal.h"
#include "qvn/text/text.h"

namespace qvn {
namespace {

// The font is resolved anew on each call, so a font selected in between takes effect at once. With
// no font selected, a zeroed LOGFONTA is resolved. The result is null for an unknown context or
// when no font file is installed.
std::shared_ptr<FontInstance> SelectedFont(uint32_t hdc) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc) return nullptr;
  const LOGFONTA lf = dc->state().font ? dc->state().font->font : LOGFONTA{};
  return ResolveFont(lf);
}

// The advance of the character code (lead * 256 + trail for a double-byte
// one).
int32_t AdvanceOfCode(const FontInstance& f, uint32_t code) {
  char bytes[2];
  size_t n = 0;
  // Code 0x82A0 becomes the bytes 82 A0, measured as one double-byte character; 0x41 becomes the
  // single byte 41.
  if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
  bytes[n++] = static_cast<char>(code & 0xFF);
  return f.charAdvance(std::string_view(bytes, n));
}

int32_t CharWidths(uint32_t hdc, uint32_t first, uint32_t last, int32_t* widths) {
  if (!widths || last < first || last - first > 0xFFFF) return 0;
  auto f = SelectedFont(hdc);
  if (!f) return 0;
  for (uint32_t c = first; c <= last; ++c) widths[c - first] = AdvanceOfCode(*f, c);
  return 1;
}

}  // namespace

int32_t EnumFontsA(uint32_t hdc, const char* face, FONTENUMPROCA proc, intptr_t lParam) {
  if (!proc || !DcFromHandle(hdc)) return 0;
  int32_t result = 1;
  for (const std::string& name : FaceNames()) {
    // A null or empty name lets all faces through. The length is capped at 32 because a name that
    // fills its field has no terminating zero.
    if (face && *face && !EqualsNoCase(name, std::string_view(face, strnlen(face, 32)))) continue;
    LOGFONTA lf;
    TEXTMETRICA tm;
    DescribeFace(name, lf, tm);
    // A zero from the callback stops the listing and is returned; when no face matches, the result
    // stays 1.
    result = proc(&lf, &tm, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}

int32_t EnumFontFamiliesA(uint32_t hdc, const char* family, FONTENUMPROCA proc, intptr_t lParam) {
  return EnumFontsA(hdc, family, proc, lParam);
}

int32_t GetObjectA(uint32_t object, int32_t size, void* out) {
  auto o = GdiGet(object);
  if (!o || o->type != GdiType::Font || size < 0) return 0;
  if (!out) return sizeof(LOGFONTA);
  // A short buffer gets the leading bytes of the LOGFONTA, and the count copied is returned.
  const size_t n = std::min<size_t>(size_t(size), sizeof(LOGFONTA));
  std::memcpy(out, &o->font, n);
  return static_cast<int32_t>(n);
}

int32_t GetTextMetricsA(uint32_t hdc, TEXTMETRICA* metrics) {
  auto f = SelectedFont(hdc);
  if (!f || !metrics) return 0;
  FillTextMetrics(*f, *metrics);
  return 1;
}

int32_t GetTextFaceA(uint32_t hdc, int32_t size, char* face) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || !face || size <= 0) return 0;
  // The name is the one asked for in the LOGFONTA, not that of the font file it resolves to.
  const LOGFONTA lf = dc->state().font ? dc->state().font->font : LOGFONTA{};
  const std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
  CopyToField(face, size_t(size), name);
  return static_cast<int32_t>(strlen(face));
}

int32_t GetTextExtentPoint32A(uint32_t hdc, const char* text, int32_t count, SIZE* size) {
  if (!size || count < 0 || (count && !text)) return 0;
  auto f = SelectedFont(hdc);
  if (!f) return 0;
  const std::string_view s(text ? text : "", size_t(count));
  int64_t width = 0;  // a long line of a big font passes 32 bits
  // Stepping by whole characters keeps a trail byte from being measured as a character of its own.
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLength(s, i);
    width += f->charAdvance(s.substr(i, n));
    i += n;
  }
  size->cx = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  // The height is the font's, so empty text still reports it, with a width of 0.
  size->cy = f->height;
  return 1;
}

int32_t GetCharWidth32A(uint32_t hdc, uint32_t first, uint32_t last, int32_t* widths) {
  return CharWidths(hdc, first, last, widths);
}

int32_t GetCharWidthA(uint32_t hdc, uint32_t first, uint32_t last, int32_t* widths) {
  return CharWidths(hdc, first, last, widths);
}

}  // namespace qvn
