/*
 * Draws the button images and the two tab arrows with QPainter at run time. A table maps command
 * numbers to drawing functions; on the first request for a command its function is run at two
 * scales, and the finished icon goes into a map that later requests read. The functions share one
 * palette and a few helper shapes, which leave the pen or brush in differing states, so the order
 * of calls inside a drawing matters. The caches take no lock and pixmaps need a running
 * QGuiApplication, so requests belong on the GUI thread once the application exists.
 */
#include "frame_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace tsly {

namespace {

const QColor kInk(30, 30, 30);
const QColor kPaper(255, 255, 255);
const QColor kShade(128, 128, 128);
const QColor kBlue(40, 80, 190);
const QColor kFill(110, 170, 230);
const QColor kFolder(235, 190, 80);
const QColor kRed(200, 40, 40);
const QColor kGreen(60, 150, 60);
const QColor kSun(250, 200, 40);

// A button image drawn at its own size and at twice that (for screens that
// scale), in logical 16 x 15 units with pixel centres on half units.
QIcon Drawn(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (int scale : {1, 2}) {
    // The larger pixmap, 32 x 30, gets no device pixel ratio, so to the icon it is simply a second
    // size to choose from.
    QPixmap pm(kButtonImageWidth * scale, kButtonImageHeight * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // At scale 1 a one-unit line centred on 1.5 covers pixel column 1 exactly and needs no
    // smoothing. At scale 2 it becomes two pixels wide around 3, covering columns 2 and 3, and
    // smoothing helps the slanted edges.
    p.setRenderHint(QPainter::Antialiasing, scale > 1);
    p.scale(scale, scale);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::NoBrush);
    draw(p);
    // Ends painting before the icon takes the pixmap, which must not be copied while a painter is
    // active on it.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// A sheet with its top right corner cut off. For QRectF(3.5, 1.5, 9, 12) the cut runs from (9.5,
// 1.5) to (12.5, 4.5), and the polyline adds the two inner edges meeting at (9.5, 4.5). It uses
// the caller's pen and leaves the paper brush set.
void Page(QPainter& p, const QRectF& r) {
  const qreal fold = 3;
  const QPointF pts[] = {{r.left(), r.top()},
                         {r.right() - fold, r.top()},
                         {r.right(), r.top() + fold},
                         {r.right(), r.bottom()},
                         {r.left(), r.bottom()}};
  p.setBrush(kPaper);
  p.drawPolygon(pts, 5);
  p.drawPolyline(QPolygonF({{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}}));
}

// Rows lie two units apart, leaving a blank row between them: top 6.5 with 4 lines gives 6.5, 8.5,
// 10.5 and 12.5. The pen returns to ink whatever the caller had set.
void TextLines(QPainter& p, qreal left, qreal right, qreal top, int lines) {
  p.setPen(QPen(kShade, 1));
  for (int i = 0; i < lines; ++i) p.drawLine(QPointF(left, top + 2 * i), QPointF(right, top + 2 * i));
  p.setPen(QPen(kInk, 1));
}

// The point "from" gives the direction alone; its distance does not matter. The head is "size"
// long and 1.2 times that wide, so size 5 puts the base 5 units behind the tip and 3 to either
// side. The brush is cleared afterwards, so a caller that fills next must set it again.
void Arrowhead(QPainter& p, QPointF tip, QPointF from, qreal size) {
  const QPointF d = tip - from;
  // The floor avoids a division by zero when both points coincide; the head then shrinks to the
  // tip.
  const qreal len = std::max<qreal>(1e-6, std::hypot(d.x(), d.y()));
  const QPointF u = d / len, n(-u.y(), u.x());
  const QPointF pts[] = {tip, tip - u * size + n * size * 0.6, tip - u * size - n * size * 0.6};
  p.setBrush(kInk);
  p.drawPolygon(pts, 3);
  p.setBrush(Qt::NoBrush);
}

void Letter(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, int pixels) {
  QFont f = p.font();
  // The size is in logical units, so the painter's scale enlarges the letter along with the lines.
  f.setPixelSize(pixels);
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, text);
  p.setPen(QPen(kInk, 1));
}

void Photo(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kFill);
  p.drawRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(kSun);
  p.drawEllipse(QPointF(r.right() - 3, r.top() + 3), 1.6, 1.6);
  QPainterPath hill;
  hill.moveTo(r.left() + 0.5, r.bottom());
  // The curve passes halfway to its control point: in the 11 x 9 picture at (4.5, 5.5) that point
  // is at y 7.3 and the crest near 10.7, leaving sky and sun visible.
  hill.quadTo(r.center().x(), r.top() + r.height() * 0.2, r.right(), r.bottom() - 1);
  hill.lineTo(r.right(), r.bottom());
  hill.closeSubpath();
  p.setBrush(kGreen);
  p.drawPath(hill);
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::NoBrush);
}

using Painter = std::function<void(QPainter&)>;

// Built on the first call. Give a new command one entry: with a repeated key just one of the two
// would be kept, without an error.
const std::map<int, Painter>& Painters() {
  static const std::map<int, Painter> painters = {
      // The main tool bar: new, open, save, print, print form, grid lines,
      // rulers.
      {57600, [](QPainter& p) { Page(p, QRectF(3.5, 1.5, 9, 12)); }},
      {57601,
       [](QPainter& p) {
         p.setBrush(kFolder.darker(115));
         p.drawRect(QRectF(1.5, 4.5, 11, 8));
         p.setBrush(kFolder);
         const QPointF front[] = {{1.5, 12.5}, {4.5, 7.5}, {15.5, 7.5}, {12.5, 12.5}};
         p.drawPolygon(front, 4);
         p.drawLine(QPointF(9.5, 1.5), QPointF(13.5, 1.5));
         Arrowhead(p, QPointF(14.5, 4.5), QPointF(13.5, 1.5), 2.5);
       }},
      {57603,
       [](QPainter& p) {
         p.setBrush(kBlue);
         p.drawRect(QRectF(1.5, 1.5, 12, 12));
         p.setBrush(kPaper);
         p.drawRect(QRectF(3.5, 1.5, 8, 5));
         p.setBrush(kShade);
         p.drawRect(QRectF(4.5, 9.5, 6, 4));
       }},
      {57607,
       [](QPainter& p) {
         p.setBrush(kPaper);
         p.drawRect(QRectF(4.5, 1.5, 7, 5));
         p.setBrush(kShade.lighter(140));
         p.drawRect(QRectF(1.5, 6.5, 13, 5));
         p.setBrush(kPaper);
         p.drawRect(QRectF(4.5, 9.5, 7, 4));
         p.setPen(kGreen);
         p.drawPoint(QPointF(12.5, 8.5));
       }},
      {1215,
       [](QPainter& p) {
         p.setBrush(kPaper);
         p.drawRect(QRectF(3.5, 0.5, 9, 13));
         p.setPen(kRed);
         p.drawRect(QRectF(9.5, 1.5, 2, 2));
         TextLines(p, 5, 10, 6.5, 4);
       }},
      {1392,
       [](QPainter& p) {
         p.setPen(QPen(kShade, 1, Qt::DotLine));
         for (qreal v : {1.5, 5.5, 9.5, 13.5}) {
           p.drawLine(QPointF(1.5, v), QPointF(14.5, v));
           // The extra half unit centres the verticals in the 16-unit width, from 2 to 14; the
           // horizontals, 1.5 to 13.5, are already centred in 15.
           p.drawLine(QPointF(v + 0.5, 0.5), QPointF(v + 0.5, 13.5));
         }
       }},
      {1391,
       [](QPainter& p) {
         p.setBrush(kFolder.lighter(130));
         const QPointF l[] = {{0.5, 0.5}, {15.5, 0.5}, {15.5, 4.5}, {4.5, 4.5}, {4.5, 14.5}, {0.5, 14.5}};
         p.drawPolygon(l, 6);
         // Ticks at 8.5 and 12.5 are longer. Comparing with == works because 6.5 and steps of 2
         // are exact in binary.
         for (qreal x = 6.5; x < 15; x += 2) p.drawLine(QPointF(x, 0.5), QPointF(x, x == 8.5 || x == 12.5 ? 3 : 2));
         for (qreal y = 6.5; y < 14; y += 2) p.drawLine(QPointF(0.5, y), QPointF(y == 8.5 || y == 12.5 ? 3 : 2, y));
       }},
      // The item operation panel: tools, order, group, text attributes,
      // sample sentences, import, figure attributes, picture browser.
      {1119,
       [](QPainter& p) {
         const QPointF arrow[] = {{4.5, 1.5},  {4.5, 12.5}, {7, 10},   {9, 14}, {10.5, 13.3},
                                  {8.6, 9.3}, {11.8, 9.3}, {4.5, 1.5}};
         p.setBrush(kPaper);
         p.drawPolygon(arrow, 8);
       }},
      {1123, [](QPainter& p) { Letter(p, QRectF(0, 0, 16, 15), QStringLiteral("A"), kInk, 13); }},
      {1118, [](QPainter& p) { p.drawLine(QPointF(2.5, 12.5), QPointF(13.5, 2.5)); }},
      {1116,
       [](QPainter& p) {
         // The shaft stops about 2.8 units short of the tip, inside the 5-unit head, so the line's
         // end does not blunt the point.
         p.drawLine(QPointF(2.5, 12.5), QPointF(12, 3.5));
         Arrowhead(p, QPointF(14, 1.5), QPointF(2.5, 12.5), 5);
       }},
      {1120, [](QPainter& p) {
         p.drawPolyline(QPolygonF({{1.5, 12.5}, {5.5, 3.5}, {9.5, 10.5}, {14.5, 2.5}}));
       }},
      {1121,
       [](QPainter& p) {
         p.setBrush(kFill);
         p.drawRect(QRectF(1.5, 2.5, 13, 10));
       }},
      {1122,
       [](QPainter& p) {
         // Curves are smoothed even at scale 1; the painter is new for each scale, so the setting
         // does not spread.
         p.setRenderHint(QPainter::Antialiasing, true);
         p.setBrush(kFill);
         p.drawRoundedRect(QRectF(1.5, 2.5, 13, 10), 3.5, 3.5);
       }},
      {1117,
       [](QPainter& p) {
         p.setRenderHint(QPainter::Antialiasing, true);
         p.setBrush(kFill);
         p.drawEllipse(QRectF(1.5, 2.5, 13, 10));
       }},
      {1387,
       [](QPainter& p) {
         // The blue square stands for the moved item: drawn last here it lies in front, while 1386
         // draws it first and lets the white one cover it.
         p.setBrush(kPaper);
         p.drawRect(QRectF(1.5, 1.5, 8, 7));
         p.setBrush(kFill);
         p.drawRect(QRectF(6.5, 6.5, 8, 7));
       }},
      {1386,
       [](QPainter& p) {
         p.setBrush(kFill);
         p.drawRect(QRectF(1.5, 1.5, 8, 7));
         p.setBrush(kPaper);
         p.drawRect(QRectF(6.5, 6.5, 8, 7));
       }},
      {1195,
       [](QPainter& p) {
         p.setBrush(kFill);
         p.drawRect(QRectF(3.5, 3.5, 5, 4));
         p.drawEllipse(QRectF(7.5, 7.5, 5, 4));
         // Without this the dotted frame would be filled and hide the shapes just drawn.
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1, Qt::DotLine));
         p.drawRect(QRectF(1.5, 1.5, 13, 12));
       }},
      {1388,
       [](QPainter& p) {
         p.setBrush(kFill);
         p.drawRect(QRectF(1.5, 1.5, 5, 4));
         p.drawEllipse(QRectF(9.5, 9.5, 5, 4));
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1, Qt::DotLine));
         p.drawRect(QRectF(0.5, 0.5, 7, 6));
         p.drawRect(QRectF(8.5, 8.5, 7, 6));
       }},
      {1291,
       [](QPainter& p) {
         Letter(p, QRectF(0, 0, 11, 12), QStringLiteral("A"), kBlue, 11);
         p.setBrush(kRed);
         p.drawRect(QRectF(1.5, 12.5, 8, 1.5));
         p.setBrush(kFolder);
         const QPointF pen[] = {{11, 13.5}, {12, 10}, {15, 4}, {16, 5}, {13, 11}};
         p.drawPolygon(pen, 5);
       }},
      {1354,
       [](QPainter& p) {
         p.setBrush(kPaper);
         p.drawRect(QRectF(1.5, 1.5, 6, 12));
         p.drawRect(QRectF(7.5, 1.5, 6, 12));
         TextLines(p, 3, 6, 4.5, 4);
         TextLines(p, 9, 12, 4.5, 4);
       }},
      {1165,
       [](QPainter& p) {
         Page(p, QRectF(5.5, 1.5, 9, 12));
         p.setPen(QPen(kGreen, 2));
         p.drawLine(QPointF(0.5, 7.5), QPointF(7, 7.5));
         p.setPen(QPen(kGreen, 1));
         const QPointF head[] = {{10, 7.5}, {6.5, 4}, {6.5, 11}};
         p.setBrush(kGreen);
         p.drawPolygon(head, 3);
       }},
      {1230,
       [](QPainter& p) {
         p.setPen(QPen(kBlue, 2));
         p.setBrush(kSun);
         p.drawRect(QRectF(2, 2, 9, 8));
         p.setPen(QPen(kRed, 1, Qt::DashLine));
         p.drawLine(QPointF(5.5, 13.5), QPointF(15.5, 13.5));
         p.setPen(QPen(kInk, 1));
         p.drawLine(QPointF(13.5, 4.5), QPointF(13.5, 11.5));
       }},
      {1331,
       [](QPainter& p) {
         p.setBrush(kPaper);
         p.drawRect(QRectF(0.5, 0.5, 10, 8));
         Photo(p, QRectF(4.5, 5.5, 11, 9));
       }},
  };
  return painters;
}

// The left arrow mirrors the right one about x = 3, so both occupy the same columns, 1 to 5.
QPixmap Arrow(bool right) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  const QPointF r[] = {{1, 2}, {5, 6}, {1, 10}};
  const QPointF l[] = {{5, 2}, {1, 6}, {5, 10}};
  p.drawPolygon(right ? r : l, 3);
  return pm;
}

}  // namespace

// The images live as long as the process: never destroyed after the
// application that drew them.
const QIcon& CommandIcon(int command) {
  static auto* icons = new std::map<int, QIcon>;
  static const auto* none = new QIcon;
  const auto it = icons->find(command);
  if (it != icons->end()) return it->second;
  const auto painter = Painters().find(command);
  // An unknown command is not cached; it gets the shared null icon each time.
  if (painter == Painters().end()) return *none;
  // Map nodes stay in place when others are added, so references handed out earlier remain valid.
  return icons->emplace(command, Drawn(painter->second)).first->second;
}

const QPixmap& StatusArrowIcon(int icon) {
  static const auto* right = new QPixmap(Arrow(true));
  static const auto* left = new QPixmap(Arrow(false));
  static const auto* none = new QPixmap;
  return icon == 159 ? *right : icon == 160 ? *left : *none;
}

}  // namespace tsly
