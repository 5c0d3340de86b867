// Bulk deletion of the records of a category, with the records that depend
// on them, and the group exports. A record is deleted only when the
// database answers for its owner that it is not kept (QF_IsKeptRecord 0).
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// The record kind of a type from 0 on (5 and above are anniversaries).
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

// The links of a memo that is deleted, read before it goes, so that what
// survives can be linked past it; none for a memo that was gone already.
struct Gone {
  RecordKey next{}, previous{}, parent{};
};

// The memos of released owners whose parent links lead to a memo that is
// gone: a deletion killed midway left them, below a memo it deleted, where
// no chain and no tree reaches them. Parents before their children.
std::vector<RecordKey> StrandedMemos() {
  struct Links {
    RecordKey parent;
    uint32_t owner;
  };
  std::unordered_map<uint64_t, Links> memos;
  std::vector<RecordKey> order;
  ForEachRecord(memo::kKind, [&](std::string_view r) {
    const RecordKey key = KeyField(r, 0);
    if (key.high == 0) return true;
    memos[PackKey(key)] = {KeyField(r, memo::kParent), Field<uint32_t>(r, memo::kOwner)};
    order.push_back(key);
    return true;
  });
  // 1 stranded, 0 not, by key; each memo's answer found once.
  std::unordered_map<uint64_t, bool> stranded;
  std::vector<std::pair<size_t, RecordKey>> found;  // {depth below the gone memo, key}
  for (const RecordKey& key : order) {
    std::vector<uint64_t> path;
    bool answer = false;
    for (uint64_t at = PackKey(key);;) {
      if (const auto known = stranded.find(at); known != stranded.end()) {
        answer = known->second;
        break;
      }
      const auto it = memos.find(at);
      if (it == memos.end()) {
        answer = true;  // a parent link names a memo that is gone
        break;
      }
      path.push_back(at);
      const RecordKey parent = it->second.parent;
      if (parent.high == 0 || path.size() > memos.size()) break;  // a top-level memo, or a circle
      at = PackKey(parent);
    }
    for (uint64_t k : path) stranded[k] = answer;
    if (answer && Released(memos[PackKey(key)].owner)) found.emplace_back(path.size(), key);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RecordKey> keys;
  for (const auto& f : found) keys.push_back(f.second);
  return keys;
}

// Deletes the memos below the top-level memos of released owners, as the
// stored memo tree lists them and as the stored chains hold them (a memo
// that a host added since the tree was last written is not yet listed), and
// links every memo that stays past those that went: no memo is left naming
// a deleted one as its sibling, child or parent, so that a memo added next
// is chained and listed. A deletion killed midway is finished: the chains it
// left are mended first, and the memos it left below a deleted memo go.
void DeleteMemos() {
  SharedRecordsLock lock;
  if (!lock) return;
  std::vector<TreeEntry> entries;
  if (!ReadTreeBlock(entries) || entries.empty()) return;
  MendStoredChains();
  // The stored chains as they are before anything goes: each memo with the
  // top-level memo it is below.
  struct Stored {
    RecordKey key;
    uint64_t top;
  };
  std::vector<Stored> stored;
  {
    const std::string head = ReadRecord(memo::kKind, RecordKey{0, 0});
    std::unordered_map<uint64_t, uint64_t> topOf;
    if (!head.empty())
      WalkStoredTree(head, false, [&](const TreeEntry& e, RecordKey parent, const std::string&) {
        const uint64_t top = e.depth <= 1 ? PackKey(e.key) : topOf[PackKey(parent)];
        topOf[PackKey(e.key)] = top;
        stored.push_back({e.key, top});
        return true;
      });
  }
  std::unordered_map<uint64_t, Gone> gone;
  bool refused = false;
  // Deletes a memo (once); false when the database refuses, and from then on.
  auto remove = [&](RecordKey key) {
    if (refused || gone.count(PackKey(key))) return !refused;
    const std::string m = ReadRecord(memo::kKind, key);
    if (DeleteRecord(memo::kKind, key) != 1) return !(refused = true);
    gone[PackKey(key)] = m.empty() ? Gone{} : Gone{KeyField(m, memo::kNext), KeyField(m, memo::kPrevious),
                                                   KeyField(m, memo::kParent)};
    return true;
  };
  std::vector<TreeEntry> kept = {entries[0]};
  std::unordered_set<uint64_t> released;  // top-level memos whose subtrees go
  bool spared = false;
  for (size_t i = 1; i < entries.size(); ++i) {
    const TreeEntry& e = entries[i];
    if (e.depth <= 1) {
      const std::string m = ReadRecord(memo::kKind, e.key);
      if (m.empty()) continue;  // a top-level memo that is gone leaves the tree
      spared = !Released(Field<uint32_t>(m, memo::kOwner));
      if (!spared) released.insert(PackKey(e.key));
      kept.push_back(e);
    } else if (spared || !remove(e.key)) {
      // Deletion stops at the first refusal; what is left stays in the tree.
      kept.push_back(e);
    }
  }
  // Below a released top-level memo the chains' memos go too; every other
  // one stays and is linked past what went.
  std::vector<RecordKey> stays = {RecordKey{0, 0}};
  for (const Stored& m : stored)
    if (PackKey(m.key) == m.top || !released.count(m.top) || !remove(m.key)) stays.push_back(m.key);
  for (const RecordKey& key : StrandedMemos()) remove(key);
  auto past = [&](RecordKey key, RecordKey Gone::*along) {
    for (size_t steps = 0; key.high != 0 && steps <= gone.size(); ++steps) {
      const auto it = gone.find(PackKey(key));
      if (it == gone.end()) return key;
      key = it->second.*along;
    }
    return RecordKey{0, 0};
  };
  for (const RecordKey& key : stays) {
    std::string m = ReadRecord(memo::kKind, key);
    if (m.size() < memo::kSize) continue;
    const std::pair<size_t, RecordKey Gone::*> links[] = {
        {memo::kNext, &Gone::next},          {memo::kPrevious, &Gone::previous},
        {memo::kFirstChild, &Gone::next},    {memo::kLastChild, &Gone::previous},
        {memo::kParent, &Gone::parent}};
    bool changed = false;
    for (const auto& [at, along] : links) {
      const RecordKey link = KeyField(m, at), to = past(link, along);
      if (SameKey(link, to)) continue;
      SetKeyField(m, at, to);
      changed = true;
    }
    if (changed) WriteRecord(memo::kKind, m);
  }
  std::string block = TreeBlockBytes(kept, 0);
  block.resize(16 + 12 * kept.size());
  WriteRecord(memo::kTreeKind, block);
}

}  // namespace

QVN_API void U_DeleteAllRecords(int32_t type) {
  GuardedVoid([&] {
    if (type < 0) return;  // names no category: nothing is deleted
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
