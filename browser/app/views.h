// The right-hand panes of the main window that draw pictures: the thumbnail
// grid (the paint box inside its scroll box) and the picture view.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "viewlogic.h"

namespace lorvex {

struct TLxNodeInfo;
class LxNode;

// The thumbnail grid. The window supplies the folder, the geometry and the
// thumbnails; the grid paints the cells that meet the area to paint.
class ThumbGridView : public QWidget {
  Q_OBJECT
 public:
  struct CellPicture {
    QImage image;         // null while there is none
    bool missing = false; // the album gave no thumbnail: a cross is drawn
  };
  // What the grid asks of the window for one cell: the thumbnail as an
  // image (null when there is none yet), and whether the cell is current.
  struct Source {
    std::function<const LxNode*()> folder;  // the current folder node, or null
    std::function<ThumbGrid()> grid;
    std::function<CellPicture(TLxNodeInfo&)> thumbnail;
    std::function<bool(const TLxNodeInfo&)> isCurrent;
    std::function<bool()> enabled;  // LxEnable is 1 and a configuration exists
  };
  explicit ThumbGridView(Source source, QWidget* parent = nullptr);

  // Repaints one cell (its frame, or all of it).
  void updateCell(int index);

 Q_SIGNALS:
  void cellClicked(QPoint pos);
  void cellDoubleClicked(QPoint pos);
  void contextMenuAt(QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  QRect cellRect(const ThumbGrid& g, int index) const;
  Source src_;
  bool releaseEndsDoubleClick_ = false;
};

// The picture view: the picture at its size, or fitted into the pane. It
// lies in a scroll area (widget resizable), which scrolls a picture shown at
// its size that is larger than the pane.
class PictureView : public QWidget {
  Q_OBJECT
 public:
  explicit PictureView(QWidget* parent = nullptr);
  void setPicture(QImage image);
  const QImage& picture() const { return image_; }
  // 0: at its size, 3: fitted into the pane keeping its aspect.
  void setPaintSizeMode(int mode);
  int paintSizeMode() const { return mode_; }

 Q_SIGNALS:
  void doubleClicked();
  void contextMenuAt(QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void FollowSizeMode();
  QImage image_;
  int mode_ = 0;
};

}  // namespace lorvex
