// The browser's own pictures: the program's icon, one tool bar icon per
// command, and the tree and list images. Each is drawn once per process and
// handed out as a shared QIcon afterwards (the tree and list ask for an image
// for every row).
#pragma once

#include <QIcon>

namespace lorvex {

// The program's icon: a photograph on an album page.
const QIcon& ProgramIcon();

// The commands with a tool bar button.
enum class ToolIcon {
  NewAlbum,
  Setup,
  Send,
  GetPicInfo,
  SaveAs,
  LargeIcon,
  SmallIcon,
  List,
  Report,
  ThumbNail,
  InFrame,
};
const QIcon& ToolBarIcon(ToolIcon which);

// The images of the tree and the list (ImageList1 and ImageList2): folder,
// open folder, picture, selected picture, album, selected album.
const QIcon& NodeIcon(int image);

}  // namespace lorvex
