/*
 * Turns the text of an effect record into glyph polygons, fits them into the record's rectangle
 * and paints colour fills through them onto a device context. RenderEffectText drives a drawing:
 * it takes the outlines from the caches while the record equals its working copy, and otherwise
 * rebuilds them through BuildTextOutline and repaints the fill pictures only when their look has
 * changed. The shadow is drawn before the text, either clipped to its outline or blurred in a
 * separate picture. Errors and memory refusals are kept in file-wide variables during the paint
 * and are collected afterwards through GetEffectDrawError and ReportEffectMemoryWarning.
 */
#include "effect_render.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "engine_file.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_templates.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/memory_status.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"

namespace {

// Lives across drawings until ClearEffectDrawError, so a later drawing that succeeds does not wipe
// an earlier error.
int32_t g_drawError = kEffectErrorNone;

// The memory warning: the one waiting to be shown after the paint, and the
// last one shown.
struct MemoryWarning {
  // Serves only as an identity to compare; it is not dereferenced here, so the record may be gone
  // by the time the warning is shown.
  const void* record = nullptr;
  uint64_t need = 0;
};
// Set by a refused drawing and cleared by ReportEffectMemoryWarning. Several refusals before one
// report leave only the last in g_pending.
bool g_warningPending = false;
MemoryWarning g_pending, g_shown;

// The first error wins: a font error followed by a capacity error still reads as a font error
// until the flag is cleared.
void SetError(int32_t e) {
  if (g_drawError == kEffectErrorNone) g_drawError = e;
}

// Outlines in the caches: engine blocks of (count + 4) entries.
bool StoreOutline(OutlineCache* cache, const EffectOutline& o) {
  // The ids in the cache are overwritten without freeing, so FreeBlocks must have run on it
  // before. Because of the 4 spare entries an outline without points still asks for a real block,
  // which LoadOutline needs to find. If either allocation fails the cache is left untouched.
  auto* pts = static_cast<Point32*>(EngineAlloc(static_cast<uint32_t>(o.points.size() + 4), sizeof(Point32)));
  if (!pts) return false;
  auto* sizes = static_cast<int32_t*>(EngineAlloc(static_cast<uint32_t>(o.sizes.size() + 4), sizeof(int32_t)));
  if (!sizes) {
    EngineFree(pts);
    return false;
  }
  if (!o.points.empty()) std::memcpy(pts, o.points.data(), o.points.size() * sizeof(Point32));
  if (!o.sizes.empty()) std::memcpy(sizes, o.sizes.data(), o.sizes.size() * sizeof(int32_t));
  cache->points = EngineIdOf(pts);
  cache->polygonSizes = EngineIdOf(sizes);
  cache->pointCount = static_cast<int32_t>(o.points.size());
  cache->polygonCount = static_cast<int32_t>(o.sizes.size());
  // The capacities are the general limits of an outline, not the length of these blocks, which
  // hold just the count plus 4 entries.
  cache->pointCapacity = kEffectPointCapacity;
  cache->polygonCapacity = kEffectPolygonCapacity;
  cache->box = o.box;
  return true;
}

// A cache's outline, checked against its blocks (a cache never trusts its
// counts further than its blocks reach).
bool LoadOutline(const OutlineCache* cache, EffectOutline& o) {
  o = {};
  const void* pts = EngineBlock(cache->points);
  const void* sizes = EngineBlock(cache->polygonSizes);
  if (!pts || !sizes) return false;
  const int32_t np = cache->pointCount, ns = cache->polygonCount;
  // The products are formed in 64 bits: a damaged count of 0x20000000 points of 8 bytes would wrap
  // to 0 in 32 bits and pass the test.
  if (np < 0 || ns < 0 || uint64_t(np) * sizeof(Point32) > EngineBlockSize(pts) ||
      uint64_t(ns) * sizeof(int32_t) > EngineBlockSize(sizes))
    return false;
  o.points.resize(size_t(np));
  o.sizes.resize(size_t(ns));
  if (np) std::memcpy(o.points.data(), pts, size_t(np) * sizeof(Point32));
  if (ns) std::memcpy(o.sizes.data(), sizes, size_t(ns) * sizeof(int32_t));
  // The drawing code walks the points by adding up the polygon sizes, so the sum must stay within
  // the point count. With 10 points, sizes of 6 and 5 are refused. A refusal here leaves the
  // outline partly filled; the caller has to rebuild or discard it.
  int64_t total = 0;
  for (int32_t s : o.sizes) {
    if (s < 0) return false;
    total += s;
  }
  if (total > np) return false;
  o.box = cache->box;
  return true;
}

// The fill picture is left alone on purpose, since a rebuild may replace the outlines and go on
// using the same picture. Zeroed ids and counts keep a later load from reaching the freed blocks.
void FreeBlocks(OutlineCache* cache) {
  EngineFree(EngineBlock(cache->points));
  EngineFree(EngineBlock(cache->polygonSizes));
  cache->points = cache->polygonSizes = 0;
  cache->pointCount = cache->polygonCount = 0;
}

// Only the size of the rectangle counts, not its place: moving it from 10..110 to 50..150 keeps
// the width of 100 and so the picture. The shadow style is not compared; the caller tests for a
// missing shadow picture itself.
bool SameFill(const TTextEffectRec& a, const TTextEffectRec& b) {
  auto size = [](const TTextEffectRect& r, bool width) {
    return std::abs(int64_t(width ? r.right - r.left : r.bottom - r.top));
  };
  return a.fillKind == b.fillKind && a.fillStartColor == b.fillStartColor && a.fillEndColor == b.fillEndColor &&
         a.shadowFillKind == b.shadowFillKind && a.shadowStartColor == b.shadowStartColor &&
         a.shadowEndColor == b.shadowEndColor && size(a.rect, true) == size(b.rect, true) &&
         size(a.rect, false) == size(b.rect, false);
}

// A rectangle dragged backwards is put in order: left 200 and right 50 become 50..200.
Rect32 NormalRect(const TTextEffectRect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// The face candidates and the font -------------------------------------------------

qvn::MAT2 Matrix(bool vertical) {
  // Vertical text turns each glyph by a quarter: the diagonal stays zero and the two cross terms
  // carry 1 and -1. The glyphs then lie to suit a pen that ExtractGlyphOutlines moves along y.
  qvn::MAT2 m{};
  if (vertical) {
    m.eM12.value = -1;
    m.eM21.value = 1;
  } else {
    m.eM11.value = 1;
    m.eM22.value = 1;
  }
  return m;
}

// The font of the record's face, else of the fall-back faces, selected into
// the DC; 0 when none gives outlines.
uint32_t SelectOutlineFont(Handle32 dc, const TTextEffectRec& record, uint32_t* previous) {
  // The name field may lack its terminating zero; then all but its last byte is taken.
  qvn::LOGFONTA lf{};
  const void* zero = std::memchr(record.faceName, 0, sizeof record.faceName);
  const std::string face(record.faceName, zero ? static_cast<const char*>(zero) - record.faceName
                                               : sizeof record.faceName - 1);
  const char* prefix = "";
  // For a face name that begins with a double-byte character the settings start from the system
  // font; otherwise they start from zero. The "@" is the Windows mark for the vertical form of a
  // face, and it goes before every candidate below, the fall-backs included.
  if (!face.empty() && qvn::IsImgByte(face[0])) {
    qvn::GetObjectA(qvn::GetStockObject(qvn::SYSTEM_FONT), sizeof lf, &lf);
    if (record.vertical) prefix = "@";
    else lf.lfEscapement = lf.lfOrientation = 0;
  }
  // Style 1 is italic, 2 bold and 3 both. Values above 3 give bold without italic.
  lf.lfWeight = record.style >= 2 ? 1000 : 400;
  lf.lfItalic = (record.style == 1 || record.style == 3) ? 1 : 0;
  // The size does not depend on the item, because FitOutline scales the result later; a large
  // glyph keeps the rounding of its points small. Width 0 leaves the proportions to the font.
  lf.lfHeight = kEffectGlyphHeight;
  lf.lfWidth = 0;
  lf.lfCharSet = qvn::SHIFTJIS_CHARSET;
  // Tried in this order: the record's own face, the two standard faces, then the face of the text
  // template if there is one.
  std::vector<std::string> faces{face, qvn::Sj("ＭＳ 明朝"), qvn::Sj("ＭＳ ゴシック")};
  if (ItemTemplates.text) {
    const char* t = ItemTemplates.text->faceName;
    const void* tz = std::memchr(t, 0, sizeof ItemTemplates.text->faceName);
    faces.emplace_back(t, tz ? static_cast<const char*>(tz) - t : sizeof ItemTemplates.text->faceName - 1);
  }
  const qvn::MAT2 identity = Matrix(false);
  for (const std::string& f : faces) {
    std::string name = prefix + f;
    name = name.substr(0, qvn::FitLength(name, sizeof lf.lfFaceName));
    // Cleared for each candidate, or a short name would keep the tail of a longer one tried
    // before.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, name.data(), name.size());
    const uint32_t font = qvn::CreateFontIndirectA(&lf);
    if (!font) continue;
    const uint32_t old = qvn::SelectObject(dc, font);
    if (old) {
      qvn::GLYPHMETRICS gm{};
      // Creating a font succeeds even for an unknown face, since Windows substitutes another, so
      // the test is whether a glyph outline comes back. Without a buffer the call returns only the
      // size needed.
      const uint32_t n = qvn::GetGlyphOutlineA(dc, 0x82A0, qvn::GGO_NATIVE, &gm, 0, nullptr, &identity);
      if (n != 0 && n != qvn::GDI_ERROR) {
        *previous = old;
        // The font is still selected here. The caller must select the previous one again and then
        // delete this one.
        return font;
      }
      // The old font goes back first, because GDI cannot delete an object while it is selected.
      qvn::SelectObject(dc, old);
    }
    qvn::DeleteObject(font);
  }
  return 0;
}

// The outlines of the record's text, glyph after glyph, into o. Only a
// character whose outline the font cannot give fails; an outline that
// reaches its capacity keeps what it holds.
bool ExtractGlyphOutlines(Handle32 dc, const TTextEffectRec& record, EffectOutline& o) {
  const int32_t dpiX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), dpiY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY);
  const bool vertical = record.vertical != 0;
  const qvn::MAT2 mat = Matrix(vertical);
  qvn::SIZE space{};
  qvn::GetTextExtentPoint32A(dc, " ", 1, &space);
  const uint32_t length = EffectTextLength(record);
  const auto* text = reinterpret_cast<const uint8_t*>(record.text);
  // The pen position is in device pixels with y pointing up, so lines go down by subtracting.
  // Vertical text runs down along y and starts its next column further left.
  int32_t px = 0, py = 0;
  std::vector<uint8_t> buffer;
  for (uint32_t at = 0; at < length;) {
    uint32_t code = text[at];
    uint32_t bytes = 1;
    // Two bytes make one code: 0x82 followed by 0xA0 gives 0x82A0. A lead byte at the very end of
    // the text has no partner and is taken as a single character.
    if (qvn::IsImgByte(text[at]) && at + 1 < length) code = code * 256 + text[at + 1], bytes = 2;
    at += bytes;
    // Blanks and control codes draw nothing. Code 10 starts a new line or column; the others, 13
    // and tab among them, advance by one space. In a 13, 10 pair the step of the 13 is undone when
    // the 10 resets the pen.
    if (bytes == 1 && code < 0x21) {
      if (code == 10) {
        if (vertical) py = 0, px -= space.cy;
        else px = 0, py -= space.cy;
      } else if (vertical) {
        py -= space.cx;
      } else {
        px += space.cx;
      }
      continue;
    }
    int32_t advance = 0;
    qvn::GetCharWidth32A(dc, code, code, &advance);
    qvn::GLYPHMETRICS gm{};
    const uint32_t need = qvn::GetGlyphOutlineA(dc, code, qvn::GGO_NATIVE, &gm, 0, nullptr, &mat);
    if (need == qvn::GDI_ERROR) {
      SetError(kEffectErrorFont);
      return false;
    }
    // A size of 0 means a glyph without an outline; it adds no polygons but still advances the pen
    // below.
    if (need != 0) {
      buffer.assign(need, 0);
      if (qvn::GetGlyphOutlineA(dc, code, qvn::GGO_NATIVE, &gm, need, buffer.data(), &mat) == qvn::GDI_ERROR) {
        SetError(kEffectErrorFont);
        return false;
      }
      if (const int32_t e = ParseGlyphOutline(buffer.data(), need, dpiX, dpiY, px, py, o)) {
        // The outline is full: the walk ends here and the polygons completed
        // so far are drawn; the flag tells the text-effect dialog that the
        // rest of the text is missing.
        SetError(e);
        return true;
      }
    }
    if (vertical) py -= advance;
    else px += advance;
  }
  return true;
}

// Fills -------------------------------------------------------------------------------

// A 24-bit DIB of an RGB32 image (0 when it cannot be had).
uint32_t ImageToDib24(const QImage& image) {
  const int32_t W = image.width(), H = image.height();
  const uint32_t dib = qvn::CreateDib(W, H, 24);
  qvn::GlobalLockGuard lock(dib);
  if (!lock) {
    if (dib) ::GlobalFree(dib);
    return 0;
  }
  const uint32_t stride = qvn::DibStride(W, 24);
  // The pixels follow the 40-byte header directly, as a 24-bit picture has no colour table.
  uint8_t* bits = lock.data() + 40;
  for (int32_t y = 0; y < H; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    // DIB rows are stored bottom-up: with H = 100, image row 0 goes to row 99 of the DIB. The step
    // is the padded stride, not 3 * W.
    uint8_t* d = bits + size_t(H - 1 - y) * stride;
    // A pixel 0x00RRGGBB is written as the bytes blue, green, red.
    for (int32_t x = 0; x < W; ++x, d += 3) d[0] = src[x] & 0xFF, d[1] = (src[x] >> 8) & 0xFF, d[2] = (src[x] >> 16) & 0xFF;
  }
  return dib;
}

// A white image of W x H with a device context over it (deleted with it).
struct Canvas {
  QImage image;
  uint32_t dc = 0;
  // When the image cannot be allocated dc stays 0, and the users of the canvas give up on that.
  Canvas(int32_t W, int32_t H) : image(W, H, QImage::Format_RGB32) {
    if (image.isNull()) return;
    image.fill(Qt::white);
    dc = qvn::CreateImageDC(&image, 96, 96, qvn::DT_RASDISPLAY);
  }
  ~Canvas() { Finish(); }
  // Ends the drawing so that the pixels can be read.
  void Finish() {
    // Zeroing dc lets the destructor call this again after an explicit Finish without deleting the
    // context twice. The context goes before the image it draws into, since members are destroyed
    // after the destructor's body.
    if (dc) qvn::DeleteDC(dc);
    dc = 0;
  }
};

// A new fill picture of W x H: the strips of the kind on white.
uint32_t PaintEffectFill(int32_t W, int32_t H, int32_t kind, uint32_t c1, uint32_t c2, int32_t depth) {
  // The caller owns the returned picture. A kind without strips still gives one, all white.
  if (W <= 0 || H <= 0) return 0;
  Canvas canvas(W, H);
  if (!canvas.dc) return 0;
  // Without a pen the strips get no border lines, which would show as seams in a gradient.
  qvn::SelectObject(canvas.dc, qvn::GetStockObject(qvn::NULL_PEN));
  for (const FillStrip& s : EffectFillStrips(kind, W, H, c1, c2)) {
    const uint32_t brush = qvn::CreateSolidBrush(s.color);
    const uint32_t old = qvn::SelectObject(canvas.dc, brush);
    const qvn::DcPoint p[4] = {{s.p[0].x, s.p[0].y}, {s.p[1].x, s.p[1].y}, {s.p[2].x, s.p[2].y},
                               {s.p[3].x, s.p[3].y}};
    qvn::Polygon(canvas.dc, p, 4);
    qvn::SelectObject(canvas.dc, old);
    qvn::DeleteObject(brush);
  }
  canvas.Finish();
  const uint32_t dib = ImageToDib24(canvas.image);
  // The reduction is optional: if a step fails or throws, the 24-bit picture is returned instead.
  if (dib && depth == 8) {
    // An 8-bit display gets the picture reduced once, as it is kept.
    try {
      qvn::ImagingControl control;
      control.setEnableMethodErrors(false);
      if (control.setDib(dib) == 0 && control.colorRes(8, 1, 1, 0) == 0)
        if (const uint32_t reduced = control.getDib()) {
          ::GlobalFree(dib);
          return reduced;
        }
    } catch (...) {
    }
  }
  return dib;
}

// The picture drawn 1:1 at (left, top) with a raster operation.
void DrawPicture(Handle32 dc, uint32_t picture, int32_t left, int32_t top, uint32_t rop) {
  qvn::GlobalLockGuard lock(picture);
  if (!lock || lock.size() < 40) return;
  int32_t w = 0, h = 0;
  // Width and height sit at offsets 4 and 8 of the header. A negative height marks a top-down
  // picture, so its absolute value is the number of rows.
  std::memcpy(&w, lock.data() + 4, 4);
  std::memcpy(&h, lock.data() + 8, 4);
  h = std::abs(h);
  qvn::StretchDIBits(dc, left, top, w, h, 0, 0, w, h, lock.data(), lock.size(), qvn::DIB_RGB_COLORS, rop);
}

// The region of an outline's polygons (the frame left out), moved.
uint32_t OutlineRegion(const EffectOutline& o, int32_t dx, int32_t dy) {
  std::vector<qvn::DcPoint> pts;
  std::vector<int32_t> counts;
  size_t at = 0;
  // The frame is the last polygon, so the loop stops before it. Written as i + 1 < size, it also
  // holds for an empty list, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < o.sizes.size(); ++i) {
    for (int32_t k = 0; k < o.sizes[i]; ++k) pts.push_back({o.points[at + k].x + dx, o.points[at + k].y + dy});
    counts.push_back(o.sizes[i]);
    at += size_t(o.sizes[i]);
  }
  if (counts.empty()) return 0;
  return qvn::CreatePolyPolygonRgn(pts.data(), counts.data(), static_cast<int32_t>(counts.size()), 1);
}

// The blurred shadow: the fill inside the shadow outline on white, blurred
// by the imaging control, combined with the target by AND so that white
// leaves it unchanged.
void DrawBlurredShadow(Handle32 dc, const EffectOutline& shadow, uint32_t picture, const Rect32& r) {
  const int32_t W = r.right - r.left, H = r.bottom - r.top;
  if (W <= 0 || H <= 0) return;
  uint32_t masked = 0;
  {
    Canvas canvas(W, H);
    if (!canvas.dc) return;
    // The outline lies at the rectangle's place on the page while the canvas starts at (0, 0):
    // with left = 50, a point at x = 70 moves to 20.
    if (const uint32_t region = OutlineRegion(shadow, -r.left, -r.top)) {
      qvn::SelectClipRgn(canvas.dc, region);
      DrawPicture(canvas.dc, picture, 0, 0, qvn::SRCCOPY);
      qvn::SelectClipRgn(canvas.dc, 0);
      qvn::DeleteObject(region);
    }
    canvas.Finish();
    masked = ImageToDib24(canvas.image);
  }
  if (!masked) return;
  uint32_t blurred = 0;
  try {
    qvn::ImagingControl control;
    control.setEnableMethodErrors(false);
    if (control.setDib(masked) == 0) {
      const int32_t dpi = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX);
      // The blur width grows with the resolution to look alike on each device: 8 at 96 dpi, 50 at
      // 600 dpi. The clamp raises a result of 0 to 1 and keeps the value within 16 bits.
      control.average(static_cast<int16_t>(std::clamp(8 * dpi / 96, 1, 1000)));  // a failure leaves it sharp
      blurred = control.getDib();
    }
  } catch (...) {
  }
  ::GlobalFree(masked);
  if (!blurred) return;
  // The blur spreads beyond the outline, so any clip on the target must go or the soft edge would
  // be cut.
  qvn::SelectClipRgn(dc, 0);
  DrawPicture(dc, blurred, r.left, r.top, qvn::SRCAND);
  ::GlobalFree(blurred);
}

// The outline's polygons (frame left out) as the clip of the DC.
bool ClipToOutline(Handle32 dc, const EffectOutline& o) {
  // The path is combined with the clip in force by RGN_AND, so an older clip, such as the
  // shadow's, has to be removed first or it would cut the text.
  qvn::SelectClipRgn(dc, 0);
  qvn::BeginPath(dc);
  size_t at = 0;
  bool ok = true;
  std::vector<qvn::DcPoint> pts;
  for (size_t i = 0; i + 1 < o.sizes.size(); ++i) {
    pts.clear();
    for (int32_t k = 0; k < o.sizes[i]; ++k) pts.push_back({o.points[at + k].x, o.points[at + k].y});
    // Advanced before the test below, so that a skipped polygon of fewer than 2 points does not
    // shift the points of those after it.
    at += size_t(o.sizes[i]);
    // Between BeginPath and EndPath the polygon is recorded in the path, not painted. After a
    // failure the path is still closed and selected, so the caller must not draw when the result
    // is false.
    if (pts.size() >= 2 && !qvn::Polygon(dc, pts.data(), static_cast<int32_t>(pts.size()))) {
      SetError(kEffectErrorCapacity);
      ok = false;
      break;
    }
  }
  qvn::EndPath(dc);
  qvn::SelectClipPath(dc, qvn::RGN_AND);
  return ok;
}

}  // namespace

void FreeOutlineBlocks(OutlineCache* cache) {
  if (!cache) return;
  FreeBlocks(cache);
  if (cache->fillPicture) ::GlobalFree(cache->fillPicture);
  cache->fillPicture = 0;
}

int32_t GetEffectDrawError() { return g_drawError; }
void ClearEffectDrawError() { g_drawError = kEffectErrorNone; }

uint64_t EffectMemoryNeed(int64_t w, int64_t h, bool blur) {
  // Absolute values make mirrored sizes count alike. For 1000 x 1000 pixels the fills take
  // 14,000,000 bytes, the blur 20,000,000 more and the outlines a fixed 1,114,272.
  const uint64_t pixels = uint64_t(std::abs(w)) * uint64_t(std::abs(h));
  // Each fill: its 32-bit canvas and the 24-bit picture kept in the cache;
  // the blur: the masked canvas and picture, the control's copy and its
  // blurred copy, the blurred picture and its 32-bit form for drawing.
  const uint64_t fills = pixels * (4 + 3) * 2;
  const uint64_t blurBytes = blur ? pixels * (4 + 3 + 3 + 3 + 3 + 4) : 0;
  const uint64_t outlines = 4ull * ((kEffectPointCapacity + 4) * 8ull + (kEffectPolygonCapacity + 4) * 4ull);
  return fills + blurBytes + outlines;
}

int32_t CopyOutline(OutlineCache* to, const OutlineCache* from) {
  if (!to || !from) return 0;
  // The destination starts as a plain copy of the source, so its ids still name the source's
  // blocks. They are dropped first, or freeing the destination after a failure would free what the
  // source owns.
  to->points = to->polygonSizes = 0;
  to->fillPicture = 0;
  const void* pts = EngineBlock(from->points);
  const void* sizes = EngineBlock(from->polygonSizes);
  if (pts && sizes) {
    // Whole blocks are copied, spare entries included, whatever the counts say.
    const uint32_t np = EngineBlockSize(pts), ns = EngineBlockSize(sizes);
    void* p = EngineAlloc(1, np);
    if (!p) return 0;
    void* s = EngineAlloc(1, ns);
    if (!s) {
      EngineFree(p);
      return 0;
    }
    std::memcpy(p, pts, np);
    std::memcpy(s, sizes, ns);
    to->points = EngineIdOf(p);
    to->polygonSizes = EngineIdOf(s);
  } else {
    // A source without both blocks gives an empty destination, and that counts as success.
    to->pointCount = to->polygonCount = 0;
  }
  if (from->fillPicture) {
    to->fillPicture = GlobalDuplicate(from->fillPicture);
    if (!to->fillPicture) {
      FreeBlocks(to);
      return 0;
    }
  }
  return 1;
}

bool BuildTextOutline(Handle32 dc, const TTextEffectRec& record, EffectOutline& text, EffectOutline& shadow) {
  text = {};
  shadow = {};
  uint32_t previous = 0;
  const uint32_t font = SelectOutlineFont(dc, record, &previous);
  if (!font) return false;
  bool ok = ExtractGlyphOutlines(dc, record, text);
  // The font is released whether or not the glyphs could be read, before any of the returns below.
  qvn::SelectObject(dc, previous);
  qvn::DeleteObject(font);
  const EffectSettings s = EffectSettingsOf(record);
  const Rect32 rect = NormalRect(record.rect);
  // A text without glyph points (blanks only) has nothing to bend or fit.
  ok = ok && AddFrameOutline(text);
  // The frame was added before this step so that it bends along with the glyphs.
  if (ok) WarpOutline(text, s);
  ok = ok && FitOutline(text, rect);
  if (!ok) {
    text = {};
    return false;
  }
  // Copied after the fitting, so the shadow starts out congruent with the text; with style 0 it
  // stays that way.
  shadow = text;
  if (s.shadowStyle != 0) {
    ShadowOutline(shadow, s, text.box.right - text.box.left, text.box.bottom - text.box.top);
    // The shifted shadow may reach outside the rectangle, so both are fitted again together, which
    // can also shrink the text.
    FitOutlineWithShadow(text, shadow, rect);
  }
  // Warping and fitting work at (0, 0); only now do the outlines move to their place on the page.
  MoveOutline(text, rect.left, rect.top);
  MoveOutline(shadow, rect.left, rect.top);
  return true;
}

int32_t RenderEffectText(LayoutContext* context, TTextEffectRec* record, TTextEffectRec* work,
                         OutlineCache* textCache, OutlineCache* shadowCache) {
  if (!context || !record || !work || !textCache || !shadowCache) return 0;
  if (IsNt4Sp3() && record->vertical) return 0;
  if (record->text[0] == 0) return 1;
  const Rect32 rect = NormalRect(record->rect);
  const int64_t W = int64_t(rect.right) - rect.left, H = int64_t(rect.bottom) - rect.top;
  if (W <= 0 || H <= 0) return 0;
  const uint64_t need = EffectMemoryNeed(W, H, record->blurredShadow != 0);
  const uint64_t available = qvn::AvailableMemoryBytes();
  // A reading of 0 does not refuse the drawing. A refusal leaves the caches and the working copy
  // as they were.
  if (available != 0 && available < need) {
    g_warningPending = true;
    g_pending = {record, need};
    return 0;
  }
  const Handle32 dc = context->dc;
  if (!dc) return 0;
  const int32_t depth = RoundBitDepth(qvn::GetDeviceCaps(dc, qvn::BITSPIXEL) * qvn::GetDeviceCaps(dc, qvn::PLANES));

  EffectOutline text, shadow;
  // The record is compared byte by byte, so a change in any field leads to a rebuild. So does a
  // cache that LoadOutline refuses.
  if (std::memcmp(work, record, sizeof *record) == 0 && LoadOutline(textCache, text) &&
      LoadOutline(shadowCache, shadow)) {
    // Unchanged: the cached outlines and pictures.
  } else {
    if (!BuildTextOutline(dc, *record, text, shadow)) return 0;
    // Editing the text in an unchanged rectangle rebuilds the outlines but keeps both pictures.
    // Switching a shadow on for the first time finds no shadow picture and so paints the fills.
    const bool refill = !SameFill(*work, *record) || !textCache->fillPicture ||
                        (record->shadowStyle != 0 && !shadowCache->fillPicture);
    uint32_t newShadow = 0, newText = 0;
    if (refill) {
      if (!shadow.points.empty() && record->shadowStyle != 0)
        newShadow = PaintEffectFill(int32_t(W), int32_t(H), record->shadowFillKind, record->shadowStartColor,
                                 record->shadowEndColor, depth);
      if (!text.points.empty())
        newText = PaintEffectFill(int32_t(W), int32_t(H), record->fillKind, record->fillStartColor,
                               record->fillEndColor, depth);
    }
    // The old blocks are freed only once the new outlines exist; a failed build has returned above
    // with the caches intact.
    FreeBlocks(textCache);
    FreeBlocks(shadowCache);
    // The cache takes over the new picture and frees the one it replaces. A picture of 0, as when
    // no refill was needed, leaves the cached one in place.
    auto keep = [](OutlineCache* cache, uint32_t picture) {
      if (!picture) return;
      if (cache->fillPicture) ::GlobalFree(cache->fillPicture);
      cache->fillPicture = picture;
    };
    keep(shadowCache, newShadow);
    keep(textCache, newText);
    if (!StoreOutline(textCache, text) || !StoreOutline(shadowCache, shadow)) {
      FreeBlocks(textCache);
      FreeBlocks(shadowCache);
      // The first text byte of the record is not zero here, so a zeroed copy cannot match it.
      std::memset(work, 0, sizeof *work);  // the next drawing builds again
      return 0;
    }
    // Updated last, because a matching copy tells the next drawing that both caches hold the
    // outlines of this record.
    std::memcpy(work, record, sizeof *record);
  }

  const int32_t saved = qvn::SaveDC(dc);
  // A count of 1 would be the frame alone, with no glyph polygon to draw.
  if (record->shadowStyle != 0 && shadowCache->fillPicture && shadow.sizes.size() > 1) {
    if (record->blurredShadow) {
      DrawBlurredShadow(dc, shadow, shadowCache->fillPicture, rect);
    } else if (ClipToOutline(dc, shadow)) {
      DrawPicture(dc, shadowCache->fillPicture, rect.left, rect.top, qvn::SRCCOPY);
    }
  }
  // ClipToOutline stands last in the condition because it changes the clip of the context, which
  // is wanted only when a picture will be drawn.
  if (textCache->fillPicture && text.sizes.size() > 1 && ClipToOutline(dc, text))
    DrawPicture(dc, textCache->fillPicture, rect.left, rect.top, qvn::SRCCOPY);
  qvn::SelectClipRgn(dc, 0);
  qvn::RestoreDC(dc, saved);
  return 0;
}

void ReportEffectMemoryWarning(Handle32 owner) {
  if (!g_warningPending) return;
  g_warningPending = false;
  // Only the last warning shown is remembered: the same record and need twice in a row show one
  // box, but records A, B, A in turn show three.
  if (g_pending.record == g_shown.record && g_pending.need == g_shown.need) return;
  // Flag and memory are updated before the box opens, so a repaint while it is open that fails the
  // same way does not bring up a second one.
  g_shown = g_pending;
  qvn::MessageBeep(qvn::MB_ICONHAND);
  qvn::ShowMessageBox(owner, qvn::Sj("メモリが足りません"), qvn::Sj("テキストのエフェクト"),
                      qvn::MB_ICONHAND | qvn::MB_SETFOREGROUND, true);
}

int32_t EffectEngineHost::RenderEffectText(LayoutContext* context, EffectTextItem* item, void* work, void* text,
                                           void* shadow) {
  // The caches arrive as untyped engine blocks, so their sizes are checked before the casts. The
  // context is checked by the function called below.
  if (!item || !work || !text || !shadow || EngineBlockSize(work) < sizeof(TTextEffectRec) ||
      EngineBlockSize(text) < sizeof(OutlineCache) || EngineBlockSize(shadow) < sizeof(OutlineCache))
    return 0;
  // The leading :: picks the free function; without it the name would mean this method.
  return ::RenderEffectText(context, &item->effect, static_cast<TTextEffectRec*>(work),
                            static_cast<OutlineCache*>(text), static_cast<OutlineCache*>(shadow));
}

int32_t EffectEngineHost::CopyOutline(void* to, const void* from) {
  // Null pointers are turned away by the free function, which returns 0 for them.
  return ::CopyOutline(static_cast<OutlineCache*>(to), static_cast<const OutlineCache*>(from));
}
