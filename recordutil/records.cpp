/*
 * Wraps the database's record calls so that callers work with strings and key lists instead of
 * global memory handles. Each call looks its entry up through DbProc and falls back to a fixed
 * answer when the entry is missing. Blocks that hold records pass through TakeBlock, which copies
 * and frees them, so the caller owns plain bytes; KeysOfList leaves its block to the caller.
 */
#include "records.h"

#include "qvn/memory/globalmem.h"
#include "recorddb.h"

namespace qvn::recordutil {

std::string TakeBlock(uint32_t handle) {
  if (!handle) return {};
  std::string bytes;
  {
    GlobalLockGuard lock(handle);
    // A block that cannot be locked gives an empty string but is still freed below.
    if (lock) bytes.assign(reinterpret_cast<const char*>(lock.data()), lock.size());
  }
  GlobalFree(handle);
  return bytes;
}

uint32_t BlockFromBytes(std::string_view bytes) { return qvn::GlobalFromBytes(bytes.data(), bytes.size()); }

std::string ReadRecord(int32_t kind, RecordKey key, bool ex) {
  auto read = DbProc<qvnfile::ReadRecordFn>(ex ? qvnfile::kReadRecordEx : qvnfile::kReadRecord);
  // A missing entry and a missing record look the same to the caller: an empty string.
  return read ? TakeBlock(read(kind, key.low, key.high)) : std::string();
}

bool WriteRecord(int32_t kind, const std::string& record) {
  auto write = DbProc<qvnfile::WriteRecordFn>(qvnfile::kWriteRecord);
  return write && write(kind, record.data(), static_cast<int32_t>(record.size())) != 0;
}

int32_t DeleteRecord(int32_t kind, RecordKey key) {
  auto del = DbProc<qvnfile::DeleteRecordFn>(qvnfile::kDeleteRecord);
  return del ? del(kind, key.low, key.high) : 0;
}

int32_t CountRecords(int32_t kind, uint32_t owner) {
  auto count = DbProc<qvnfile::CountRecordsFn>(qvnfile::kCountRecords);
  return count ? count(kind, owner) : 0;
}

int32_t IsKeptRecord(uint32_t owner) {
  auto kept = DbProc<qvnfile::IsKeptRecordFn>(qvnfile::kIsKeptRecord);
  return kept ? kept(owner) : 1;
}

void ForEachRecord(int32_t kind, const std::function<bool(std::string_view)>& fn) {
  auto find = DbProc<qvnfile::FindRecordsFn>(qvnfile::kFindRecords);
  const auto size = static_cast<size_t>(qvnfile::RecordSize(kind));
  if (!find || size == 0) return;
  const int32_t counted = CountRecords(kind, 0);
  size_t left = counted > 0 ? static_cast<size_t>(counted) : 0;
  bool go = left > 0;
  uint16_t n = 0;
  // The next batch is requested only while go holds, so stopping early leaves no fetched block
  // unfreed.
  for (uint32_t block = go ? find(kind, qvnfile::kSearchFirstBatch, nullptr, &n, 0, 0, 0) : 0; block;
       block = go ? find(kind, qvnfile::kSearchNextBatch, nullptr, &n, 0, 0, 0) : 0) {
    // The views handed to fn point into this copy and end with the batch; fn must copy what it
    // keeps.
    const std::string bytes = TakeBlock(block);
    const size_t fits = bytes.size() / size;
    const size_t records = n < fits ? n : fits;
    // A block without a whole record would not lower left, so the walk ends here instead of asking
    // on and on.
    if (records == 0) break;
    for (size_t i = 0; i < records && go; ++i) {
      go = fn(std::string_view(bytes).substr(i * size, size));
      // With 5 records counted and batches of 3, the second batch stops after its second record.
      if (--left == 0) go = false;
    }
  }
}

std::vector<RecordKey> KeysOfList(uint32_t handle) {
  std::vector<RecordKey> keys;
  if (!handle) return keys;
  GlobalLockGuard lock(handle);
  if (!lock) return keys;
  const size_t n = lock.size() / sizeof(RecordKey);
  for (size_t i = 0; i < n; ++i) {
    RecordKey k;
    std::memcpy(&k, lock.data() + i * sizeof k, sizeof k);
    if (k.high == 0) break;
    keys.push_back(k);
  }
  return keys;
}

}  // namespace qvn::recordutil
