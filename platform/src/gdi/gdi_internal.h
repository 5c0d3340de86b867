// Inside the drawing layer: the drawing objects behind GdiObject handles and
// the sinks that device-space drawing goes to (a painter, or a recording).
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "gdi/font_internal.h"

namespace qvn {

// A rectangle's edges, right and bottom one past its last pixel, worked out
// in 64 bits: a region read from a file may reach the ends of the coordinate
// range, where QRect's width and height overflow.
inline DcRect EdgesOf(const QRect& q) {
  auto past = [](int v) { return int32_t(std::min<int64_t>(int64_t(v) + 1, INT32_MAX)); };
  return DcRect{q.left(), q.top(), past(q.right()), past(q.bottom())};
}

// The region rectangle between two edges in any order, cut to a range where
// QRegion's own arithmetic holds (far beyond any device).
inline constexpr int32_t kRegionFar = 1 << 29;
inline QRect RectOfEdges(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  auto cut = [](int32_t v) { return std::clamp(v, -kRegionFar, kRegionFar); };
  x0 = cut(x0), y0 = cut(y0), x1 = cut(x1), y1 = cut(y1);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

enum class GdiType { Pen, Brush, Font, Bitmap, Region, Palette, Metafile, EnhMetafile };

struct PenSpec {
  uint32_t style = PS_SOLID;  // style, cap, join and type bits
  int32_t width = 0;          // logical units (geometric) or 0/1 (cosmetic)
  COLORREF color = 0;
  bool ext = false;           // made by ExtCreatePen
  std::vector<uint32_t> user;  // PS_USERSTYLE lengths
};
struct BrushSpec {
  uint32_t style = BS_SOLID;
  COLORREF color = 0;
  int32_t hatch = 0;
  std::shared_ptr<const QImage> pattern;  // BS_DIBPATTERN: RGB32 pixels
};
struct MetafileData;

struct GdiObject {
  GdiType type = GdiType::Pen;
  bool stock = false;
  PenSpec pen;
  BrushSpec brush;
  LOGFONTA font{};
  std::shared_ptr<QImage> bitmap;  // RGB32
  geom::Figures region;            // closed polygons, device coordinates
  int32_t regionFill = ALTERNATE;
  std::vector<PALETTEENTRY> palette;
  std::shared_ptr<const MetafileData> metafile;
  std::shared_ptr<const std::vector<uint8_t>> enhMetafile;  // the records' bytes
};

// Objects by handle; nullptr for anything else. The shared pointer keeps an
// object alive while a context holds it selected.
std::shared_ptr<GdiObject> GdiGet(uint32_t h);
uint32_t GdiAdd(std::unique_ptr<GdiObject> obj);

// A pen resolved to device units for one drawing call.
struct DevPen {
  bool null = false;
  bool cosmetic = true;         // one-pixel lines stepped pixel by pixel
  std::vector<int32_t> pixelStyle;  // cosmetic on/off runs (empty: solid)
  double width = 1;             // geometric width in device pixels
  std::vector<double> dashes;   // geometric on/off lengths in device pixels
  uint32_t cap = PS_ENDCAP_ROUND, join = PS_JOIN_ROUND;
  COLORREF color = 0;
};

// The attributes every device-space drawing call carries.
struct DrawAttrs {
  int32_t rop2 = R2_COPYPEN;
  int32_t bkMode = OPAQUE;
  COLORREF bkColor = 0xFFFFFF;
  DcPoint brushOrg;
  std::shared_ptr<const QRegion> clip;  // none: the whole device
};

// Device-space drawing. Figures are in device coordinates, which name pixel
// centres; the pixels a figure covers follow the pixel rule of gdi_geom.h.
class DrawSink {
 public:
  virtual ~DrawSink() = default;
  virtual void fill(const geom::Figures& figs, int32_t fillMode, const BrushSpec& brush,
                    const DrawAttrs& a) = 0;
  virtual void stroke(const geom::Figures& figs, const DevPen& pen, const DrawAttrs& a) = 0;
  // A picture drawn into the device rectangle dst (scaled nearest-neighbour
  // when the sizes differ; a negative width or height mirrors) with a
  // ternary raster operation.
  virtual void image(const QImage& piece, const DcRect& dst, uint32_t rop, const DrawAttrs& a) = 0;
  // A rectangle of the destination changed by a raster operation that
  // needs no source (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS).
  virtual void patBlt(const DcRect& r, const BrushSpec& brush, uint32_t rop, const DrawAttrs& a) = 0;
  virtual void pixel(DcPoint p, COLORREF c, const DrawAttrs& a) = 0;
  // A line of text in device units (font_internal.h).
  virtual void text(const TextRun& run, const DrawAttrs& a) = 0;
};

// One drawing call of a recording, in the recording's device units.
struct RecordedOp {
  enum Kind { Fill, Stroke, Image, PatBlt, Pixel, Text } kind = Fill;
  geom::Figures figs;
  int32_t fillMode = ALTERNATE;
  BrushSpec brush;
  DevPen pen;
  DrawAttrs attrs;
  QImage image;
  DcRect rect;
  uint32_t rop = 0;
  DcPoint pt;
  COLORREF color = 0;
  TextRun text;
};

// What a metafile handle holds: old-format bits, or a recording.
struct MetafileData {
  bool recorded = false;
  std::vector<uint8_t> wmf;  // the metafile header first
  std::vector<RecordedOp> ops;
  bool hasBounds = false;
  DcRect bounds;
};

// Plays old-format metafile bits (header first) into a context through its
// current mapping.
bool PlayWmfBits(uint32_t hdc, const uint8_t* data, size_t size);

std::unique_ptr<DrawSink> MakePainterSink(DeviceContext* dc);
// The recording of an in-memory metafile; the sink records into `data`.
std::unique_ptr<DrawSink> MakeRecordingSink(std::shared_ptr<MetafileData> data);
std::shared_ptr<MetafileData> RecordingOf(DrawSink* sink);

// The stock pen, brush, font and palette of a new context.
void SelectDefaultObjects(DcState& s);
// The stock 1 x 1 bitmap of new memory contexts.
uint32_t DefaultBitmapHandle();
// Regions as pixel sets, by the pixel rule.
QRegion FiguresToRegion(const geom::Figures& figs, int32_t fillMode);
// The same over the rows [rowFrom, rowTo) only.
QRegion FiguresToRegion(const geom::Figures& figs, int32_t fillMode, int32_t rowFrom, int32_t rowTo);
QRegion RegionOf(const GdiObject& region);
int32_t KindOfRegion(const QRegion& r);

// The attributes of a context's current state.
DrawAttrs AttrsOf(DeviceContext& dc);
// The context's selected pen in device units.
DevPen DevPenOf(const DeviceContext& dc, const PenSpec& pen);
// Plays a recorded metafile into dc through its current logical mapping.
bool PlayRecording(DeviceContext& dc, const MetafileData& data);

}  // namespace qvn
