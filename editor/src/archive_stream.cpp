/*
 * Builds an archive as an ordered list of pieces, and reads one back from bytes held elsewhere.
 * Small writes are copied into chunks, where neighbours merge into one piece; a large global block
 * becomes a piece of its own. Every read goes through Take, which moves the position only when the
 * request fits.
 */
#include "archive_stream.h"

#include <algorithm>
#include <cstring>

#include "qvn/memory/globalmem.h"

namespace {

// Blocks smaller than this are copied: referring to them would cost more
// than it saves.
constexpr size_t kInPlaceMin = 64 * 1024;
// A new chunk has room for as much as the writer holds already, within
// these bounds.
constexpr size_t kChunkMin = 16 * 1024, kChunkMax = 4 * 1024 * 1024;

}  // namespace

ArchiveWriter::~ArchiveWriter() {
  for (uint32_t block : locked_) GlobalUnlock(block);
}

void ArchiveWriter::Write(const void* data, size_t size) {
  if (!size) return;
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < size) {
    // With 100 KiB held the new chunk gets 100 KiB, with nothing held 16 KiB; a larger single
    // write gets its full size. A reservation counts for one chunk only.
    const size_t room = reserve_ ? reserve_ : std::clamp(ownSize_, kChunkMin, kChunkMax);
    reserve_ = 0;
    chunks_.emplace_back().reserve(std::max(room, size));
    // A new chunk does not adjoin the last piece, so that piece cannot be extended.
    lastOwn_ = false;
  }
  std::string& chunk = chunks_.back();
  const char* at = chunk.data() + chunk.size();
  chunk.append(static_cast<const char*>(data), size);
  if (lastOwn_) pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + size);
  else pieces_.emplace_back(at, size);
  lastOwn_ = true;
  size_ += size;
  ownSize_ += size;
}

void ArchiveWriter::WriteBlob(const void* data, uint32_t size) {
  WriteInt32(static_cast<int32_t>(size));
  Write(data, size);
}

bool ArchiveWriter::WriteGlobal(uint32_t block) {
  const auto* data = static_cast<const char*>(GlobalLock(block));
  if (!data) return false;
  const size_t size = GlobalSize(block);
  if (size < kInPlaceMin) {
    Write(data, size);
    GlobalUnlock(block);
    return true;
  }
  locked_.push_back(block);  // unlocked when the writer goes
  pieces_.emplace_back(data, size);
  lastOwn_ = false;
  size_ += size;
  return true;
}

std::string ArchiveWriter::take() {
  std::string whole;
  // One piece in one chunk means the chunk is the whole archive, so it is moved out uncopied.
  if (chunks_.size() == 1 && pieces_.size() == 1) {
    whole = std::move(chunks_[0]);
  } else {
    whole.reserve(size_);
    for (std::string_view piece : pieces_) whole.append(piece);
  }
  for (uint32_t block : locked_) GlobalUnlock(block);
  chunks_.clear();
  pieces_.clear();
  // Emptied so that the destructor does not unlock the blocks a second time.
  locked_.clear();
  lastOwn_ = false;
  size_ = ownSize_ = 0;
  return whole;
}

const unsigned char* ArchiveReader::Take(size_t size) {
  // Compared with what is left, since position plus size could overflow.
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
  // A negative count is malformed, not cut short, so ranShort_ stays unset.
  if (n < 0) return false;
  if (static_cast<size_t>(n) > remaining()) {
    ranShort_ = true;
    return false;
  }
  size = static_cast<uint32_t>(n);
  return true;
}
