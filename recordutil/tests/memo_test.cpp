// Memos through the host stand-in: root memos, memo chains, the memo tree
// (its counts, depths and the links it writes), finding memos, and memo
// text from rich text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hoststandin.h"
#include "qvnutl.h"
#include "qvn/text/text.h"
#include "richtext.h"

namespace {

using namespace qvnutltest;

std::string K(uint32_t n) { return std::to_string(n) + ":" + std::to_string(n); }

// A memo record of an owner with a title, shown in the tree.
std::string Memo(uint32_t owner, uint8_t type, const char* title, const std::string& textSjis = "") {
  std::string m(207 + textSjis.size(), '\0');
  std::memcpy(m.data() + 10, &owner, 4);
  m[14] = static_cast<char>(type);
  m[16] = 1;
  const std::string t = qvn::Sj(title);
  std::memcpy(m.data() + 70, t.data(), t.size());
  std::memcpy(m.data() + 206, textSjis.data(), textSjis.size());
  return m;
}

TEST(MemoTest, RootMemosAreMadeOnlyWhenAsked) {
  HostStandIn host;
  const int64_t before = host.Number("SELECT COUNT(*) FROM records WHERE kind = 21");
  const HostRun r = host.Run({"U_GetRootRecordKey 5 0", "U_GetRootRecordKey 5 1", "U_GetRootRecordKey 5 1",
                              "U_GetRootRecordKey 5 0"});
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "0:0");
  EXPECT_NE(r.lines[1], "0:0");
  EXPECT_EQ(r.lines[2], r.lines[1]);
  EXPECT_EQ(r.lines[3], r.lines[1]);
  EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), before + 1);
  EXPECT_EQ(host.Number("SELECT owner FROM records WHERE kind = 21 AND key_high <> 0"), 5);
  // The stored tree grew by the new top-level memo.
  EXPECT_EQ(host.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 2 * 12);
  const HostRun show = host.Run({"memo.show " + std::string(r.lines[1]).replace(r.lines[1].find(':'), 1, " ")});
  EXPECT_EQ(show.lines[0], "next 0:0 previous 0:0 first 0:0 last 0:0 parent 0:0 title \"メモ\"");
}

TEST(MemoTest, NewRootMemosJoinTheTopLevelChain) {
  HostStandIn host;
  const HostRun r = host.Run({"U_GetRootRecordKey 5 1", "U_GetRootRecordKey 6 1", "memo.add 6 0 0 2 Child",
                              "U_CreateTree 0", "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 5u);
  const std::string child = r.lines[2].substr(5, r.lines[2].find(' ', 5) - 5);
  // A tree built from the chain holds both root memos and the child.
  EXPECT_EQ(r.lines[4], "size 64 entries 0:0/0 " + r.lines[0] + "/1 " + r.lines[1] + "/1 " + child + "/2");
}

TEST(MemoTest, MemosAreChainedBelowTheirParent) {
  HostStandIn host;
  const std::string root = host.Call("U_GetRootRecordKey 5 1");
  const std::string rootArgs = std::string(root).replace(root.find(':'), 1, " ");
  const HostRun r = host.Run({"memo.add 5 0 0 2 First", "memo.add 5 " + rootArgs + " 2 Second",
                              "memo.add 5 " + rootArgs + " 2 Third"});
  ASSERT_EQ(r.lines.size(), 3u);
  std::vector<std::string> keys;
  for (const std::string& line : r.lines) {
    ASSERT_EQ(line.rfind("memo ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 9), "chained 1") << line;
    keys.push_back(line.substr(5, line.find(' ', 5) - 5));
  }
  auto args = [](std::string k) { return k.replace(k.find(':'), 1, " "); };
  const HostRun show = host.Run({"memo.show " + rootArgs, "memo.show " + args(keys[0]), "memo.show " + args(keys[1]),
                                 "memo.show " + args(keys[2])});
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
    for (uint32_t i = 0; i < 5; ++i) host_.Put(21, 101 + i, 101 + i, Memo(7, i == 2 ? 3 : 2, titles[i]));
  }
  HostStandIn host_;
};

TEST_F(MemoTreeTest, TheTreeIsEditedAndWrittenWithEveryLink) {
  const HostRun r = host_.Run({"U_GetTreeFile", "U_CreateTree 0", "U_GetRootRecordKey 7 1", "U_AddTreeItem 1 101 101",
                               "U_AddTreeItem 0 102 102", "U_AddTreeItem 1 103 103", "U_AddTreeItem -1 104 104",
                               "U_SetStartItem 0 0", "U_AddTreeItem 1 105 105", "U_SetStartItem 9 9",
                               "U_AddTreeItem 1 106 106", "U_DeleteTreeItem 9 9", "U_GetTreeFile save",
                               "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 14u);
  EXPECT_EQ(r.lines[0], "0");  // no tree yet
  const std::string root = r.lines[2];
  EXPECT_EQ(r.lines[9], "7");   // a key the tree does not hold: no insertion point (the array's size)
  EXPECT_EQ(r.lines[11], "0");  // nothing deleted
  EXPECT_EQ(r.lines[12], "size 100 entries 0:0/0 " + root + "/1 " + K(101) + "/2 " + K(102) + "/2 " + K(103) +
                             "/3 " + K(104) + "/2 " + K(105) + "/1");
  EXPECT_EQ(r.lines[13], "0");  // the tree ended with its file

  auto args = [](std::string k) { return k.replace(k.find(':'), 1, " "); };
  const HostRun show = host_.Run({"memo.show 0 0", "memo.show " + args(root), "memo.show 102 102",
                                  "memo.show 103 103", "memo.show 105 105"});
  EXPECT_EQ(show.lines[0].substr(0, show.lines[0].find(" first")), "next " + root + " previous " + K(105));
  EXPECT_EQ(show.lines[1], "next " + K(105) + " previous 0:0 first " + K(101) + " last " + K(104) +
                               " parent 0:0 title \"メモ\"");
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
  ASSERT_EQ(again.lines.size(), 8u);
  EXPECT_EQ(again.lines[1], K(103));
  EXPECT_EQ(again.lines[2], "0:0");  // Gamma is of type 3
  EXPECT_EQ(again.lines[3], K(104));
  EXPECT_EQ(again.lines[4], r.lines[12]);
  EXPECT_EQ(again.lines[5], K(102));
  EXPECT_EQ(again.lines[6], "0:0");  // the stored tree's search ends at a type that differs
  EXPECT_EQ(again.lines[7], "0:0");  // another owner's memos are not searched
}

TEST_F(MemoTreeTest, DeletingTheFirstTopLevelMemoKeepsTheChain) {
  const HostRun r = host_.Run({"U_CreateTree 0", "U_SetStartItem 0 0", "U_AddTreeItem 1 101 101",
                               "U_AddTreeItem 1 102 102", "U_SetStartItem 0 0", "U_AddTreeItem 1 103 103",
                               "U_GetTreeFile save", "U_CreateTree 0", "U_DeleteTreeItem 101 101",
                               "U_GetTreeFile save", "U_CreateTree 0", "U_GetTreeFile"});
  ASSERT_EQ(r.lines.size(), 12u);
  EXPECT_EQ(r.lines[6], "size 64 entries 0:0/0 " + K(101) + "/1 " + K(102) + "/2 " + K(103) + "/1");
  EXPECT_EQ(r.lines[8], "1");
  EXPECT_EQ(r.lines[9], "size 40 entries 0:0/0 " + K(103) + "/1");
  EXPECT_EQ(r.lines[11], r.lines[9]);  // the head memo leads to the memo that is left
}

TEST_F(MemoTreeTest, AMemoThatCannotBeReadEndsItsBranch) {
  // 101 -> 102 -> 103 at the top level, 102 names a missing first child.
  host_.Run({"U_CreateTree 0", "U_SetStartItem 0 0", "U_AddTreeItem 1 101 101", "U_AddTreeItem 0 102 102",
             "U_AddTreeItem 0 103 103", "U_GetTreeFile save"});
  std::string m = Memo(7, 2, "Beta");
  const uint32_t missing[2] = {999, 999}, next[2] = {103, 103}, previous[2] = {101, 101};
  std::memcpy(m.data() + 34, missing, 8);
  std::memcpy(m.data() + 18, next, 8);
  std::memcpy(m.data() + 26, previous, 8);
  host_.Put(21, 102, 102, m, 7);
  EXPECT_EQ(host_.Run({"U_CreateTree 0", "U_GetTreeFile"}).lines[1],
            "size 64 entries 0:0/0 " + K(101) + "/1 " + K(102) + "/1 " + K(103) + "/1");
  // The head leads to a missing memo: the whole top level ends there.
  host_.Exec("DELETE FROM records WHERE kind = 21 AND key_low = 101");
  EXPECT_EQ(host_.Run({"U_CreateTree 0", "U_GetTreeFile"}).lines[1], "size 28 entries 0:0/0");
}

TEST(MemoTextTest, RichTextBecomesPlainTextInPlace) {
  HostStandIn host;
  const std::string rtf = "{\\rtf1 Hello\\par \\'82\\'a0}";
  host.Put(21, 201, 201, Memo(7, 2, "Text", rtf));
  std::string flagged = Memo(7, 2, "Flagged", rtf);
  flagged[58] = 1;
  host.Put(21, 202, 202, flagged);
  host.Put(21, 203, 203, Memo(7, 2, "Empty"));
  const HostRun r = host.Run({"U_GetTextFromMemo 201 201", "U_GetTextFromMemo 202 202", "U_GetTextFromMemo 203 203"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1 \"Hello\\r\\nあ\" bytes 9",
                                               "0 \"{\\\\rtf1 Hello\\\\par \\\\'82\\\\'a0}\" bytes 26",
                                               "0 \"\" bytes 0"}));
}

TEST(MemoTextTest, NothingIsWrittenPastTheRichText) {
  auto getText = Export<int32_t (*)(uint8_t*)>("U_GetTextFromMemo");
  ASSERT_TRUE(getText);
  for (const char* rtf : {"{\\rtf1 \\u12354?}", "{\\rtf1 A\\par}", "plain", "{\\rtf1 }"}) {
    std::string m = Memo(7, 2, "Text", rtf);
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
  for (const auto& c : cases) EXPECT_EQ(qvn::SjisToUtf8(RtfToPlainText(c.rtf)), c.text) << c.rtf;
}

}  // namespace
