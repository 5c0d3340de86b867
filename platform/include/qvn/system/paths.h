// Folders of the system and native path helpers. Native paths are POSIX and
// UTF-8; the system's own texts are CP932 and convert at this boundary.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

// Folder of the running program (/proc/self/exe), without a trailing slash.
QVN_EXPORT std::string ProgramFolder();
// Folder of the module (program or shared object) that contains `address`
// (pass the address of a function of the module).
QVN_EXPORT std::string ModuleFolderOf(const void* address);
// The per-user data folder that plays the program's folder for writing:
// $QVN_DATA_DIR, else $XDG_DATA_HOME/halvernbrastel, else
// ~/.local/share/halvernbrastel. Created (0700) on first use.
QVN_EXPORT std::string DataFolder();
// A read-only file "beside the program": the program's folder first, then
// the data folder. Empty when neither has it.
QVN_EXPORT std::string FindReadOnlyFile(std::string_view name);

QVN_EXPORT bool IsDirectory(const std::string& nativePath);
QVN_EXPORT bool FileExists(const std::string& nativePath);
// Joins with exactly one '/'.
QVN_EXPORT std::string JoinPath(std::string_view a, std::string_view b);

// A path in the system's own form (CP932, perhaps with backslash separators
// and a drive letter) as a native path: backslashes, found double-byte aware
// (a trail byte 0x5C is no separator), become '/', a leading drive ("C:")
// stands for the root, and the text converts to UTF-8.
QVN_EXPORT std::string NativePathFromSjis(std::string_view sjisPath);
// A native path in the system's own form (CP932, '/' kept); nullopt when it
// does not convert to CP932 and back byte for byte or holds a backslash
// (such a name cannot be handed on without being mangled).
QVN_EXPORT std::optional<std::string> SjisFromNativePath(std::string_view nativePath);

// What a save to a path would replace. A symbolic link counts as the file it
// names (the save goes there, the link stays); a link to nothing, a folder,
// a device, a pipe or a socket is refused: nothing is ever renamed over it.
// So is a link that the kernel would not follow for an open: in a sticky
// folder open to all, a link of neither this user nor the folder's owner.
enum class SaveTarget { New, Regular, Refused };
// `resolved` (when given) gets the path the save writes: the link's file
// (reached through the links' own texts, not made canonical), or the path
// itself.
QVN_EXPORT SaveTarget CheckSaveTarget(const std::string& nativePath, std::string* resolved = nullptr);

// The one way a file is replaced: a temporary file ".<name>.tmpXXXXXX" beside
// the file that is written (a link's file), locked with flock while it is
// written, then flushed and renamed into place. A temporary that a killed
// save left behind is removed by the next save of that file (its lock is
// free). A refused target (CheckSaveTarget) fails Begin with EACCES.
class QVN_EXPORT FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // a replacement not committed is abandoned
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the locked temporary; false with errno set.
  bool Begin(const std::string& nativePath);
  int fd() const { return fd_; }
  const std::string& tempPath() const { return temp_; }
  // Flushes the temporary and renames it over the file, keeping the old
  // file's permissions (a new file gets 0666 less the umask); false with
  // errno set, the temporary removed and the old file as it was.
  bool Commit();
  // Removes the temporary; the old file stays as it was.
  void Abandon();

 private:
  int fd_ = -1;
  std::string temp_, target_;
};

// Writes a file atomically through a FileReplacement. On failure the old
// file is left intact and false is returned (errno set).
QVN_EXPORT bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes);
// The same with the content written by `write` into the temporary file's
// descriptor (false from it fails the write; the descriptor stays open).
QVN_EXPORT bool WriteFileAtomicallyWith(const std::string& nativePath, const std::function<bool(int fd)>& write);
// A folder of per-session state that only this user may enter: the folder
// `name` in $XDG_RUNTIME_DIR, else /tmp/qvn-<uid> followed by `fallbackSuffix`.
// Made 0700 when missing; refused (empty result, reason in `error`) unless it
// is a real folder of this user with mode 0700, since anyone else could plant
// or hold state there.
QVN_EXPORT std::string PrivateRuntimeFolder(std::string_view name, std::string_view fallbackSuffix,
                                            std::string& error);
// Reads a whole file; false when it cannot be read.
QVN_EXPORT bool ReadWholeFile(const std::string& nativePath, std::string& out);

}  // namespace qvn
