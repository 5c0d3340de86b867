/*
 * Passes the clip-art folder table through an array of fixed-size records that a dialog edits in
 * place. The table is copied out, the dialog changes the records and the album title, and only its
 * result 1 has the table emptied and refilled from them. The album travels as a copy of the view's
 * title and path, so each change to it must be written back.
 */
#include "clipart_folders.h"

#include <QAction>
#include <cstring>

#include "folder_tables.h"
#include "main_frame.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"
#include "tsly_view.h"

namespace tsly {

std::vector<TGroupRec> ClipartGroupRecords(ActiveAlbum& album) {
  std::vector<TGroupRec> records(kClipartGroups);
  std::memset(records.data(), 0, records.size() * sizeof(TGroupRec));
  for (int32_t i = 0; i < kClipartGroups; ++i) {
    // The first missing title ends the copy. The records after it stay zero, and their empty names
    // are skipped on the way back.
    const char* title = ClipartFolderTitle(i);
    if (!title) break;
    const char* path = ClipartFolderPath(i);
    qvn::CopyToField(records[static_cast<size_t>(i)].Name, sizeof records[0].Name, title);
    qvn::CopyToField(records[static_cast<size_t>(i)].Path, sizeof records[0].Path, path ? path : "");
    records[static_cast<size_t>(i)].Kind = ClipartFolderType(i);
  }
  if (album.title.empty() && records[0].Name[0]) {
    album.title = qvn::FieldText(records[0].Name, sizeof records[0].Name);
    album.path = qvn::FieldText(records[0].Path, sizeof records[0].Path);
  }
  return records;
}

void TakeClipartGroupRecords(const std::vector<TGroupRec>& records, ActiveAlbum& album) {
  ClipartFoldersFree();
  int added = 0;
  for (const TGroupRec& r : records) {
    if (added >= kClipartGroups) break;
    // Gaps close up: names A, empty, B become the first and second folder.
    if (!r.Name[0]) continue;
    const std::string name = qvn::FieldText(r.Name, sizeof r.Name);
    const std::string path = qvn::FieldText(r.Path, sizeof r.Path);
    ClipartFolderAdd(name.c_str(), path.c_str(), r.Kind);
    ++added;
    // When several records carry the album's title, the last one added gives the path; with no
    // match the old path stays.
    if (name == album.title) album.path = path;
  }
}

bool CMainFrame::OnClipartFolders() {
  ActiveAlbum album{view_->activeAlbumTitle, view_->activeAlbumPath};
  std::vector<TGroupRec> records = ClipartGroupRecords(album);
  // Written back before the dialog opens, so an album chosen by default stays even when the dialog
  // is cancelled.
  view_->activeAlbumTitle = album.title;
  view_->activeAlbumPath = album.path;
  TsyDll& dll = TsyDll::Instance();
  dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, qvn::WindowHandleOf(this));
  char title[256] = {};
  qvn::CopyToField(title, sizeof title, album.title);
  const int16_t result =
      dll.Call<int16_t, TGroupRec*, char*, int32_t>(TsySlot::DoMntGrpDlg, records.data(), title, kClipartGroups);
  if (result != 1) return false;
  // The title is read back first, because the search for the path compares the records with it.
  album.title = qvn::FieldText(title, sizeof title);
  TakeClipartGroupRecords(records, album);
  view_->activeAlbumTitle = album.title;
  view_->activeAlbumPath = album.path;
  // The picture browser then shows the album, as command 1331 does.
  if (showPictureBrowser) showPictureBrowser(view_->activeAlbumPath);
  return true;
}

}  // namespace tsly
