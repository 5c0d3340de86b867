// The page files of a save folder: the files whose names match the mask
// "twain*.bmp" in any letter case. They are read with the folder plug-in's
// checks: only regular files (no fifo or device that could block a reader),
// no link that leads out of the folder, names with an exact CP932 form and
// no backslash, and full paths that fit a PicInfo path uncut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace snptwain {

// True when a file name (CP932) matches "twain*.bmp", letter case ignored.
bool IsTwainPageName(std::string_view nameSjis);

// The hidden file list of the settings form.
class PageFileList {
 public:
  // Points the list at a save folder (CP932) and reads it: the page files
  // sorted by name (compared after upper-casing). A folder that cannot be
  // read gives an empty list.
  void setFolder(std::string_view folderSjis);
  const std::string& folder() const { return folder_; }
  int count() const { return static_cast<int>(paths_.size()); }
  // The full path (CP932) of a page file; "" for an index outside the list.
  std::string path(int index) const;

 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

// The size of a file (low 32 bits), 0 when it is missing or no regular file.
uint32_t GetFileSizeOf(std::string_view pathSjis);
// Its last-write time (seconds since the epoch), 0 when missing.
int64_t GetFileWriteTime(std::string_view pathSjis);
// True for an existing folder.
bool IsFolder(std::string_view pathSjis);

}  // namespace snptwain
