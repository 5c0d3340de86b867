/*
 * Keeps small text tables as files in a folder the session's processes share, and hands out window
 * numbers on top of them. Reads take a shared flock; edits hold an exclusive one across the whole
 * read, change and write, so two processes cannot both build on the same old contents. A process
 * claims a block of 256 window numbers in one table edit, then counts through it in memory under a
 * mutex, so the file is not touched for each window. The block part of a number later leads back
 * to the claiming process, through an in-memory map first and the table second.
 */
#include "ui/names_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <map>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "qvn/system/paths.h"

namespace qvn::ui {

namespace {

// Holds a flock on the table's lock file for its scope. The lock lives on a
// file of its own because the table file itself is replaced by renames.
class TableLock {
 public:
  // Waits until the lock is granted. Any failure leaves fd_ at -1, so callers must test held()
  // before they touch the table.
  TableLock(const std::string& folder, std::string_view name, int operation) {
    const std::string path = JoinPath(folder, std::string(name) + ".lock");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~TableLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor too, and the first close would drop the lock while the
  // other object still counts on it.
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool ReadFileAt(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;  // no table yet: empty
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; that is no error, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string SessionFolder() {
  std::string error;
  std::string folder = PrivateRuntimeFolder("qvn-session", "-session", error);
  if (folder.empty()) {
    static std::once_flag warned;
    std::call_once(warned, [&] { std::fprintf(stderr, "qvn: session tables unusable: %s\n", error.c_str()); });
  }
  return folder;
}

bool ReadSessionTable(std::string_view name, std::string& contents) {
  const std::string folder = SessionFolder();
  if (folder.empty()) return false;
  TableLock lock(folder, name, LOCK_SH);
  if (!lock.held()) return false;
  return ReadFileAt(JoinPath(folder, name), contents);
}

bool EditSessionTable(std::string_view name, const std::function<bool(std::string& contents)>& edit) {
  const std::string folder = SessionFolder();
  if (folder.empty()) return false;
  TableLock lock(folder, name, LOCK_EX);
  if (!lock.held()) return false;
  const std::string path = JoinPath(folder, name);
  std::string contents;
  if (!ReadFileAt(path, contents)) return false;
  const std::string before = contents;
  // An edit that declines still counts as success, since nothing had to be written. A caller that
  // needs to know must have its callback set a variable, as TakeBlock does with `taken`.
  if (!edit(contents)) return true;
  if (contents == before) return true;
  return WriteFileAtomically(path, contents);
}

// ---------------------------------------------------------------------------
// Window numbers. Table "window-handles": the line "next <block>", then one
// line "<block> <pid>" per block in use (all numbers hexadecimal).

namespace {

constexpr char kHandleTable[] = "window-handles";
constexpr uint32_t kBlockBits = 8;
// A window number has 28 bits: 8 for the index in a block and 20 for the block, which gives
// 1048576 blocks. Block 0 means none, so usable blocks run from 1 to 0xfffff.
constexpr uint32_t kBlockCount = 1u << (28 - kBlockBits);

struct HandleBlocks {
  std::mutex mu;
  uint32_t block = 0;  // the block being used up; 0 for none
  uint32_t nextIndex = 0;
  uint32_t fallbackNext = 0;
  std::map<uint32_t, int32_t> owners;  // blocks seen in the table (never reassigned)
};

HandleBlocks& Blocks() {
  static auto* b = new HandleBlocks;
  return *b;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not be
// signalled. The pid > 0 test matters because kill takes 0 and negative values as process groups.
bool ProcessAlive(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Parses the table into its counter and block owners.
void ParseHandleTable(const std::string& table, uint32_t& next, std::map<uint32_t, int32_t>& owners) {
  // An empty table, or one whose counter is out of range, starts at block 1.
  next = 1;
  size_t pos = 0;
  while (pos < table.size()) {
    const size_t end = table.find('\n', pos);
    if (end == std::string::npos) break;
    const std::string line = table.substr(pos, end - pos);
    pos = end + 1;
    unsigned a = 0;
    int b = 0;
    if (std::sscanf(line.c_str(), "next %x", &a) == 1) {
      if (a >= 1 && a < kBlockCount) next = a;
    } else if (std::sscanf(line.c_str(), "%x %d", &a, &b) == 2 && a >= 1 && a < kBlockCount && b > 0) {
      owners[a] = b;
    }
  }
}

// A new block from the session table; 0 when the table cannot be used.
uint32_t TakeBlock(HandleBlocks& hb) {
  uint32_t taken = 0;
  const int32_t self = static_cast<int32_t>(::getpid());
  const bool ok = EditSessionTable(kHandleTable, [&](std::string& table) {
    uint32_t next = 1;
    std::map<uint32_t, int32_t> owners;
    ParseHandleTable(table, next, owners);
    // Dropping dead owners before the search lets their blocks be claimed again and keeps the
    // table from growing with every process that ever ran.
    for (auto it = owners.begin(); it != owners.end();) {
      it = ProcessAlive(it->second) ? std::next(it) : owners.erase(it);  // no stale owners
    }
    // A block still held by a live process is passed over after a wrap.
    for (uint32_t tries = 0; tries < kBlockCount && owners.count(next); ++tries) {
      next = next + 1 < kBlockCount ? next + 1 : 1;
    }
    // The search went round all blocks without finding a free one; `taken` stays 0 and the table
    // is left as it was.
    if (owners.count(next)) return false;
    taken = next;
    owners[taken] = self;
    char line[48];
    // The counter moves past the claimed block, so a block freed early is not handed out again
    // until the counter wraps. After 0xfffff it returns to 1, skipping 0.
    std::snprintf(line, sizeof line, "next %x\n", taken + 1 < kBlockCount ? taken + 1 : 1);
    table = line;
    for (const auto& [block, pid] : owners) {
      std::snprintf(line, sizeof line, "%x %d\n", block, pid);
      table += line;
    }
    return true;
  });
  // Both tests are needed: a refused edit returns true with `taken` still 0, while a failed write
  // returns false with `taken` already set.
  if (!ok || !taken) return 0;
  hb.owners[taken] = self;
  return taken;
}

}  // namespace

uint32_t AllocateWindowNumber() {
  HandleBlocks& hb = Blocks();
  std::lock_guard<std::mutex> lock(hb.mu);
  if (!hb.block || hb.nextIndex >= (1u << kBlockBits)) {
    hb.block = TakeBlock(hb);
    hb.nextIndex = 0;
    if (!hb.block) {
      // No session table: blocks of this process only, spread by its id.
      if (!hb.fallbackNext) hb.fallbackNext = (static_cast<uint32_t>(::getpid()) % (kBlockCount - 1)) + 1;
      // The starting block lies between 1 and kBlockCount - 1, so it can never be the 0 that
      // stands for no block.
      hb.block = hb.fallbackNext;
      hb.fallbackNext = hb.fallbackNext + 1 < kBlockCount ? hb.fallbackNext + 1 : 1;
    }
  }
  // Block 0x12 with index 3 gives 0x1203. Once the index reaches 256 the next call takes a new
  // block, so it never spills into the block bits.
  return (hb.block << kBlockBits) | hb.nextIndex++;
}

int32_t ProcessOfWindowNumber(uint32_t number) {
  // The mask drops bits above the 28 of a window number, so they do not affect the lookup.
  const uint32_t block = (number >> kBlockBits) & (kBlockCount - 1);
  if (!block) return 0;
  HandleBlocks& hb = Blocks();
  std::lock_guard<std::mutex> lock(hb.mu);
  if (auto it = hb.owners.find(block); it != hb.owners.end()) return it->second;
  std::string table;
  if (!ReadSessionTable(kHandleTable, table)) return 0;
  uint32_t next = 0;
  std::map<uint32_t, int32_t> owners;
  ParseHandleTable(table, next, owners);
  auto it = owners.find(block);
  if (it == owners.end()) return 0;
  // Only a found owner is remembered; an unknown block is looked up in the table again next time.
  hb.owners[block] = it->second;
  return it->second;
}

std::string HexEncode(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0x8a would be negative and index outside the digits; as
    // unsigned it gives "8a".
    const unsigned char b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool HexDecode(std::string_view hex, std::string& out) {
  out.clear();
  if (hex.size() % 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    // On a bad digit `out` keeps the bytes decoded so far, so only the return value tells whether
    // it is usable.
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace qvn::ui
