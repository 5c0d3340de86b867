/*
 * Works out form positions from the owner's rectangle and moves forms there. The arithmetic is
 * kept apart from the widgets; the form functions feed it frame sizes, and without a live owner
 * they skip the move but still raise the form.
 */
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "libapp.h"

namespace qvn::shared {

Point CenterPosition(const Rect& owner, int formWidth, int formHeight) {
  // C++ division truncates toward zero, as the placement wants.
  int x = (owner.left + owner.right) / 2 - formWidth / 2;
  int y = (owner.top + owner.bottom) / 2 - formHeight / 2;
  // An owner from -50 to 150 and a form 300 wide give 50 - 150 = -100, so x becomes 0.
  return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

Point AtOwnerPosition(const Rect& owner, int formWidth, int formHeight, int screenWidth,
                      int screenHeight) {
  int x = owner.right;
  if (x + formWidth > screenWidth) x = screenWidth - formWidth;
  // Comes after the right-edge check so that the origin wins: a form 1200 wide on a screen of 1000
  // gives -200, then 0.
  if (x < 0) x = 0;
  int y = owner.top;
  if (y + formHeight > screenHeight) y = screenHeight - formHeight;
  if (y < 0) y = 0;
  return {x, y};
}

namespace {

QWidget* LiveOwner() {
  const uint32_t owner = OwnerWindow();
  return owner ? WidgetFromHandle(owner) : nullptr;
}

Rect FrameRect(const QWidget* w) {
  const QRect r = w->frameGeometry();
  // QRect::right() is left + width - 1, so the edges are summed here to be exclusive.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

void CenterOnOwner(QWidget* form) {
  if (!form) return;
  if (QWidget* owner = LiveOwner()) {
    const QRect f = form->frameGeometry();
    const Point p = CenterPosition(FrameRect(owner), f.width(), f.height());
    form->move(p.x, p.y);
  }
  form->raise();
}

void PlaceAtOwner(QWidget* form) {
  if (!form) return;
  if (QWidget* owner = LiveOwner()) {
    const QRect f = form->frameGeometry();
    QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QSize s = screen ? screen->size() : QSize(0, 0);
    const Point p = AtOwnerPosition(FrameRect(owner), f.width(), f.height(), s.width(), s.height());
    form->move(p.x, p.y);
  }
  form->raise();
}

}  // namespace qvn::shared
