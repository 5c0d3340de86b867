// Compound files (structured storage): the container of layout files. Only
// streams of the root storage are read and written, all in memory; the file
// itself is read and written by the caller (an atomic write for saving).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvn/export.h"

namespace qvn {

// 1 when the bytes begin with the compound file signature.
QVN_EXPORT bool IsCompoundFile(std::string_view fileBytes);

enum class CompoundStatus {
  Ok,
  NoStream,  // the compound file holds no stream of that name
  Damaged,   // not a readable compound file, or a stream that does not hold up
};

// The bytes of the stream `name` of the root storage of a compound file held
// in memory. A stream is never larger than the file that holds it: a stream
// size beyond that is Damaged, so nothing is allocated from a lying size.
QVN_EXPORT CompoundStatus ReadCompoundStream(std::string_view fileBytes, std::string_view name, std::string& out);
// The same, reading on only when the stream's first `headSize` bytes (all
// of a shorter stream) pass `accept`; Damaged when they do not, before the
// rest is read. The file's bytes may be a mapped file: only the sectors
// looked at are touched.
QVN_EXPORT CompoundStatus ReadCompoundStream(std::string_view fileBytes, std::string_view name, std::string& out,
                                             size_t headSize, const std::function<bool(std::string_view head)>& accept);

// A compound file holding these streams in its root storage, in the order
// given; false (out untouched) when it cannot be made.
QVN_EXPORT bool BuildCompoundFile(const std::vector<std::pair<std::string, std::string_view>>& streams,
                                  std::string& out);
// The same written into an open file from its current position (the
// descriptor stays open; the caller flushes and closes it). False when the
// file cannot be written.
QVN_EXPORT bool WriteCompoundFile(int fd, const std::vector<std::pair<std::string, std::string_view>>& streams);

// One storage or stream of a compound file below its root. The path names
// the storages it lies in and itself, separated by '/'; a storage comes
// before what it holds. A storage's data is its 16-byte class id (empty
// when it has none); a stream's data its bytes. A stream to be written may
// instead give its bytes where they lie, in pieces written one after the
// other in place of its data (they must stay until the write is done).
struct CompoundEntry {
  std::string path;
  bool storage = false;
  std::string data;
  std::vector<std::string_view> pieces = {};
  bool operator==(const CompoundEntry&) const = default;
};

// Everything the storage `name` of the root storage holds (itself first,
// paths from the root), byte for byte. NoStream when there is no such
// storage; Damaged as above.
QVN_EXPORT CompoundStatus ReadCompoundStorage(std::string_view fileBytes, std::string_view name,
                                              std::vector<CompoundEntry>& out);
// A compound file holding the entries, in the order given (the storage of a
// nested path must come before it).
QVN_EXPORT bool BuildCompoundFile(const std::vector<CompoundEntry>& entries, std::string& out);
QVN_EXPORT bool WriteCompoundFile(int fd, const std::vector<CompoundEntry>& entries);

}  // namespace qvn
