// Device contexts: the one place the system's drawing code paints through.
// A context draws into a QImage (window back buffers, memory bitmaps,
// pictures), through a QPainter (printers, PDF) or into a recording (the
// layer's in-memory metafiles), with its device resolution and technology and
// the drawing state that the functions of qvn/gdi/gdi.h set: mapping, clip,
// selected objects, modes and colours, the current position and the path.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qvn/export.h"
#include "qvn/gdi/gdi_geom.h"

class QImage;
class QPainter;

namespace qvn {

struct GdiObject;
class DrawSink;
// Device technologies (GetDeviceCaps TECHNOLOGY).
constexpr int32_t DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
// GetDeviceCaps indices.
constexpr int32_t TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10,
                  BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, LOGPIXELSX = 88, LOGPIXELSY = 90;
// Raster operation of StretchDibPacked.
constexpr uint32_t SRCCOPY = 0x00CC0020u;

// The state that SaveDC keeps and RestoreDC brings back.
struct DcState {
  geom::Mapping map;
  std::optional<QRegion> clip;  // device pixels; none: the whole device
  uint32_t hPen = 0, hBrush = 0, hFont = 0, hPalette = 0;
  std::shared_ptr<const GdiObject> pen, brush, font;  // kept alive while selected
  int32_t bkMode = 2;           // OPAQUE
  uint32_t bkColor = 0xFFFFFF;  // COLORREF
  uint32_t textColor = 0;
  int32_t rop2 = 13;            // R2_COPYPEN
  int32_t polyFillMode = 1;     // ALTERNATE
  int32_t stretchMode = 1;      // BLACKONWHITE
  uint32_t textAlign = 0;
  DcPoint current;              // logical
  DcPoint brushOrg;             // device
};

enum class DcKind { Image, Painter, Memory, Metafile };

class QVN_EXPORT DeviceContext {
 public:
  // A context drawing into an image (memory bitmaps, window back-buffers).
  // The image must outlive the context.
  explicit DeviceContext(QImage* target, int32_t dpiX = 96, int32_t dpiY = 96,
                         int32_t technology = DT_RASDISPLAY);
  // A context drawing through a painter (printers, PDF) whose device is
  // deviceWidth x deviceHeight pixels. The painter must outlive the context.
  DeviceContext(QPainter* target, int32_t deviceWidth, int32_t deviceHeight, int32_t dpiX,
                int32_t dpiY, int32_t technology);
  // A memory context (a 1 x 1 bitmap until one is selected) or a metafile
  // context (drawing is recorded, nothing is painted).
  DeviceContext(DcKind kind, int32_t dpiX, int32_t dpiY);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  QImage* image() const { return image_; }
  // The painter to draw with: the given one while it is active, or one
  // opened on the image on first use (closed by the destructor or by
  // endPainting). Null while there is nothing to paint on (a printer before
  // its document starts).
  QPainter* painter();
  void endPainting();

  int32_t deviceCaps(int32_t index) const;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  DcKind kind() const { return kind_; }

  // Printer contexts: the printable area (width x height device pixels) and
  // the paper around it change with the printer's settings.
  struct PhysicalPage {
    int32_t width = 0, height = 0;      // the whole paper, device pixels
    int32_t offsetX = 0, offsetY = 0;   // the printable area's corner on it
  };
  void setDevice(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, PhysicalPage paper);
  // Keeps `owner` (the print job behind a printer context) alive exactly as
  // long as the context.
  void attach(std::shared_ptr<void> owner) { owner_ = std::move(owner); }
  int32_t dpiX() const { return dpiX_; }
  int32_t dpiY() const { return dpiY_; }

  int32_t mapMode() const { return state_.map.mode; }
  // Returns the previous mode, 0 for an unknown one. The fixed modes set
  // their extents from the device resolution.
  int32_t setMapMode(int32_t mode);
  DcPoint windowOrg() const { return state_.map.windowOrg; }
  DcPoint viewportOrg() const { return state_.map.viewportOrg; }
  void setWindowOrg(DcPoint p) { state_.map.windowOrg = p; }
  void setViewportOrg(DcPoint p) { state_.map.viewportOrg = p; }
  // Extents change only in MM_ISOTROPIC and MM_ANISOTROPIC (false otherwise).
  bool setWindowExt(DcPoint e);
  bool setViewportExt(DcPoint e);
  DcPoint toDevice(DcPoint logical) const;
  geom::PointF toDeviceF(DcPoint logical) const;
  DcPoint toLogical(DcPoint device) const;

  // Clip in device pixels; none means the whole device. clipRect gives its
  // bounding rectangle.
  std::optional<DcRect> clipRect() const;
  void setClipRect(std::optional<DcRect> r);
  // The device area that drawing may touch: the device bounds cut by the clip.
  DcRect effectiveClip() const;

  DcState& state() { return state_; }
  const DcState& state() const { return state_; }
  // SaveDC: the new level (1 for the first). RestoreDC: level > 0 that
  // level, < 0 relative to the newest; false when there is no such level.
  int32_t save();
  bool restore(int32_t level);

  // The path being built (device coordinates) while pathOpen().
  std::vector<geom::PathPoint>& path() { return path_; }
  bool pathOpen() const { return pathState_ == 1; }
  bool pathClosed() const { return pathState_ == 2; }
  void setPathState(int s) { pathState_ = s; }

  // Where drawing goes: the painter of the target, or the recording.
  DrawSink* sink() { return sink_.get(); }
  // Replaces where drawing goes (printers put their own sink in front).
  void setSink(std::unique_ptr<DrawSink> sink);
  // Memory contexts: the selected bitmap's image (shared with the bitmap).
  void selectImage(std::shared_ptr<QImage> image);
  const std::shared_ptr<QImage>& selectedImage() const { return bitmap_; }
  uint32_t hBitmap = 0;  // the selected bitmap's handle (memory contexts)

 private:
  std::shared_ptr<void> owner_;  // first: it outlives everything below
  QImage* image_ = nullptr;
  QPainter* painter_ = nullptr;
  std::unique_ptr<QPainter> ownPainter_;
  std::shared_ptr<QImage> bitmap_;
  DcKind kind_ = DcKind::Image;
  int32_t width_ = 0, height_ = 0;
  int32_t dpiX_ = 96, dpiY_ = 96;
  int32_t technology_ = DT_RASDISPLAY;
  PhysicalPage paper_;
  DcState state_;
  std::vector<DcState> saved_;
  std::vector<geom::PathPoint> path_;
  int pathState_ = 0;  // 0 none, 1 open, 2 closed
  std::unique_ptr<DrawSink> sink_;
};

// Device-context handles (kind DeviceContext). The table owns the context.
QVN_EXPORT uint32_t RegisterDc(std::unique_ptr<DeviceContext> dc);
QVN_EXPORT DeviceContext* DcFromHandle(uint32_t hdc);
// True when the handle was live; the context is destroyed.
QVN_EXPORT bool DeleteDcHandle(uint32_t hdc);

QVN_API int32_t GetDeviceCaps(uint32_t hdc, int32_t index);

// The pixels of a logical rectangle of a context that draws into an image
// (window back buffers, memory bitmaps, pictures) as an RGB32 image of the
// rectangle's device size; what lies outside the device is black. A null
// image for a context without pixels (printer, metafile), an empty rectangle
// or one above kMaxDibPixels.
QVN_EXPORT QImage ReadDcPixels(uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height);

// Draws the source rectangle of a packed DIB (in picture pixels counted from
// the top-left corner, whatever the DIB's row order) stretched onto the
// logical destination rectangle, nearest neighbour; a negative destination
// width or height mirrors. Raster operations SRCCOPY, SRCINVERT, SRCAND,
// SRCPAINT and NOTSRCCOPY (others draw as SRCCOPY). Returns the number of source rows
// drawn, 0 on failure (bad handle, invalid DIB, empty rectangles).
QVN_EXPORT int32_t StretchDibPacked(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst,
                                    int32_t hDst, int32_t xSrc, int32_t ySrc, int32_t wSrc,
                                    int32_t hSrc, const void* packedDib, size_t size,
                                    uint32_t rop = SRCCOPY);

}  // namespace qvn
