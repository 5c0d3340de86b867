// Memos through the host stand-in: root memos, memo chains (and what the
// next call makes of the chains a killed host left), the memo tree (its
// counts, depths and the links it writes), finding memos, and memo text
// from rich text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hoststandin.h"
#include "memochains.h"
#include "qvnutl.h"
#include "qvn/text/text.h"
#include "richtext.h"

namespace {

using namespace qvnutltest;

// Key text for the fixtures, which use one number for both halves of a key: K(101) gives
// "101:101", the form the host prints. Call arguments need the halves apart, as in "102 102".
std::string K(uint32_t n) { return std::to_string(n) + ":" + std::to_string(n); }

// A memo record of an owner with a title, shown in the tree.
std::string Memo(uint32_t owner, uint8_t type, const char* title, const std::string& textSjis = "") {
  // The text starts at byte 206 and the record has 207 bytes plus the text's length, so one zero
  // byte is left to end the text: with 5 bytes of text the record has 212 bytes, and the last one
  // is the terminator. All links stay 0:0 until a caller writes them.
  std::string m(207 + textSjis.size(), '\0');
  std::memcpy(m.data() + 10, &owner, 4);
  m[14] = static_cast<char>(type);
  m[16] = 1;
  const std::string t = qvn::Sj(title);
  // The title goes in as Shift-JIS; the zeros around it end it.
  std::memcpy(m.data() + 70, t.data(), t.size());
  std::memcpy(m.data() + 206, textSjis.data(), textSjis.size());
  return m;
}

TEST(MemoTest, RootMemosAreMadeOnlyWhenAsked) {
  HostStandIn host;
  // Counted first because the database may already hold memo records; the check below is on the
  // difference.
  const int64_t before = host.Number("SELECT COUNT(*) FROM records WHERE kind = 21");
  // The last argument says whether a missing root memo may be made. With 0 the first call finds
  // none; the second makes one; the last two must give the same key, whether or not making is
  // allowed.
  const HostRun r = host.Run({"U_GetRootRecordKey 5 0", "U_GetRootRecordKey 5 1", "U_GetRootRecordKey 5 1",
                              "U_GetRootRecordKey 5 0"});
  // Each call answers one line. ASSERT stops here on a short answer, since the lines are indexed
  // below.
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "0:0");
  EXPECT_NE(r.lines[1], "0:0");
  EXPECT_EQ(r.lines[2], r.lines[1]);
  EXPECT_EQ(r.lines[3], r.lines[1]);
  EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), before + 1);
  // The head memo 0:0 is of kind 21 too, so key_high <> 0 leaves just the new root memo for this
  // query.
  EXPECT_EQ(host.Number("SELECT owner FROM records WHERE kind = 21 AND key_high <> 0"), 5);
  // The stored tree grew by the new top-level memo.
  EXPECT_EQ(host.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 2 * 12);
  // memo.show takes the key's halves as two arguments, so the colon becomes a space, on a copy
  // because replace changes its string. A lone top-level memo has no neighbours, and its parent is
  // 0:0.
  const HostRun show = host.Run({"memo.show " + std::string(r.lines[1]).replace(r.lines[1].find(':'), 1, " ")});
  EXPECT_EQ(show.lines[0], "next 0:0 previous 0:0 first 0:0 last 0:0 parent 0:0 title \"メモ\"");
}

TEST(MemoTest, NewRootMemosJoinTheTopLevelChain) {
  HostStandIn host;
  // Parent 0 0 in memo.add names no memo; the child then goes below the root memo of its owner,
  // here 6. The tree is built afterwards, so its entries come from the links just written.
  const HostRun r = host.Run({"U_GetRootRecordKey 5 1", "U_GetRootRecordKey 6 1", "memo.add 6 0 0 2 Child",
                              "U_CreateTree 0", "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 5u);
  // The answer reads "memo L:H chained n": the key starts at character 5 and ends at the next
  // space.
  const std::string child = r.lines[2].substr(5, r.lines[2].find(' ', 5) - 5);
  // A tree built from the chain holds both root memos and the child.
  EXPECT_EQ(r.lines[4], "size 64 entries 0:0/0 " + r.lines[0] + "/1 " + r.lines[1] + "/1 " + child + "/2");
}

TEST(MemoTest, MemosAreChainedBelowTheirParent) {
  HostStandIn host;
  const std::string root = host.Call("U_GetRootRecordKey 5 1");
  const std::string rootArgs = std::string(root).replace(root.find(':'), 1, " ");
  // The first memo is added with parent 0 0, the others name the root memo outright. The links
  // checked below must come out the same for both ways.
  const HostRun r = host.Run({"memo.add 5 0 0 2 First", "memo.add 5 " + rootArgs + " 2 Second",
                              "memo.add 5 " + rootArgs + " 2 Third"});
  ASSERT_EQ(r.lines.size(), 3u);
  std::vector<std::string> keys;
  for (const std::string& line : r.lines) {
    ASSERT_EQ(line.rfind("memo ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 9), "chained 1") << line;
    keys.push_back(line.substr(5, line.find(' ', 5) - 5));
  }
  // Takes the key by value, since replace would change the caller's string.
  auto args = [](std::string k) { return k.replace(k.find(':'), 1, " "); };
  const HostRun show = host.Run({"memo.show " + rootArgs, "memo.show " + args(keys[0]), "memo.show " + args(keys[1]),
                                 "memo.show " + args(keys[2])});
  // The parent holds the two ends of the chain, first and last; the middle memo is reached through
  // its siblings alone. Each neighbouring pair has to agree: First names Second as next and Second
  // names First as previous.
  EXPECT_EQ(show.lines[0], "next 0:0 previous 0:0 first " + keys[0] + " last " + keys[2] + " parent 0:0 title \"メモ\"");
  EXPECT_EQ(show.lines[1], "next " + keys[1] + " previous 0:0 first 0:0 last 0:0 parent " + root + " title \"First\"");
  EXPECT_EQ(show.lines[2],
            "next " + keys[2] + " previous " + keys[0] + " first 0:0 last 0:0 parent " + root + " title \"Second\"");
  EXPECT_EQ(show.lines[3], "next 0:0 previous " + keys[1] + " first 0:0 last 0:0 parent " + root + " title \"Third\"");
}

// Memos 101 to 105 of owner 7, and what the tree makes of them.
class MemoTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* titles[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
    // Memo 103, Gamma, alone has type 3, so a search by type can be told from one for any type
    // (-1). The memos are stored without links; calls of the tests have to chain them.
    for (uint32_t i = 0; i < 5; ++i) host_.Put(21, 101 + i, 101 + i, Memo(7, i == 2 ? 3 : 2, titles[i]));
  }
  // Google Test builds a new fixture for each test, so edits made in one test do not reach the
  // next.
  HostStandIn host_;
};

TEST_F(MemoTreeTest, TheTreeIsEditedAndWrittenWithEveryLink) {
  // The first argument of U_AddTreeItem is a depth relative to the insertion point, which moves to
  // the item just added. After the root memo at depth 1, the steps 1, 0, 1, -1 put 101 to 104 at
  // depths 2, 2, 3, 2. U_SetStartItem 0 0 goes back to the root entry, so 105 gets depth 1 and
  // lands behind the whole branch of the root memo.
  const HostRun r = host_.Run({"U_GetTreeFile", "U_CreateTree 0", "U_GetRootRecordKey 7 1", "U_AddTreeItem 1 101 101",
                               "U_AddTreeItem 0 102 102", "U_AddTreeItem 1 103 103", "U_AddTreeItem -1 104 104",
                               "U_SetStartItem 0 0", "U_AddTreeItem 1 105 105", "U_SetStartItem 9 9",
                               "U_AddTreeItem 1 106 106", "U_DeleteTreeItem 9 9", "U_GetTreeFile save",
                               "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 14u);
  EXPECT_EQ(r.lines[0], "0");  // no tree yet
  const std::string root = r.lines[2];
  // The seven entries are 0:0, the root memo and 101 to 105.
  EXPECT_EQ(r.lines[9], "7");   // a key the tree does not hold: no insertion point (the array's size)
  EXPECT_EQ(r.lines[11], "0");  // nothing deleted
  // 16 bytes of header and 7 entries of 12 bytes make 100. Memo 106 is absent because it was added
  // while there was no insertion point.
  EXPECT_EQ(r.lines[12], "size 100 entries 0:0/0 " + root + "/1 " + K(101) + "/2 " + K(102) + "/2 " + K(103) +
                             "/3 " + K(104) + "/2 " + K(105) + "/1");
  EXPECT_EQ(r.lines[13], "0");  // the tree ended with its file

  auto args = [](std::string k) { return k.replace(k.find(':'), 1, " "); };
  const HostRun show = host_.Run({"memo.show 0 0", "memo.show " + args(root), "memo.show 102 102",
                                  "memo.show 103 103", "memo.show 105 105"});
  // The head memo keeps the first top-level memo in its next link and the last one in its previous
  // link. The rest of the line is cut off before comparing.
  EXPECT_EQ(show.lines[0].substr(0, show.lines[0].find(" first")), "next " + root + " previous " + K(105));
  // The last child is 104, though 103 was added below 102 in between: a deeper entry is no child
  // of the root memo.
  EXPECT_EQ(show.lines[1], "next " + K(105) + " previous 0:0 first " + K(101) + " last " + K(104) +
                               " parent 0:0 title \"メモ\"");
  // Next is 104 and not 103, the entry that follows in the tree: siblings are linked across the
  // deeper entries between them.
  EXPECT_EQ(show.lines[2], "next " + K(104) + " previous " + K(101) + " first " + K(103) + " last " + K(103) +
                               " parent " + root + " title \"Beta\"");
  EXPECT_EQ(show.lines[3], "next 0:0 previous 0:0 first 0:0 last 0:0 parent " + K(102) + " title \"Gamma\"");
  EXPECT_EQ(show.lines[4], "next 0:0 previous " + root + " first 0:0 last 0:0 parent 0:0 title \"Epsilon\"");

  // Built again from the records, the tree is the same; finding works on
  // the stored tree and on the tree being edited.
  const HostRun again = host_.Run({"U_CreateTree 0", "U_GetFindMemoKey 7 0 0 -1 Gamma",
                                   "U_GetFindMemoKey 7 0 0 2 Gamma", "U_GetFindMemoKey 7 0 0 -1 Delta",
                                   "U_GetTreeFile", "U_GetFindMemoKey 7 0 0 -1 Beta",
                                   "U_GetFindMemoKey 7 0 0 2 Gamma", "U_GetFindMemoKey 8 0 0 -1 Beta"});
  // The first three searches run while the tree is being edited. U_GetTreeFile ends that tree, so
  // the last three run on the stored one.
  ASSERT_EQ(again.lines.size(), 8u);
  EXPECT_EQ(again.lines[1], K(103));
  EXPECT_EQ(again.lines[2], "0:0");  // Gamma is of type 3
  // Delta comes after Gamma, which is one level deeper, so the search has to go through that
  // branch and on.
  EXPECT_EQ(again.lines[3], K(104));
  // The entries rebuilt from the links equal those saved before, so no link lost an order or a
  // depth.
  EXPECT_EQ(again.lines[4], r.lines[12]);
  EXPECT_EQ(again.lines[5], K(102));
  EXPECT_EQ(again.lines[6], "0:0");  // the stored tree's search ends at a type that differs
  EXPECT_EQ(again.lines[7], "0:0");  // another owner's memos are not searched
}

TEST_F(MemoTreeTest, DeletingTheFirstTopLevelMemoKeepsTheChain) {
  // Going back to 0 0 before adding 103 makes it a top-level memo behind 101 and its child 102.
  // The second tree is built from the saved links, so the deletion works on what was stored, and
  // the third shows what the deletion left.
  const HostRun r = host_.Run({"U_CreateTree 0", "U_SetStartItem 0 0", "U_AddTreeItem 1 101 101",
                               "U_AddTreeItem 1 102 102", "U_SetStartItem 0 0", "U_AddTreeItem 1 103 103",
                               "U_GetTreeFile save", "U_CreateTree 0", "U_DeleteTreeItem 101 101",
                               "U_GetTreeFile save", "U_CreateTree 0", "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 12u);
  EXPECT_EQ(r.lines[6], "size 64 entries 0:0/0 " + K(101) + "/1 " + K(102) + "/2 " + K(103) + "/1");
  EXPECT_EQ(r.lines[8], "1");
  // Deleting 101 takes its child 102 along: the size falls from 16 + 4 * 12 = 64 to 16 + 2 * 12 =
  // 40.
  EXPECT_EQ(r.lines[9], "size 40 entries 0:0/0 " + K(103) + "/1");
  EXPECT_EQ(r.lines[11], r.lines[9]);  // the head memo leads to the memo that is left
}

TEST_F(MemoTreeTest, AMemoThatCannotBeReadEndsItsBranch) {
  // 101 -> 102 -> 103 at the top level, 102 names a missing first child.
  host_.Run({"U_CreateTree 0", "U_SetStartItem 0 0", "U_AddTreeItem 1 101 101", "U_AddTreeItem 0 102 102",
             "U_AddTreeItem 0 103 103", "U_GetTreeFile save"});
  // Memo() gives a record without links, and Put stores it for 102. Next and previous therefore
  // have to be written again along with the missing child, or the chain would end at 102 for
  // another reason than the one tested.
  std::string m = Memo(7, 2, "Beta");
  const uint32_t missing[2] = {999, 999}, next[2] = {103, 103}, previous[2] = {101, 101};
  std::memcpy(m.data() + 34, missing, 8);
  std::memcpy(m.data() + 18, next, 8);
  std::memcpy(m.data() + 26, previous, 8);
  host_.Put(21, 102, 102, m);
  // The missing child adds no entry and does not stop the walk along next: 103 is still listed,
  // and 16 + 4 * 12 gives 64.
  EXPECT_EQ(host_.Run({"U_CreateTree 0", "U_GetTreeFile"}).lines[1],
            "size 64 entries 0:0/0 " + K(101) + "/1 " + K(102) + "/1 " + K(103) + "/1");
  // The head leads to a missing memo: the whole top level ends there.
  host_.Exec("DELETE FROM records WHERE kind = 21 AND key_low = 101");
  // 102 and 103 are still stored, but the way to them led through 101. Only the root entry is
  // left: 16 + 12 = 28 bytes.
  EXPECT_EQ(host_.Run({"U_CreateTree 0", "U_GetTreeFile"}).lines[1], "size 28 entries 0:0/0");
}

// The states a host killed between the writes of a memo add or of a root
// memo's making leaves in the database, written as fixtures: memos n:n with
// their links, the head memo's links and the stored tree's entries.
struct CutMemo {
  uint32_t key, owner;
  uint8_t type;
  // Each link is one number n that stands for the key n:n; 0 means no link.
  uint32_t next, previous, first, last, parent;
};
// The cases below fill these fields by position, so a field moved or put in between changes what
// their numbers mean.
struct CutState {
  const char* name;
  std::vector<CutMemo> memos;
  // The first and last top-level memo, stored in the head memo's next and previous links. They
  // differ from what the memos say in the cases where a write to the head was cut off.
  uint32_t headNext, headPrevious;
  std::vector<std::pair<uint32_t, uint32_t>> tree;  // {key, depth} after the root entry
  // Calls and what they answer ("*x": ends with x; "": anything).
  std::vector<std::pair<std::string, std::string>> calls;
  // Compared as a whole map, so an owner missing here or one too many fails as well as a wrong
  // count.
  std::map<uint32_t, int> rootMemos;  // root memos by owner at the end
  size_t unreachable = 0;              // memos that no chain reaches at the end (dropped by a saved tree)
};

// Writes the records directly instead of through the host's calls, which would keep the links
// consistent and could not leave these states.
void PutCutState(HostStandIn& host, const CutState& c) {
  auto put = [&](uint32_t key, const CutMemo& m) {
    std::string r = Memo(m.owner, m.type, "Cut");
    for (const auto& [at, link] : {std::pair<size_t, uint32_t>{kNextAt, m.next}, {kPreviousAt, m.previous},
                                   {kFirstAt, m.first}, {kLastAt, m.last}, {kParentAt, m.parent}}) {
      const uint32_t k[2] = {link, link};
      std::memcpy(r.data() + at, k, 8);
    }
    host.Put(21, key, key, r);
  };
  // The head memo is stored like the others, under key 0:0 with owner and type 0 and no children:
  // the top-level chain hangs on its next and previous links.
  put(0, CutMemo{0, 0, 0, c.headNext, c.headPrevious, 0, 0, 0});
  for (const CutMemo& m : c.memos) put(m.key, m);
  // A header of 16 bytes, then 12 bytes for each entry and for the root entry. The root entry is
  // never written: zeros already mean key 0:0 at depth 0.
  std::string block(16 + 12 * (c.tree.size() + 1), '\0');
  // The count includes the root entry. StoredTree reads it from the same place, byte 12, and takes
  // no more entries than it says.
  const uint32_t count = static_cast<uint32_t>(c.tree.size() + 1);
  std::memcpy(block.data() + 12, &count, 4);
  for (size_t i = 0; i < c.tree.size(); ++i) {
    const uint32_t e[3] = {c.tree[i].first, c.tree[i].first, c.tree[i].second};
    // Entries start at 28, behind the header and the root entry: the first is at 28, the second at
    // 40. Each is low, high and depth.
    std::memcpy(block.data() + 28 + 12 * i, e, 12);
  }
  host.Put(22, 0, 0, block);
}

TEST(MemoCutTest, TheNextCallMendsWhatAKilledHostLeft) {
  // A memo row reads key, owner, type, next, previous, first, last, parent. In the first case 12
  // has next 0, while 13 names 12 as previous and the parent names 13 as last child, so a walk
  // along next alone misses 13. Expected keys of new memos count up from 57:57: where an owner has
  // no root memo yet, that memo is made first and takes 57:57, and the added memo gets 58:58.
  const CutState cases[] = {
      {"a successor names the last memo as previous while its next is 0 (killed between the parent's and the "
       "sibling's write)",
       {{10, 7, 1, 0, 0, 11, 13, 0}, {11, 7, 2, 12, 0, 0, 0, 10}, {12, 7, 2, 0, 11, 0, 0, 10},
        {13, 7, 2, 0, 12, 0, 0, 10}},
       10, 10, {{10, 1}},
       {{"memo.add 7 0 0 2 New", "*chained 1"}},
       {{7, 1}}},
      {"the same cut inside the chain: the tree built from the records mends it",
       {{10, 7, 1, 0, 0, 11, 14, 0}, {11, 7, 2, 12, 0, 0, 0, 10}, {12, 7, 2, 0, 11, 0, 0, 10},
        {13, 7, 2, 14, 12, 0, 0, 10}, {14, 7, 2, 0, 13, 0, 0, 10}},
       10, 10, {{10, 1}},
       {{"U_CreateTree 0", "done"},
        {"U_GetTreeFile save", "size 88 entries 0:0/0 10:10/1 11:11/2 12:12/2 13:13/2 14:14/2"}},
       {{7, 1}}},
      {"the head's previous is out of date (killed after the last top-level memo named a new root memo)",
       {{10, 7, 1, 20, 0, 0, 0, 0}, {20, 8, 1, 0, 0, 0, 0, 0}},
       10, 10, {{10, 1}},
       {{"U_GetRootRecordKey 9 1", ""}, {"U_GetRootRecordKey 8 1", "20:20"}, {"memo.add 8 0 0 2 Child", "*chained 1"}},
       {{7, 1}, {8, 1}, {9, 1}}},
      {"a root memo stored but neither chained nor listed (killed right after its add)",
       {{10, 7, 1, 0, 0, 0, 0, 0}, {20, 8, 1, 0, 0, 0, 0, 0}},
       10, 10, {{10, 1}},
       {{"U_GetRootRecordKey 8 0", "0:0"}, {"U_GetRootRecordKey 8 1", "20:20"}, {"memo.add 8 0 0 2 Child", "*chained 1"},
        {"U_GetRootRecordKey 8 1", "20:20"}},
       {{7, 1}, {8, 1}}},
      {"the head names a root memo that names no previous one (a tree save killed after the head's write, "
       "before the memo's)",
       {{10, 1, 1, 12, 0, 11, 11, 0}, {11, 1, 2, 0, 0, 0, 0, 10}, {12, 2, 1, 0, 10, 13, 13, 0},
        {13, 2, 2, 0, 0, 0, 0, 12}, {14, 9001, 1, 0, 0, 0, 0, 0}},
       10, 14, {{10, 1}, {11, 2}, {12, 1}, {13, 2}},
       {{"U_GetRootRecordKey 9002 1", "57:57"}, {"memo.add 9002 0 0 2 After", "memo 58:58 chained 1"},
        {"U_CreateTree 0", "done"},
        {"U_GetTreeFile save", "size 112 entries 0:0/0 10:10/1 11:11/2 12:12/1 13:13/2 14:14/1 57:57/1 58:58/2"},
        {"U_GetRootRecordKey 9001 1", "14:14"}, {"U_GetRootRecordKey 9002 0", "57:57"}},
       {{1, 1}, {2, 1}, {9001, 1}, {9002, 1}}},
      {"a root memo names deleted memos as its first and last child (a bulk deletion killed before it linked "
       "past them)",
       {{10, 7, 1, 0, 0, 11, 13, 0}},
       10, 10, {{10, 1}, {11, 2}, {12, 2}, {13, 2}},
       {{"U_GetRootRecordKey 7 1", "10:10"},
        {"memo.show 10 10", "next 0:0 previous 0:0 first 0:0 last 0:0 parent 0:0 title \"Cut\""},
        {"memo.add 7 0 0 2 After1", "memo 57:57 chained 1"}, {"memo.add 7 0 0 2 After2", "memo 58:58 chained 1"},
        {"U_CreateTree 0", "done"}, {"U_GetTreeFile save", "size 64 entries 0:0/0 10:10/1 57:57/2 58:58/2"}},
       {{7, 1}}},
      {"the first children are deleted, the rest name a deleted memo as previous, a memo below a deleted one "
       "is left (a bulk deletion killed midway): the rest are linked, a tree save keeps them, a deletion run "
       "again removes them all",
       {{10, 7, 1, 0, 0, 11, 15, 0}, {14, 7, 2, 15, 13, 0, 0, 10}, {15, 7, 2, 0, 14, 0, 0, 10},
        {16, 7, 2, 0, 0, 0, 0, 12}},
       10, 10, {{10, 1}, {11, 2}, {12, 2}, {16, 3}, {13, 2}, {14, 2}, {15, 2}},
       {{"memo.add 7 0 0 2 After", "memo 57:57 chained 1"}, {"U_CreateTree 0", "done"},
        {"U_GetTreeFile save", "size 76 entries 0:0/0 10:10/1 14:14/2 15:15/2 57:57/2"},
        {"U_DeleteAllRecords 4", "done"}, {"memo.add 7 0 0 2 Again", "memo 58:58 chained 1"}},
       {{7, 1}}},
      {"a memo for a new owner while the host's own tree is open: the tree's save lists it",
       {{10, 1, 1, 0, 0, 11, 11, 0}, {11, 1, 2, 0, 0, 0, 0, 10}},
       10, 10, {{10, 1}, {11, 2}},
       {{"U_CreateTree 0", "done"}, {"memo.add 555 0 0 2 NewOwnersMemo", "memo 58:58 chained 1"},
        {"U_GetTreeFile save", "size 76 entries 0:0/0 10:10/1 11:11/2 57:57/1 58:58/2"},
        {"U_GetFindMemoKey 555 57 57 -1 NewOwnersMemo", "58:58"}, {"U_GetRootRecordKey 555 1", "57:57"}},
       {{1, 1}, {555, 1}}},
      {"a root memo that a saved tree dropped with its memos stays dropped: the owner gets a new one",
       {{10, 5, 1, 0, 0, 11, 12, 0}, {11, 5, 2, 12, 0, 0, 0, 10}, {12, 5, 2, 0, 11, 0, 0, 10}},
       10, 10, {{10, 1}, {11, 2}, {12, 2}},
       {{"U_CreateTree 0", "done"}, {"U_DeleteTreeItem 10 10", "1"}, {"U_GetTreeFile save", "size 28 entries 0:0/0"},
        {"U_GetRootRecordKey 5 1", "57:57"}, {"U_CreateTree 0", "done"},
        {"U_GetTreeFile save", "size 40 entries 0:0/0 57:57/1"}},
       {{5, 2}},  // the dropped one is still stored
       3},
  };
  for (const CutState& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that no case sees the records of another.
    HostStandIn host;
    PutCutState(host, c);
    // All calls of a case go into one run because later ones depend on what earlier ones left
    // open, such as a tree built by U_CreateTree and saved only after a memo was added.
    std::vector<std::string> calls;
    for (const auto& call : c.calls) calls.push_back(call.first);
    const HostRun r = host.Run(calls);
    ASSERT_EQ(r.lines.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string& want = c.calls[i].second;
      // Used where the case does not fix the key of a new root memo; the chain checks below still
      // cover that memo.
      if (want.empty()) continue;
      // Compares the end of the answer: for "*chained 1" and "memo 58:58 chained 1" the last 9
      // characters, from position 11. The min keeps the start from going below 0 when an answer is
      // shorter than the wanted ending.
      if (want[0] == '*')
        EXPECT_EQ(r.lines[i].substr(r.lines[i].size() - std::min(r.lines[i].size(), want.size() - 1)), want.substr(1))
            << calls[i] << ": " << r.lines[i];
      else
        EXPECT_EQ(r.lines[i], want) << calls[i];
    }
    const std::map<Key, std::string> memos = StoredMemos(host.Db());
    const ChainReport chains = CheckChains(memos);
    // Checked on the records themselves, not on the host's answers: a call may answer as expected
    // and still leave a link that its partner does not return.
    EXPECT_EQ(chains.faults, std::vector<std::string>{});
    // The head memo is among the stored memos but never counted as reached, hence the 1. In the
    // last case 5 records are stored, 3 of them dropped, so 1 is reached: the owner's new root
    // memo.
    EXPECT_EQ(chains.reachable.size(), memos.size() - 1 - c.unreachable);
    EXPECT_EQ(RootMemosByOwner(memos), c.rootMemos);
    // The stored tree lists each top-level memo once.
    std::multiset<Key> listed, top;
    // Multisets keep duplicates, so a memo listed twice does not match a chain that holds it once.
    for (const auto& [key, depth] : StoredTree(host.Db()))
      if (depth == 1) listed.insert(key);
    // The size limit ends the walk if the chain runs in a circle, where k.high would never become
    // 0.
    for (Key k = KeyAt(memos.at(Key{}), kNextAt); k.high != 0 && top.size() <= memos.size(); k = KeyAt(memos.at(k), kNextAt))
      top.insert(k);
    // Sets are sorted by key, so this compares which memos are listed and how often, not their
    // order.
    EXPECT_EQ(listed, top);
  }
}

TEST(MemoTextTest, RichTextBecomesPlainTextInPlace) {
  HostStandIn host;
  // The bytes 82 a0 are one Shift-JIS character. The rich text has 26 bytes and its plain text 9:
  // five letters, two for the line break and two for that character.
  const std::string rtf = "{\\rtf1 Hello\\par \\'82\\'a0}";
  host.Put(21, 201, 201, Memo(7, 2, "Text", rtf));
  std::string flagged = Memo(7, 2, "Flagged", rtf);
  // Byte 58 comes right after the five links. With it set, the call answers 0 and leaves the rich
  // text as it is.
  flagged[58] = 1;
  host.Put(21, 202, 202, flagged);
  host.Put(21, 203, 203, Memo(7, 2, "Empty"));
  const HostRun r = host.Run({"U_GetTextFromMemo 201 201", "U_GetTextFromMemo 202 202", "U_GetTextFromMemo 203 203"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1 \"Hello\\r\\nあ\" bytes 9",
                                               "0 \"{\\\\rtf1 Hello\\\\par \\\\'82\\\\'a0}\" bytes 26",
                                               "0 \"\" bytes 0"}));
}

TEST(MemoTextTest, NothingIsWrittenPastTheRichText) {
  // Calls the exported function directly, because a check past the end of the record needs the
  // caller's own buffer. The function gets a pointer and no size.
  auto getText = Export<int32_t (*)(uint8_t*)>("U_GetTextFromMemo");
  ASSERT_TRUE(getText);
  // Text that is not rich text and rich text without content both answer 1 here, unlike the empty
  // memo above, which answers 0.
  for (const char* rtf : {"{\\rtf1 \\u12354?}", "{\\rtf1 A\\par}", "plain", "{\\rtf1 }"}) {
    std::string m = Memo(7, 2, "Text", rtf);
    // Taken before the guard bytes are added: end - 1 is the record's own terminator, which has to
    // be zero still after the conversion.
    const size_t end = m.size();
    m += std::string(16, 'Z');  // what follows the record's text in the caller's memory
    EXPECT_EQ(getText(reinterpret_cast<uint8_t*>(m.data())), 1) << rtf;
    EXPECT_EQ(m.substr(end), std::string(16, 'Z')) << rtf;
    EXPECT_EQ(m[end - 1], '\0') << rtf;
  }
}

TEST(RichTextTest, PlainTextOfRichText) {
  using qvn::recordutil::RtfToPlainText;
  const struct {
    const char* rtf;
    const char* text;  // UTF-8
  } cases[] = {
      {"{\\rtf1 Hello\\par \\'82\\'a0}", "Hello\r\nあ"},
      {"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72;}}"
       "{\\colortbl ;\\red255\\green0\\blue0;}\\f0\\fs20 A\\tab B\\line C\\par}",
       "A\tB\r\nC\r\n"},
      {"{\\rtf1 {\\*\\generator Riched20;}x{\\b y}z}", "xyz"},
      {"{\\rtf1\\uc1 \\u12354?\\u-3?\\uc0\\u12356 end}", "あ?いend"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 {\\info{\\title T}{\\author A}}body}", "body"},
      {"{\\rtf1 \\u55357?\\u56832?!}", "?!"},  // a character CP932 lacks
      {"plain text", "plain text"},
      {"{\\rtf1 unclosed {group", "unclosed group"},
      {"{\\rtf1 bad \\'zz escape\\'8}", "bad zz escape8"},
  };
  // The result is Shift-JIS and is turned into UTF-8 to compare it with the literals.
  for (const auto& c : cases) EXPECT_EQ(qvn::SjisToUtf8(RtfToPlainText(c.rtf)), c.text) << c.rtf;
}

}  // namespace
