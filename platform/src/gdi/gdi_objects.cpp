// Drawing objects: pens, brushes, fonts, bitmaps, regions, palettes and
// metafiles behind GdiObject handles, the stock objects and system colours.
#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "gdi/gdi_internal.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/memory/handles.h"

namespace qvn {
namespace {

// Each creator builds a GdiObject and passes it to GdiAdd, which puts it in a slot of one handle
// table and returns the handle; GdiGet turns a handle back into a shared pointer. Selecting a pen,
// brush or font stores both handle and pointer in the context's state, so deletion only takes the
// object out of the table. Stock objects and system colour brushes are made once, on first use,
// and carry a flag that makes DeleteObject leave them alone. Regions are kept as polygons and
// turned into pixel sets only when a question needs one.
struct GdiSlot {
  std::shared_ptr<GdiObject> obj;
};

// Built on the first call, so code that runs during static initialisation can already add objects,
// and handles still resolve while other statics are being destroyed at exit.
HandleTable<GdiSlot>& Table() {
  // Never destroyed, like the other handle tables of the layer.
  static auto* table = new HandleTable<GdiSlot>(HandleKind::GdiObject);
  return *table;
}

// Valid indices are 0 to 19. An index for which MakeStock builds nothing keeps handle 0.
constexpr int kStockCount = 20;

std::unique_ptr<GdiObject> MakeBrush(uint32_t style, COLORREF color, int32_t hatch) {
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Brush;
  o->brush.style = style;
  // Only the three colour bytes are kept: 0x020000FF is stored as 0x0000FF, plain red.
  o->brush.color = color & 0xFFFFFF;
  o->brush.hatch = hatch;
  return o;
}

// The style is stored as given: ExtCreatePen passes cap, join and type bits along with it, while
// CreatePen masks them off first.
std::unique_ptr<GdiObject> MakePen(uint32_t style, int32_t width, COLORREF color) {
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Pen;
  o->pen.style = style;
  o->pen.width = width;
  o->pen.color = color & 0xFFFFFF;
  return o;
}

// Returns null for an index that names no object, so callers must test the result.
std::unique_ptr<GdiObject> MakeStock(int i) {
  std::unique_ptr<GdiObject> o;
  switch (i) {
    case WHITE_BRUSH: o = MakeBrush(BS_SOLID, 0xFFFFFF, 0); break;
    case LTGRAY_BRUSH: o = MakeBrush(BS_SOLID, 0xC0C0C0, 0); break;
    case GRAY_BRUSH: o = MakeBrush(BS_SOLID, 0x808080, 0); break;
    case DKGRAY_BRUSH: o = MakeBrush(BS_SOLID, 0x404040, 0); break;
    case BLACK_BRUSH: o = MakeBrush(BS_SOLID, 0, 0); break;
    case NULL_BRUSH: o = MakeBrush(BS_NULL, 0, 0); break;
    case WHITE_PEN: o = MakePen(PS_SOLID, 0, 0xFFFFFF); break;
    case BLACK_PEN: o = MakePen(PS_SOLID, 0, 0); break;
    case NULL_PEN: o = MakePen(PS_NULL, 0, 0); break;
    case DC_BRUSH: o = MakeBrush(BS_SOLID, 0xFFFFFF, 0); break;
    case DC_PEN: o = MakePen(PS_SOLID, 0, 0); break;
    case DEFAULT_PALETTE:
      o = std::make_unique<GdiObject>();
      o->type = GdiType::Palette;
      break;
    // This entry is internal: GetStockObject refuses index 9, and only DefaultBitmapHandle gives
    // the handle out.
    case 9:  // the 1 x 1 bitmap of new memory contexts
      o = std::make_unique<GdiObject>();
      o->type = GdiType::Bitmap;
      o->bitmap = std::make_shared<QImage>(1, 1, QImage::Format_RGB32);
      o->bitmap->fill(0xFFFFFFFFu);
      break;
    default:  // fonts
      // DEFAULT_PALETTE has a number inside this range, but its own case above catches it first.
      if (i >= OEM_FIXED_FONT && i <= DEFAULT_GUI_FONT) {
        o = std::make_unique<GdiObject>();
        o->type = GdiType::Font;
        // A negative height asks for the character height, a positive one for the whole cell
        // including internal leading.
        o->font.lfHeight = i == DEFAULT_GUI_FONT ? -12 : 16;
        o->font.lfWeight = 400;
        o->font.lfCharSet = 128;  // SHIFTJIS_CHARSET
        if (i == OEM_FIXED_FONT || i == ANSI_FIXED_FONT || i == SYSTEM_FIXED_FONT)
          o->font.lfPitchAndFamily = 1;
      }
      break;
  }
  if (o) o->stock = true;
  return o;
}

// The initialiser runs once, on the first call. MakeStock must therefore not ask for a stock
// object itself, as that would enter the same initialiser again.
std::array<uint32_t, kStockCount>& StockHandles() {
  static std::array<uint32_t, kStockCount> handles = [] {
    std::array<uint32_t, kStockCount> h{};
    for (int i = 0; i < kStockCount; ++i)
      if (auto o = MakeStock(i)) h[i] = GdiAdd(std::move(o));
    return h;
  }();
  return handles;
}

// The classic system colours (COLORREF).
constexpr COLORREF kSysColors[] = {
    0xC8D0D4, 0x808000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC0C0C0,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x000000, 0xDFDFDF, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4};
// Comes to 31, so indices 0 to 30 are valid. Red is the low byte of an entry: 0x6A240A is red
// 0x0A, green 0x24, blue 0x6A, a dark blue.
constexpr int kSysColorCount = sizeof(kSysColors) / sizeof(kSysColors[0]);

int32_t RegionKind(const QRegion& r) {
  // Tested first because an empty region has no rectangles and would otherwise count as complex.
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// The caller gets its own share of the object, which stays valid for as long as it is held, even
// if the handle is deleted meanwhile.
std::shared_ptr<GdiObject> GdiGet(uint32_t h) {
  GdiSlot* s = Table().Get(h);
  return s ? s->obj : nullptr;
}

// Takes ownership in every case; a null object gives handle 0.
uint32_t GdiAdd(std::unique_ptr<GdiObject> obj) {
  if (!obj) return 0;
  auto slot = std::make_unique<GdiSlot>();
  slot->obj = std::shared_ptr<GdiObject>(std::move(obj));
  return Table().Add(std::move(slot));
}

// Handle and pointer of the pen, brush and font must change together, since GetCurrentObject
// reports the handle alone. The palette is held by handle only.
void SelectDefaultObjects(DcState& s) {
  s.hPen = GetStockObject(BLACK_PEN);
  s.pen = GdiGet(s.hPen);
  s.hBrush = GetStockObject(WHITE_BRUSH);
  s.brush = GdiGet(s.hBrush);
  s.hFont = GetStockObject(SYSTEM_FONT);
  s.font = GdiGet(s.hFont);
  s.hPalette = GetStockObject(DEFAULT_PALETTE);
}

uint32_t DefaultBitmapHandle() { return StockHandles()[9]; }

QRegion FiguresToRegion(const geom::Figures& figs, int32_t fillMode) {
  // Regions reach far beyond any device, but not without end: rows outside
  // this window are cut off.
  constexpr int32_t kRows = 1 << 24;
  return FiguresToRegion(figs, fillMode, -kRows, kRows);
}

QRegion FiguresToRegion(const geom::Figures& figs, int32_t fillMode, int32_t rowFrom, int32_t rowTo) {
  const std::vector<geom::PixelRun> runs = geom::CoveredRuns(figs, fillMode, rowFrom, rowTo);
  std::vector<QRect> rects;
  rects.reserve(runs.size());
  // The far edges of a run are exclusive: x0 = 2 and x1 = 5 give a width of 3, pixels 2 to 4.
  for (const geom::PixelRun& r : runs) rects.emplace_back(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  QRegion out;
  // The runs are in the banded order a region keeps (rows down, runs right,
  // runs of one band alike in height, none touching), so they are taken as
  // they are.
  if (!rects.empty()) out.setRects(rects.data(), static_cast<int>(rects.size()));
  return out;
}

// Worked out afresh on each call, so code that changes the figures has no stored pixel set to
// update.
QRegion RegionOf(const GdiObject& o) { return FiguresToRegion(o.region, o.regionFill); }

int32_t KindOfRegion(const QRegion& r) { return RegionKind(r); }

// ---------------------------------------------------------------------------

uint32_t GetStockObject(int32_t index) {
  if (index < 0 || index >= kStockCount || index == 9) return 0;
  return StockHandles()[index];
}

COLORREF GetSysColor(int32_t index) {
  // An index out of range gives 0, which can't be told from a black entry.
  return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0;
}

// The first call makes the brushes for the whole table, whatever the index. They are shared by all
// callers, hence the stock flag: a caller's DeleteObject reports success but leaves them in place.
uint32_t GetSysColorBrush(int32_t index) {
  static std::array<uint32_t, kSysColorCount> brushes = [] {
    std::array<uint32_t, kSysColorCount> b{};
    for (int i = 0; i < kSysColorCount; ++i) {
      auto o = MakeBrush(BS_SOLID, kSysColors[i], 0);
      o->stock = true;
      b[i] = GdiAdd(std::move(o));
    }
    return b;
  }();
  return index >= 0 && index < kSysColorCount ? brushes[index] : 0;
}

uint32_t CreatePen(uint32_t style, int32_t width, COLORREF color) {
  const uint32_t s = style & PS_STYLE_MASK;
  // Refuses PS_USERSTYLE and PS_ALTERNATE, whose numbers lie above PS_INSIDEFRAME; those need
  // ExtCreatePen.
  if (s > PS_INSIDEFRAME) return 0;
  return GdiAdd(MakePen(s, std::max(0, width), color));
}

uint32_t ExtCreatePen(uint32_t style, uint32_t width, const LOGBRUSH* brush, uint32_t styleCount,
                      const uint32_t* styles) {
  if (!brush) return 0;
  const uint32_t s = style & PS_STYLE_MASK;
  const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
  // A user style needs 1 to 16 lengths, and any other style must come with a count of zero.
  if (s == PS_USERSTYLE) {
    if (styleCount == 0 || styleCount > 16 || !styles) return 0;
  } else if (styleCount != 0) {
    return 0;
  }
  // Cosmetic pens are one pixel wide, so no other width is accepted for them.
  if (!geometric && width != 1) return 0;
  // A larger width would turn negative in the signed field.
  if (width > 0x7FFFFFFFu) return 0;
  auto o = MakePen(style, static_cast<int32_t>(width), brush->lbColor);
  o->pen.ext = true;
  // A null brush makes an invisible pen: only the style bits are replaced, while cap, join and
  // type stay as given.
  if (brush->lbStyle == BS_NULL) o->pen.style = (style & ~PS_STYLE_MASK) | PS_NULL;
  if (s == PS_USERSTYLE) o->pen.user.assign(styles, styles + styleCount);
  return GdiAdd(std::move(o));
}

uint32_t CreateSolidBrush(COLORREF color) { return GdiAdd(MakeBrush(BS_SOLID, color, 0)); }

uint32_t CreateHatchBrush(int32_t hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
  return GdiAdd(MakeBrush(BS_HATCHED, color, hatch));
}

uint32_t CreateBrushIndirect(const LOGBRUSH* b) {
  if (!b) return 0;
  switch (b->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(b->lbColor);
    case BS_NULL: return GdiAdd(MakeBrush(BS_NULL, 0, 0));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int32_t>(b->lbHatch), b->lbColor);
    default: return 0;
  }
}

uint32_t CreateDIBPatternBrushPt(const void* packedDib, size_t size) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  // DibToRgb32 sets w and h, so the size tests must follow it. Patterns are limited to 4096 pixels
  // a side.
  if (!packedDib || !DibToRgb32(packedDib, size, &px, &w, &h) || w <= 0 || h <= 0 || w > 4096 || h > 4096)
    return 0;
  auto img = std::make_shared<QImage>(w, h, QImage::Format_RGB32);
  // The decoded pixels are packed w to a row: with w = 10, row 2 starts at element 20. The size_t
  // casts keep the products from being worked out in 32 bits.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(img->scanLine(y), px.data() + size_t(y) * w, size_t(w) * 4);
  auto o = MakeBrush(BS_DIBPATTERNPT, 0, 0);
  o->brush.pattern = std::move(img);
  return GdiAdd(std::move(o));
}

uint32_t CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return 0;
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Font;
  o->font = *font;
  // The face name has 32 bytes and may arrive without a terminator; ending it here keeps later
  // string reads inside the array.
  o->font.lfFaceName[31] = '\0';
  return GdiAdd(std::move(o));
}

uint32_t CreatePalette(const PALETTEENTRY* entries, uint32_t count) {
  // A null pointer is accepted only with a count of zero, which makes an empty palette.
  if (count > 1024 || (count && !entries)) return 0;
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Palette;
  o->palette.assign(entries, entries + count);
  return GdiAdd(std::move(o));
}

uint32_t SelectPalette(uint32_t hdc, uint32_t palette, int32_t) {
  DeviceContext* dc = DcFromHandle(hdc);
  auto o = GdiGet(palette);
  if (!dc || !o || o->type != GdiType::Palette) return 0;
  const uint32_t old = dc->state().hPalette;
  dc->state().hPalette = palette;
  return old;
}

// Reports that no palette entries were remapped, or GDI_ERROR when the handle is not a context.
uint32_t RealizePalette(uint32_t hdc) { return DcFromHandle(hdc) ? 0 : 0xFFFFFFFFu; }

int32_t DeleteObject(uint32_t object) {
  auto o = GdiGet(object);
  if (!o) return 0;
  // Deleting a stock object counts as success but does nothing, as in Windows, so callers may
  // delete whatever they were handed.
  if (o->stock) return 1;
  // Drops the table's share only. A context that has the pen, brush or font selected keeps it
  // alive, though the handle no longer resolves.
  Table().Remove(object);
  return 1;
}

uint32_t GetObjectType(uint32_t object) {
  // Contexts are not GdiObjects, so they are looked up separately before the object table is
  // tried.
  if (DeviceContext* dc = DcFromHandle(object)) {
    switch (dc->kind()) {
      case DcKind::Memory: return OBJ_MEMDC;
      case DcKind::Metafile: return OBJ_METADC;
      default: return OBJ_DC;
    }
  }
  auto o = GdiGet(object);
  if (!o) return 0;
  switch (o->type) {
    // Both sorts of pen share one GdiType; only the ext flag tells them apart.
    case GdiType::Pen: return o->pen.ext ? OBJ_EXTPEN : OBJ_PEN;
    case GdiType::Brush: return OBJ_BRUSH;
    case GdiType::Font: return OBJ_FONT;
    case GdiType::Bitmap: return OBJ_BITMAP;
    case GdiType::Region: return OBJ_REGION;
    case GdiType::Palette: return OBJ_PAL;
    case GdiType::Metafile: return OBJ_METAFILE;
    case GdiType::EnhMetafile: return OBJ_ENHMETAFILE;
  }
  // The switch covers each enumerator, so this is reached only by a value outside the enum.
  return 0;
}

uint32_t GetCurrentObject(uint32_t hdc, uint32_t type) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc) return 0;
  switch (type) {
    case OBJ_PEN: case OBJ_EXTPEN: return dc->state().hPen;
    case OBJ_BRUSH: return dc->state().hBrush;
    case OBJ_FONT: return dc->state().hFont;
    case OBJ_PAL: return dc->state().hPalette;
    // The bitmap handle belongs to the context itself, not to its DcState like the others.
    case OBJ_BITMAP: return dc->hBitmap;
    default: return 0;
  }
}

// Returns the handle selected before, so that the caller can put it back, or 0 when nothing was
// selected.
uint32_t SelectObject(uint32_t hdc, uint32_t object) {
  DeviceContext* dc = DcFromHandle(hdc);
  auto o = GdiGet(object);
  if (!dc || !o) return 0;
  DcState& s = dc->state();
  uint32_t old = 0;
  switch (o->type) {
    case GdiType::Pen:
      old = s.hPen;
      s.hPen = object;
      s.pen = o;
      return old;
    case GdiType::Brush:
      old = s.hBrush;
      s.hBrush = object;
      s.brush = o;
      return old;
    case GdiType::Font:
      old = s.hFont;
      s.hFont = object;
      s.font = o;
      return old;
    case GdiType::Bitmap:
      // Checked before anything changes, so a refused bitmap leaves the old one selected.
      if (dc->kind() != DcKind::Memory || !o->bitmap) return 0;
      old = dc->hBitmap;
      dc->selectImage(o->bitmap);
      dc->hBitmap = object;
      return old;
    // The result here is SelectClipRgn's own code, not the handle of a previous object.
    case GdiType::Region: return static_cast<uint32_t>(SelectClipRgn(hdc, object));
    case GdiType::Palette: return SelectPalette(hdc, object, 0);
    case GdiType::Metafile:
    case GdiType::EnhMetafile: return 0;
  }
  return 0;
}

// Bitmaps ----------------------------------------------------------------------

uint32_t CreateCompatibleBitmap(uint32_t, int32_t width, int32_t height) {
  // The signs are tested first because a negative size would become huge when cast. The product
  // needs 64 bits: 70000 x 70000 is 4.9 billion.
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels) return 0;
  auto img = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
  // QImage signals a failed allocation by being null.
  if (img->isNull()) return 0;
  img->fill(0xFF000000u);
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Bitmap;
  o->bitmap = std::move(img);
  return GdiAdd(std::move(o));
}

uint32_t CreateBitmapFromDib(const void* packedDib, size_t size) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!packedDib || !DibToRgb32(packedDib, size, &px, &w, &h)) return 0;
  // The size limits are those of CreateCompatibleBitmap, which ignores its context argument. If it
  // refuses, the lookup below finds no object and 0 is returned.
  const uint32_t hbm = CreateCompatibleBitmap(0, w, h);
  auto o = GdiGet(hbm);
  if (!o) return 0;
  for (int32_t y = 0; y < h; ++y) std::memcpy(o->bitmap->scanLine(y), px.data() + size_t(y) * w, size_t(w) * 4);
  return hbm;
}

int32_t GetBitmapSize(uint32_t bitmap, int32_t* width, int32_t* height) {
  auto o = GdiGet(bitmap);
  if (!o || o->type != GdiType::Bitmap || !o->bitmap) return 0;
  // Either output may be null when the caller wants only the other.
  if (width) *width = o->bitmap->width();
  if (height) *height = o->bitmap->height();
  return 1;
}

uint32_t BitmapToDib(uint32_t bitmap, uint16_t bitCount) {
  auto o = GdiGet(bitmap);
  if (!o || o->type != GdiType::Bitmap || !o->bitmap) return 0;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return 0;
  const QImage& img = *o->bitmap;
  const uint32_t hdib = CreateDib(img.width(), img.height(), bitCount);
  if (!hdib) return 0;
  auto* base = static_cast<uint8_t*>(GlobalLock(hdib));
  // A failed lock and an unreadable header both end as an empty layout, so one branch cleans up
  // after both.
  const std::optional<DibLayout> l = base ? ParseDib(base, GlobalSize(hdib)) : std::nullopt;
  if (!l) {
    // Unlocks only what was locked, then frees the block, so a failure leaves nothing behind.
    if (base) GlobalUnlock(hdib);
    GlobalFree(hdib);
    return 0;
  }
  const uint32_t levels = bitCount <= 8 ? (1u << bitCount) : 0;
  for (int32_t y = 0; y < l->height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    // DIB rows are written bottom up: with a height of 3, image row 0 goes to stored row 2.
    uint8_t* row = base + l->bitsOffset + size_t(l->height - 1 - y) * l->stride;
    for (int32_t x = 0; x < l->width; ++x) {
      const uint32_t p = in[x];
      const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (bitCount == 32) {
        std::memcpy(row + x * 4, &p, 4);
        // The image's fourth byte is alpha or filler; the DIB's is reserved and set to zero.
        row[x * 4 + 3] = 0;
      } else if (bitCount == 24) {
        row[x * 3] = b;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = r;
      } else {
        // The grey ramp of CreateDib: the nearest level of the luminance.
        const uint32_t lum = (r * 299u + g * 587u + b * 114u) / 1000u;
        // Adding 127 rounds to the nearest level. With 4 bits, luminance 128 gives (128 * 15 +
        // 127) / 255 = 8; with 1 bit, 127 gives 0 and 128 gives 1.
        const uint32_t idx = (lum * (levels - 1) + 127) / 255;
        const int per = 8 / bitCount;
        // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = (per - 1 - x % per) * bitCount;
        // Several pixels share a byte, so each is merged in; this relies on the bits being zero
        // beforehand.
        row[x / per] = static_cast<uint8_t>(row[x / per] | (idx << shift));
      }
    }
  }
  GlobalUnlock(hdib);
  return hdib;
}

// Regions ---------------------------------------------------------------------

uint32_t CreatePolyPolygonRgn(const DcPoint* points, const int32_t* counts, int32_t polygons,
                              int32_t fillMode) {
  if (!points || !counts || polygons <= 0 || polygons > 65536) return 0;
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Region;
  // Any mode other than WINDING is taken as ALTERNATE.
  o->regionFill = fillMode == WINDING ? WINDING : ALTERNATE;
  // Runs through the points of all polygons and is never reset: with counts 2 and 4, the second
  // polygon reads points 2 to 5, although the first is dropped below.
  size_t at = 0;
  for (int32_t i = 0; i < polygons; ++i) {
    if (counts[i] < 0 || counts[i] > (1 << 20)) return 0;
    geom::Figure f;
    f.closed = true;
    for (int32_t k = 0; k < counts[i]; ++k, ++at)
      f.points.push_back({double(points[at].x), double(points[at].y)});
    // Fewer than three points enclose no area. If every polygon is dropped, the caller still gets
    // a valid, empty region.
    if (f.points.size() >= 3) o->region.push_back(std::move(f));
  }
  return GdiAdd(std::move(o));
}

uint32_t CreatePolygonRgn(const DcPoint* points, int32_t count, int32_t fillMode) {
  return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

uint32_t CreateRectRgn(int32_t l, int32_t t, int32_t r, int32_t b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The corners go round in order, so the outline does not cross itself.
  const DcPoint pts[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  return CreatePolygonRgn(pts, 4, ALTERNATE);
}

int32_t PtInRegion(uint32_t region, int32_t x, int32_t y) {
  auto o = GdiGet(region);
  if (!o || o->type != GdiType::Region) return 0;
  // Tests the figures directly, without building the pixel set. A handle that is not a region
  // gives 0 as well, just like a point outside.
  return geom::PixelCovered(o->region, o->regionFill, {x, y}) ? 1 : 0;
}

int32_t GetRgnBox(uint32_t region, DcRect* box) {
  auto o = GdiGet(region);
  if (!o || o->type != GdiType::Region || !box) return RGN_ERROR;
  // The box is that of the covered pixels, not of the polygon corners, and an empty region gives
  // an all-zero box.
  const QRegion r = RegionOf(*o);
  const QRect b = r.boundingRect();
  *box = r.isEmpty() ? DcRect{} : EdgesOf(b);
  return RegionKind(r);
}

int32_t OffsetRgn(uint32_t region, int32_t dx, int32_t dy) {
  auto o = GdiGet(region);
  if (!o || o->type != GdiType::Region) return RGN_ERROR;
  // Moves the points of the object itself, so every holder of the region sees the shift. The sums
  // are in doubles and can't overflow as 32-bit integers would.
  for (geom::Figure& f : o->region)
    for (geom::PointF& p : f.points) p = {p.x + dx, p.y + dy};
  // The pixel set is built here only to report the region's kind.
  return RegionKind(RegionOf(*o));
}

}  // namespace qvn
