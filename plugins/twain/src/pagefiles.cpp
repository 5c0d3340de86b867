/*
 * Lists the page files of a save folder and answers simple questions about single paths.
 * PageFileList reads the folder once in setFolder and then serves from memory, so files that
 * appear later show up only after another setFolder call. The free functions instead ask the file
 * system on each call, through StatSjis.
 */
#include "pagefiles.h"

#include <sys/stat.h>

#include <optional>

#include "albumpath.h"
#include "listing.h"
#include "qvn/picsource.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace snptwain {

namespace {

constexpr std::string_view kMaskStart = "twain";
constexpr std::string_view kMaskEnd = ".bmp";

// stat of a CP932 path; false when it does not convert or names nothing.
bool StatSjis(std::string_view pathSjis, struct stat& st) {
  std::optional<std::string> native = snpfile::ToNativePath(pathSjis);
  // st is filled only when this returns true, so callers test the result before reading it.
  return native && !native->empty() && stat(native->c_str(), &st) == 0;
}

}  // namespace

bool IsTwainPageName(std::string_view name) {
  // The shortest match has 5 + 4 = 9 characters: "twain.bmp", where the star stands for nothing.
  if (name.size() < kMaskStart.size() + kMaskEnd.size()) return false;
  return qvn::EqualsNoCase(name.substr(0, kMaskStart.size()), kMaskStart) &&
         qvn::EqualsNoCase(name.substr(name.size() - kMaskEnd.size()), kMaskEnd);
}

void PageFileList::setFolder(std::string_view folderSjis) {
  folder_ = std::string(folderSjis);
  // Cleared before the folder is read, so each early return below leaves an empty list and not the
  // previous folder's pages.
  paths_.clear();
  std::optional<std::string> root = snpfile::CanonicalAlbumFolder(folder_);
  snpfile::ResolvedPath where = snpfile::ResolveInAlbum(folder_, "");
  if (!root || !where.ok()) return;
  auto entries = snpfile::ListFolderEntries(*root, where.native, "", false, IsTwainPageName);
  if (!entries) return;
  // Paths keep the caller's spelling of the folder with exactly one slash before the name:
  // "/album//" gives "/album/", and "/" stays "/".
  std::string prefix = folder_;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  for (const snpfile::FolderEntry& e : *entries) {
    std::string full = prefix + e.name;
    if (full.size() >= sizeof(qvn::cam::PicInfo::path)) continue;  // a cut path would name nothing
    paths_.push_back(std::move(full));
  }
}

std::string PageFileList::path(int index) const {
  return index >= 0 && index < count() ? paths_[static_cast<size_t>(index)] : std::string();
}

uint32_t GetFileSizeOf(std::string_view pathSjis) {
  struct stat st;
  if (!StatSjis(pathSjis, st) || !S_ISREG(st.st_mode)) return 0;
  // A file of 4 GiB plus 10 bytes reports 10.
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

int64_t GetFileWriteTime(std::string_view pathSjis) {
  struct stat st;
  // Unlike the size, the time is given for folders too.
  return StatSjis(pathSjis, st) ? static_cast<int64_t>(st.st_mtime) : 0;
}

bool IsFolder(std::string_view pathSjis) {
  struct stat st;
  return StatSjis(pathSjis, st) && S_ISDIR(st.st_mode);
}

}  // namespace snptwain
