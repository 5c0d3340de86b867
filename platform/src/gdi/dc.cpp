/*
 * Keeps the drawing state of image, painter, memory and metafile contexts and stretches packed
 * DIBs onto them. Mapping, clip and selected objects live in state_, which save() and restore()
 * stack as a whole; the target and its size lie outside it. StretchDibPacked maps the destination
 * corners through that state, then hands a metafile's sink the unscaled source, or scales the
 * visible pixels itself. Those go directly into an RGB32 image when a plain copy is enough, and to
 * the sink otherwise. Contexts are reached by handle through one table that lasts until the
 * process ends.
 */
#include "qvn/gdi/dc.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "gdi/gdi_internal.h"
#include "qvn/gdi/printer.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/handles.h"

namespace qvn {

DeviceContext::DeviceContext(QImage* target, int32_t dpiX, int32_t dpiY, int32_t technology)
    : image_(target),
      kind_(DcKind::Image),
      width_(target ? target->width() : 0),
      height_(target ? target->height() : 0),
      dpiX_(dpiX),
      dpiY_(dpiY),
      technology_(technology),
      sink_(MakePainterSink(this)) {
  SelectDefaultObjects(state_);
}

DeviceContext::DeviceContext(QPainter* target, int32_t deviceWidth, int32_t deviceHeight,
                             int32_t dpiX, int32_t dpiY, int32_t technology)
    : painter_(target),
      kind_(DcKind::Painter),
      width_(deviceWidth),
      height_(deviceHeight),
      dpiX_(dpiX),
      dpiY_(dpiY),
      technology_(technology),
      sink_(MakePainterSink(this)) {
  SelectDefaultObjects(state_);
}

// Makes a context without a caller's target. Any kind but Metafile becomes a Memory context, which
// starts on the stock bitmap so that it has an image before another is selected; a dpi of 0 or
// less becomes 96.
DeviceContext::DeviceContext(DcKind kind, int32_t dpiX, int32_t dpiY)
    : kind_(kind), dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96) {
  SelectDefaultObjects(state_);
  if (kind == DcKind::Metafile) {
    // Measured like the display it will be shown on.
    technology_ = DT_METAFILE;
    width_ = 1024;
    height_ = 768;
    sink_ = MakeRecordingSink(nullptr);
  } else {
    kind_ = DcKind::Memory;
    hBitmap = DefaultBitmapHandle();
    auto stock = GdiGet(hBitmap);
    selectImage(stock ? stock->bitmap : nullptr);
    sink_ = MakePainterSink(this);
  }
}

// Ends the painter before any member is destroyed, so it cannot outlast a bitmap that this context
// is the last to hold.
DeviceContext::~DeviceContext() { endPainting(); }

void DeviceContext::setSink(std::unique_ptr<DrawSink> sink) { sink_ = std::move(sink); }

// Puts another image under the context and takes over its size. The painter must end first: it is
// open on the old image, which may be freed once bitmap_ lets go of it. bitmap_ shares ownership
// and image_ is only a view of it; a null image leaves a size of 0 by 0.
void DeviceContext::selectImage(std::shared_ptr<QImage> image) {
  endPainting();
  bitmap_ = std::move(image);
  image_ = bitmap_.get();
  width_ = image_ ? image_->width() : 0;
  height_ = image_ ? image_->height() : 0;
}

QPainter* DeviceContext::painter() {
  // A borrowed painter is of use only while its owner has it active; outside that time the answer
  // is null, and no painter is opened in its place.
  if (painter_) return painter_->isActive() ? painter_ : nullptr;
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
    // Millimetres to the nearest: a printer's 148 mm stays 148.
    case HORZSIZE: return dpiX_ ? (width_ * 254 + dpiX_ * 5) / (dpiX_ * 10) : 0;
    // Adding half the divisor rounds to the nearest: 1240 pixels at 150 dpi are (314960 + 750) /
    // 1500 = 210 mm, where plain division would give 209.
    case VERTSIZE: return dpiY_ ? (height_ * 254 + dpiY_ * 5) / (dpiY_ * 10) : 0;
    case LOGPIXELSX: return dpiX_;
    case LOGPIXELSY: return dpiY_;
    case BITSPIXEL: return image_ && image_->depth() < 24 ? image_->depth() : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case PHYSICALWIDTH: return paper_.width;
    case PHYSICALHEIGHT: return paper_.height;
    case PHYSICALOFFSETX: return paper_.offsetX;
    case PHYSICALOFFSETY: return paper_.offsetY;
    default: return 0;
  }
}

// Replaces the measures that deviceCaps() reports. The mapping in state_ is not worked out again,
// so a fixed mode set earlier keeps the scale of the old dpi until it is left and set anew.
void DeviceContext::setDevice(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, PhysicalPage paper) {
  width_ = width;
  height_ = height;
  dpiX_ = dpiX > 0 ? dpiX : 96;
  dpiY_ = dpiY > 0 ? dpiY : 96;
  paper_ = paper;
}

// Returns the mode that was set before, or 0 for a mode out of range. Setting the current mode
// again changes nothing, so its extents survive.
int32_t DeviceContext::setMapMode(int32_t mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  geom::Mapping& m = state_.map;
  const int32_t old = m.mode;
  if (mode == old) return old;
  // Stored before the extents are worked out, because AdjustIsotropic() is given only the mapping
  // and can learn the mode from nowhere else.
  m.mode = mode;
  if (mode == MM_TEXT) {
    m.windowExt = m.viewportExt = {1, 1};
  } else if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
    // Leaving a fixed mode keeps its scale, as the platform does.
    if (old == MM_TEXT) m.windowExt = m.viewportExt = {1, 1};
    geom::AdjustIsotropic(m);
  } else {
    geom::SetFixedMode(m, mode, dpiX_, dpiY_);
  }
  return old;
}

// Extents can be set only in the isotropic and anisotropic modes; the others have theirs fixed by
// setMapMode(). A zero extent is refused and the mapping stays as it was, since no scale can be
// formed from it.
bool DeviceContext::setWindowExt(DcPoint e) {
  geom::Mapping& m = state_.map;
  if (m.mode != MM_ISOTROPIC && m.mode != MM_ANISOTROPIC) return false;
  if (e.x == 0 || e.y == 0) return false;
  m.windowExt = e;
  geom::AdjustIsotropic(m);
  return true;
}

bool DeviceContext::setViewportExt(DcPoint e) {
  geom::Mapping& m = state_.map;
  if (m.mode != MM_ISOTROPIC && m.mode != MM_ANISOTROPIC) return false;
  if (e.x == 0 || e.y == 0) return false;
  m.viewportExt = e;
  geom::AdjustIsotropic(m);
  return true;
}

DcPoint DeviceContext::toDevice(DcPoint p) const { return geom::LpToDp(state_.map, p); }
geom::PointF DeviceContext::toDeviceF(DcPoint p) const { return geom::LpToDpF(state_.map, p); }
DcPoint DeviceContext::toLogical(DcPoint p) const { return geom::DpToLp(state_.map, p); }

// The bounding box of the clip region, which may cover more than the region itself when that has
// several rectangles. No value means no clip is set, which differs from an empty one.
std::optional<DcRect> DeviceContext::clipRect() const {
  if (!state_.clip) return std::nullopt;
  const QRect b = state_.clip->boundingRect();
  return EdgesOf(b);
}

void DeviceContext::setClipRect(std::optional<DcRect> r) {
  if (!r) {
    state_.clip.reset();
    return;
  }
  // An empty rectangle is stored as an empty region, which lets nothing through; only a missing
  // rectangle lifts the clip.
  state_.clip = r->empty() ? QRegion() : QRegion(r->left, r->top, r->right - r->left, r->bottom - r->top);
}

DcRect DeviceContext::effectiveClip() const {
  DcRect r{0, 0, width_, height_};
  if (const std::optional<DcRect> c = clipRect()) {
    r.left = std::max(r.left, c->left);
    r.top = std::max(r.top, c->top);
    r.right = std::min(r.right, c->right);
    r.bottom = std::min(r.bottom, c->bottom);
  }
  return r;
}

// Returns the new depth, counted from 1, which restore() takes as a level.
int32_t DeviceContext::save() {
  saved_.push_back(state_);
  return static_cast<int32_t>(saved_.size());
}

bool DeviceContext::restore(int32_t level) {
  const int64_t n = static_cast<int64_t>(saved_.size());
  // A negative level counts back from the newest: with 3 saved, -1 gives 3 and -3 gives 1. Level 0
  // gives 0 and fails. The levels above the restored one are dropped with it.
  const int64_t target = level < 0 ? n + level + 1 : level;  // the level to bring back
  if (target < 1 || target > n) return false;
  state_ = std::move(saved_[static_cast<size_t>(target - 1)]);
  saved_.resize(static_cast<size_t>(target - 1));
  return true;
}

namespace {
HandleTable<DeviceContext>& DcTable() {
  // Never destroyed: contexts still open at exit must not be torn down after
  // the application they paint with.
  static auto* table = new HandleTable<DeviceContext>(HandleKind::DeviceContext);
  return *table;
}

// Source coordinate of a destination pixel centre, nearest neighbour.
// d is the pixel's offset from the destination origin (may count backwards
// for a mirrored destination).
int32_t MapCoord(int64_t d, int64_t wDst, int64_t wSrc) {
  // (d + 0.5) * wSrc / wDst, floored; wDst may be negative (mirror).
  const int64_t num = (2 * d + (wDst > 0 ? 1 : -1)) * wSrc;
  const int64_t den = 2 * wDst;
  // Floors the quotient, as the division alone truncates toward zero. With 5 source pixels on 3, d
  // = 0, 1, 2 give 5 / 6 = 0, 15 / 6 = 2 and 25 / 6 = 4.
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

// Returns hSrc on success, also when nothing had to be drawn, and 0 for bad arguments, an
// unreadable picture or a path being open.
int32_t StretchDibPacked(uint32_t hdc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                         int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc,
                         const void* packedDib, size_t size, uint32_t rop) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || !packedDib || wDst == 0 || hDst == 0 || wSrc <= 0 || hSrc <= 0) return 0;
  // Rows are converted as the painting needs them: a large picture drawn
  // small costs the rows it shows, not the whole picture.
  DibRowReader reader;
  if (!reader.Open(packedDib, size)) return 0;
  const int32_t sw = reader.width(), sh = reader.height();
  if (dc->pathOpen()) return 0;
  // Destination corners in device pixels; mirroring stays in the signs.
  const DcPoint d0 = dc->toDevice({xDst, yDst});
  const DcPoint d1 = dc->toDevice({static_cast<int32_t>(std::clamp<int64_t>(int64_t(xDst) + wDst, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(int64_t(yDst) + hDst, INT32_MIN, INT32_MAX))});
  // The signs join the mirroring asked for by wDst and hDst with any axis the mapping turns round,
  // so two flips cancel out. The extent can also shrink to 0 under a reducing scale, which would
  // leave nothing to divide by below.
  const int64_t dw = int64_t(d1.x) - d0.x, dh = int64_t(d1.y) - d0.y;
  if (dw == 0 || dh == 0) return hSrc;
  const DrawAttrs attrs = AttrsOf(*dc);
  if (dc->kind() == DcKind::Metafile) {
    std::vector<uint32_t> src;
    int32_t fullWidth = 0, fullHeight = 0;
    if (!DibToRgb32(packedDib, size, &src, &fullWidth, &fullHeight)) return 0;
    // Recorded at the source's own resolution; the player scales it. The
    // source rectangle is cut to the picture, the destination with it.
    const int32_t cx0 = std::clamp(xSrc, 0, sw), cx1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(xSrc) + wSrc, 0, sw));
    const int32_t cy0 = std::clamp(ySrc, 0, sh), cy1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(ySrc) + hSrc, 0, sh));
    if (cx0 >= cx1 || cy0 >= cy1) return hSrc;
    QImage piece(cx1 - cx0, cy1 - cy0, QImage::Format_RGB32);
    for (int32_t j = 0; j < piece.height(); ++j)
      std::copy_n(src.data() + size_t(cy0 + j) * sw + cx0, piece.width(),
                  reinterpret_cast<uint32_t*>(piece.scanLine(j)));
    // Moves a source edge to the destination in proportion. With d0.x = 100, dw = 200, xSrc = -10
    // and wSrc = 40, the cut columns 0 to 30 land on 100 + 200 * 10 / 40 = 150 up to 300. A
    // negative length keeps its sign, so a mirrored picture is recorded with crossed edges.
    auto at = [](int64_t o, int64_t len, int64_t s, int64_t n) {
      return static_cast<int32_t>(o + len * s / n);
    };
    const DcRect r{at(d0.x, dw, cx0 - xSrc, wSrc), at(d0.y, dh, cy0 - ySrc, hSrc),
                   at(d0.x, dw, cx1 - xSrc, wSrc), at(d0.y, dh, cy1 - ySrc, hSrc)};
    dc->sink()->image(piece, r, rop, attrs);
    return hSrc;
  }
  const int64_t x0 = std::min<int64_t>(d0.x, d1.x), x1 = std::max<int64_t>(d0.x, d1.x);
  const int64_t y0 = std::min<int64_t>(d0.y, d1.y), y1 = std::max<int64_t>(d0.y, d1.y);
  const DcRect clip = dc->effectiveClip();
  int64_t cx0 = std::max<int64_t>(x0, clip.left), cx1 = std::min<int64_t>(x1, clip.right);
  int64_t cy0 = std::max<int64_t>(y0, clip.top), cy1 = std::min<int64_t>(y1, clip.bottom);
  // Mirrored destinations count from their far edge.
  auto srcX = [&](int64_t x) {
    return dw > 0 ? xSrc + MapCoord(x - d0.x, dw, wSrc) : xSrc + MapCoord(d0.x - 1 - x, -dw, wSrc);
  };
  auto srcY = [&](int64_t y) {
    return dh > 0 ? ySrc + MapCoord(y - d0.y, dh, hSrc) : ySrc + MapCoord(d0.y - 1 - y, -dh, hSrc);
  };
  // Pixels whose source lies outside the picture are left alone: the mapping
  // is monotonic, so the rest is one rectangle.
  while (cx0 < cx1 && (srcX(cx0) < 0 || srcX(cx0) >= sw)) ++cx0;
  while (cx0 < cx1 && (srcX(cx1 - 1) < 0 || srcX(cx1 - 1) >= sw)) --cx1;
  while (cy0 < cy1 && (srcY(cy0) < 0 || srcY(cy0) >= sh)) ++cy0;
  while (cy0 < cy1 && (srcY(cy1 - 1) < 0 || srcY(cy1 - 1) >= sh)) --cy1;
  if (cx0 >= cx1 || cy0 >= cy1) return hSrc;  // nothing visible is not a failure
  const int32_t pw = static_cast<int32_t>(cx1 - cx0), ph = static_cast<int32_t>(cy1 - cy0);
  std::vector<int32_t> xs(pw);
  for (int32_t i = 0; i < pw; ++i) xs[i] = srcX(cx0 + i);
  QImage* img = dc->image();
  // The rows may bypass the sink only for a plain copy with a clip of at most one rectangle: the
  // bounds above come from the clip's bounding box and would overrun a region of several.
  const bool direct = img && img->format() == QImage::Format_RGB32 && rop == SRCCOPY &&
                      (!dc->state().clip || dc->state().clip->rectCount() <= 1);
  QImage piece;
  if (!direct) {
    piece = QImage(pw, ph, QImage::Format_RGB32);
    if (piece.isNull()) return 0;
  }
  std::vector<uint32_t> line(static_cast<size_t>(sw));
  // Remembers the row held in line, so an enlarged picture converts a row once for all the lines
  // it fills: 2 rows drawn 6 high are read twice, not six times. -1 matches no row, as those left
  // after the trimming start at 0.
  int32_t lineRow = -1;
  for (int32_t j = 0; j < ph; ++j) {
    const int32_t row = srcY(cy0 + j);
    // A row that cannot be read ends the call with 0; when writing directly, the lines above it
    // are already in the image.
    if (row != lineRow && !reader.Row(row, line.data())) return 0;
    lineRow = row;
    const uint32_t* in = line.data();
    uint32_t* out = direct ? reinterpret_cast<uint32_t*>(img->scanLine(static_cast<int>(cy0) + j)) + cx0
                           : reinterpret_cast<uint32_t*>(piece.scanLine(j));
    // Needs no bounds test: the trimming above left only columns whose source lies within 0 to sw
    // - 1.
    for (int32_t i = 0; i < pw; ++i) out[i] = in[xs[i]];
  }
  if (!direct) {
    // The rectangle has the piece's own size and its edges in rising order, because scaling and
    // mirroring are already done; what remains for the sink is the raster operation and the
    // attributes.
    dc->sink()->image(piece, DcRect{static_cast<int32_t>(cx0), static_cast<int32_t>(cy0),
                                    static_cast<int32_t>(cx1), static_cast<int32_t>(cy1)},
                      rop, attrs);
  }
  return hSrc;
}

}  // namespace qvn
