// The memos of a record database as their chains link them, read with
// SQLite: which memos the head memo reaches along first-child and next
// links, each link that its partner does not answer, and the memos that no
// chain reaches.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qvnutltest {

struct Key {
  uint32_t low = 0, high = 0;
  bool operator<(const Key& o) const { return std::tie(high, low) < std::tie(o.high, o.low); }
  bool operator==(const Key& o) const { return low == o.low && high == o.high; }
};

inline std::string KeyText(Key k) { return std::to_string(k.low) + ":" + std::to_string(k.high); }
inline void PrintTo(const Key& k, std::ostream* os) { *os << KeyText(k); }

inline Key KeyAt(const std::string& b, size_t at) {
  Key k;
  if (at + 8 <= b.size()) {
    std::memcpy(&k.low, b.data() + at, 4);
    std::memcpy(&k.high, b.data() + at + 4, 4);
  }
  return k;
}

// "low:high" as the host prints a key; 0:0 for anything else.
inline Key ParseKey(const std::string& text) {
  Key k;
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return k;
  k.low = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
  k.high = static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
  return k;
}

// Memo fields.
constexpr size_t kOwnerAt = 10, kTypeAt = 14, kNextAt = 18, kPreviousAt = 26, kFirstAt = 34, kLastAt = 42,
                 kParentAt = 50;

// Every memo (kind 21) of a database by key, the head memo 0:0 too.
inline std::map<Key, std::string> StoredMemos(sqlite3* db) {
  std::map<Key, std::string> memos;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT key_low, key_high, data FROM records WHERE kind = 21", -1, &s, nullptr);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const Key k{static_cast<uint32_t>(sqlite3_column_int64(s, 0)), static_cast<uint32_t>(sqlite3_column_int64(s, 1))};
    memos[k].assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), static_cast<size_t>(sqlite3_column_bytes(s, 2)));
  }
  sqlite3_finalize(s);
  return memos;
}

// The entries {key, depth} of the stored memo tree (kind 22), root first.
inline std::vector<std::pair<Key, uint32_t>> StoredTree(sqlite3* db) {
  std::string block;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = 22 AND key_low = 0 AND key_high = 0", -1, &s, nullptr);
  if (s && sqlite3_step(s) == SQLITE_ROW)
    block.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), static_cast<size_t>(sqlite3_column_bytes(s, 0)));
  sqlite3_finalize(s);
  std::vector<std::pair<Key, uint32_t>> entries;
  uint32_t count = 0;
  if (block.size() >= 16) std::memcpy(&count, block.data() + 12, 4);
  for (size_t i = 0; i < count && 16 + 12 * (i + 1) <= block.size(); ++i) {
    uint32_t depth;
    std::memcpy(&depth, block.data() + 16 + 12 * i + 8, 4);
    entries.emplace_back(KeyAt(block, 16 + 12 * i), depth);
  }
  return entries;
}

struct ChainReport {
  std::set<Key> reachable;          // the memos the head memo reaches
  std::vector<std::string> faults;  // each link of a reached memo that its partner does not answer
  std::set<Key> named;              // memos no chain reaches that a previous or last-child link names
  std::set<Key> unnamed;            // memos no chain reaches that no link names
};

// Walks every chain from the head memo: a parent's children from its first
// child (the head's next) along next links, each naming the memo before it
// as previous and the parent as parent, the last one named by the parent as
// last child (the head's previous); each memo reached once.
inline ChainReport CheckChains(const std::map<Key, std::string>& memos) {
  ChainReport r;
  const auto head = memos.find(Key{});
  if (head == memos.end()) {
    r.faults.push_back("no head memo");
    return r;
  }
  std::vector<Key> parents = {Key{}};
  while (!parents.empty()) {
    const Key p = parents.back();
    parents.pop_back();
    const std::string& pm = memos.at(p);
    const bool top = p == Key{};
    const Key first = KeyAt(pm, top ? kNextAt : kFirstAt), last = KeyAt(pm, top ? kPreviousAt : kLastAt);
    Key before;
    for (Key c = first; c.high != 0;) {
      const std::string where = KeyText(c) + " (child of " + KeyText(p) + ")";
      const auto it = memos.find(c);
      if (it == memos.end()) {
        r.faults.push_back(where + " is missing");
        break;
      }
      if (!r.reachable.insert(c).second) {
        r.faults.push_back(where + " is reached twice");
        break;
      }
      if (!(KeyAt(it->second, kPreviousAt) == before))
        r.faults.push_back(where + " names " + KeyText(KeyAt(it->second, kPreviousAt)) + " as previous, not " +
                           KeyText(before));
      if (!(KeyAt(it->second, kParentAt) == p))
        r.faults.push_back(where + " names " + KeyText(KeyAt(it->second, kParentAt)) + " as parent");
      parents.push_back(c);
      before = c;
      c = KeyAt(it->second, kNextAt);
    }
    if (!(last == before))
      r.faults.push_back(KeyText(p) + " names " + KeyText(last) + " as last child, the chain ends at " +
                         KeyText(before));
  }
  std::set<Key> namedByAny, namedByPreviousOrLast;
  for (const auto& [k, m] : memos) {
    for (size_t at : {kNextAt, kPreviousAt, kFirstAt, kLastAt})
      if (!(KeyAt(m, at) == k)) namedByAny.insert(KeyAt(m, at));
    namedByPreviousOrLast.insert(KeyAt(m, kPreviousAt));
    if (!(k == Key{})) namedByPreviousOrLast.insert(KeyAt(m, kLastAt));
  }
  for (const auto& [k, m] : memos) {
    if (k == Key{} || r.reachable.count(k)) continue;
    if (namedByPreviousOrLast.count(k)) r.named.insert(k);
    if (!namedByAny.count(k)) r.unnamed.insert(k);
  }
  return r;
}

// The root memos (type 1, no parent) of each owner.
inline std::map<uint32_t, int> RootMemosByOwner(const std::map<Key, std::string>& memos) {
  std::map<uint32_t, int> roots;
  for (const auto& [k, m] : memos) {
    if (k == Key{} || m.size() < 207 || m[kTypeAt] != 1 || KeyAt(m, kParentAt).high != 0) continue;
    uint32_t owner;
    std::memcpy(&owner, m.data() + kOwnerAt, 4);
    ++roots[owner];
  }
  return roots;
}

// The key a "memo.add" line reports ("memo L:H chained n").
inline Key AddedKey(const std::string& line) {
  return line.rfind("memo ", 0) == 0 ? ParseKey(line.substr(5, line.find(' ', 5) - 5)) : Key{};
}

}  // namespace qvnutltest
