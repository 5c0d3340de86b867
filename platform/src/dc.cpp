/*
 * Draws packed DIBs onto a borrowed QImage or QPainter through device contexts that callers reach
 * by handle. StretchDibPacked looks the context up, shifts the destination by the window and
 * viewport origins, cuts it to the effective clip and finds the nearest source pixel for what is
 * left. The result goes straight into an RGB32 image, and through painter() for other targets. An
 * image target gets a QPainter of its own on first demand; the destructor ends it, so the image
 * has to outlive the context.
 */
#include "qvn/dc.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "qvn/dibpixels.h"
#include "qvn/handles.h"

namespace qvn {

DeviceContext::DeviceContext(QImage* target, int32_t dpiX, int32_t dpiY, int32_t technology)
    : image_(target),
      width_(target ? target->width() : 0),
      height_(target ? target->height() : 0),
      dpiX_(dpiX),
      dpiY_(dpiY),
      technology_(technology) {}

DeviceContext::DeviceContext(QPainter* target, int32_t deviceWidth, int32_t deviceHeight,
                             int32_t dpiX, int32_t dpiY, int32_t technology)
    : painter_(target),
      width_(deviceWidth),
      height_(deviceHeight),
      dpiX_(dpiX),
      dpiY_(dpiY),
      technology_(technology) {}

DeviceContext::~DeviceContext() { endPainting(); }

// A painter handed in by the caller wins and is never ended here. Otherwise one is opened on the
// image and reused until endPainting(); the next call then opens a new one. Null when there is no
// image or it is a null image.
QPainter* DeviceContext::painter() {
  if (painter_) return painter_;
  if (!ownPainter_ && image_ && !image_->isNull()) ownPainter_ = std::make_unique<QPainter>(image_);
  return ownPainter_.get();
}

void DeviceContext::endPainting() {
  if (ownPainter_) {
    ownPainter_->end();
    ownPainter_.reset();
  }
}

int32_t DeviceContext::deviceCaps(int32_t index) const {
  switch (index) {
    case TECHNOLOGY: return technology_;
    case HORZRES: return width_;
    case VERTRES: return height_;
    case HORZSIZE: return dpiX_ ? width_ * 254 / (dpiX_ * 10) : 0;
    // Pixels * 25.4 / dpi in whole numbers, rounded down: 600 pixels at 96 dpi give 152400 / 960 =
    // 158 mm. A dpi of 0 answers 0 instead of dividing by it.
    case VERTSIZE: return dpiY_ ? height_ * 254 / (dpiY_ * 10) : 0;
    case LOGPIXELSX: return dpiX_;
    case LOGPIXELSY: return dpiY_;
    case BITSPIXEL: return image_ && image_->depth() < 24 ? image_->depth() : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0;
  }
}

int32_t DeviceContext::setMapMode(int32_t mode) {
  // toDevice() only shifts and has no scale, so no other mode can be honoured; 0 reports the
  // refusal.
  if (mode != MM_TEXT) return 0;
  const int32_t old = mapMode_;
  mapMode_ = mode;
  return old;
}

DcPoint DeviceContext::toDevice(DcPoint p) const {
  return {p.x - windowOrg_.x + viewportOrg_.x, p.y - windowOrg_.y + viewportOrg_.y};
}

// The clip cut to the device area. When the two do not meet, the edges come out crossed (left >=
// right), so a caller has to test for that before using the size.
DcRect DeviceContext::effectiveClip() const {
  DcRect r{0, 0, width_, height_};
  if (clip_) {
    r.left = std::max(r.left, clip_->left);
    r.top = std::max(r.top, clip_->top);
    r.right = std::min(r.right, clip_->right);
    r.bottom = std::min(r.bottom, clip_->bottom);
  }
  return r;
}

namespace {
HandleTable<DeviceContext>& DcTable() {
  static HandleTable<DeviceContext> table(HandleKind::DeviceContext);
  return table;
}

// Source coordinate of a destination pixel centre, nearest neighbour.
// d is the pixel's offset from the destination origin (may count backwards
// for a mirrored destination).
int32_t MapCoord(int64_t d, int64_t wDst, int64_t wSrc) {
  // (d + 0.5) * wSrc / wDst, floored; wDst may be negative (mirror).
  const int64_t num = (2 * d + (wDst > 0 ? 1 : -1)) * wSrc;
  const int64_t den = 2 * wDst;
  // Division truncates toward zero, so a negative inexact quotient is lowered by one to get the
  // floor. With 4 source pixels on 2, d = 0 gives 4 / 4 = 1 and d = 1 gives 12 / 4 = 3.
  int64_t q = num / den;
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
  return static_cast<int32_t>(q);
}
}  // namespace

uint32_t RegisterDc(std::unique_ptr<DeviceContext> dc) { return DcTable().Add(std::move(dc)); }
DeviceContext* DcFromHandle(uint32_t hdc) { return DcTable().Get(hdc); }
bool DeleteDcHandle(uint32_t hdc) { return DcTable().Remove(hdc) != nullptr; }

int32_t GetDeviceCaps(uint32_t hdc, int32_t index) {
  DeviceContext* dc = DcFromHandle(hdc);
  return dc ? dc->deviceCaps(index) : 0;
}

int32_t StretchDibPacked(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                         int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc,
                         const void* packedDib, size_t size, uint32_t rop) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || !packedDib || rop != SRCCOPY || wDst == 0 || hDst == 0 || wSrc <= 0 || hSrc <= 0)
    return 0;
  std::vector<uint32_t> src;
  int32_t sw = 0, sh = 0;
  if (!DibToRgb32(packedDib, size, &src, &sw, &sh)) return 0;
  // Destination rectangle in device pixels, normalised; mirroring stays in
  // the coordinate mapping.
  const DcPoint o = dc->toDevice({xDst, yDst});
  // A negative extent covers the pixels before the origin: o.x = 10 with wDst = -4 spans 6 up to
  // 10. The sums are 64-bit so that a large extent cannot overflow.
  const int64_t x0 = std::min<int64_t>(o.x, int64_t(o.x) + wDst);
  const int64_t x1 = std::max<int64_t>(o.x, int64_t(o.x) + wDst);
  const int64_t y0 = std::min<int64_t>(o.y, int64_t(o.y) + hDst);
  const int64_t y1 = std::max<int64_t>(o.y, int64_t(o.y) + hDst);
  const DcRect clip = dc->effectiveClip();
  const int64_t cx0 = std::max<int64_t>(x0, clip.left), cx1 = std::min<int64_t>(x1, clip.right);
  const int64_t cy0 = std::max<int64_t>(y0, clip.top), cy1 = std::min<int64_t>(y1, clip.bottom);
  if (cx0 >= cx1 || cy0 >= cy1) return hSrc;  // nothing visible is not a failure
  const int32_t pw = static_cast<int32_t>(cx1 - cx0), ph = static_cast<int32_t>(cy1 - cy0);
  // Mirrored destinations count from their far edge.
  auto srcX = [&](int64_t dx) {
    // For o.x = 10 and wDst = -4, pixel 9 maps with d = 0 and pixel 6 with d = 3, so the picture
    // runs right to left.
    return wDst > 0 ? xSrc + MapCoord(dx - o.x, wDst, wSrc)
                    : xSrc + MapCoord(o.x - 1 - dx, -int64_t(wDst), wSrc);
  };
  auto srcY = [&](int64_t dy) {
    return hDst > 0 ? ySrc + MapCoord(dy - o.y, hDst, hSrc)
                    : ySrc + MapCoord(o.y - 1 - dy, -int64_t(hDst), hSrc);
  };
  // The column mapping is the same for all rows, so it is worked out once.
  std::vector<int32_t> xs(pw);
  for (int32_t i = 0; i < pw; ++i) xs[i] = srcX(cx0 + i);
  QImage piece(pw, ph, QImage::Format_ARGB32);
  piece.fill(Qt::transparent);  // source pixels outside the picture leave the target alone
  for (int32_t j = 0; j < ph; ++j) {
    const int32_t sy = srcY(cy0 + j);
    uint32_t* out = reinterpret_cast<uint32_t*>(piece.scanLine(j));
    if (sy < 0 || sy >= sh) continue;
    const uint32_t* in = src.data() + static_cast<size_t>(sy) * sw;
    for (int32_t i = 0; i < pw; ++i) {
      const int32_t sx = xs[i];
      if (sx >= 0 && sx < sw) out[i] = in[sx];
    }
  }
  // The top byte tells a copied pixel from the transparent fill; pixels where it is 0 keep what
  // the image already had.
  if (QImage* img = dc->image(); img && img->format() == QImage::Format_RGB32) {
    // Fast path for back-buffers: write the rows straight in.
    for (int32_t j = 0; j < ph; ++j) {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(piece.constScanLine(j));
      uint32_t* out = reinterpret_cast<uint32_t*>(img->scanLine(static_cast<int>(cy0) + j)) + cx0;
      for (int32_t i = 0; i < pw; ++i)
        if (in[i] >> 24) out[i] = in[i];
    }
    return hSrc;
  }
  QPainter* p = dc->painter();
  if (!p) return 0;
  p->save();
  // The piece is already in device pixels and cut to the clip, so the painter's own transform and
  // clipping must not act on it again; save() and restore() bring them back for the caller.
  p->resetTransform();
  p->setClipping(false);
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(QPoint(static_cast<int>(cx0), static_cast<int>(cy0)), piece);
  p->restore();
  return hSrc;
}

}  // namespace qvn
