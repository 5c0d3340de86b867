// The editor's own button images: one for each button of the main tool bar
// and of the item operation panel (16 x 15 pixels), and the status bar's
// two arrows of the page tabs. Each is drawn once per process and handed out
// as a shared image afterwards.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tsly {

// Buttons are this size; the images fill it.
constexpr int kButtonImageWidth = 16, kButtonImageHeight = 15;

// The image of a command's button; a null icon for a command without one.
const QIcon& CommandIcon(int command);

// The page tabs' arrows: 159 (later pages, pointing right) and 160 (earlier
// pages, pointing left), 16 x 16 with the arrow at the left; null for
// others.
const QPixmap& StatusArrowIcon(int icon);

}  // namespace tsly
