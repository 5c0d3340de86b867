#include "views.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "albumtree.h"
#include "icons.h"
#include "qvn/gdi/fonts.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"

namespace lorvex {

namespace {

// A Windows-style edge: light on the top and left, dark on the bottom and
// right when raised, the other way round when sunken.
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
  const QColor light(255, 255, 255), dark(128, 128, 128);
  p.setPen(sunken ? dark : light);
  p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
  p.setPen(sunken ? light : dark);
  p.drawLine(r.left(), r.bottom() - 1, r.right() - 1, r.bottom() - 1);
  p.drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom() - 1);
}

// The etched line under a thumbnail square.
void DrawEtchedBottom(QPainter& p, int left, int right, int bottom) {
  p.setPen(QColor(128, 128, 128));
  p.drawLine(left, bottom - 2, right - 1, bottom - 2);
  p.setPen(QColor(255, 255, 255));
  p.drawLine(left, bottom - 1, right - 1, bottom - 1);
}

}  // namespace

ThumbGridView::ThumbGridView(Source source, QWidget* parent) : QWidget(parent), src_(std::move(source)) {
  setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ Ｐゴシック"), 11));
  setAutoFillBackground(true);
}

QRect ThumbGridView::cellRect(const ThumbGrid& g, int index) const {
  GridPoint o = g.cellOrigin(index);
  return QRect(QPoint(o.x, o.y), QPoint(o.x + g.cellWidth(), o.y + g.cellHeight()));
}

void ThumbGridView::updateCell(int index) {
  if (index < 0) return;
  ThumbGrid g = src_.grid();
  // The frame reaches half a gap beyond the square on every side.
  update(cellRect(g, index).adjusted(-g.gapX(), -g.gapX(), g.gapX(), g.gapX()));
}

void ThumbGridView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (!src_.enabled()) return;
  const LxNode* folder = src_.folder();
  if (!folder) return;
  const ThumbGrid g = src_.grid();
  const int size = g.size(), gx = g.gapX(), gy = g.gapY();
  const QRect clip = e->rect();
  qvn::WaitCursor busy;
  qvn::EscapePressedSinceLastQuery();  // only a press during this paint stops it
  const QIcon& folderIcon = NodeIcon(kImageFolder);
  const auto& children = folder->children();
  for (size_t i = 0; i < children.size(); ++i) {
    if (qvn::EscapePressedSinceLastQuery()) break;
    TLxNodeInfo* rec = children[i]->info();
    if (!rec) continue;
    const int index = static_cast<int>(i);
    const GridPoint o = g.cellOrigin(index);
    if (!cellRect(g, index).intersects(clip.adjusted(-gx, -gx, gx, gx))) continue;
    const int iconX = o.x + (size - 32) / 2, iconY = o.y + (size - 32) / 2;
    if (rec->kind == kNodeFolder) {
      folderIcon.paint(&p, QRect(iconX, iconY, 32, 32));
    } else {
      CellPicture pic = src_.thumbnail(*rec);
      if (!pic.image.isNull()) {
        GridPoint fit = FitThumbnail(pic.image.width(), pic.image.height(), size);
        QRect target(o.x + (size - fit.x) / 2, o.y + (size - fit.y) / 2, fit.x, fit.y);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, pic.image);
      } else if (pic.missing) {
        p.setPen(Qt::black);
        p.drawLine(iconX, iconY, iconX + 32, iconY + 32);
        p.drawLine(iconX + 32, iconY, iconX, iconY + 32);
      }
    }
    // The cell's frame (DrawThumbnailFrame).
    DrawEtchedBottom(p, o.x, o.x + size, o.y + size + gx / 3);
    DrawEdge(p, QRect(QPoint(o.x - gx / 2, o.y - gx / 2), QPoint(o.x + size + gx / 2, o.y + size + gy - gx / 2)),
             src_.isCurrent(*rec));
    // The display name, transparent, clipped under the square.
    const QRect textRect(QPoint(o.x, o.y + size + gx / 3), QPoint(o.x + size, o.y + size + gy - gx / 3));
    p.save();
    p.setClipRect(textRect);
    p.setPen(Qt::black);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QString::fromStdU16String(qvn::SjisToUtf16(qvn::FieldText(rec->rec.name, sizeof rec->rec.name))));
    p.restore();
  }
}

void ThumbGridView::mousePressEvent(QMouseEvent* e) {
  // A press starts a new click (the release of a double click may have gone
  // to another window).
  if (e->button() == Qt::LeftButton) releaseEndsDoubleClick_ = false;
  QWidget::mousePressEvent(e);
}

void ThumbGridView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The release that ends a double click is no click: the double click may
  // have opened a folder, and the cell now under the pointer is another.
  if (releaseEndsDoubleClick_) {
    releaseEndsDoubleClick_ = false;
    return;
  }
  Q_EMIT cellClicked(e->position().toPoint());
}

void ThumbGridView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  releaseEndsDoubleClick_ = true;
  Q_EMIT cellDoubleClicked(e->position().toPoint());
}

void ThumbGridView::contextMenuEvent(QContextMenuEvent* e) { Q_EMIT contextMenuAt(e->globalPos()); }

PictureView::PictureView(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

void PictureView::setPicture(QImage image) {
  image_ = std::move(image);
  FollowSizeMode();
}

void PictureView::setPaintSizeMode(int mode) {
  mode_ = mode;
  FollowSizeMode();
}

void PictureView::FollowSizeMode() {
  // At its size the picture asks for its whole size, and the scroll area
  // around the view scrolls when the pane is smaller; fitted it takes the
  // pane.
  setMinimumSize(mode_ == 3 || image_.isNull() ? QSize(0, 0) : image_.size());
  update();
}

void PictureView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  if (mode_ == 3) {
    GridPoint fit{image_.width(), image_.height()};
    // Fitted into the pane, keeping the aspect.
    const double sx = static_cast<double>(width()) / image_.width();
    const double sy = static_cast<double>(height()) / image_.height();
    const double s = std::min(sx, sy);
    fit = {std::max(1, static_cast<int>(image_.width() * s)), std::max(1, static_cast<int>(image_.height() * s))};
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect((width() - fit.x) / 2, (height() - fit.y) / 2, fit.x, fit.y), image_);
  } else {
    p.drawImage(0, 0, image_);
  }
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void PictureView::contextMenuEvent(QContextMenuEvent* e) { Q_EMIT contextMenuAt(e->globalPos()); }

}  // namespace lorvex
