/*
 * Maps a regular file read-only into memory and keeps the mapping until the object opens another
 * file or is destroyed.
 */
#include "qvn/system/mapped_file.h"
#include "qvn/system/regular_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvn {

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::open(const std::string& nativePath) {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  struct stat st{};
  const int fd = OpenRegularFile(nativePath, &st);
  if (fd < 0) return false;
  // An empty file opens with null data and size 0, as mmap rejects a zero length.
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      // close may change errno, so the cause from mmap is put back for the caller.
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    data_ = static_cast<const uint8_t*>(p);
    size_ = static_cast<size_t>(st.st_size);
  }
  ::close(fd);
  return true;
}

}  // namespace qvn
