#include "thumbfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "qvn/text/text.h"

namespace lorvex {

namespace {

bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

void PutLe32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(b, 4);
}

uint32_t GetLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads exactly n bytes at offset; false on a short read.
bool PreadAll(int fd, char* buf, size_t n, int64_t offset) {
  while (n > 0) {
    ssize_t r = ::pread(fd, buf, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return true;
}

bool PwriteAll(int fd, const char* buf, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t r = ::pwrite(fd, buf, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return true;
}

}  // namespace

std::string IdxNameOf(std::string_view picturePath) {
  size_t back = qvn::FindLastByte(picturePath, '\\');
  size_t slash = picturePath.rfind('/');  // never a trail byte in CP932
  size_t cut = std::string_view::npos;
  if (back != std::string_view::npos) cut = back;
  if (slash != std::string_view::npos && (cut == std::string_view::npos || slash > cut)) cut = slash;
  std::string_view name = cut == std::string_view::npos ? picturePath : picturePath.substr(cut + 1);
  return std::string(Trim(qvn::AsciiUpper(name)));
}

bool IdxNameStorable(std::string_view name) {
  if (name.empty() || name.size() > kIdxMaxNameBytes) return false;
  for (char c : name) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return Trim(name).size() == name.size();
}

std::string IdxDateText(const char* date18) { return qvn::FieldText(date18, kIdxDateBytes); }

std::string ThumbIndex::KeyOf(std::string_view name, uint32_t size, std::string_view date) {
  std::string key;
  key.reserve(name.size() + date.size() + 6);
  key.append(name);
  key.push_back('\0');
  PutLe32(key, size);
  key.append(date);
  return key;
}

std::string ThumbIndex::KeyOf(const IdxEntry& e) { return KeyOf(e.name, e.size, IdxDateText(e.date.data())); }

const IdxEntry* ThumbIndex::Find(std::string_view name, uint32_t size, std::string_view date) const {
  auto it = byKey_.find(KeyOf(name, size, date));
  return it == byKey_.end() ? nullptr : &it->second.first->entry;
}

void ThumbIndex::Link(NodeList::iterator it) {
  auto [chain, inserted] = byKey_.try_emplace(KeyOf(it->entry), Chain{it, it});
  if (inserted) return;
  chain->second.last->nextSame = it;
  chain->second.last->hasNext = true;
  chain->second.last = it;
}

void ThumbIndex::Add(IdxEntry entry) {
  entries_.push_back(Node{std::move(entry), {}, false});
  Link(std::prev(entries_.end()));
}

bool ThumbIndex::Remove(std::string_view name, uint32_t size, std::string_view date) {
  auto chain = byKey_.find(KeyOf(name, size, date));
  if (chain == byKey_.end()) return false;
  NodeList::iterator first = chain->second.first;
  if (first->hasNext) {
    chain->second.first = first->nextSame;
  } else {
    byKey_.erase(chain);
  }
  entries_.erase(first);
  return true;
}

void ThumbIndex::RemoveFromOffset(int64_t offset) {
  // Only when appended records are taken back: a full pass is fine.
  size_t before = entries_.size();
  entries_.remove_if([offset](const Node& n) { return n.entry.offset >= offset; });
  if (entries_.size() != before) Reindex();
}

void ThumbIndex::Reindex() {
  byKey_.clear();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    it->hasNext = false;
    Link(it);
  }
}

std::string ThumbIndex::Serialize() const {
  std::string out;
  size_t bytes = kIdxHeaderBytes;
  for (const Node& n : entries_) bytes += n.entry.name.size() + 2 + kIdxTailBytes;
  out.reserve(bytes);
  PutLe32(out, static_cast<uint32_t>(entries_.size()));
  PutLe32(out, static_cast<uint32_t>(thumbSize));
  PutLe32(out, static_cast<uint32_t>(tag));
  for (const Node& n : entries_) {
    const IdxEntry& e = n.entry;
    out.append(e.name);
    out.append("\r\n");
    out.append(e.date.data(), kIdxDateBytes);
    PutLe32(out, e.size);
    PutLe32(out, static_cast<uint32_t>(e.offset));
  }
  return out;
}

std::optional<ThumbIndex> ThumbIndex::Parse(std::string_view bytes, std::optional<uint64_t> dataFileSize) {
  if (bytes.size() < kIdxHeaderBytes) return std::nullopt;
  int32_t count = static_cast<int32_t>(GetLe32(bytes.data()));
  if (count < 0) return std::nullopt;
  ThumbIndex index;
  index.thumbSize = static_cast<int32_t>(GetLe32(bytes.data() + 4));
  index.tag = static_cast<int32_t>(GetLe32(bytes.data() + 8));
  size_t pos = kIdxHeaderBytes;
  bool complete = true;
  for (int32_t i = 0; i < count; ++i) {
    std::string_view rest = bytes.substr(pos);
    size_t crlf = rest.substr(0, kIdxLineBytes).find("\r\n");
    // No line here, or the file ends inside the entry: the rest is damaged.
    if (crlf == std::string_view::npos || rest.size() < crlf + 2 + kIdxTailBytes) {
      complete = false;
      break;
    }
    std::string_view name = Trim(rest.substr(0, crlf));
    const char* tail = rest.data() + crlf + 2;
    IdxEntry e;
    e.name.assign(name);
    std::memcpy(e.date.data(), tail, kIdxDateBytes);
    e.size = GetLe32(tail + kIdxDateBytes);
    e.offset = static_cast<int32_t>(GetLe32(tail + kIdxDateBytes + 4));
    pos += crlf + 2 + kIdxTailBytes;
    // An entry whose record cannot lie inside the data file is left out.
    if (e.name.empty() || e.offset < 0 ||
        (dataFileSize && static_cast<uint64_t>(e.offset) + 4 > *dataFileSize)) {
      complete = false;
      continue;
    }
    index.Add(std::move(e));
  }
  index.complete = complete;
  return index;
}

namespace {

// The thumbnail length of the record at offset in a file of fileSize bytes,
// from the record's 4 length bytes; nullopt when the record does not lie
// wholly inside the file or is no thumbnail.
std::optional<uint32_t> RecordLength(const char* lengthBytes, int64_t offset, uint64_t fileSize) {
  uint32_t n = GetLe32(lengthBytes);
  uint64_t end = static_cast<uint64_t>(offset) + 4 + n;
  if (n == 0 || n > kMaxThumbRecordBytes || end > fileSize) return std::nullopt;
  return n;
}

bool HasRecordHeader(int64_t offset, uint64_t fileSize) {
  return offset >= 0 && static_cast<uint64_t>(offset) + 4 <= fileSize;
}

// Bytes of the data file's locks, far past any record (offsets fit 32
// bits): the length lock, and the byte whose shared lock says that a
// description has the file open. Both are open file description locks:
// they belong to the description (as flock's do), so two opens in one
// process exclude each other, and they go when it is closed. Unlike
// flock, they stay byte-range locks on NFS, where flock is emulated by a
// lock over the whole file that would collide with the presence byte.
constexpr off_t kLengthByte = off_t{1} << 40;
constexpr off_t kPresenceByte = kLengthByte + 1;

struct flock ByteLock(short type, off_t byte) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = byte;
  l.l_len = 1;
  return l;
}

bool DefaultDataSync(int fd) { return ::fdatasync(fd) == 0; }
bool (*g_dataSync)(int) = DefaultDataSync;

}  // namespace

void SetDataSyncForTest(bool (*sync)(int fd)) { g_dataSync = sync ? sync : DefaultDataSync; }

std::optional<std::string_view> DataRecordIn(std::string_view image, int64_t offset) {
  if (!HasRecordHeader(offset, image.size())) return std::nullopt;
  std::optional<uint32_t> n = RecordLength(image.data() + offset, offset, image.size());
  if (!n) return std::nullopt;
  return image.substr(static_cast<size_t>(offset) + 4, *n);
}

ThumbDataFile::State ThumbDataFile::Open(const std::string& nativePath) {
  Close();
  path_ = nativePath;
  // Non-blocking, so that a fifo under the name cannot stop the browser; it
  // is refused below like anything else that is no regular file.
  int fd = ::open(nativePath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  readOnly_ = false;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    readOnly_ = true;
  }
  if (fd < 0) {
    error_ = errno;
    state_ = error_ == ENOENT ? State::Absent : State::Unreadable;
    return state_;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    state_ = State::Unreadable;
    return state_;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  end_ = committed_ = static_cast<uint64_t>(st.st_size);
  foreign_ = 0;
  state_ = State::Open;
  HoldPresence();
  return state_;
}

void ThumbDataFile::HoldPresence() {
  // Without such locks (a file system that has none) nobody is seen as
  // alone, and nothing is cut at an opening.
  struct flock l = ByteLock(F_RDLCK, kPresenceByte);
  ::fcntl(fd_, F_OFD_SETLK, &l);
}

bool ThumbDataFile::Alone() const {
  if (fd_ < 0) return false;
  struct flock l = ByteLock(F_WRLCK, kPresenceByte);
  return ::fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
}

ThumbDataFile::LengthLock ThumbDataFile::LockLength() {
  if (fd_ < 0) return LengthLock(-1, true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLengthLockWaitMs);
  for (;;) {
    struct flock l = ByteLock(F_WRLCK, kLengthByte);
    if (::fcntl(fd_, F_OFD_SETLK, &l) == 0) return LengthLock(fd_, true);
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      // A file system without locks: as before there were two writers.
      return LengthLock(-1, true);
    }
    if (std::chrono::steady_clock::now() >= until) {
      error_ = EWOULDBLOCK;
      return LengthLock(-1, false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ThumbDataFile::LengthLock::~LengthLock() {
  if (fd_ < 0) return;
  struct flock l = ByteLock(F_UNLCK, kLengthByte);
  ::fcntl(fd_, F_OFD_SETLK, &l);
}

void ThumbDataFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // its locks go with it
  fd_ = -1;
  state_ = State::Closed;
  end_ = committed_ = foreign_ = 0;
}

std::optional<std::string> ThumbDataFile::Read(int64_t offset) const {
  if (state_ != State::Open || !HasRecordHeader(offset, end_)) return std::nullopt;
  char len[4];
  if (!PreadAll(fd_, len, 4, offset)) return std::nullopt;
  std::optional<uint32_t> n = RecordLength(len, offset, end_);
  if (!n) return std::nullopt;
  std::string data(*n, '\0');
  if (!PreadAll(fd_, data.data(), *n, offset + 4)) return std::nullopt;
  return data;
}

std::optional<uint64_t> ThumbDataFile::RecordEnd(int64_t offset) const {
  if (state_ != State::Open || !HasRecordHeader(offset, end_)) return std::nullopt;
  char len[4];
  if (!PreadAll(fd_, len, 4, offset)) return std::nullopt;
  std::optional<uint32_t> n = RecordLength(len, offset, end_);
  if (!n) return std::nullopt;
  return static_cast<uint64_t>(offset) + 4 + *n;
}

bool ThumbDataFile::BeginsAsDataFile() const {
  if (state_ != State::Open) return false;
  if (end_ == 0) return true;
  char head[6];
  if (end_ < sizeof head || !PreadAll(fd_, head, sizeof head, 0)) return false;
  const uint32_t n = GetLe32(head);
  return n >= 2 && n <= kMaxThumbRecordBytes && static_cast<unsigned char>(head[4]) == 0xFF &&
         static_cast<unsigned char>(head[5]) == 0xD8;
}

bool ThumbDataFile::CutTo(uint64_t length, const LengthLock& held) {
  if (state_ != State::Open || readOnly_ || !held) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return false;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (length < size && ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    error_ = errno;
    return false;
  }
  end_ = committed_ = std::min(length, size);
  return true;
}

bool ThumbDataFile::Create() {
  // The first record makes the file; the umask decides its mode.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    fd_ = fd;
    end_ = committed_ = foreign_ = 0;
    state_ = State::Open;
    HoldPresence();
    return true;
  }
  error_ = errno;
  // Made by another process since the opening: appended to as it is.
  return error_ == EEXIST && Open(path_) == State::Open;
}

std::optional<int32_t> ThumbDataFile::Append(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxThumbRecordBytes) return std::nullopt;
  if (state_ == State::Absent && !Create()) return std::nullopt;
  if (state_ != State::Open || readOnly_) return std::nullopt;
  LengthLock lock = LockLength();
  if (!lock) return std::nullopt;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return std::nullopt;
  }
  // The record goes at the end as it is now: behind what other processes
  // appended since our last record, which no cut-back of ours may reach.
  const auto offset = static_cast<uint64_t>(st.st_size);
  if (offset != end_) foreign_ = std::max(foreign_, offset);
  if (offset + 4 + bytes.size() > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
  std::string record;
  record.reserve(4 + bytes.size());
  PutLe32(record, static_cast<uint32_t>(bytes.size()));
  record.append(bytes);
  if (!PwriteAll(fd_, record.data(), record.size(), static_cast<off_t>(offset))) {
    error_ = errno;
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) {
      // The index never points at this half record; the next append goes
      // behind it.
    }
    return std::nullopt;
  }
  end_ = offset + record.size();
  return static_cast<int32_t>(offset);
}

bool ThumbDataFile::Flush() {
  if (state_ != State::Open) return false;
  if (g_dataSync(fd_)) return true;
  error_ = errno;
  return false;
}

bool ThumbDataFile::StillNamed() const {
  struct stat held {}, named {};
  return state_ == State::Open && ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int64_t ThumbDataFile::CutBack() {
  if (state_ == State::Open && end_ > committed_) {
    // Only when our last record is still the file's last one, and no
    // further than the records of others in between.
    struct stat st {};
    const uint64_t to = std::max(committed_, foreign_);
    if (LengthLock lock = LockLength(); lock && ::fstat(fd_, &st) == 0 &&
                                        static_cast<uint64_t>(st.st_size) == end_ && to < end_) {
      if (::ftruncate(fd_, static_cast<off_t>(to)) != 0) error_ = errno;
    }
    end_ = committed_;
  }
  return static_cast<int64_t>(committed_);
}

uint64_t FileSizeOf(const std::string& nativePath) {
  struct stat st {};
  if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace lorvex
