#include "qvn/system/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "qvn/system/paths.h"

namespace qvn {

namespace {

constexpr size_t kMaxEncodedName = 200;  // well inside NAME_MAX

std::string LockFolder(std::string& error) { return PrivateRuntimeFolder("qvn-mutex", "", error); }

// Bytes outside [A-Za-z0-9._-] become %XX, so no name can leave the folder;
// a very long name keeps its start and a hash of the whole.
std::string FileNameFor(std::string_view name) {
  std::string enc;
  for (char ch : name) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
        b == '-') {
      enc.push_back(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      enc += hex;
    }
  }
  if (enc.size() > kMaxEncodedName) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    enc.resize(kMaxEncodedName - 20);
    enc += tail;
  }
  return "mtx-" + enc + ".lock";
}

}  // namespace

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

std::string NamedMutex::LockFilePath(std::string_view nameSjis) {
  std::string error;
  const std::string folder = LockFolder(error);
  return folder.empty() ? std::string() : JoinPath(folder, FileNameFor(nameSjis));
}

NamedMutex::Result NamedMutex::Create(std::string_view nameSjis) {
  Close();
  error_.clear();
  const std::string folder = LockFolder(error_);
  if (folder.empty()) return Result::Failed;
  const std::string path = JoinPath(folder, FileNameFor(nameSjis));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return Result::Failed;
  }
  // flock belongs to this open file description: a second object of the same
  // process conflicts like another process, and the lock dies with the
  // process. Lock files stay in place (removing one would race with a new
  // holder locking it).
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return Result::Created;
  }
  const int err = errno;
  close(fd);
  if (err == EWOULDBLOCK) return Result::AlreadyExists;
  error_ = "cannot lock " + path + ": " + std::strerror(err);
  return Result::Failed;
}

void NamedMutex::Close() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
}

}  // namespace qvn
