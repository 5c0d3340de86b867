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
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The index in memory. Lookups are O(1) through a hash of (name, size, date);
// the entries keep their file order.
class ThumbIndex {
 public:
  int32_t thumbSize = 0;  // thumbnail size when the index was made; kept as read
  int32_t tag = kIdxTag;  // third header value; kept as read

  size_t count() const { return entries_.size(); }
  const std::vector<IdxEntry>& entries() const { return entries_; }

  // The first entry with this name (exact), size and date text.
  const IdxEntry* Find(std::string_view name, uint32_t size, std::string_view date) const;
  void Add(IdxEntry entry);
  // Drops the first entry with that key; false when there is none.
  bool Remove(std::string_view name, uint32_t size, std::string_view date);

  // The index file's bytes.
  std::string Serialize() const;

  // Reads index bytes. dataFileSize bounds the offsets: an entry whose record
  // cannot lie inside the data file is left out. nullopt when the header is
  // damaged (too short or a negative count); entries after a damaged one (no
  // CR LF within a line's bytes, or the file ends inside the entry) are left
  // out.
  static std::optional<ThumbIndex> Parse(std::string_view bytes, uint64_t dataFileSize);

 private:
  static std::string KeyOf(std::string_view name, uint32_t size, std::string_view date);
  void Reindex();

  std::vector<IdxEntry> entries_;
  std::unordered_map<std::string, size_t> first_;  // key -> position of its first entry
};

// Reads the record at offset from the data file: nullopt when the file
// cannot be read or the record does not lie wholly inside it.
std::optional<std::string> ReadDataRecord(const std::string& nativePath, int64_t offset);

// Appends a record (length and bytes) to the data file, creating it; the
// record's offset, or nullopt (the file is cut back to its old length when a
// write fails half-way). Offsets must fit the index's 32 bits.
std::optional<int32_t> AppendDataRecord(const std::string& nativePath, std::string_view bytes);

// Flushes a file's data to the disk; false when it cannot be opened or
// synced.
bool SyncFile(const std::string& nativePath);

// Size of a file, or 0 when it does not exist.
uint64_t FileSizeOf(const std::string& nativePath);

}  // namespace lorvex
