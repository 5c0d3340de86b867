// Reading folders of an album: the kept entries of a folder in the listing
// order, the counts of the album information, and the PicInfo fields that
// come from the file system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camblock.h"
#include "qvn/picsource.h"

namespace snpfile {

struct FolderEntry {
  std::string name;        // CP932
  std::string contract;    // contract path: the folder with the name appended
  std::string native;      // native path
  bool isFolder = false;
  uint64_t size = 0;
  int64_t created = 0;     // birth time where the file system keeps one, else last write
  int64_t modified = 0;
};

// The entries of a folder that a listing keeps, sorted by name compared after
// the double-byte-aware ASCII upper-casing. Left out: names beginning with a
// dot; names that do not convert to CP932 and back byte for byte, hold a
// backslash, or whose contract path would not fit a PicInfo path uncut;
// anything that is neither a folder nor a regular file; symbolic links that
// lead out of the album folder; files whose extension is not listed.
// nullopt when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const CamBlock& block, const std::string& albumRoot,
                                                   const std::string& nativeFolder,
                                                   std::string_view contractFolder);

// The same checks with the choice of files left to the caller: `keepFile`
// sees each file's CP932 name; folders are kept only with `keepFolders`.
using FileNameFilter = std::function<bool(std::string_view nameSjis)>;
std::optional<std::vector<FolderEntry>> ListFolderEntries(const std::string& albumRoot,
                                                          const std::string& nativeFolder,
                                                          std::string_view contractFolder, bool keepFolders,
                                                          const FileNameFilter& keepFile);

// Sub-folders and pictures of the album folder itself.
struct FolderCounts {
  int folders = 0;
  int pictures = 0;
};
FolderCounts CountFolderItems(const CamBlock& block);

// True when the album folder exists.
bool AlbumFolderExists(const CamBlock& block);

// "%02d:%02d:%02d:%02d:%02d:%02d" of a file time through its MS-DOS form.
std::string FileTimeToStamp(int64_t unixSeconds);
// The current local time "%y:%m:%d:%H:%M:%S" (at most 18 bytes with the zero).
std::string GetNowStamp();

// Writes the fields of a listing record that the file system gives (size and
// kind, path, display name, sizes, entry kind, dates); the fields the plug-in
// leaves alone keep what the host put there. formatText: "" for a folder.
// False when a text had to be cut.
bool FillEntryRecord(qvn::cam::PicInfo& rec, const CamBlock& block, const FolderEntry& entry,
                     std::string_view formatText);

// Fills CamInfo fields from the block (GetCamInfo steps 2 to 5); rewrites the
// block's option text.
void FillCamInfo(qvn::cam::CamInfo& info, CamBlock& block);

}  // namespace snpfile
