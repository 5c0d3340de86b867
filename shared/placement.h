// Placement of the library's forms over their owner window.
#pragma once

class QWidget;

namespace qvn::shared {

struct Rect {
  int left, top, right, bottom;
};
struct Point {
  int x, y;
};

// Top-left corner that centres a form of the given size over the owner's
// rectangle; a negative coordinate becomes 0.
Point CenterPosition(const Rect& owner, int formWidth, int formHeight);
// Top-left corner that puts the form at the owner's top-right corner, kept
// inside a screen of the given size (and never left of or above its origin).
Point AtOwnerPosition(const Rect& owner, int formWidth, int formHeight, int screenWidth,
                      int screenHeight);

// Centre the form over the remembered owner window (when it is still a
// window), then bring the form to the top.
void CenterOnOwner(QWidget* form);
// As CenterOnOwner, at the owner's top-right corner.
void PlaceAtOwner(QWidget* form);

}  // namespace qvn::shared
