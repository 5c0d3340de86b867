// Memos (kind 21) and the memo tree: the stored memo tree block (kind 22,
// key 0:0) and the library-wide tree that a host edits between
// U_CreateTree and U_GetTreeFile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records.h"

namespace qvn::recordutil {

// Memo fields.
namespace memo {
constexpr size_t kOwner = 10;         // DWORD
constexpr size_t kType = 14;          // byte
constexpr size_t kShown = 16;         // byte: 0 = left out of the tree search
constexpr size_t kNext = 18, kPrevious = 26, kFirstChild = 34, kLastChild = 42, kParent = 50;
constexpr size_t kFlagA = 58, kFlagB = 59;
constexpr size_t kTitle = 70;
constexpr size_t kTitleSize = 136;
constexpr size_t kText = 206;
constexpr size_t kSize = 207;
constexpr int32_t kKind = 21, kTreeKind = 22, kStatusKind = 41;
// Keys whose high word has its top byte set are left alone by the link fix.
constexpr uint32_t kKeyLimit = 16777216;
}  // namespace memo

// Holds the lock that serialises, between every host program of the user,
// the steps that read, change and write records other hosts change too:
// the head memo's chain, a parent's child links, the stored memo tree. The
// database has no transactions of its own for the library; a wait longer
// than a few seconds gives up (the step then fails as a failed add would).
// Nested holds in one process share the outermost one.
class SharedRecordsLock {
 public:
  SharedRecordsLock();
  ~SharedRecordsLock();
  SharedRecordsLock(const SharedRecordsLock&) = delete;
  SharedRecordsLock& operator=(const SharedRecordsLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
  bool outermost_ = false;
};

// One entry of a memo tree block.
struct TreeEntry {
  RecordKey key;
  uint32_t depth;
};

// The entries of a memo tree block (entry 0 the root), never more than the
// block holds, whatever its count says; empty without a block.
std::vector<TreeEntry> ParseTreeBlock(const std::string& block);
// A block of the entries: count, then the entries from +16, allocated for
// `room` memos (room x 12 + 28 bytes, zeroed).
std::string TreeBlockBytes(const std::vector<TreeEntry>& entries, size_t room);
// The stored block (kind 22, key 0:0); false when there is none.
bool ReadTreeBlock(std::vector<TreeEntry>& entries);

// Calls visit (entry, parent key, memo) for every memo that the stored
// chains reach from a head memo record, depth-first: a memo, its children
// from its first child on, then its next sibling; visit returns false to end
// the walk, and the links it leaves in the memo are the ones followed. The
// memos are read with QF_ReadRecordEx when ex.
using StoredMemoVisit = std::function<bool(const TreeEntry& entry, RecordKey parent, std::string& memo)>;
void WalkStoredTree(const std::string& head, bool ex, const StoredMemoVisit& visit);

// Mends every chain that the stored memos hold (the top-level chain, then
// each memo's children), as a host killed while it linked memos, saved a
// tree or deleted memos left them, for a step that walks them all next (a
// tree built from them, a bulk deletion).
void MendStoredChains();

// The flat list of the memo chain from the head memo: the root, then every
// memo depth-first; at most room memos (QF_CountRecords (21, mode)).
std::vector<TreeEntry> BuildFlatList(int32_t mode, size_t& room);

// The memo exports' steps.
int32_t UpdateMemoChainInfo(uint8_t* memo);
int32_t SetOwnerKey(uint8_t* memo, RecordKey parent);
RecordKey GetRootRecordKey(int32_t owner, int32_t create);
RecordKey GetFindMemoKey(int32_t owner, RecordKey start, int8_t type, const char* title);
void CreateTree(int32_t mode);
int32_t SetStartItem(RecordKey key);
void AddTreeItem(int32_t delta, RecordKey key);
int32_t DeleteTreeItem(RecordKey key);
uint32_t GetTreeFile();

// Ends a tree that is still being edited (the detach hook).
void ResetMemoTree();

}  // namespace qvn::recordutil
