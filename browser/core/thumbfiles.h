// The two thumbnail cache files.
//
// Index file, little-endian: entry count, the thumbnail size when the index
// was made, the value 51200; then per entry the upper-cased file name, CR LF,
// the 18-byte edit date, the file size (4 bytes) and the offset of the
// thumbnail's record in the data file (4 bytes).
//
// Data file: records of a 4-byte length L and L bytes of a JPEG thumbnail,
// only ever appended.
//
// Everything read from these files is checked against the files' sizes: a
// damaged entry is left out, a damaged header gives an empty index; nothing
// read from them can make a reader run past its buffer.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvex {

constexpr int32_t kIdxTag = 51200;
constexpr size_t kIdxHeaderBytes = 12;
constexpr size_t kIdxDateBytes = 18;
constexpr size_t kIdxTailBytes = kIdxDateBytes + 4 + 4;
// A line (name and CR LF) is read with at most this many bytes.
constexpr size_t kIdxLineBytes = 259;
constexpr size_t kIdxMaxNameBytes = kIdxLineBytes - 2;
// Largest thumbnail record accepted from the data file.
constexpr uint32_t kMaxThumbRecordBytes = 16u << 20;

struct IdxEntry {
  std::string name;                     // upper-cased file name, CP932
  std::array<char, kIdxDateBytes> date{};  // the record's 18 date bytes
  uint32_t size = 0;                    // file size
  int32_t offset = 0;                   // position of the record's length field
};

// The name as the index keeps it: the file name of a picture path (after the
// last backslash or slash), upper-cased, blanks and control characters
// trimmed from both ends.
std::string IdxNameOf(std::string_view picturePath);
// True when a name can be written to the index and read back unchanged.
bool IdxNameStorable(std::string_view name);
// The date text up to its terminator (at most 18 bytes).
std::string IdxDateText(const char* date18);

// The index in memory. Lookups and removals are O(1) through a hash of
// (name, size, date); the entries keep their file order, and an entry stays
// where it is until it is removed itself.
class ThumbIndex {
 public:
  int32_t thumbSize = 0;  // thumbnail size when the index was made; kept as read
  int32_t tag = kIdxTag;  // third header value; kept as read
  // Parse read every entry the header counts, and kept each of them.
  bool complete = false;

  ThumbIndex() = default;
  ThumbIndex(ThumbIndex&&) = default;
  ThumbIndex& operator=(ThumbIndex&&) = default;

  size_t count() const { return entries_.size(); }
  // Visits the entries in file order.
  template <class Visit>
  void ForEachEntry(Visit&& visit) const {
    for (const Node& n : entries_) visit(n.entry);
  }

  // The first entry with this name (exact), size and date text.
  const IdxEntry* Find(std::string_view name, uint32_t size, std::string_view date) const;
  void Add(IdxEntry entry);
  // Drops the first entry with that key; false when there is none.
  bool Remove(std::string_view name, uint32_t size, std::string_view date);
  // Drops every entry whose record starts at or after offset (records that
  // are taken back from the data file).
  void RemoveFromOffset(int64_t offset);

  // The index file's bytes.
  std::string Serialize() const;

  // Reads index bytes. dataFileSize bounds the offsets: an entry whose record
  // cannot lie inside the data file is left out (nullopt: no bound, every
  // entry is kept). nullopt when the header is damaged (too short or a
  // negative count); entries after a damaged one (no CR LF within a line's
  // bytes, or the file ends inside the entry) are left out.
  static std::optional<ThumbIndex> Parse(std::string_view bytes, std::optional<uint64_t> dataFileSize);

 private:
  struct Node;
  using NodeList = std::list<Node>;
  struct Node {
    IdxEntry entry;
    NodeList::iterator nextSame;  // the next entry of the same key, when hasNext
    bool hasNext = false;
  };
  struct Chain {  // the entries of one key, in file order
    NodeList::iterator first;
    NodeList::iterator last;
  };
  static std::string KeyOf(std::string_view name, uint32_t size, std::string_view date);
  static std::string KeyOf(const IdxEntry& e);
  void Link(NodeList::iterator it);
  void Reindex();

  NodeList entries_;
  std::unordered_map<std::string, Chain> byKey_;
};

// The record at offset of a data file's image: its thumbnail bytes, or
// nullopt when no whole record lies there.
std::optional<std::string_view> DataRecordIn(std::string_view image, int64_t offset);

// The data file of a run, held open from the cache's opening to its closing
// (so its name is that of the opening). Records are appended behind what the
// saved index may point at; Commit marks them as indexed, CutBack takes back
// every record appended since the last Commit.
//
// Other processes may write the same file at the same time (two browsers
// with other runtime folders on one data folder). Every change of the
// file's length is made under an exclusive lock of the file (an open file
// description lock, which belongs to the open file as flock's does),
// waited for at most kLengthLockWaitMs (a change that cannot have it in
// that time is not made): a record goes at the file's end as it is then,
// and a cut never reaches records that another process appended. While
// open, the file also carries a shared lock on another byte, by which a
// process tells whether it is alone with the file.
class ThumbDataFile {
 public:
  // The exclusive lock of the file's length, released when it goes. It
  // counts as held without a file (nothing to lock) and on a file system
  // that has no locks.
  class LengthLock {
   public:
    LengthLock(LengthLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), held_(other.held_) {}
    LengthLock& operator=(LengthLock&&) = delete;
    ~LengthLock();
    explicit operator bool() const { return held_; }

   private:
    friend class ThumbDataFile;
    LengthLock(int fd, bool held) : fd_(fd), held_(held) {}
    int fd_;  // locked descriptor, or -1
    bool held_;
  };

  enum class State {
    Closed,
    Open,        // readable (and writable unless readOnly())
    Absent,      // no file yet: made by the first append
    Unreadable,  // there but cannot be opened or is no regular file
  };

  ThumbDataFile() = default;
  ~ThumbDataFile() { Close(); }
  ThumbDataFile(const ThumbDataFile&) = delete;
  ThumbDataFile& operator=(const ThumbDataFile&) = delete;

  // Opens the file for reading and, where allowed, writing; errno of a
  // failure is kept for error().
  State Open(const std::string& nativePath);
  void Close();
  State state() const { return state_; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  int error() const { return error_; }
  uint64_t size() const { return end_; }
  bool HasUncommitted() const { return end_ > committed_; }

  // Waits for the length lock (at most kLengthLockWaitMs).
  LengthLock LockLength();
  // True when no other open file description (another process, or another
  // cache of this one) has the file open.
  bool Alone() const;

  // The record at offset, or nullopt when it is not wholly in the file.
  std::optional<std::string> Read(int64_t offset) const;
  // Where the record at offset ends, or nullopt when it is not wholly in
  // the file.
  std::optional<uint64_t> RecordEnd(int64_t offset) const;
  // True when the open file is empty or begins as the data file does: a
  // first record of at most kMaxThumbRecordBytes whose bytes begin with the
  // JPEG marker FF D8. The record may run past the file's end (a first run
  // killed while writing it).
  bool BeginsAsDataFile() const;
  // Cuts the file to `length` bytes when it is longer (records that no
  // index points at); false when that fails. Only under the length lock and
  // while Alone().
  bool CutTo(uint64_t length, const LengthLock& held);
  // Appends a record (length and bytes) at the file's end; its offset, or
  // nullopt (nothing of it stays; error() is EWOULDBLOCK when the length
  // lock could not be had). Offsets must fit the index's 32 bits.
  std::optional<int32_t> Append(std::string_view bytes);
  // Flushes the appended records to the disk; false when that fails.
  bool Flush();
  // True while the name still leads to the file held open.
  bool StillNamed() const;
  void Commit() { committed_ = end_; }
  // Takes back the records appended since the last Commit: the offset from
  // which they count as gone (the index drops its entries from there). The
  // file is cut back as far as no other process's record lies behind it.
  int64_t CutBack();

 private:
  // Makes the file of the first record (another process may have made it
  // meanwhile); false with error_ set.
  bool Create();
  // Marks the file as open by this description (see Alone).
  void HoldPresence();

  std::string path_;
  int fd_ = -1;
  State state_ = State::Closed;
  bool readOnly_ = false;
  int error_ = 0;
  uint64_t end_ = 0;        // end of our last record (the length at the opening before one)
  uint64_t committed_ = 0;  // length that the saved index may point into
  uint64_t foreign_ = 0;    // end of the last record another process appended, as far as seen
};

// The longest wait for the data file's length lock.
constexpr int kLengthLockWaitMs = 2000;

// Size of a file, or 0 when it does not exist.
uint64_t FileSizeOf(const std::string& nativePath);

// Tests: replaces the flushing of the data file (null: fdatasync).
void SetDataSyncForTest(bool (*sync)(int fd));

}  // namespace lorvex
