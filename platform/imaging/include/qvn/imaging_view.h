// The imaging control placed on a form: a widget that shows the control's
// picture as its paint properties say (PaintSizeMode 0 at PaintZoomFactor
// with scroll bars, 3 fitted into the window keeping the aspect), and lets
// the user mark a rectangle or a free-hand outline on it with the mouse; the
// control's floater is drawn above the picture at its window rectangle.
#pragma once

#include <QAbstractScrollArea>
#include <QPainter>
#include <QImage>
#include <QPointF>
#include <QPolygon>
#include <QRect>

#include "qvn/export.h"

namespace qvn {

class ImagingControl;

// Window <-> picture coordinates of a view: picture point (SrcLeft,
// SrcTop) lies at window point (DstLeft, DstTop), zoom = window pixels per
// picture pixel.
struct ViewMapping {
  double dstLeft = 0, dstTop = 0;
  double srcLeft = 0, srcTop = 0;
  double zoomX = 1, zoomY = 1;
  QPointF toPicture(QPointF window) const {
    return {(window.x() - dstLeft) / zoomX + srcLeft, (window.y() - dstTop) / zoomY + srcTop};
  }
  QPointF toWindow(QPointF picture) const {
    return {(picture.x() - srcLeft) * zoomX + dstLeft, (picture.y() - srcTop) * zoomY + dstTop};
  }
};

// Paint zoom limits in percent.
inline constexpr float kMinPaintZoom = 25.f, kMaxPaintZoom = 800.f;
// Paint size modes the view knows: the picture at its zoom, fitted.
inline constexpr int kPaintAtZoom = 0, kPaintFit = 3;

// The picture's size on the window for a size mode and zoom (percent,
// clamped to 25..800).
QVN_EXPORT QSize PaintedSize(QSize picture, QSize viewport, int sizeMode, double zoomPercent);
// The mapping for a picture shown in a viewport scrolled by `scroll`
// (window pixels). Fitted and smaller-than-window pictures are centred.
QVN_EXPORT ViewMapping ComputeViewMapping(QSize picture, QSize viewport, int sizeMode, double zoomPercent,
                                          QPoint scroll);

class QVN_EXPORT ImagingView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Marking modes (RgnMarkingMode): none, a rectangle, a free-hand outline.
  enum MarkingMode { kMarkNone = 0, kMarkRect = 1, kMarkFreehand = 4 };
  // Frame types (RgnFrameType) of the marked outline: none, a dashed frame.
  enum FrameType { kFrameNone = 0, kFrameDashed = 2 };

  explicit ImagingView(ImagingControl& control, QWidget* parent = nullptr);

  ImagingControl& control() { return control_; }
  // Takes the control's picture again (after an operation changed it);
  // keeps zoom, scroll position and the mark.
  void refresh();
  // Repaints the window part of a picture rectangle (after drawing into the
  // picture, refresh first).
  void repaintArea(const QRect& pictureRect);

  // The paint properties, kept in the control.
  int paintSizeMode() const;
  void setPaintSizeMode(int mode);
  float paintZoomFactor() const;
  void setPaintZoomFactor(float percent);  // clamped to 25..800

  int markingMode() const { return markingMode_; }
  void setMarkingMode(int mode);
  int frameType() const { return frameType_; }
  void setFrameType(int type);
  // The mark, in picture pixels: its outline and its bounds (the rectangle
  // dragged, or the outline's bounding box), within the picture. A drag
  // replaces it; a click keeps it; a drag back to its start drops it. The
  // control's region follows: the rectangle or the outline's polygon, freed
  // when the mark is dropped or cleared.
  bool hasMark() const { return !markBounds_.isEmpty(); }
  QRect markBounds() const { return markBounds_; }
  QPolygon markOutline() const { return outline_; }
  void clearMark();

  // A window point inside the control's floater (its window rectangle and
  // clip rectangle).
  bool floaterAt(QPoint window) const;

  ViewMapping mapping() const;
  // The picture pixel under a window point (may lie outside the picture).
  QPoint pictureAt(QPoint window) const;

 Q_SIGNALS:
  void markChanged();
  void doubleClicked(QPoint window);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void updateScrollBars();
  // Writes the mapping into the control's display rectangles, so callers
  // placing the floater by DstLeft/DstTop and the zoom follow the scroll.
  void syncDisplayRects();
  void paintFloater(QPainter& p);
  QPoint clampToPicture(QPointF p) const;
  void setOutline(const QPolygon& outline);
  // Sets the control's region to the mark (rectangle or polygon), or frees
  // it when there is no mark.
  void markToRegion();

  ImagingControl& control_;
  QImage image_;
  int markingMode_ = kMarkNone;
  int frameType_ = kFrameDashed;
  bool dragging_ = false;
  bool moved_ = false;  // the pointer moved since the press: a mark is drawn
  QPoint anchor_;
  QPolygon outline_;
  QRect markBounds_;
};

}  // namespace qvn
