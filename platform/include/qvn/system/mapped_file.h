// A regular file mapped read-only: a reader touches only the pages it reads,
// so a huge (or sparse) file costs no more than the bytes looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn {

class QVN_EXPORT MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps a regular file at a native path (an empty file maps to no bytes);
  // false with errno set when it cannot be opened, is no regular file or
  // cannot be mapped.
  bool open(const std::string& nativePath);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qvn
