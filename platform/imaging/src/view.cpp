// The visible imaging view: the control's picture on a scroll area, painted
// at its zoom or fitted, and the user's marking with the mouse.
#include "qvn/imaging_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"

namespace qvn {

namespace {

double ClampZoom(double percent) {
  if (!std::isfinite(percent)) return 100.0;
  return std::clamp(percent, double{kMinPaintZoom}, double{kMaxPaintZoom});
}

// The scale of a fitted picture: the whole picture in the window, aspect kept.
double FitScale(QSize picture, QSize viewport) {
  if (picture.isEmpty() || viewport.isEmpty()) return 1.0;
  return std::min(static_cast<double>(viewport.width()) / picture.width(),
                  static_cast<double>(viewport.height()) / picture.height());
}

// The picture of a DIB handle; the caller keeps the handle.
QImage DibImage(uint32_t dib) {
  GlobalLockGuard lock(dib);
  DibRowReader reader;
  if (!lock || !reader.Open(lock.data(), lock.size())) return {};
  const int32_t w = reader.width(), h = reader.height();
  if (w <= 0 || h <= 0) return {};
  // Row by row straight into the image: a large picture is converted once,
  // not through a second picture-sized buffer.
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int32_t y = 0; y < h; ++y)
    if (!reader.Row(y, reinterpret_cast<uint32_t*>(image.scanLine(y)))) return {};
  return image;
}

QImage PictureImage(ImagingControl& control) {
  if (!control.hasBitmap()) return {};
  const uint32_t dib = control.getDib();
  if (!dib) return {};
  QImage image = DibImage(dib);
  GlobalFree(dib);
  return image;
}

}  // namespace

QSize PaintedSize(QSize picture, QSize viewport, int sizeMode, double zoomPercent) {
  if (picture.isEmpty()) return {};
  const double s = sizeMode == kPaintFit ? FitScale(picture, viewport) : ClampZoom(zoomPercent) / 100.0;
  return {std::max(1, static_cast<int>(std::lround(picture.width() * s))),
          std::max(1, static_cast<int>(std::lround(picture.height() * s)))};
}

ViewMapping ComputeViewMapping(QSize picture, QSize viewport, int sizeMode, double zoomPercent, QPoint scroll) {
  ViewMapping m;
  if (picture.isEmpty()) return m;
  const QSize painted = PaintedSize(picture, viewport, sizeMode, zoomPercent);
  m.zoomX = static_cast<double>(painted.width()) / picture.width();
  m.zoomY = static_cast<double>(painted.height()) / picture.height();
  // A picture narrower (lower) than the window is centred; a larger one
  // starts at the window's edge and moves with the scroll bars. A fitted
  // picture does not scroll.
  if (sizeMode == kPaintFit) scroll = QPoint(0, 0);
  m.dstLeft = painted.width() < viewport.width() ? (viewport.width() - painted.width()) / 2 : -scroll.x();
  m.dstTop = painted.height() < viewport.height() ? (viewport.height() - painted.height()) / 2 : -scroll.y();
  return m;
}

ImagingView::ImagingView(ImagingControl& control, QWidget* parent) : QAbstractScrollArea(parent), control_(control) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // The control's area repaint (picture pixels, as its callers draw into
  // the picture and then repaint the cell they drew). The handler outlives
  // a view destroyed before its control, so it holds a guarded pointer; the
  // control may also be gone before the view, so the view never unhooks it.
  QPointer<ImagingView> self(this);
  control_.setOnRepaint([self](ImagingControl&, int32_t l, int32_t t, int32_t w, int32_t h, bool) {
    if (!self) return;
    self->refresh();
    self->repaintArea(QRect(l, t, w, h));
  });
  refresh();
}

void ImagingView::refresh() {
  image_ = PictureImage(control_);
  if (!markBounds_.isEmpty() && !QRect(QPoint(0, 0), image_.size()).contains(markBounds_)) clearMark();
  updateScrollBars();
  viewport()->update();
}

void ImagingView::repaintArea(const QRect& pictureRect) {
  const ViewMapping m = mapping();
  const QPointF a = m.toWindow(pictureRect.topLeft()), b = m.toWindow(pictureRect.topLeft() + QPoint(pictureRect.width(), pictureRect.height()));
  viewport()->update(QRectF(a, b).toAlignedRect().adjusted(-1, -1, 1, 1));
}

int ImagingView::paintSizeMode() const { return control_.paintSizeMode(); }

void ImagingView::setPaintSizeMode(int mode) {
  control_.setPaintSizeMode(static_cast<int16_t>(mode));
  updateScrollBars();
  viewport()->update();
}

float ImagingView::paintZoomFactor() const { return static_cast<float>(ClampZoom(control_.paintZoomFactor())); }

void ImagingView::setPaintZoomFactor(float percent) {
  control_.setPaintZoomFactor(static_cast<float>(ClampZoom(percent)));
  updateScrollBars();
  viewport()->update();
}

void ImagingView::setMarkingMode(int mode) {
  markingMode_ = (mode == kMarkRect || mode == kMarkFreehand) ? mode : kMarkNone;
  dragging_ = false;
}

void ImagingView::setFrameType(int type) {
  frameType_ = type == kFrameNone ? kFrameNone : kFrameDashed;
  viewport()->update();
}

void ImagingView::markToRegion() {
  // The control's region follows the mark: its callers ask HasRgn and the
  // region's bounds after the user marked, and effects stay inside it.
  if (markBounds_.isEmpty()) {
    control_.freeRgn();
  } else if (markingMode_ == kMarkRect) {
    control_.setRgnRect(static_cast<float>(markBounds_.x()), static_cast<float>(markBounds_.y()),
                        static_cast<float>(markBounds_.width()), static_cast<float>(markBounds_.height()),
                        imaging_region::Set);
  } else {
    std::vector<std::pair<int32_t, int32_t>> points;
    points.reserve(static_cast<size_t>(outline_.size()));
    for (const QPoint& pt : outline_) points.emplace_back(pt.x(), pt.y());
    control_.setRgnPolygon(points, imaging_region::Set);
  }
}

void ImagingView::clearMark() {
  const bool had = !outline_.isEmpty();
  outline_.clear();
  markBounds_ = QRect();
  dragging_ = false;
  if (had) control_.freeRgn();
  viewport()->update();
  if (had) Q_EMIT markChanged();
}

ViewMapping ImagingView::mapping() const {
  return ComputeViewMapping(image_.size(), viewport()->size(), paintSizeMode(), paintZoomFactor(),
                            QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

QPoint ImagingView::pictureAt(QPoint window) const {
  const QPointF p = mapping().toPicture(window);
  return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

bool ImagingView::floaterAt(QPoint window) const {
  return control_.isPtInFloater(static_cast<float>(window.x()), static_cast<float>(window.y()));
}

void ImagingView::syncDisplayRects() {
  if (image_.isNull()) return;
  const ViewMapping m = mapping();
  const float w = static_cast<float>(image_.width() * m.zoomX), h = static_cast<float>(image_.height() * m.zoomY);
  control_.setSrcRect(0, 0, static_cast<float>(image_.width()), static_cast<float>(image_.height()));
  control_.setDstRect(static_cast<float>(m.dstLeft), static_cast<float>(m.dstTop), w, h);
  control_.setDstClipRect(static_cast<float>(m.dstLeft), static_cast<float>(m.dstTop), w, h);
}

void ImagingView::updateScrollBars() {
  const QSize painted = PaintedSize(image_.size(), viewport()->size(), paintSizeMode(), paintZoomFactor());
  const bool fit = paintSizeMode() == kPaintFit;
  const QSize vp = viewport()->size();
  horizontalScrollBar()->setRange(0, fit ? 0 : std::max(0, painted.width() - vp.width()));
  verticalScrollBar()->setRange(0, fit ? 0 : std::max(0, painted.height() - vp.height()));
  horizontalScrollBar()->setPageStep(vp.width());
  verticalScrollBar()->setPageStep(vp.height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  syncDisplayRects();
}

void ImagingView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateScrollBars();
}

void ImagingView::scrollContentsBy(int, int) {
  syncDisplayRects();
  viewport()->update();
}

void ImagingView::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.fillRect(e->rect(), palette().color(QPalette::Dark));
  if (image_.isNull()) return;
  const ViewMapping m = mapping();
  const QRectF target(m.toWindow(QPointF(0, 0)), m.toWindow(QPointF(image_.width(), image_.height())));
  // Enlarged pixels stay sharp squares; reduced pictures are smoothed.
  p.setRenderHint(QPainter::SmoothPixmapTransform, m.zoomX < 1.0 || m.zoomY < 1.0);
  p.drawImage(target, image_);
  paintFloater(p);
  if (frameType_ == kFrameNone || outline_.size() < 2) return;
  QPolygonF shape;
  for (const QPoint& pt : outline_) shape << m.toWindow(pt);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::white, 0));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(shape);
  p.setPen(QPen(Qt::black, 0, Qt::DashLine));
  p.drawPolygon(shape);
}

void ImagingView::paintFloater(QPainter& p) {
  if (!control_.floaterVisible() || control_.floaterWidth() <= 0) return;
  const QImage floater = DibImage(control_.floater());
  if (floater.isNull()) return;
  const QRectF at(control_.floaterDstLeft(), control_.floaterDstTop(), control_.floaterDstWidth(),
                  control_.floaterDstHeight());
  const QRectF clip(control_.floaterDstClipLeft(), control_.floaterDstClipTop(), control_.floaterDstClipWidth(),
                    control_.floaterDstClipHeight());
  p.save();
  // An empty clip rectangle clips nothing, as in the floater's hit test.
  if (!clip.isEmpty()) p.setClipRect(clip);
  p.setRenderHint(QPainter::SmoothPixmapTransform, at.width() < floater.width() || at.height() < floater.height());
  p.drawImage(at, floater);
  p.restore();
}

QPoint ImagingView::clampToPicture(QPointF p) const {
  return {std::clamp(static_cast<int>(std::lround(p.x())), 0, image_.width()),
          std::clamp(static_cast<int>(std::lround(p.y())), 0, image_.height())};
}

void ImagingView::setOutline(const QPolygon& outline) {
  outline_ = outline;
  viewport()->update();
}

void ImagingView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || markingMode_ == kMarkNone || image_.isNull()) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  // The mark starts when the pointer moves: a click (the first of a double
  // click too) keeps the mark there is.
  anchor_ = clampToPicture(mapping().toPicture(e->position()));
  dragging_ = true;
  moved_ = false;
}

void ImagingView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) {
    QAbstractScrollArea::mouseMoveEvent(e);
    return;
  }
  const QPoint at = clampToPicture(mapping().toPicture(e->position()));
  if (!moved_) {
    if (at == anchor_) return;
    // A new mark replaces the old one.
    moved_ = true;
    markBounds_ = QRect();
    outline_ = QPolygon{anchor_};
  }
  if (markingMode_ == kMarkRect) {
    setOutline(QPolygon{anchor_, QPoint(at.x(), anchor_.y()), at, QPoint(anchor_.x(), at.y())});
  } else if (outline_.isEmpty() || outline_.last() != at) {
    QPolygon grown = outline_;
    grown << at;
    setOutline(grown);
  }
}

void ImagingView::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(e);
    return;
  }
  mouseMoveEvent(e);
  dragging_ = false;
  if (!moved_) return;  // a click
  QRect bounds;
  if (outline_.size() >= 3) {
    int l = outline_[0].x(), r = l, t = outline_[0].y(), b = t;
    for (const QPoint& pt : outline_) {
      l = std::min(l, pt.x()), r = std::max(r, pt.x());
      t = std::min(t, pt.y()), b = std::max(b, pt.y());
    }
    // Corners of pixels: the bounds run from the smallest to the largest.
    bounds = QRect(l, t, r - l, b - t);
  }
  if (bounds.isEmpty()) outline_.clear();
  markBounds_ = bounds;
  markToRegion();
  viewport()->update();
  Q_EMIT markChanged();
}

void ImagingView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    dragging_ = false;
    Q_EMIT doubleClicked(e->position().toPoint());
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(e);
}

}  // namespace qvn
