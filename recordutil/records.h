// Record reads, writes and walks of the record database for the host link,
// the memos and bulk deletion. Every walk is bounded: by the block it reads
// and by the number of records the database reports.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qvnutl/qvnfile.h"

namespace qvn::recordutil {

using qvnfile::RecordKey;

inline uint64_t PackKey(RecordKey k) { return static_cast<uint64_t>(k.high) << 32 | k.low; }
inline RecordKey UnpackKey(uint64_t v) {
  return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}
inline bool SameKey(RecordKey a, RecordKey b) { return a.low == b.low && a.high == b.high; }

template <class T>
T Field(std::string_view r, size_t at) {
  T v{};
  if (at + sizeof v <= r.size()) std::memcpy(&v, r.data() + at, sizeof v);
  return v;
}
template <class T>
void SetField(std::string& r, size_t at, T v) {
  if (at + sizeof v <= r.size()) std::memcpy(r.data() + at, &v, sizeof v);
}
inline RecordKey KeyField(std::string_view r, size_t at) {
  return {Field<uint32_t>(r, at), Field<uint32_t>(r, at + 4)};
}
inline void SetKeyField(std::string& r, size_t at, RecordKey k) {
  SetField(r, at, k.low);
  SetField(r, at + 4, k.high);
}

// The bytes of a global block (freed), empty for 0.
std::string TakeBlock(uint32_t handle);
// A new moveable block holding the bytes; 0 on failure.
uint32_t BlockFromBytes(std::string_view bytes);

// A whole copy of a record (QF_ReadRecord, or QF_ReadRecordEx when ex);
// empty when there is none.
std::string ReadRecord(int32_t kind, RecordKey key, bool ex = false);
bool WriteRecord(int32_t kind, const std::string& record);
// QF_DeleteRecord's answer (1 = deleted).
int32_t DeleteRecord(int32_t kind, RecordKey key);
int32_t CountRecords(int32_t kind, uint32_t owner);
// QF_IsKeptRecord's answer; 1 (kept) when the database cannot say, so that
// nothing is deleted that the database did not release.
int32_t IsKeptRecord(uint32_t owner);

// Calls fn for every record of a kind, in the kind's size, through the
// batches of searches 14 and 99; stops after as many records as the
// database counts, or when fn returns false.
void ForEachRecord(int32_t kind, const std::function<bool(std::string_view record)>& fn);

// The keys of a key list block up to its closing key (high word 0), never
// past the block's end.
std::vector<RecordKey> KeysOfList(uint32_t handle);

}  // namespace qvn::recordutil
