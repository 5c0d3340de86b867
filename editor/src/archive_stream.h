// The byte streams of the layout archive: a writer that grows a buffer in
// memory and a bounded reader over bytes in memory. The reader checks every
// request against what is left and never reads, or lets anyone allocate,
// beyond its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ArchiveWriter {
 public:
  void Write(const void* data, size_t size);
  void WriteInt32(int32_t value) { Write(&value, sizeof value); }
  // A blob: a 32-bit byte count, then the bytes.
  void WriteBlob(const void* data, uint32_t size);
  size_t size() const { return bytes_.size(); }
  void reserve(size_t size) { bytes_.reserve(size); }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : bytes_(bytes) {}
  // Copies the next size bytes; false (nothing consumed) when fewer are left.
  bool Read(void* out, size_t size);
  bool ReadInt32(int32_t& value) { return Read(&value, sizeof value); }
  // The next size bytes in place; nullptr (nothing consumed) when fewer are
  // left.
  const unsigned char* Take(size_t size);
  // The next bytes as they stand, up to size of them, without consuming
  // anything (fewer near the end of the input).
  std::string_view Peek(size_t size) const { return bytes_.substr(position_, size); }
  // A blob's 32-bit count, checked against what is left (a negative or
  // larger count fails).
  bool ReadBlobSize(uint32_t& size);
  size_t remaining() const { return bytes_.size() - position_; }
  size_t position() const { return position_; }
  // True once a request asked for more than was left: the archive ended
  // early (a truncated file), as opposed to bytes that do not hold up.
  bool ranShort() const { return ranShort_; }
  // Why a reader gave up on what it read (UTF-8, for the user): the first
  // reason set is kept.
  void SetFault(const char* reason) {
    if (fault_.empty() && reason) fault_ = reason;
  }
  const std::string& fault() const { return fault_; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
  bool ranShort_ = false;
  std::string fault_;
};
