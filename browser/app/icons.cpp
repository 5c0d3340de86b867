/*
 * Paints the icons from vector shapes and keeps the results for the life of the process. The shape
 * helpers work in a 16 x 16 coordinate system, Drawn repeats such a painting at four pixel sizes,
 * and the three public functions store the finished icons in function-local statics. Drawing
 * starts with the first request, which must come after the QApplication exists, because pixmaps
 * and the widget style depend on it.
 */
#include "icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <array>
#include <cmath>
#include <functional>

#include "albumtree.h"

namespace lorvex {

namespace {

// QColor is a plain value, so these constants can be built before the application object exists;
// pixmaps could not.
const QColor kInk(40, 40, 40);
const QColor kPaper(255, 255, 255);
const QColor kSky(110, 170, 230);
const QColor kHill(70, 150, 60);
const QColor kSun(250, 200, 40);
const QColor kCover(150, 60, 40);
const QColor kFolder(235, 190, 80);

// One picture drawn at each size a view asks for (16 and 32 pixels, and the
// 37-pixel version window), in logical 16 x 16 units.
QIcon Drawn(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (int side : {16, 24, 32, 48}) {
    QPixmap pm(side, side);
    // A new pixmap has undefined contents; without the fill, the parts no shape covers would show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // At 16 pixels one unit is exactly one pixel and edges stay hard; the larger sizes are
    // smoothed.
    p.setRenderHint(QPainter::Antialiasing, side > 16);
    // At 48 pixels the factor is 3, so a cover 13 units wide becomes 39 pixels wide.
    p.scale(side / 16.0, side / 16.0);
    draw(p);
    // The painter has to release the pixmap before the icon takes its copy.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// A small photograph: sky, a hill and the sun inside a white frame.
void Photo(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(kPaper);
  p.drawRect(r);
  const QRectF in = r.adjusted(1, 1, -1, -1);
  p.setBrush(kSky);
  p.drawRect(in);
  p.setBrush(kSun);
  // Positions are fractions of the inner area, so the scene fits a frame of any size. On the album
  // page (5.5, 4, 7 x 5.5) the inner area is 5 x 3.5 units and the sun sits at (10.1, 6.05) with
  // radius 0.7.
  p.drawEllipse(QPointF(in.right() - in.width() * 0.28, in.top() + in.height() * 0.3), in.width() * 0.14,
                in.width() * 0.14);
  QPainterPath hill;
  hill.moveTo(in.left(), in.bottom());
  hill.lineTo(in.left(), in.top() + in.height() * 0.65);
  hill.quadTo(in.center().x(), in.top() + in.height() * 0.25, in.right(), in.top() + in.height() * 0.7);
  hill.lineTo(in.right(), in.bottom());
  hill.closeSubpath();
  p.setBrush(kHill);
  p.drawPath(hill);
  // The outline comes last and without a brush: it covers the edges of the hill and does not fill
  // over the scene.
  p.setPen(QPen(kInk, 0.6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

void Album(QPainter& p, bool open) {
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(kCover);
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(kPaper);
  // Opening the album moves the page half a unit to the right; its width stays 10, so it still
  // ends inside the cover at 14.
  p.drawRect(QRectF(open ? 4 : 3.5, 2.5, 10, 11));
  Photo(p, QRectF(5.5, 4, 7, 5.5));
}

void Folder(QPainter& p, bool open) {
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(kFolder.darker(115));
  p.drawRect(QRectF(1.5, 3.5, 5, 2));
  p.setBrush(kFolder);
  if (open) {
    // The slanted front overlaps the back, which is one unit narrower than in the closed folder so
    // that the flap can reach out to 15.
    QPolygonF flap({QPointF(1.5, 13.5), QPointF(4, 7.5), QPointF(15, 7.5), QPointF(12.5, 13.5)});
    p.drawRect(QRectF(1.5, 5, 12, 8.5));
    p.drawPolygon(flap);
  } else {
    p.drawRect(QRectF(1.5, 5, 13, 8.5));
  }
}

// Cells of a list style: squares with a line of text beside or under them.
void Cells(QPainter& p, int columns, int rows, double square, bool textBeside) {
  p.setPen(Qt::NoPen);
  // The grid fills 14 units inside a margin of 1. Two columns with squares of 2 give cells 7 wide:
  // the square, a gap of 1, a text line of 3 and a gap of 1 before the next cell.
  const double cw = 14.0 / columns, ch = 14.0 / rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const double x = 1 + c * cw, y = 1 + r * ch;
      p.setBrush(kSky.darker(130));
      p.drawRect(QRectF(x, y, square, square));
      p.setBrush(kInk);
      if (textBeside)
        p.drawRect(QRectF(x + square + 1, y + square / 2 - 0.5, cw - square - 2, 1));
      else
        p.drawRect(QRectF(x, y + square + 0.8, square, 1));
    }
  }
}

void Gear(QPainter& p) {
  // The translation and the rotations change the painter's coordinates; restore puts them back for
  // whatever is drawn next.
  p.save();
  p.translate(8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 110, 120));
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-1.3, -7, 2.6, 3.5));
    // Eight turns of 45 degrees make the full circle. The teeth reach inwards to radius 3.5, so
    // the disc of radius 5 covers their inner ends.
    p.rotate(45);
  }
  p.drawEllipse(QPointF(0, 0), 5, 5);
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(0, 0), 2, 2);
  p.restore();
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
  p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // d is the direction with length 1; the lower bound of 1.0 avoids a division by zero when both
  // points coincide. From (1.5, 1.5) to (3, 3) the length is about 2.12 and d is about (0.71,
  // 0.71).
  const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
  const QPointF n(-d.y(), d.x());
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  // The tip lies 1.5 units beyond the end point and the base 2.5 units before it, which makes a
  // head 4 long and 5 wide.
  p.drawPolygon(QPolygonF({to + d * 1.5, to - d * 2.5 + n * 2.5, to - d * 2.5 - n * 2.5}));
}

QIcon MakeToolIcon(ToolIcon which) {
  QStyle* style = QApplication::style();
  switch (which) {
    case ToolIcon::NewAlbum:
      return Drawn([](QPainter& p) {
        Album(p, false);
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(12, 0.5), QPointF(12, 6.5));
        p.drawLine(QPointF(9, 3.5), QPointF(15, 3.5));
      });
    case ToolIcon::Setup: return Drawn(Gear);
    case ToolIcon::Send:
      return Drawn([](QPainter& p) {
        Photo(p, QRectF(0.5, 2.5, 8, 7));
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(kPaper);
        p.drawRect(QRectF(9.5, 5.5, 6, 9));
        Arrow(p, QPointF(4, 12.5), QPointF(10.5, 12.5), QColor(30, 120, 30));
      });
    case ToolIcon::GetPicInfo: return style->standardIcon(QStyle::SP_BrowserReload);
    case ToolIcon::SaveAs: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case ToolIcon::LargeIcon: return Drawn([](QPainter& p) { Cells(p, 2, 2, 5, false); });
    case ToolIcon::SmallIcon: return Drawn([](QPainter& p) { Cells(p, 2, 4, 2, true); });
    case ToolIcon::List:
      return Drawn([](QPainter& p) {
        Cells(p, 1, 4, 2, true);
        p.setPen(QPen(kInk, 0.6, Qt::DotLine));
        p.drawLine(QPointF(14.5, 1), QPointF(14.5, 15));
      });
    case ToolIcon::Report:
      return Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(1, 1, 14, 2.5));
        for (int r = 0; r < 4; ++r) {
          const double y = 5 + r * 2.7;
          p.setBrush(kSky.darker(130));
          p.drawRect(QRectF(1, y, 2, 2));
          p.setBrush(kInk);
          p.drawRect(QRectF(4, y + 0.5, 4, 1));
          p.drawRect(QRectF(9, y + 0.5, 2.5, 1));
          p.drawRect(QRectF(12.5, y + 0.5, 2.5, 1));
        }
      });
    case ToolIcon::ThumbNail:
      return Drawn([](QPainter& p) {
        Photo(p, QRectF(0.5, 0.5, 7, 7));
        Photo(p, QRectF(8.5, 0.5, 7, 7));
        Photo(p, QRectF(0.5, 8.5, 7, 7));
        Photo(p, QRectF(8.5, 8.5, 7, 7));
      });
    case ToolIcon::InFrame:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, 15, 15));
        Photo(p, QRectF(3.5, 4.5, 9, 7));
        const QColor red(200, 30, 30);
        Arrow(p, QPointF(1.5, 1.5), QPointF(3, 3), red);
        Arrow(p, QPointF(14.5, 14.5), QPointF(13, 13), red);
      });
  }
  // A value outside the enumeration gets a null icon.
  return {};
}

}  // namespace

// The icons live as long as the process (never destroyed after the
// application object).
const QIcon& ProgramIcon() {
  static const QIcon& icon = *new QIcon(Drawn([](QPainter& p) {
    Album(p, true);
    p.setPen(QPen(kInk, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(5.5, 11), QPointF(12.5, 11));
    p.drawLine(QPointF(5.5, 12.3), QPointF(10.5, 12.3));
  }));
  return icon;
}

const QIcon& ToolBarIcon(ToolIcon which) {
  // The array is sized by the last enumerator, so a new command must go before InFrame or this
  // size must change with it.
  static auto& icons = *new std::array<QIcon, static_cast<size_t>(ToolIcon::InFrame) + 1>;
  QIcon& icon = icons[static_cast<size_t>(which)];
  // Each slot is filled at its first request.
  if (icon.isNull()) icon = MakeToolIcon(which);
  return icon;
}

const QIcon& NodeIcon(int image) {
  // The position in this array is the image number, so the order must match the kImage constants.
  static const auto& icons = *new std::array<QIcon, 6>{
      Drawn([](QPainter& p) { Folder(p, false); }),
      Drawn([](QPainter& p) { Folder(p, true); }),
      Drawn([](QPainter& p) { Photo(p, QRectF(1.5, 2.5, 13, 11)); }),
      Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 200, 90));
        p.drawRect(QRectF(0, 1, 16, 14));
        Photo(p, QRectF(1.5, 2.5, 13, 11));
      }),
      Drawn([](QPainter& p) { Album(p, false); }),
      Drawn([](QPainter& p) { Album(p, true); }),
  };
  // A number outside the known range shows the closed album instead of reading past the array.
  return image >= kImageFolder && image <= kImageAlbumSelected ? icons[static_cast<size_t>(image)]
                                                                : icons[kImageAlbum];
}

}  // namespace lorvex
