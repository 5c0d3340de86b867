// The clip-art folders edited in the dialogs library's group dialog
// (commands 1359 and 1411): the engine's clip-art table as group records
// and back, and the view's active album.
#pragma once

#include <string>
#include <vector>

#include "records/group_rec.h"

namespace tsly {

constexpr int kClipartGroups = 64;

struct ActiveAlbum {
  std::string title;  // CP932
  std::string path;
};

// 64 zero-filled records from the engine's clip-art table in order (name =
// title, folder = path, kind = type) until its first free entry. An album
// without a title becomes the first folder.
std::vector<TGroupRec> ClipartGroupRecords(ActiveAlbum& album);
// The dialog's records become the table: emptied, then every record with a
// name added in order (up to 64). The album's path becomes the folder of
// the record named like its title.
void TakeClipartGroupRecords(const std::vector<TGroupRec>& records, ActiveAlbum& album);

}  // namespace tsly
