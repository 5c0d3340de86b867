// The byte streams of the layout archive: a writer that gathers the bytes
// in memory (and refers to large global blocks where they lie) and a
// bounded reader over bytes in memory. The reader checks every request
// against what is left and never reads, or lets anyone allocate, beyond its
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ArchiveWriter {
 public:
  ArchiveWriter() = default;
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void Write(const void* data, size_t size);
  void WriteInt32(int32_t value) { Write(&value, sizeof value); }
  // A blob: a 32-bit byte count, then the bytes.
  void WriteBlob(const void* data, uint32_t size);
  // The whole of a global memory block (a picture's bits). A large block is
  // not copied: the archive refers to it where it lies, locked (so that it
  // cannot move) until the writer goes; it must neither change nor be
  // freed before the archive has been written out. False when the block
  // cannot be locked (nothing written).
  bool WriteGlobal(uint32_t block);
  size_t size() const { return size_; }
  // The bytes the writer holds itself (those of the blocks in place aside),
  // and room for as many in advance.
  size_t ownSize() const { return ownSize_; }
  void reserve(size_t size) { reserve_ = size; }
  // The archive in order, as pieces: the writer's own bytes and the blocks
  // in place. Valid while the writer is, and unchanged.
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  // The archive as one string (the blocks in place copied into it).
  std::string take();

 private:
  // The writer's own bytes, in chunks that never grow beyond their room
  // (growing one buffer would copy it again and again, and a piece of it
  // would move).
  std::vector<std::string> chunks_;
  std::vector<std::string_view> pieces_;
  std::vector<uint32_t> locked_;  // the blocks in place
  bool lastOwn_ = false;          // the last piece is the writer's own
  size_t size_ = 0, ownSize_ = 0, reserve_ = 0;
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
