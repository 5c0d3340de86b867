// Bulk deletion and groups through the host stand-in, checked in the
// record database with SQLite: only records whose owner the database
// reports as not kept go, with the records that depend on them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hoststandin.h"
#include "memochains.h"
#include "qvn/text/text.h"

namespace {

using namespace qvnutltest;

// SetUp enters only kKept in the kept table, so records of owner kFree count as released. Owner 0
// is a case of its own: the first test expects its record to stay although 0 is not in the table.
constexpr uint32_t kKept = 100, kFree = 200;

std::string Owned(size_t size, size_t ownerAt, uint32_t owner) { return RecordWith(size, ownerAt, owner); }

// The 16-bit type sits at offset 10, which puts the owner at 12. Deleting with type 0 takes such a
// record only if its own type is 0 and its owner is released.
std::string Typed(uint16_t type, uint32_t owner) {
  std::string r = RecordWith(183, 12, owner);
  std::memcpy(r.data() + 10, &type, 2);
  return r;
}

// The numbers at offsets 8 and 18 are the kinds at the two ends, and no owner is set. Either end
// decides: deleting kind 1 takes Link(1, 3) and Link(2, 1) but leaves Link(2, 5).
std::string Link(uint16_t a, uint16_t b) {
  std::string r(296, '\0');
  std::memcpy(r.data() + 8, &a, 2);
  std::memcpy(r.data() + 18, &b, 2);
  return r;
}

// The rule byte at offset 73 decides which types of U_DeleteAnivRecords reach the record; the
// tests use 0, 1 and 2.
std::string Anniversary(uint32_t owner, uint8_t rule) {
  std::string r = RecordWith(352, 14, owner);
  const uint16_t subtype = 1;
  std::memcpy(r.data() + 8, &subtype, 2);
  r[73] = static_cast<char>(rule);
  return r;
}

// The parent key fills bytes 8 to 15, the same number in both halves because the tests store
// entries under n:n. Put copies these bytes into the parent columns for kinds 12 and 13, so size
// must be at least 16.
std::string SubRecord(size_t size, uint32_t parent) {
  std::string r(size, '\0');
  const uint32_t key[2] = {parent, parent};
  std::memcpy(r.data() + 8, key, 8);
  return r;
}

// The keys (low words) of a kind left in the database, in order.
std::vector<int64_t> Left(HostStandIn& host, int kind, const std::string& where = "1") {
  std::vector<int64_t> keys;
  sqlite3_stmt* s = nullptr;
  const std::string sql =
      "SELECT key_low FROM records WHERE kind = " + std::to_string(kind) + " AND " + where + " ORDER BY key_low";
  // If the statement does not compile, s stays null, the loop is skipped and the list comes back
  // empty.
  sqlite3_prepare_v2(host.Db(), sql.c_str(), -1, &s, nullptr);
  while (s && sqlite3_step(s) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  return keys;
}

class DeletionTest : public ::testing::Test {
 protected:
  // Constructing host_ has already started the host once, which creates the tables, so kept exists
  // here. GoogleTest builds a new fixture per test, so no rows carry over between tests.
  void SetUp() override { host_.Exec("INSERT INTO kept VALUES(" + std::to_string(kKept) + ")"); }
  HostStandIn host_;
};

TEST_F(DeletionTest, RecordsOfAKindWithTheirTypedAndLinkRecords) {
  host_.Put(1, 11, 11, Owned(91, 10, kKept));
  host_.Put(1, 12, 12, Owned(91, 10, kFree));
  host_.Put(1, 13, 13, Owned(91, 10, 0));
  host_.Put(1, 14, 14, Owned(91, 10, kFree));
  // A released owner, but kind 2: type 0 deletes from kind 1, so this one has to stay.
  host_.Put(2, 21, 21, Owned(99, 10, kFree));
  host_.Put(4, 41, 41, Typed(0, kFree));
  host_.Put(4, 42, 42, Typed(0, kKept));
  host_.Put(4, 43, 43, Typed(1, kFree));
  host_.Put(31, 51, 51, Link(1, 3));
  host_.Put(31, 52, 52, Link(2, 1));
  host_.Put(31, 53, 53, Link(2, 5));
  host_.Run({"U_DeleteAllRecords 0"});
  EXPECT_EQ(Left(host_, 1), (std::vector<int64_t>{11, 13}));
  EXPECT_EQ(Left(host_, 2), (std::vector<int64_t>{21}));
  EXPECT_EQ(Left(host_, 4), (std::vector<int64_t>{42, 43}));
  EXPECT_EQ(Left(host_, 31), (std::vector<int64_t>{53}));
}

TEST_F(DeletionTest, EntriesGoWithTheirSubRecords) {
  host_.Put(11, 61, 61, Owned(2468, 10, kFree));
  host_.Put(11, 62, 62, Owned(2468, 10, kKept));
  // Sub-records have no owner set and follow their parent: 71, 81 and 82 go with entry 61, while
  // 72 and 83 stay with 62.
  host_.Put(12, 71, 71, SubRecord(64, 61));
  host_.Put(12, 72, 72, SubRecord(64, 62));
  host_.Put(13, 81, 81, SubRecord(27, 61));
  host_.Put(13, 82, 82, SubRecord(27, 61));
  host_.Put(13, 83, 83, SubRecord(27, 62));
  // This link names kind 11 but no single entry, so it goes even though entry 62 is kept.
  host_.Put(31, 91, 91, Link(11, 2));
  host_.Run({"U_DeleteAllRecords 3"});
  EXPECT_EQ(Left(host_, 11), (std::vector<int64_t>{62}));
  EXPECT_EQ(Left(host_, 12), (std::vector<int64_t>{72}));
  EXPECT_EQ(Left(host_, 13), (std::vector<int64_t>{83}));
  EXPECT_EQ(Left(host_, 31), (std::vector<int64_t>{}));
}

TEST_F(DeletionTest, AnniversariesLeaveTheNationalHolidays) {
  // Counted before the test adds its own rows, so seeded + 1 below means the holidays and record
  // 1002.
  const int64_t seeded = host_.Number("SELECT COUNT(*) FROM records WHERE kind = 5");
  host_.Put(5, 1001, 1001, Anniversary(kFree, 0));
  host_.Put(5, 1002, 1002, Anniversary(kKept, 0));
  host_.Put(5, 1003, 1003, Anniversary(kFree, 1));
  host_.Run({"U_DeleteAllRecords 5"});
  EXPECT_EQ(Left(host_, 5, "key_low > 1000"), (std::vector<int64_t>{1002}));
  EXPECT_EQ(host_.Number("SELECT COUNT(*) FROM records WHERE kind = 5"), seeded + 1);
  host_.Run({"U_DeleteAllRecords 9"});  // types above 5 are anniversaries too
  EXPECT_EQ(host_.Number("SELECT COUNT(*) FROM records WHERE kind = 5"), seeded + 1);
}

// Rule 2 goes with all three types. Type 6 takes nothing else, type 7 also takes rule 0 and type 8
// also rule 1. Record 1004 has rule 2 but a kept owner, so it is left in each case.
TEST_F(DeletionTest, AnniversariesByRule) {
  const struct {
    int type;
    std::vector<int64_t> left;
  } cases[] = {{7, {1002, 1004}}, {8, {1001, 1004}}, {6, {1001, 1002, 1004}}};
  for (const auto& c : cases) {
    // Clears what the previous case left. Keys above 1000 belong to the test and those below to
    // the seeded holidays, which must survive.
    host_.Exec("DELETE FROM records WHERE kind = 5 AND key_low > 1000");
    host_.Put(5, 1001, 1001, Anniversary(kFree, 0));
    host_.Put(5, 1002, 1002, Anniversary(kFree, 1));
    host_.Put(5, 1003, 1003, Anniversary(kFree, 2));
    host_.Put(5, 1004, 1004, Anniversary(kKept, 2));
    const int64_t seeded = host_.Number("SELECT COUNT(*) FROM records WHERE kind = 5 AND key_low < 1000");
    host_.Run({"U_DeleteAnivRecords " + std::to_string(c.type)});
    EXPECT_EQ(Left(host_, 5, "key_low > 1000"), c.left) << c.type;
    EXPECT_EQ(host_.Number("SELECT COUNT(*) FROM records WHERE kind = 5 AND key_low < 1000"), seeded) << c.type;
  }
}

// A stored memo tree of entries {key n:n, depth}.
std::string TreeBlock(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t count) {
  // A 16-byte head with the count at offset 12, then 12 bytes per entry. The count is passed
  // separately from the entries so that a test can store one that does not match them.
  std::string b(16 + 12 * entries.size(), '\0');
  std::memcpy(b.data() + 12, &count, 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t e[3] = {entries[i].first, entries[i].first, entries[i].second};
    std::memcpy(b.data() + 16 + 12 * i, e, 12);
  }
  return b;
}

TEST_F(DeletionTest, MemosBelowAKeptTopLevelMemoStay) {
  for (uint32_t k : {301, 302, 303}) host_.Put(21, k, k, Owned(207, 10, kKept));
  for (uint32_t k : {401, 402, 403}) host_.Put(21, k, k, Owned(207, 10, kFree));
  // 301 (kept) > 302 > 303; 401 > 402 > 403; 500 missing at the top level.
  host_.Put(22, 0, 0,
            TreeBlock({{0, 0}, {301, 1}, {302, 2}, {303, 3}, {401, 1}, {402, 2}, {403, 3}, {500, 1}}, 8));
  host_.Run({"U_DeleteAllRecords 4"});
  // 401 stays although its owner is released, because it is at the top level; only 402 and 403
  // below it go.
  EXPECT_EQ(Left(host_, 21, "key_high <> 0"), (std::vector<int64_t>{301, 302, 303, 401}));
  // Of the eight entries, 402, 403 and the missing 500 are dropped. The head entry, 301, 302, 303
  // and 401 make five, so 76 bytes.
  EXPECT_EQ(host_.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 12 * 5);
  EXPECT_EQ(host_.Run({"U_CreateTree 0", "U_GetTreeFile"}).lines.size(), 2u);
  EXPECT_EQ(host_.Call("U_GetRootRecordKey 100 0"), "301:301");
}

TEST_F(DeletionTest, ATreeBlockWhoseCountExceedsItsSize) {
  host_.Put(21, 301, 301, Owned(207, 10, kKept));
  host_.Put(21, 401, 401, Owned(207, 10, kFree));
  host_.Put(21, 402, 402, Owned(207, 10, kFree));
  // Four entries take 16 + 48 = 64 bytes while the count claims 100000, so reading has to stop at
  // the end of the block.
  host_.Put(22, 0, 0, TreeBlock({{0, 0}, {301, 1}, {401, 1}, {402, 2}}, 100000));
  // The two lookups come first because they must read the block before the deletion rewrites it.
  const HostRun r = host_.Run({"U_GetRootRecordKey 200 0", "U_GetFindMemoKey 0 0 0 -1 none", "U_DeleteAllRecords 4"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"401:401", "0:0", "done"}));
  EXPECT_EQ(Left(host_, 21, "key_high <> 0"), (std::vector<int64_t>{301, 401}));
  EXPECT_EQ(host_.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 12 * 3);
}

// Memos of a released owner listed by the stored tree, one added since the
// tree was written and a kept owner's memo; a memo added right after the
// deletion, as a host adds one, is chained and listed.
TEST_F(DeletionTest, AMemoAddedRightAfterDeletingMemosIsChainedAndListed) {
  // The tree is saved before the memo Unlisted is added, so that memo is in the database but not
  // in the stored tree. The two root keys are the seventh and eighth results.
  const HostRun before = host_.Run({"memo.add " + std::to_string(kFree) + " 0 0 2 A",
                                    "memo.add " + std::to_string(kFree) + " 0 0 2 B",
                                    "memo.add " + std::to_string(kKept) + " 0 0 2 K", "U_CreateTree 0",
                                    "U_GetTreeFile save", "memo.add " + std::to_string(kFree) + " 0 0 2 Unlisted",
                                    "U_GetRootRecordKey " + std::to_string(kFree) + " 0",
                                    "U_GetRootRecordKey " + std::to_string(kKept) + " 0"});
  const std::string freeRoot = before.lines[6], keptRoot = before.lines[7];
  const Key kept = AddedKey(before.lines[2]);
  // Deleting and adding share one start of the host, so the add has to work with whatever the
  // deletion left in memory.
  const HostRun r = host_.Run({"U_DeleteAllRecords 4", "memo.add " + std::to_string(kFree) + " 0 0 2 C",
                               "U_CreateTree 0", "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[1].substr(r.lines[1].size() - 9), "chained 1") << r.lines[1];
  const Key c = AddedKey(r.lines[1]);
  // Whichever owner's root memo came first, each keeps what stays below it.
  std::vector<std::string> subtrees = {freeRoot + "/1 " + KeyText(c) + "/2", keptRoot + "/1 " + KeyText(kept) + "/2"};
  // The tree lists the subtrees in the order of their root keys, so the expected texts are swapped
  // when the kept owner's root is lower.
  if (ParseKey(keptRoot) < ParseKey(freeRoot)) std::swap(subtrees[0], subtrees[1]);
  // Five entries: the head at depth 0, two roots at depth 1 and one memo below each at depth 2, so
  // 16 + 12 * 5 = 76.
  EXPECT_EQ(r.lines[3], "size 76 entries 0:0/0 " + subtrees[0] + " " + subtrees[1]);
  // The head, the two root memos, the kept memo and the new one are left.
  const std::map<Key, std::string> memos = StoredMemos(host_.Db());
  EXPECT_EQ(memos.size(), 5u);
  const ChainReport chains = CheckChains(memos);
  EXPECT_EQ(chains.faults, std::vector<std::string>{});
  EXPECT_EQ(chains.reachable.size(), 4u);
}

TEST_F(DeletionTest, ANegativeTypeDeletesNothing) {
  host_.Put(1, 11, 11, Owned(91, 10, kFree));
  host_.Put(5, 1001, 1001, Anniversary(kFree, 0));
  host_.Put(31, 51, 51, Link(5, 1));
  host_.Put(31, 52, 52, Link(1, 5));
  // Adds a memo and a stored tree so that memo deletion would have something to take. The total is
  // counted only afterwards, since this run adds rows itself.
  host_.Run({"memo.add " + std::to_string(kFree) + " 0 0 2 M", "U_CreateTree 0", "U_GetTreeFile save"});
  const int64_t all = host_.Number("SELECT COUNT(*) FROM records");
  for (const char* type : {"-1", "-7", "-2147483648"}) {
    host_.Run({std::string("U_DeleteAllRecords ") + type});
    EXPECT_EQ(host_.Number("SELECT COUNT(*) FROM records"), all) << type;
  }
  EXPECT_EQ(Left(host_, 5, "key_low > 1000"), (std::vector<int64_t>{1001}));
  EXPECT_EQ(Left(host_, 31), (std::vector<int64_t>{51, 52}));
}

TEST_F(DeletionTest, GroupNamesAndTables) {
  host_.Exec("INSERT INTO groups VALUES(11, 2, CAST('Family' AS BLOB))");
  // Type 3 reads the groups of kind 11, so only the first call finds the row. An unknown group,
  // another type and a negative type give -1 with an empty name.
  const HostRun r = host_.Run({"U_GetGroupName 3 2", "U_GetGroupName 3 1", "U_GetGroupName 4 2",
                               "U_GetGroupName -1 2", "U_CheckGroupTable 0 table", "U_CheckGroupTable 0 null",
                               "U_CheckGroupTable 4 table"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"2 \"Family\"", "-1 \"\"", "-1 \"\"", "-1 \"\"", "1", "0", "-1"}));
}

}  // namespace
