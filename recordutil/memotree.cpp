#include "memotree.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qvn/system/mutex.h"
#include "qvn/text/text.h"
#include "recorddb.h"

namespace qvn::recordutil {

namespace {
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(2);
NamedMutex g_sharedRecords;
int g_sharedDepth = 0;
}  // namespace

SharedRecordsLock::SharedRecordsLock() {
  if (g_sharedDepth > 0) {
    held_ = true;
    ++g_sharedDepth;
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    const NamedMutex::Result r = g_sharedRecords.Create("QVNUTL shared records");
    if (r == NamedMutex::Result::Created) break;
    if (r == NamedMutex::Result::Failed || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(kLockPoll);
  }
  held_ = outermost_ = true;
  g_sharedDepth = 1;
}

SharedRecordsLock::~SharedRecordsLock() {
  if (!held_) return;
  if (--g_sharedDepth == 0 && outermost_) g_sharedRecords.Close();
}

namespace {

constexpr size_t kCountAt = 12, kEntriesAt = 16, kEntrySize = 12;
constexpr RecordKey kNoKey{0, 0};

// The tree being edited: items by index (0 = the root), an item's index
// standing for it as a tree item's data would.
struct Item {
  RecordKey key;
  int parent = -1;  // -1 for the root
  std::vector<int> children;
  bool alive = true;
};
constexpr int kRoot = 0, kNone = -1;

struct Tree {
  bool active = false;
  std::vector<Item> items;
  int insertion = kNone;
};
Tree g_tree;

int ItemOf(RecordKey key) {
  for (size_t i = 1; i < g_tree.items.size(); ++i)
    if (g_tree.items[i].alive && SameKey(g_tree.items[i].key, key)) return static_cast<int>(i);
  return kNone;
}

int NextSibling(int item) {
  const int parent = g_tree.items[static_cast<size_t>(item)].parent;
  if (parent < 0) return kNone;
  const auto& siblings = g_tree.items[static_cast<size_t>(parent)].children;
  const auto it = std::find(siblings.begin(), siblings.end(), item);
  return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : kNone;
}
int PreviousSibling(int item) {
  const int parent = g_tree.items[static_cast<size_t>(item)].parent;
  if (parent < 0) return kNone;
  const auto& siblings = g_tree.items[static_cast<size_t>(parent)].children;
  const auto it = std::find(siblings.begin(), siblings.end(), item);
  return it != siblings.end() && it != siblings.begin() ? *(it - 1) : kNone;
}
RecordKey KeyOfItem(int item) {
  return item > 0 ? g_tree.items[static_cast<size_t>(item)].key : kNoKey;
}

std::string ReadMemo(RecordKey key, bool ex = false) { return ReadRecord(memo::kKind, key, ex); }
uint32_t OwnerOf(const std::string& m) { return Field<uint32_t>(m, memo::kOwner); }
std::string TitleOf(const std::string& m) {
  return m.size() > memo::kTitle ? FieldText(m.data() + memo::kTitle, std::min(memo::kTitleSize, m.size() - memo::kTitle))
                                 : std::string();
}

// The type of the root memos made here.
constexpr uint8_t kRootType = 1;

// A new root memo of an owner, added to the database; 0:0 when not added.
RecordKey CreateRootMemo(int32_t owner) {
  std::string r(memo::kSize, '\0');
  SetField(r, memo::kOwner, static_cast<uint32_t>(owner));
  r[memo::kType] = static_cast<char>(kRootType);
  if (auto init = DbProc<qvnfile::InitRecordFn>(qvnfile::kInitRecord)) init(21, r.data(), static_cast<uint32_t>(owner), 0, 0);
  if (auto title = DbProc<qvnfile::GetDefaultTitleFn>(qvnfile::kGetDefaultTitle)) {
    char buffer[qvnfile::kDefaultTitleSize] = {};
    title(static_cast<uint32_t>(owner), buffer);
    CopyToField(r.data() + memo::kTitle, memo::kTitleSize, FieldText(buffer, sizeof buffer));
  }
  auto add = DbProc<qvnfile::AddRecordFn>(qvnfile::kAddRecord);
  if (!add || add(21, r.data(), static_cast<int32_t>(r.size())) != 1) return kNoKey;
  return KeyField(r, 0);
}

// The stored memos that name each parent as theirs, read in one walk of
// every memo, and only when first asked: a chain whose recorded first or
// last child is gone (a bulk deletion killed before it linked past what it
// deleted) can be linked again only from them.
class ChildrenByParent {
 public:
  const std::vector<RecordKey>& Of(RecordKey parent) {
    if (!read_) {
      read_ = true;
      ForEachRecord(memo::kKind, [&](std::string_view r) {
        const RecordKey key = KeyField(r, 0), p = KeyField(r, memo::kParent);
        if (key.high != 0 && p.high != 0) children_[PackKey(p)].push_back(key);
        return true;
      });
    }
    static const std::vector<RecordKey> kNone;
    const auto it = children_.find(PackKey(parent));
    return it == children_.end() ? kNone : it->second;
  }

 private:
  bool read_ = false;
  std::unordered_map<uint64_t, std::vector<RecordKey>> children_;
};

struct ChainEnds {
  RecordKey first, last;
};

// Links the children that survive of a parent whose chain names a deleted
// memo as its first or last child: the runs their next links make (each
// from a child whose previous link names no survivor), one after the other,
// every link naming a survivor. `linking` (the memo being linked at the
// moment) is left out. Returns the new ends, 0:0 when none survive.
ChainEnds RelinkSurvivors(RecordKey parent, const std::vector<RecordKey>& keys, RecordKey linking) {
  std::vector<std::string> memos;
  std::unordered_map<uint64_t, size_t> index;
  for (const RecordKey& key : keys) {
    if (SameKey(key, linking) || index.count(PackKey(key))) continue;
    std::string m = ReadMemo(key);
    if (m.size() < memo::kSize || !SameKey(KeyField(m, memo::kParent), parent)) continue;
    index.emplace(PackKey(key), memos.size());
    memos.push_back(std::move(m));
  }
  std::vector<size_t> order;
  std::vector<bool> placed(memos.size(), false);
  auto follow = [&](size_t i) {
    while (!placed[i]) {
      placed[i] = true;
      order.push_back(i);
      const auto next = index.find(PackKey(KeyField(memos[i], memo::kNext)));
      if (next == index.end()) break;
      i = next->second;
    }
  };
  for (size_t i = 0; i < memos.size(); ++i)
    if (!index.count(PackKey(KeyField(memos[i], memo::kPrevious)))) follow(i);
  for (size_t i = 0; i < memos.size(); ++i) follow(i);  // runs in a circle
  auto keyOf = [&](size_t j) { return j < order.size() ? KeyField(memos[order[j]], 0) : kNoKey; };
  for (size_t j = 0; j < order.size(); ++j) {
    std::string& m = memos[order[j]];
    const RecordKey previous = j > 0 ? keyOf(j - 1) : kNoKey, next = keyOf(j + 1);
    if (SameKey(KeyField(m, memo::kPrevious), previous) && SameKey(KeyField(m, memo::kNext), next)) continue;
    SetKeyField(m, memo::kPrevious, previous);
    SetKeyField(m, memo::kNext, next);
    WriteRecord(memo::kKind, m);
  }
  return order.empty() ? ChainEnds{kNoKey, kNoKey} : ChainEnds{keyOf(0), keyOf(order.size() - 1)};
}

// Mends the chain of a parent's children (or of the top-level memos, parent
// 0:0) as a killed host leaves it, and returns its true ends.
// - A recorded first or last child that is gone (a killed bulk deletion):
//   the surviving children are linked again (RelinkSurvivors).
// - A recorded last memo without a previous link that is not the first (a
//   killed tree save wrote the parent before the memo): it joins the chain
//   after the end that the first memo's next links reach, unless they reach
//   it.
// - From the memo recorded as the chain's last (or, when that cannot be
//   read, its first), next links lead to the chain's true end, each memo
//   reached given the previous link that names the memo before it; from
//   that end the walk goes back along previous links and gives each memo
//   whose next link does not name its follower that link. Every step that
//   links a memo mends its chain first, so a kill leaves at most the end of
//   a chain broken: the walk back stops at the first memo that is linked
//   already, unless `whole` asks for the whole chain (the tree built from
//   the records).
// The walks keep to memos that name the parent as theirs and end where they
// meet a memo they passed.
ChainEnds MendChain(RecordKey parent, RecordKey first, RecordKey last, bool whole, ChildrenByParent& children,
                    RecordKey linking) {
  auto sibling = [&](RecordKey key) {
    std::string m = key.high != 0 ? ReadMemo(key) : std::string();
    if (!SameKey(KeyField(m, memo::kParent), parent)) m.clear();
    return m;
  };
  auto gone = [](RecordKey key) { return key.high != 0 && ReadMemo(key).empty(); };
  if (parent.high != 0 && (gone(last) || (!SameKey(first, last) && gone(first))))
    return RelinkSurvivors(parent, children.Of(parent), linking);
  RecordKey end = last;
  std::string endMemo = sibling(end);
  if (endMemo.empty()) {
    end = first;
    endMemo = sibling(end);
    if (endMemo.empty()) return {first, last};
  } else if (first.high != 0 && !SameKey(first, last) && KeyField(endMemo, memo::kPrevious).high == 0) {
    std::unordered_set<uint64_t> passed;
    RecordKey at = first, before = kNoKey;
    std::string atMemo = sibling(at);
    bool reached = false;
    while (!atMemo.empty() && !(reached = SameKey(at, last)) && passed.insert(PackKey(at)).second) {
      const RecordKey next = KeyField(atMemo, memo::kNext);
      std::string follower = next.high != 0 && !passed.count(PackKey(next)) ? sibling(next) : std::string();
      if (follower.empty()) break;
      before = at;
      at = next;
      atMemo = std::move(follower);
    }
    // The cut memo names the end before the end names it: a kill between
    // the two writes leaves the state that the walks below mend.
    const RecordKey previous = reached ? before : at;
    if (previous.high != 0 && !atMemo.empty()) {
      SetKeyField(endMemo, memo::kPrevious, previous);
      if (WriteRecord(memo::kKind, endMemo) && !reached) {
        SetKeyField(atMemo, memo::kNext, last);
        WriteRecord(memo::kKind, atMemo);
      }
    }
  }
  std::unordered_set<uint64_t> passed = {PackKey(end)};
  for (;;) {
    const RecordKey next = KeyField(endMemo, memo::kNext);
    if (next.high == 0 || !passed.insert(PackKey(next)).second) break;
    std::string follower = sibling(next);
    if (follower.empty()) break;
    if (!SameKey(KeyField(follower, memo::kPrevious), end)) {
      SetKeyField(follower, memo::kPrevious, end);
      if (!WriteRecord(memo::kKind, follower)) break;
    }
    end = next;
    endMemo = std::move(follower);
  }
  passed = {PackKey(end)};
  RecordKey at = end;
  for (std::string atMemo = std::move(endMemo);;) {
    const RecordKey previous = KeyField(atMemo, memo::kPrevious);
    if (previous.high == 0 || !passed.insert(PackKey(previous)).second) break;
    std::string before = sibling(previous);
    if (before.empty()) break;
    if (SameKey(KeyField(before, memo::kNext), at)) {
      if (!whole) break;
    } else {
      SetKeyField(before, memo::kNext, at);
      if (!WriteRecord(memo::kKind, before)) break;
    }
    at = previous;
    atMemo = std::move(before);
  }
  return {first, end};
}

// Mends the chain of a parent record's children (for the head memo, the
// chain of top-level memos) and records the chain's true ends in the
// parent, written when they changed.
void MendChildren(std::string& parent, bool whole, ChildrenByParent& children, RecordKey linking = kNoKey) {
  const RecordKey key = KeyField(parent, 0);
  const bool head = key.high == 0;
  const size_t firstAt = head ? memo::kNext : memo::kFirstChild;
  const size_t lastAt = head ? memo::kPrevious : memo::kLastChild;
  const RecordKey first = KeyField(parent, firstAt), last = KeyField(parent, lastAt);
  const ChainEnds ends = MendChain(head ? kNoKey : key, first, last, whole, children, linking);
  if (SameKey(ends.first, first) && SameKey(ends.last, last)) return;
  SetKeyField(parent, firstAt, ends.first);
  SetKeyField(parent, lastAt, ends.last);
  WriteRecord(memo::kKind, parent);
}

// Whether a top-level memo is on the head memo's chain (a chain whose end
// was mended): the head or the memo before it leads to it.
bool OnTopLevelChain(const std::string& head, RecordKey key, const std::string& m) {
  if (SameKey(KeyField(head, memo::kNext), key)) return true;
  const RecordKey previous = KeyField(m, memo::kPrevious);
  return previous.high != 0 && SameKey(KeyField(ReadMemo(previous), memo::kNext), key);
}

// Links a top-level memo at the end of the head memo's chain (the head as
// it is after its chain was mended), so that the next tree built from the
// chain holds it (outside a tree being edited, nothing else would link it).
// The memo names the end before the end names the memo and the head names
// it last: a kill between two writes leaves a chain that the next call
// mends.
void AppendToTopLevelChain(std::string& head, RecordKey key) {
  if (head.empty()) return;
  std::string m = ReadMemo(key);
  if (m.empty() || OnTopLevelChain(head, key, m)) return;
  const RecordKey last = KeyField(head, memo::kPrevious);
  std::string previous;
  if (last.high != 0 && (previous = ReadMemo(last)).empty()) return;
  if (!SameKey(KeyField(m, memo::kPrevious), last) || KeyField(m, memo::kNext).high != 0) {
    SetKeyField(m, memo::kPrevious, last);
    SetKeyField(m, memo::kNext, kNoKey);
    if (!WriteRecord(memo::kKind, m)) return;
  }
  if (last.high != 0) {
    SetKeyField(previous, memo::kNext, key);
    if (!WriteRecord(memo::kKind, previous)) return;
  } else {
    SetKeyField(head, memo::kNext, key);
  }
  SetKeyField(head, memo::kPrevious, key);
  WriteRecord(memo::kKind, head);
}

// A root memo of an owner that the database holds but the tree block (or
// the tree being edited) does not list, as a kill during its making leaves
// it: the owner's first stored memo of the root memos' type without a
// parent that `known` does not refuse and that the top-level chain (the
// head as mended) leads to or that has no children. A root memo that a
// saved tree dropped with its memos is neither: it stays dropped. 0:0 when
// there is none.
RecordKey StrayRootMemo(int32_t owner, const std::string& head, const std::function<bool(RecordKey)>& known) {
  std::vector<std::string> candidates;
  ForEachRecord(memo::kKind, [&](std::string_view r) {
    const RecordKey key = KeyField(r, 0);
    if (key.high != 0 && Field<uint32_t>(r, memo::kOwner) == static_cast<uint32_t>(owner) &&
        Field<uint8_t>(r, memo::kType) == kRootType && KeyField(r, memo::kParent).high == 0 && !known(key))
      candidates.emplace_back(r);
    return true;
  });
  for (const std::string& m : candidates) {
    const RecordKey key = KeyField(m, 0);
    const bool childless = KeyField(m, memo::kFirstChild).high == 0 && KeyField(m, memo::kLastChild).high == 0;
    if (childless || (!head.empty() && OnTopLevelChain(head, key, m))) return key;
  }
  return kNoKey;
}

// The owner's root memo for a caller that found none where it looks (the
// tree block or the tree being edited), under the shared-records lock: a
// stray one taken up, else a new one; either is linked at the end of the
// top-level chain at once, so that a tree that is open now or built later
// keeps it and the memos chained below it. 0:0 when none could be made.
RecordKey TakeUpOrCreateRootMemo(int32_t owner, std::string& head, const std::function<bool(RecordKey)>& known) {
  RecordKey key = CountRecords(memo::kKind, static_cast<uint32_t>(owner)) > 0 ? StrayRootMemo(owner, head, known)
                                                                              : kNoKey;
  if (key.high == 0) key = CreateRootMemo(owner);
  if (key.high == 0) return kNoKey;
  AppendToTopLevelChain(head, key);
  return key;
}

// Writes the tree's links into a memo where their high words differ (the
// whole key is written, so that the link reads back); its status record is
// rewritten unchanged with it.
void FixLinks(int item) {
  const RecordKey key = KeyOfItem(item);
  if (key.high >= memo::kKeyLimit) return;
  std::string m = ReadMemo(key);
  if (m.size() < memo::kSize) return;
  const Item& it = g_tree.items[static_cast<size_t>(item)];
  const int parent = it.parent > kRoot ? it.parent : kNone;
  const std::pair<size_t, RecordKey> links[] = {
      {memo::kPrevious, KeyOfItem(PreviousSibling(item))},
      {memo::kNext, KeyOfItem(NextSibling(item))},
      {memo::kParent, KeyOfItem(parent)},
      {memo::kLastChild, KeyOfItem(it.children.empty() ? kNone : it.children.back())},
      {memo::kFirstChild, KeyOfItem(it.children.empty() ? kNone : it.children.front())},
  };
  bool changed = false;
  for (const auto& [at, want] : links) {
    if (KeyField(m, at).high == want.high) continue;
    SetKeyField(m, at, want);
    changed = true;
  }
  if (!changed) return;
  WriteRecord(memo::kKind, m);
  const std::string status = ReadRecord(memo::kStatusKind, RecordKey{21, key.high});
  if (!status.empty()) WriteRecord(memo::kStatusKind, status);
}

}  // namespace

void MendStoredChains() {
  SharedRecordsLock lock;
  if (!lock) return;
  std::string head = ReadMemo(kNoKey);
  if (head.empty()) return;
  ChildrenByParent children;
  MendChildren(head, true, children);
  WalkStoredTree(head, false, [&](const TreeEntry&, RecordKey, std::string& m) {
    MendChildren(m, true, children);
    return true;
  });
}

namespace {

// Adds to the tree being edited every memo that the stored chains reach and
// the tree lacks (another host made it while the tree was open), as the
// last child of its stored parent, unless this tree deleted that parent (or
// the memo itself). Without it, writing the tree's links would cut them off.
void TakeUpStoredMemos() {
  const std::string head = ReadMemo(kNoKey);
  if (head.empty()) return;
  std::unordered_map<uint64_t, int> known;  // every item, deleted ones too (a living one first)
  for (size_t i = 1; i < g_tree.items.size(); ++i) {
    const auto [it, added] = known.emplace(PackKey(g_tree.items[i].key), static_cast<int>(i));
    if (!added && g_tree.items[i].alive) it->second = static_cast<int>(i);
  }
  WalkStoredTree(head, false, [&](const TreeEntry& e, RecordKey parentKey, const std::string&) {
    if (known.count(PackKey(e.key))) return true;
    int parent = kRoot;
    if (parentKey.high != 0) {
      const auto it = known.find(PackKey(parentKey));
      if (it == known.end() || !g_tree.items[static_cast<size_t>(it->second)].alive) return true;
      parent = it->second;
    }
    const int index = static_cast<int>(g_tree.items.size());
    g_tree.items.push_back(Item{e.key, parent, {}, true});
    g_tree.items[static_cast<size_t>(parent)].children.push_back(index);
    known.emplace(PackKey(e.key), index);
    return true;
  });
}

}  // namespace

std::vector<TreeEntry> ParseTreeBlock(const std::string& block) {
  std::vector<TreeEntry> entries;
  if (block.size() < kEntriesAt) return entries;
  const size_t count = Field<uint32_t>(block, kCountAt);
  const size_t n = std::min(count, (block.size() - kEntriesAt) / kEntrySize);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kEntriesAt + i * kEntrySize;
    entries.push_back({KeyField(block, at), Field<uint32_t>(block, at + 8)});
  }
  return entries;
}

std::string TreeBlockBytes(const std::vector<TreeEntry>& entries, size_t room) {
  std::string b(std::max(room * kEntrySize + 28, kEntriesAt + entries.size() * kEntrySize), '\0');
  SetField(b, kCountAt, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    SetKeyField(b, kEntriesAt + i * kEntrySize, entries[i].key);
    SetField(b, kEntriesAt + i * kEntrySize + 8, entries[i].depth);
  }
  return b;
}

bool ReadTreeBlock(std::vector<TreeEntry>& entries) {
  const std::string block = ReadRecord(memo::kTreeKind, kNoKey);
  entries = ParseTreeBlock(block);
  return !block.empty();
}

// Each memo is visited once, so a chain that runs in a circle ends; a memo
// that cannot be read ends its branch.
void WalkStoredTree(const std::string& head, bool ex, const StoredMemoVisit& visit) {
  struct Pending {
    TreeEntry entry;
    RecordKey parent;
  };
  std::vector<Pending> pending = {{{KeyField(head, memo::kNext), 1}, kNoKey}};
  std::unordered_set<uint64_t> seen;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    if (p.entry.key.high == 0 || !seen.insert(PackKey(p.entry.key)).second) continue;
    std::string m = ReadMemo(p.entry.key, ex);
    if (m.empty()) continue;
    if (!visit(p.entry, p.parent, m)) return;
    pending.push_back({{KeyField(m, memo::kNext), p.entry.depth}, p.parent});
    pending.push_back({{KeyField(m, memo::kFirstChild), p.entry.depth + 1}, p.entry.key});
  }
}

std::vector<TreeEntry> BuildFlatList(int32_t mode, size_t& room) {
  const int32_t counted = CountRecords(memo::kKind, static_cast<uint32_t>(mode));
  room = counted > 0 ? static_cast<size_t>(counted) : 0;
  std::vector<TreeEntry> list;
  const bool ex = mode != 0;
  const std::string head = ReadMemo(kNoKey, ex);
  if (head.empty()) return list;
  list.push_back({kNoKey, 0});
  WalkStoredTree(head, ex, [&](const TreeEntry& e, RecordKey, const std::string&) {
    if (list.size() >= room + 1) return false;
    list.push_back(e);
    return true;
  });
  return list;
}

int32_t UpdateMemoChainInfo(uint8_t* record) {
  std::string m(reinterpret_cast<const char*>(record), memo::kSize);
  const RecordKey key = KeyField(m, 0);
  SharedRecordsLock lock;
  if (!lock) return 0;
  std::string parent = ReadMemo(KeyField(m, memo::kParent));
  if (parent.empty()) return 0;
  // A host killed while it linked a memo of this parent left the chain's
  // end unlinked, a killed bulk deletion may have left it naming deleted
  // memos; and another host may have linked a child to the same parent
  // since this memo's previous sibling was read (SetOwnerKey): the memo
  // follows the chain's true end as it is now, or the chains would cross.
  ChildrenByParent children;
  MendChildren(parent, false, children, key);
  const RecordKey last = KeyField(parent, memo::kLastChild);
  if (!SameKey(last, KeyField(m, memo::kPrevious)) && !SameKey(last, key)) {
    std::string stored = ReadMemo(key);
    if (stored.size() >= memo::kSize) {
      SetKeyField(stored, memo::kPrevious, last);
      if (!WriteRecord(memo::kKind, stored)) return 0;
    }
    std::memcpy(record + memo::kPrevious, &last, sizeof last);
    SetKeyField(m, memo::kPrevious, last);
  }
  // The sibling is read before anything is written: a memo that cannot be
  // linked leaves its parent as it was.
  const RecordKey previous = KeyField(m, memo::kPrevious);
  std::string sibling = previous.high != 0 ? ReadMemo(previous) : std::string();
  if (previous.high != 0 && sibling.empty()) return 0;
  SetKeyField(parent, memo::kLastChild, key);
  if (KeyField(parent, memo::kFirstChild).high == 0) SetKeyField(parent, memo::kFirstChild, key);
  int32_t written = WriteRecord(memo::kKind, parent) ? 1 : 0;
  if (written && previous.high != 0) {
    SetKeyField(sibling, memo::kNext, key);
    written = WriteRecord(memo::kKind, sibling) ? 1 : 0;
  }
  return written;
}

int32_t SetOwnerKey(uint8_t* record, RecordKey parentKey) {
  if (parentKey.high == 0) {
    uint32_t owner;
    std::memcpy(&owner, record + memo::kOwner, 4);
    parentKey = GetRootRecordKey(static_cast<int32_t>(owner), 1);
    if (parentKey.high == 0) return 0;
  }
  const std::string parent = ReadMemo(parentKey);
  if (parent.empty()) return 0;
  const RecordKey last = KeyField(parent, memo::kLastChild);
  std::memcpy(record + memo::kParent, &parentKey, 8);
  std::memcpy(record + memo::kPrevious, &last, 8);
  return 1;
}

RecordKey GetRootRecordKey(int32_t owner, int32_t create) {
  // An owner of whom the database holds no memo has no root memo: the
  // top-level memos need not be read (a host making memos for many new
  // owners would read them all for each one).
  auto hasMemos = [owner] { return CountRecords(memo::kKind, static_cast<uint32_t>(owner)) > 0; };
  // Looking for the owner's root memo and making it are one step for every
  // host, the tree open or not: two hosts must neither make two root memos
  // of one owner nor lose each other's entries of the shared tree block and
  // chain.
  std::optional<SharedRecordsLock> lock;
  std::string head;
  auto lockAndMend = [&] {
    if (!lock.emplace()) return false;
    // A host killed while it made a root memo or saved a tree may have
    // left the end of the top-level chain unlinked.
    head = ReadMemo(kNoKey);
    ChildrenByParent children;
    if (!head.empty()) MendChildren(head, false, children);
    return true;
  };
  if (g_tree.active) {
    if (owner == 0) {
      g_tree.insertion = kRoot;
      return kNoKey;
    }
    if (hasMemos())
      for (int item : g_tree.items[kRoot].children) {
        const std::string m = ReadMemo(KeyOfItem(item));
        if (!m.empty() && OwnerOf(m) == static_cast<uint32_t>(owner)) {
          g_tree.insertion = item;
          return KeyOfItem(item);
        }
      }
    if (create != 1 || !lockAndMend()) return kNoKey;
    // Another host may have made the root memo since the tree was built
    // (it is taken up); one that this tree deleted is not.
    std::unordered_set<uint64_t> known;
    for (const Item& it : g_tree.items) known.insert(PackKey(it.key));
    const RecordKey key =
        TakeUpOrCreateRootMemo(owner, head, [&](RecordKey k) { return known.count(PackKey(k)) != 0; });
    if (key.high == 0) return kNoKey;
    g_tree.insertion = kRoot;
    AddTreeItem(1, key);
    return key;
  }
  if (create == 1 && !lockAndMend()) return kNoKey;
  std::vector<TreeEntry> entries;
  if (!ReadTreeBlock(entries)) return kNoKey;
  const bool stored = hasMemos();
  for (size_t i = 1; stored && i < entries.size(); ++i) {
    if (entries[i].depth >= 2) continue;
    std::string m = ReadMemo(entries[i].key);
    if (m.empty() || OwnerOf(m) != static_cast<uint32_t>(owner)) continue;
    // The caller links a memo below it next (SetOwnerKey): a killed host
    // may have left its children's chain unlinked or naming deleted memos.
    if (lock) {
      ChildrenByParent children;
      MendChildren(m, false, children);
    }
    return entries[i].key;
  }
  if (create != 1) return kNoKey;
  // A root memo that a killed host made but did not list is listed (and
  // chained when it is not), so that no owner has two.
  const RecordKey key = TakeUpOrCreateRootMemo(owner, head, [](RecordKey) { return false; });
  if (key.high == 0) return kNoKey;
  if (entries.empty()) entries.push_back({kNoKey, 0});
  entries.push_back({key, 1});
  WriteRecord(memo::kTreeKind, TreeBlockBytes(entries, entries.size() - 1));
  return key;
}

RecordKey GetFindMemoKey(int32_t owner, RecordKey start, int8_t type, const char* title) {
  const std::string wanted = title ? title : "";
  auto belongs = [&](const std::string& m) {
    return !m.empty() && (owner == 0 || OwnerOf(m) == static_cast<uint32_t>(owner));
  };
  auto matches = [&](const std::string& m) { return TitleOf(m) == wanted; };
  auto typeFits = [&](const std::string& m) { return type == -1 || static_cast<int8_t>(m[memo::kType]) == type; };

  if (g_tree.active) {
    int from = start.high != 0 && belongs(ReadMemo(start)) ? ItemOf(start) : kNone;
    if (from == kNone) {
      const RecordKey root = GetRootRecordKey(owner, 0);
      from = root.high != 0 ? ItemOf(root) : kNone;
      if (from == kNone) {
        if (owner != 0) return kNoKey;
        from = kRoot;
      }
    }
    int item = from;
    for (size_t steps = 0; steps < g_tree.items.size(); ++steps) {
      const Item& it = g_tree.items[static_cast<size_t>(item)];
      int next = !it.children.empty() ? it.children.front() : NextSibling(item);
      if (next == kNone && it.parent > kRoot) next = NextSibling(it.parent);
      if (next == kNone) break;
      item = next;
      const std::string m = ReadMemo(KeyOfItem(item));
      if (m.size() < memo::kSize || m[memo::kShown] == 0) continue;
      if (owner != 0 && OwnerOf(m) != static_cast<uint32_t>(owner)) break;
      if (!typeFits(m)) continue;
      if (matches(m)) {
        g_tree.insertion = item;
        return KeyOfItem(item);
      }
    }
    return kNoKey;
  }
  std::vector<TreeEntry> entries;
  if (!ReadTreeBlock(entries)) return kNoKey;
  size_t first = 1;
  if (start.high != 0 && belongs(ReadMemo(start)))
    for (size_t i = 1; i < entries.size(); ++i)
      if (SameKey(entries[i].key, start)) {
        first = i + 1;
        break;
      }
  for (size_t i = first; i < entries.size(); ++i) {
    const std::string m = ReadMemo(entries[i].key);
    if (m.size() < memo::kSize) break;
    if (owner != 0 && OwnerOf(m) != static_cast<uint32_t>(owner)) break;
    if (!typeFits(m)) break;
    if (matches(m)) return entries[i].key;
  }
  return kNoKey;
}

void CreateTree(int32_t mode) {
  g_tree = Tree{};
  g_tree.active = true;
  g_tree.items.push_back(Item{kNoKey, -1, {}, true});
  g_tree.insertion = kRoot;
  MendStoredChains();
  size_t room = 0;
  const std::vector<TreeEntry> list = BuildFlatList(mode, room);
  for (size_t i = 1; i < list.size(); ++i)
    AddTreeItem(static_cast<int32_t>(list[i].depth) - static_cast<int32_t>(list[i - 1].depth), list[i].key);
}

int32_t SetStartItem(RecordKey key) {
  if (!g_tree.active) return 0;
  if (key.low == 0 && key.high == 0) {
    g_tree.insertion = kRoot;
    return 0;
  }
  g_tree.insertion = ItemOf(key);
  return g_tree.insertion == kNone ? static_cast<int32_t>(g_tree.items.size()) : g_tree.insertion;
}

void AddTreeItem(int32_t delta, RecordKey key) {
  if (!g_tree.active || g_tree.insertion == kNone) return;
  auto parentOf = [](int item) { return item > kRoot ? g_tree.items[static_cast<size_t>(item)].parent : kNone; };
  int parent;
  if (delta > 0) {
    parent = g_tree.insertion;
  } else {
    parent = parentOf(g_tree.insertion);
    for (int32_t up = delta; up < 0 && parent != kNone; ++up) parent = parentOf(parent);
  }
  if (parent == kNone) parent = kRoot;
  const int index = static_cast<int>(g_tree.items.size());
  g_tree.items.push_back(Item{key, parent, {}, true});
  g_tree.items[static_cast<size_t>(parent)].children.push_back(index);
  g_tree.insertion = index;
}

int32_t DeleteTreeItem(RecordKey key) {
  if (!g_tree.active) return 0;
  const int item = ItemOf(key);
  if (item == kNone) return 0;
  auto& siblings = g_tree.items[static_cast<size_t>(g_tree.items[static_cast<size_t>(item)].parent)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  std::vector<int> gone = {item};
  while (!gone.empty()) {
    const int i = gone.back();
    gone.pop_back();
    Item& it = g_tree.items[static_cast<size_t>(i)];
    it.alive = false;
    if (g_tree.insertion == i) g_tree.insertion = kNone;
    gone.insert(gone.end(), it.children.begin(), it.children.end());
  }
  return 1;
}

uint32_t GetTreeFile() {
  if (!g_tree.active) return 0;
  SharedRecordsLock lock;
  if (!lock) {
    g_tree = Tree{};
    return 0;
  }
  TakeUpStoredMemos();
  std::vector<TreeEntry> entries = {{kNoKey, 0}};
  const auto& top = g_tree.items[kRoot].children;
  std::vector<std::pair<int, uint32_t>> pending;
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, 1});
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    entries.push_back({KeyOfItem(item), depth});
    FixLinks(item);
    const auto& children = g_tree.items[static_cast<size_t>(item)].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, depth + 1});
  }
  // The head memo starts and ends the chain of top-level memos; it is
  // written after the memos' links, so that a kill before it leaves the
  // head naming memos that the chain (as the next step mends it) still
  // reaches.
  std::string head = ReadMemo(kNoKey);
  if (!head.empty()) {
    SetKeyField(head, memo::kNext, top.empty() ? kNoKey : KeyOfItem(top.front()));
    SetKeyField(head, memo::kPrevious, top.empty() ? kNoKey : KeyOfItem(top.back()));
    WriteRecord(memo::kKind, head);
  }
  g_tree = Tree{};
  return BlockFromBytes(TreeBlockBytes(entries, entries.size() - 1));
}

void ResetMemoTree() { g_tree = Tree{}; }

}  // namespace qvn::recordutil
