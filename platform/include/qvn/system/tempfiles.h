// Temporary files: numbered names ("tmp00000.bmp") are made inside a private
// folder (mkdtemp, mode 0700) so that no other user can guess or plant them;
// every file is created exclusively, and the folder goes with its files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

class QVN_EXPORT PrivateTempDir {
 public:
  // Makes "qvn-XXXXXX" under $TMPDIR (an absolute one), else /tmp.
  PrivateTempDir();
  // Removes the folder with everything in it.
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }  // empty when the folder could not be made
  const std::string& error() const { return error_; }

  struct File {
    std::string path;  // native
    int fd = -1;       // open for reading and writing; the caller closes it
  };
  // The first free name prefix + 5-digit number (from 00000) + "." + ext,
  // created with O_CREAT | O_EXCL. nullopt when the folder is missing or no
  // name could be created.
  std::optional<File> CreateNumberedFile(std::string_view prefix = "tmp", std::string_view ext = "bmp");

 private:
  std::string path_;
  std::string error_;
};

// One private folder for the whole process, made on first use and removed at
// normal exit.
QVN_EXPORT PrivateTempDir& ProcessTempDir();

}  // namespace qvn
