#include "thumbfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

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

bool WriteAll(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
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

const IdxEntry* ThumbIndex::Find(std::string_view name, uint32_t size, std::string_view date) const {
  auto it = first_.find(KeyOf(name, size, date));
  return it == first_.end() ? nullptr : &entries_[it->second];
}

void ThumbIndex::Add(IdxEntry entry) {
  first_.emplace(KeyOf(entry.name, entry.size, IdxDateText(entry.date.data())), entries_.size());
  entries_.push_back(std::move(entry));
}

bool ThumbIndex::Remove(std::string_view name, uint32_t size, std::string_view date) {
  auto it = first_.find(KeyOf(name, size, date));
  if (it == first_.end()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  Reindex();  // rare (a record that does not decode): a full rebuild is fine
  return true;
}

void ThumbIndex::Reindex() {
  first_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IdxEntry& e = entries_[i];
    first_.emplace(KeyOf(e.name, e.size, IdxDateText(e.date.data())), i);
  }
}

std::string ThumbIndex::Serialize() const {
  std::string out;
  size_t bytes = kIdxHeaderBytes;
  for (const IdxEntry& e : entries_) bytes += e.name.size() + 2 + kIdxTailBytes;
  out.reserve(bytes);
  PutLe32(out, static_cast<uint32_t>(entries_.size()));
  PutLe32(out, static_cast<uint32_t>(thumbSize));
  PutLe32(out, static_cast<uint32_t>(tag));
  for (const IdxEntry& e : entries_) {
    out.append(e.name);
    out.append("\r\n");
    out.append(e.date.data(), kIdxDateBytes);
    PutLe32(out, e.size);
    PutLe32(out, static_cast<uint32_t>(e.offset));
  }
  return out;
}

std::optional<ThumbIndex> ThumbIndex::Parse(std::string_view bytes, uint64_t dataFileSize) {
  if (bytes.size() < kIdxHeaderBytes) return std::nullopt;
  int32_t count = static_cast<int32_t>(GetLe32(bytes.data()));
  if (count < 0) return std::nullopt;
  ThumbIndex index;
  index.thumbSize = static_cast<int32_t>(GetLe32(bytes.data() + 4));
  index.tag = static_cast<int32_t>(GetLe32(bytes.data() + 8));
  size_t pos = kIdxHeaderBytes;
  for (int32_t i = 0; i < count; ++i) {
    std::string_view rest = bytes.substr(pos);
    size_t crlf = rest.substr(0, kIdxLineBytes).find("\r\n");
    if (crlf == std::string_view::npos) break;  // no line here: the rest is damaged
    if (rest.size() < crlf + 2 + kIdxTailBytes) break;
    std::string_view name = Trim(rest.substr(0, crlf));
    const char* tail = rest.data() + crlf + 2;
    IdxEntry e;
    e.name.assign(name);
    std::memcpy(e.date.data(), tail, kIdxDateBytes);
    e.size = GetLe32(tail + kIdxDateBytes);
    e.offset = static_cast<int32_t>(GetLe32(tail + kIdxDateBytes + 4));
    pos += crlf + 2 + kIdxTailBytes;
    // An entry whose record cannot lie inside the data file is left out.
    if (e.name.empty() || e.offset < 0 || static_cast<uint64_t>(e.offset) + 4 > dataFileSize) continue;
    index.Add(std::move(e));
  }
  return index;
}

std::optional<std::string> ReadDataRecord(const std::string& nativePath, int64_t offset) {
  if (offset < 0) return std::nullopt;
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat st {};
  char len[4];
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(offset) + 4 <= static_cast<uint64_t>(st.st_size) &&
      PreadAll(fd, len, 4, offset)) {
    uint32_t n = GetLe32(len);
    uint64_t end = static_cast<uint64_t>(offset) + 4 + n;
    if (n > 0 && n <= kMaxThumbRecordBytes && end <= static_cast<uint64_t>(st.st_size)) {
      std::string data(n, '\0');
      if (PreadAll(fd, data.data(), n, offset + 4)) result = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

std::optional<int32_t> AppendDataRecord(const std::string& nativePath, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxThumbRecordBytes) return std::nullopt;
  int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  std::optional<int32_t> result;
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end >= 0 && static_cast<uint64_t>(end) + 4 + bytes.size() <= static_cast<uint64_t>(INT32_MAX)) {
    std::string record;
    record.reserve(4 + bytes.size());
    PutLe32(record, static_cast<uint32_t>(bytes.size()));
    record.append(bytes);
    if (WriteAll(fd, record.data(), record.size())) {
      result = static_cast<int32_t>(end);
    } else if (::ftruncate(fd, end) != 0) {
      // Nothing more to do: the index never points at this half record.
    }
  }
  ::close(fd);
  return result;
}

bool SyncFile(const std::string& nativePath) {
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

uint64_t FileSizeOf(const std::string& nativePath) {
  struct stat st {};
  if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace lorvex
