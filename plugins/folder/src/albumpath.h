// Paths of the folder plug-in. Contract paths are CP932 with backslash
// separators, relative to the album folder ("\sub\a.jpg"); the file system is
// touched only through native paths made here, and every path a host hands
// in must stay inside the album folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace snpfile {

// Appends part to path with exactly one backslash between them: nothing for
// an empty part; a backslash when neither path ends nor part starts with one
// (an empty path thus gives a leading backslash); one of two is dropped.
// Double-byte aware: a trail byte 0x5C is no separator.
void AppendPath(std::string& path, std::string_view part);

// A CP932 path (backslash or slash separated) as a native UTF-8 path; nullopt
// when it does not convert to UTF-8 and back byte for byte.
std::optional<std::string> ToNativePath(std::string_view sjisPath);

// Why a path was not resolved.
enum class PathError { None, Invalid, Outside };

struct ResolvedPath {
  PathError error = PathError::None;
  std::string native;  // valid when error == None
  bool ok() const { return error == PathError::None; }
};

// Resolves a contract path against the album folder (CP932, native form).
// A path that starts with '/' is a full native path and must lie in the album
// folder; anything else is appended to the album folder. ".." components are
// refused, and so is any symbolic link on the way (the last component
// included) that leads out of the album folder or nowhere. The result names
// the album folder itself or something inside it; it need not exist.
ResolvedPath ResolveInAlbum(std::string_view albumFolderSjis, std::string_view contractPath);

// The album folder as a canonical native path (lexically normal when it does
// not exist); nullopt when its name does not convert.
std::optional<std::string> CanonicalAlbumFolder(std::string_view albumFolderSjis);

// True when native path `inner` is `outer` or lies below it (both canonical).
bool IsWithin(std::string_view outer, std::string_view inner);

}  // namespace snpfile
