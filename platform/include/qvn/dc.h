// Device contexts: the one place the system's drawing code paints through.
// This is the small core: a context over a QImage or a QPainter with its
// device resolution and technology, the text mapping mode (window and
// viewport origins), a device clip rectangle and stretched drawing of a
// packed DIB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "qvn/export.h"

class QImage;
class QPainter;

namespace qvn {

// Mapping modes.
constexpr int32_t MM_TEXT = 1;
// Device technologies (GetDeviceCaps TECHNOLOGY).
constexpr int32_t DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
// GetDeviceCaps indices.
constexpr int32_t TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10,
                  BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, LOGPIXELSX = 88, LOGPIXELSY = 90;
// Raster operation of StretchDibPacked.
constexpr uint32_t SRCCOPY = 0x00CC0020u;

struct DcPoint {
  int32_t x = 0, y = 0;
};
struct DcRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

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
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  QImage* image() const { return image_; }
  // The painter to draw with: the given one, or one opened on the image on
  // first use (closed by the destructor or by endPainting).
  QPainter* painter();
  void endPainting();

  int32_t deviceCaps(int32_t index) const;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  int32_t mapMode() const { return mapMode_; }
  // Only MM_TEXT exists in this core; other modes are refused (returns 0),
  // else the previous mode.
  int32_t setMapMode(int32_t mode);
  DcPoint windowOrg() const { return windowOrg_; }
  DcPoint viewportOrg() const { return viewportOrg_; }
  void setWindowOrg(DcPoint p) { windowOrg_ = p; }
  void setViewportOrg(DcPoint p) { viewportOrg_ = p; }
  DcPoint toDevice(DcPoint logical) const;

  // Clip rectangle in device pixels; none means the whole device.
  const std::optional<DcRect>& clipRect() const { return clip_; }
  void setClipRect(std::optional<DcRect> r) { clip_ = r; }
  // The device area that drawing may touch: the device bounds cut by the clip.
  DcRect effectiveClip() const;

 private:
  QImage* image_ = nullptr;
  QPainter* painter_ = nullptr;
  std::unique_ptr<QPainter> ownPainter_;
  int32_t width_ = 0, height_ = 0;
  int32_t dpiX_ = 96, dpiY_ = 96;
  int32_t technology_ = DT_RASDISPLAY;
  int32_t mapMode_ = MM_TEXT;
  DcPoint windowOrg_, viewportOrg_;
  std::optional<DcRect> clip_;
};

// Device-context handles (kind DeviceContext). The table owns the context.
QVN_EXPORT uint32_t RegisterDc(std::unique_ptr<DeviceContext> dc);
QVN_EXPORT DeviceContext* DcFromHandle(uint32_t hdc);
// True when the handle was live; the context is destroyed.
QVN_EXPORT bool DeleteDcHandle(uint32_t hdc);

QVN_API int32_t GetDeviceCaps(uint32_t hdc, int32_t index);

// Draws the source rectangle of a packed DIB (in picture pixels counted from
// the top-left corner, whatever the DIB's row order) stretched onto the
// logical destination rectangle, nearest neighbour; a negative destination
// width or height mirrors. Only SRCCOPY. Returns the number of source rows
// drawn, 0 on failure (bad handle, invalid DIB, empty rectangles).
QVN_EXPORT int32_t StretchDibPacked(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst,
                                    int32_t hDst, int32_t xSrc, int32_t ySrc, int32_t wSrc,
                                    int32_t hSrc, const void* packedDib, size_t size,
                                    uint32_t rop = SRCCOPY);

}  // namespace qvn
