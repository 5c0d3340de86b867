/*
 * Moves bytes between file descriptors and memory in bounded calls, and builds whole-file loading
 * and block copying on top. Reads and writes share the Transfer loop, which differs only in the
 * operation and the chunk size passed in. FileReadToGlobal measures the file with FileLength,
 * allocates a block of that size and fills it with ReadChunked. Blocks returned belong to the
 * caller, and a failed load or copy frees its block first.
 */
#include "engine_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "qvn/memory/globalmem.h"

namespace {

// One read or write, retried when a signal interrupted it.
ssize_t ReadOnce(int fd, void* p, size_t n) {
  ssize_t r;
  do r = ::read(fd, p, n);
  while (r < 0 && errno == EINTR);
  return r;
}
ssize_t WriteOnce(int fd, const void* p, size_t n) {
  ssize_t r;
  do r = ::write(fd, p, n);
  while (r < 0 && errno == EINTR);
  return r;
}

// Moves count bytes in calls of at most `chunk` bytes; returns the bytes
// moved up to the first short call.
template <class Op, class Ptr>
uint32_t Transfer(Op op, Ptr buffer, uint32_t count, uint32_t chunk) {
  uint32_t done = 0;
  while (done < count) {
    // For 70000 bytes in chunks of 32768 the calls ask for 32768, 32768 and 4464.
    uint32_t want = count - done < chunk ? count - done : chunk;
    ssize_t got = op(buffer + done, want);
    // Bytes of a partial call are counted before the loop stops. End of file (0) and an error (-1)
    // add nothing and also differ from want, so both end the loop.
    if (got > 0) done += static_cast<uint32_t>(got);
    if (got != static_cast<ssize_t>(want)) break;
  }
  return done;
}

}  // namespace

uint32_t ReadHuge(int fd, void* buffer, uint32_t count) {
  if (!buffer) return 0;
  return Transfer([fd](char* p, size_t n) { return ReadOnce(fd, p, n); }, static_cast<char*>(buffer),
                  count, 32768);
}

uint32_t WriteHuge(int fd, const void* buffer, uint32_t count) {
  if (!buffer) return 0;
  return Transfer([fd](const char* p, size_t n) { return WriteOnce(fd, p, n); },
                  static_cast<const char*>(buffer), count, 32768);
}

// A count of 0 succeeds even with a null buffer, since nothing has to be read. After a failure the
// file position has still moved past whatever was read.
int32_t ReadChunked(int fd, void* buffer, uint32_t count) {
  if (!buffer && count) return 0;
  uint32_t got = Transfer([fd](char* p, size_t n) { return ReadOnce(fd, p, n); },
                          static_cast<char*>(buffer), count, 32767);
  return got == count ? 1 : 0;
}

// Measures by seeking to the end and back, so the position moves for a moment; nothing else may
// use the same open file meanwhile. The old position is restored before the result is tested.
int64_t FileLength(int fd) {
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, here, SEEK_SET);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

int32_t FileFullPath(const char* name, char* out, uint32_t outSize) {
  if (!name || !*name || !out || outSize == 0) return 0;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  if (ec) return 0;
  // Normalising works on the text alone and does not consult the disk: "a/../b" becomes "b" even
  // when a is a symbolic link.
  std::string full = p.lexically_normal().string();
  // An equal size is refused too, because the terminating zero needs a byte: a 260-byte buffer
  // takes at most 259 characters.
  if (full.size() >= outSize) return 0;  // a cut path would name another file
  std::memcpy(out, full.c_str(), full.size() + 1);
  return 1;
}

uint32_t FileReadToGlobal(const std::string& nativePath) {
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint32_t block = 0;
  int64_t length = FileLength(fd);
  if (length >= 0 && length <= qvn::kGlobalMaxBytes) {
    const uint32_t n = static_cast<uint32_t>(length);
    block = GlobalAlloc(GHND, n);
    bool read = false;
    if (block) {
      // The guard lives only inside this branch, so the block is unlocked before it is freed
      // below.
      qvn::GlobalLockGuard lock(block);
      read = lock && ReadChunked(fd, lock.data(), n) == 1;
    }
    if (block && !read) {
      GlobalFree(block);
      block = 0;
    }
  }
  ::close(fd);
  return block;
}

uint32_t GlobalDuplicate(uint32_t block) {
  if (!block) return 0;
  qvn::GlobalLockGuard src(block);
  if (!src) return 0;
  const uint32_t n = src.size();
  uint32_t copy = GlobalAlloc(GHND, n);
  if (!copy) return 0;
  bool copied = false;
  {
    // The copy is locked only in this scope, so it is unlocked when it is freed or returned; the
    // source stays locked until the function ends.
    qvn::GlobalLockGuard dst(copy);
    if (dst) {
      std::memcpy(dst.data(), src.data(), n);
      copied = true;
    }
  }
  if (!copied) {
    GlobalFree(copy);
    return 0;
  }
  return copy;
}
