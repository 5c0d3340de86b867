// Named mutexes between processes of the user: a lock file per name in a
// private folder ($XDG_RUNTIME_DIR/qvn-mutex, else /tmp/qvn-<uid>, mode 0700
// and owned by the user, or nothing is created), held with flock. The lock
// goes when its holder closes it or its process ends in any way.
#pragma once

#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

class QVN_EXPORT NamedMutex {
 public:
  enum class Result {
    Created,        // this object holds the mutex now
    AlreadyExists,  // another holder has it (another process or object); not held here
    Failed,         // no lock folder or file; see error()
  };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex of a name in CP932 (any bytes; '/', '\\' and ".." only
  // name a file inside the lock folder). Closes one held before.
  Result Create(std::string_view nameSjis);
  // Releases the mutex when this object holds it.
  void Close();
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  // The lock file that stands for a name (for diagnostics); empty when the
  // lock folder is unusable.
  static std::string LockFilePath(std::string_view nameSjis);

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace qvn
