#include "archive_stream.h"

#include <cstring>

void ArchiveWriter::Write(const void* data, size_t size) {
  if (size) bytes_.append(static_cast<const char*>(data), size);
}

void ArchiveWriter::WriteBlob(const void* data, uint32_t size) {
  WriteInt32(static_cast<int32_t>(size));
  Write(data, size);
}

const unsigned char* ArchiveReader::Take(size_t size) {
  if (size > remaining()) {
    ranShort_ = true;
    return nullptr;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
  position_ += size;
  return p;
}

bool ArchiveReader::Read(void* out, size_t size) {
  const unsigned char* p = Take(size);
  if (!p) return false;
  if (size) std::memcpy(out, p, size);
  return true;
}

bool ArchiveReader::ReadBlobSize(uint32_t& size) {
  int32_t n = 0;
  if (!ReadInt32(n)) return false;
  if (n < 0) return false;
  if (static_cast<size_t>(n) > remaining()) {
    ranShort_ = true;
    return false;
  }
  size = static_cast<uint32_t>(n);
  return true;
}
