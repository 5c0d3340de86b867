// Bulk deletion of the records of a category, with the records that depend
// on them, and the group exports. A record is deleted only when the
// database answers for its owner that it is not kept (QF_IsKeptRecord 0).
#include <functional>
#include <vector>

#include "memotree.h"
#include "qvn/export.h"
#include "qvnutl/guard.h"
#include "recorddb.h"
#include "records.h"

using namespace qvn;
using namespace qvn::recordutil;
using qvnutl::Guarded;
using qvnutl::GuardedVoid;

namespace {

// Record kinds of the exports' types 0 to 3 (groups and the first steps).
constexpr int32_t kKindOfType[] = {1, 2, 3, 11};

int32_t RecordKindOfType(int32_t type) {
  if (type >= 0 && type <= 3) return kKindOfType[type];
  return type == 4 ? 21 : 5;
}

bool Released(uint32_t owner) { return IsKeptRecord(owner) == 0; }

// Deletes the keys in order; false at the first that the database refuses.
bool DeleteKeys(int32_t kind, const std::vector<RecordKey>& keys) {
  for (const RecordKey& k : keys)
    if (DeleteRecord(kind, k) != 1) return false;
  return true;
}

// The keys of the records of a kind that pass the test (never a key with a
// zero high word).
std::vector<RecordKey> Collect(int32_t kind, const std::function<bool(std::string_view)>& take) {
  std::vector<RecordKey> keys;
  ForEachRecord(kind, [&](std::string_view r) {
    const RecordKey k = KeyField(r, 0);
    if (k.high != 0 && take(r)) keys.push_back(k);
    return true;
  });
  return keys;
}

// The sub-records (kind 12 or 13) of a parent, as the database returns them.
std::vector<RecordKey> SubRecords(int32_t kind, RecordKey parent) {
  const qvnfile::ParentSearch search{parent, static_cast<uint16_t>(kind == 13 ? 13 : 0)};
  std::vector<RecordKey> keys;
  for (const std::string& r : FindRecords(kind, qvnfile::kSearchSubRecords, &search)) keys.push_back(KeyField(r, 0));
  return keys;
}

bool IsAnniversary(std::string_view r) {
  return Field<uint16_t>(r, qvnfile::anniversary::kSubtype) == qvnfile::anniversary::kSubtypeAnniversary;
}
uint32_t AnniversaryOwner(std::string_view r) { return Field<uint32_t>(r, qvnfile::anniversary::kOwner); }

void DeleteMemos() {
  SharedRecordsLock lock;
  if (!lock) return;
  std::vector<TreeEntry> entries;
  if (!ReadTreeBlock(entries) || entries.empty()) return;
  std::vector<TreeEntry> kept = {entries[0]};
  bool spared = false, refused = false;
  for (size_t i = 1; i < entries.size(); ++i) {
    const TreeEntry& e = entries[i];
    if (e.depth <= 1) {
      const std::string m = ReadRecord(memo::kKind, e.key);
      if (m.empty()) continue;  // a top-level memo that is gone leaves the tree
      spared = !Released(Field<uint32_t>(m, memo::kOwner));
      kept.push_back(e);
    } else if (spared || refused) {
      kept.push_back(e);
    } else if (DeleteRecord(memo::kKind, e.key) != 1) {
      // Deletion stops at the first refusal; what is left stays in the tree.
      refused = true;
      kept.push_back(e);
    }
  }
  std::string block = TreeBlockBytes(kept, 0);
  block.resize(16 + 12 * kept.size());
  WriteRecord(memo::kTreeKind, block);
}

}  // namespace

QVN_API void U_DeleteAllRecords(int32_t type) {
  GuardedVoid([&] {
    const int32_t kind = RecordKindOfType(type);
    if (type >= 0 && type <= 2) {
      DeleteKeys(4, Collect(4, [&](std::string_view r) {
                   return Field<uint16_t>(r, 10) == type && Released(Field<uint32_t>(r, 12));
                 }));
    }
    DeleteKeys(31, Collect(31, [&](std::string_view r) {
                 return Field<uint16_t>(r, 8) == kind || Field<uint16_t>(r, 18) == kind;
               }));
    if (type >= 0 && type <= 3) {
      const std::vector<RecordKey> keys =
          Collect(kind, [](std::string_view r) { return Released(Field<uint32_t>(r, 10)); });
      if (!DeleteKeys(kind, keys)) return;
      if (kind == 11) {
        std::vector<RecordKey> subs;
        for (const RecordKey& k : keys) {
          const auto found = SubRecords(12, k);
          subs.insert(subs.end(), found.begin(), found.end());
        }
        if (!DeleteKeys(12, subs)) return;
        subs.clear();
        for (const RecordKey& k : keys) {
          const auto found = SubRecords(13, k);
          subs.insert(subs.end(), found.begin(), found.end());
        }
        DeleteKeys(13, subs);
      }
    } else if (type == 4) {
      DeleteMemos();
    } else {
      DeleteKeys(5, Collect(5, [](std::string_view r) { return IsAnniversary(r) && Released(AnniversaryOwner(r)); }));
    }
  });
}

QVN_API void U_DeleteAnivRecords(int32_t type) {
  GuardedVoid([&] {
    DeleteKeys(5, Collect(5, [&](std::string_view r) {
                 if (!IsAnniversary(r) || !Released(AnniversaryOwner(r))) return false;
                 const uint8_t rule = static_cast<uint8_t>(r[qvnfile::anniversary::kRule]);
                 return rule == 2 || (rule == 0 && type == 7) || (rule == 1 && type == 8);
               }));
  });
}

QVN_API int32_t U_CheckGroupTable(int32_t type, void* table) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    if (type < 0 || type > 3) return -1;
    auto check = DbProc<qvnfile::CheckGroupTableFn>(qvnfile::kCheckGroupTable);
    return check ? check(kKindOfType[type], table) : -1;
  });
}

QVN_API int32_t U_GetGroupName(int32_t type, int32_t index, char* buffer) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    if (type < 0 || type > 3) return -1;
    auto get = DbProc<qvnfile::GetGroupNameFn>(qvnfile::kGetGroupName);
    return get && get(kKindOfType[type], index, buffer) != 0 ? index : -1;
  });
}
