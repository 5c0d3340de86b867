// The host link through the host stand-in: questions to the host window,
// its commands, the record iterator, the synchronisation prompts and the
// server list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates.h"
#include "hoststandin.h"
#include "qvn/text/text.h"
#include "qvnutl.h"

namespace {

using namespace qvnutltest;
using qvn::recordutil::LocalMidnight;

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr char kAnswers[] =
    R"({"install": [1, 2, 4], "active": 2, "alarm": 7,
        "send": {"1": [[5, 5], [6, 6]], "4": [[9, 9]]}, "range": {"1": [[7, 7]]}})";

TEST(HostLinkTest, QuestionsToTheHost) {
  HostStandIn host;
  const HostRun r = host.Run({"U_CheckInstall 5", "U_CheckInstall 3", "U_GetActiveFunction", "U_UpdateAlarm",
                              "U_GetSendData 2 1 1", "U_GetSendData 0 3 4"},
                             kAnswers);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1", "0", "2", "7", "keys 5:5 6:6", "keys 9:9"}));
  // The order matters: both send requests are preceded by the question whether the function is
  // installed. The wParam of message 1076 holds the function in its high word and the selector in
  // its low word: 1 * 65536 + 2 = 65538, and 4 * 65536 + 0 = 262144.
  EXPECT_EQ(r.log,
            "{\"msg\":1074,\"wParam\":1}\n"      // function 5 is asked as 1
            "{\"msg\":1074,\"wParam\":3}\n"
            "{\"msg\":1075,\"wParam\":0}\n"
            "{\"msg\":1034,\"wParam\":65535}\n"
            "{\"msg\":1074,\"wParam\":1}\n"
            "{\"mode\":1,\"msg\":1076,\"wParam\":65538}\n"  // selector 2, function 1
            "{\"msg\":1074,\"wParam\":4}\n"
            "{\"mode\":3,\"msg\":1076,\"wParam\":262144}\n");
}

TEST(HostLinkTest, AnAbsentFunctionSendsNoRequest) {
  HostStandIn host;
  const HostRun r = host.Run({"U_GetSendData 0 1 3", "U_GetSendRangeData 0 0 0 3", "U_GetQVNRecCnt 11 1 0"},
                             kAnswers);
  // With the function absent, the range dates stay 0 0; they are filled in only when the request
  // is really made.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"keys none", "range 0 0 keys none", "0"}));
  EXPECT_EQ(Count(r.log, "\"msg\":1076"), 0u) << r.log;
  EXPECT_EQ(Count(r.log, "\"msg\":1082"), 0u) << r.log;
  // Three calls, three questions about installation, and nothing sent after them.
  EXPECT_EQ(Count(r.log, "\"msg\":1074"), 3u) << r.log;
}

TEST(HostLinkTest, EmptyRangeDatesAreWrittenBack) {
  HostStandIn host;
  // The first and last day of the calendar, which replace a start or end given as 0.
  const int64_t first = LocalMidnight(1988, 1, 1), last = LocalMidnight(2031, 12, 31);
  const int64_t given = LocalMidnight(2020, 5, 6);
  const HostRun r =
      host.Run({"U_GetSendRangeData 1 0 0 1", "U_GetSendRangeData 1 " + std::to_string(given) + " 0 1"}, kAnswers);
  // Stops the test here if a result is missing, since the lines are indexed next.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "range " + std::to_string(first) + " " + std::to_string(last) + " keys 7:7");
  EXPECT_EQ(r.lines[1], "range " + std::to_string(given) + " " + std::to_string(last) + " keys 7:7");
  // The host must receive the filled dates as well, not the zeros the caller passed.
  EXPECT_NE(r.log.find("\"range\":[" + std::to_string(first) + "," + std::to_string(last) + "]"), std::string::npos)
      << r.log;
}

TEST(HostLinkTest, CommandsOfRedrawAndDisplay) {
  HostStandIn host;
  const struct {
    const char* call;
    int id;  // 0: nothing sent
  } cases[] = {
      {"U_SendRedraw 0", 40162},   {"U_SendRedraw 1", 40162},   {"U_SendRedraw 2", 40163},
      {"U_SendRedraw 3", 40164},   {"U_SendRedraw 4", 40160},   {"U_SendRedraw 5", 40162},
      {"U_SendRedraw 6", 0},       {"U_SendRedraw 7", 40162},   {"U_SendRedraw 8", 40162},
      {"U_SendRedraw 9", 0},       {"U_SendRedraw -1", 0},      {"U_SendDispFunc 1", 32949},
      {"U_SendDispFunc 2", 32941}, {"U_SendDispFunc 3", 32793}, {"U_SendDispFunc 4", 32794},
      {"U_SendDispFunc 0", 0},     {"U_SendDispFunc 5", 0},
  };
  // Run starts with an empty log, so the comparison covers just this call: exactly one command, or
  // nothing at all for 0. It also shows that these calls do not ask first whether a function is
  // installed.
  for (const auto& c : cases) {
    const HostRun r = host.Run({c.call});
    EXPECT_EQ(r.log, c.id ? "{\"msg\":273,\"wParam\":" + std::to_string(c.id) + "}\n" : "") << c.call;
  }
}

TEST(HostLinkTest, TheIteratorGivesEveryRecordOnceThenZero) {
  HostStandIn host;
  // One transaction spares 250 separate commits. It must be committed before Run, because the host
  // is another process and would not see the rows.
  host.Exec("BEGIN");
  for (uint32_t i = 1; i <= 250; ++i) host.Put(1, 1000 + i, 1000 + i, RecordWith(91, 10, 3));
  host.Exec("COMMIT");
  std::vector<std::string> calls = {"U_GetQVNRecCnt 1 0 0", "U_GetQVNRecord 1 0 0"};
  // Mode 0 gives the first record and mode 5 the next one. After the first, 249 records remain, so
  // the last of these 250 calls runs past the end and must give 0.
  for (int i = 0; i < 250; ++i) calls.push_back("U_GetQVNRecord 1 5 0");
  const HostRun r = host.Run(calls);
  ASSERT_EQ(r.lines.size(), calls.size());
  EXPECT_EQ(r.lines[0], "250");
  for (uint32_t i = 1; i <= 250; ++i)
    EXPECT_EQ(r.lines[i], "record " + std::to_string(1000 + i) + ":" + std::to_string(1000 + i)) << i;
  EXPECT_EQ(r.lines[251], "0");
  EXPECT_EQ(r.log, "");  // mode 0 asks the database, not the host
}

TEST(HostLinkTest, TheIteratorOverASendList) {
  HostStandIn host;
  host.Put(1, 5, 5, RecordWith(91));
  host.Put(1, 6, 6, RecordWith(91));
  // The first four calls count and walk the send list of function 1. The count with mode 4 comes
  // from the range answer, whose single key 7:7 makes 1 although no such record was stored. Mode 5
  // only continues a walk, so as a count it gives 0.
  const HostRun r = host.Run({"U_GetQVNRecCnt 1 1 0", "U_GetQVNRecord 1 1 0", "U_GetQVNRecord 1 5 0",
                              "U_GetQVNRecord 1 5 0", "U_GetQVNRecCnt 1 4 0 0", "U_GetQVNRecord 1 5 0",
                              "U_GetQVNRecCnt 1 5 0"},
                             kAnswers);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"2", "record 5:5", "record 6:6", "0", "1", "0", "0"}));
}

TEST(HostLinkTest, AListWithoutItsClosingKeyEndsWithItsBlock) {
  HostStandIn host;
  host.Put(1, 5, 5, RecordWith(91));
  host.Put(1, 6, 6, RecordWith(91));
  // The count is still 2, but the walk gives 5:5 and then 0 twice: the second key is counted and
  // not given as a record.
  const HostRun r = host.Run({"U_GetQVNRecCnt 1 1 0", "U_GetQVNRecord 1 1 0", "U_GetQVNRecord 1 5 0",
                              "U_GetQVNRecord 1 5 0"},
                             R"({"install": [1], "unclosed": true, "send": {"1": [[5, 5], [6, 6]]}})");
  // The block holds two keys and no closing key: the walk stops at its end.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"2", "record 5:5", "0", "0"}));
}

TEST(HostLinkTest, WithoutAHostWindowNothingIsSent) {
  // This test process has no window: every host call gives 0.
  auto checkInstall = Export<int32_t (*)(int32_t)>("U_CheckInstall");
  auto active = Export<int32_t (*)()>("U_GetActiveFunction");
  // The pointer type has to match the export, with the arguments in the order selector, mode,
  // function.
  auto sendData = Export<uint32_t (*)(uint16_t, int32_t, int32_t)>("U_GetSendData");
  // Stops before a missing export would be called through a null pointer.
  ASSERT_TRUE(checkInstall && active && sendData);
  EXPECT_EQ(checkInstall(1), 0);
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(sendData(0, 1, 1), 0u);
}

// Server names --------------------------------------------------------------

std::string ServerEntry(uint32_t key, uint16_t hidden, const std::string& nameSjis) {
  // The key is at offset 0, the hidden flag at 12 and the name at 18. At most 79 bytes of the name
  // are copied, up to offset 96, so the last byte stays zero and ends the text.
  std::string e(98, '\0');
  std::memcpy(e.data(), &key, 4);
  std::memcpy(e.data() + 12, &hidden, 2);
  std::memcpy(e.data() + 18, nameSjis.data(), std::min<size_t>(nameSjis.size(), 79));
  return e;
}

TEST(ServerNameTest, NamesLoseOnlyASuffixOfEightAfterTheirLastTilde) {
  HostStandIn host;
  // In Shift-JIS the second byte of × is 7E, the code of the tilde. A search byte by byte would
  // take AB×12345678 for a name with a suffix and cut the character in half, so this name must
  // come back whole.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Main~12345678", "Main"},        {"Main~1234567", "Main~1234567"}, {"Main~123456789", "Main~123456789"},
      {"a~b~12345678", "a~b"},          {"AB×12345678", "AB×12345678"},   {"本社~ABCDEFGH", "本社"},
      {"~12345678", ""},                {"", ""},
  };
  std::vector<std::string> calls;
  for (const auto& c : cases) calls.push_back(std::string("U_GetServerName ") + c.name);
  const HostRun r = host.Run(calls);
  ASSERT_EQ(r.lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(r.lines[i], std::string("\"") + cases[i].shown + "\"") << cases[i].name;
}

TEST(ServerNameTest, TheListHoldsLocalAndTheShownServers) {
  HostStandIn host;
  host.PutEntry("servers", 0, ServerEntry(11, 0, qvn::Sj("本社~20240101")));
  host.PutEntry("servers", 1, ServerEntry(12, 1, "Hidden"));
  host.PutEntry("servers", 2, ServerEntry(13, 0, qvn::SjStr("AB×") + "12345678"));
  // The suffix has seven characters and is not removed. The list still shows only the first 63
  // bytes of the name, which here are all x.
  host.PutEntry("servers", 3, ServerEntry(14, 0, std::string(70, 'x') + "~1234567"));
  // With first argument 0 the list has all shown servers; with 1 it has only the one whose key is
  // given. No server has key 99, so just the local entry is left.
  const HostRun r = host.Run({"U_SetServerNameList 0 0", "U_SetServerNameList 1 13", "U_SetServerNameList 1 99"});
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "items \"ﾛｰｶﾙ\"=0 \"ｻｰﾊﾞ：本社\"=11 \"ｻｰﾊﾞ：AB×12345678\"=13 \"ｻｰﾊﾞ：" +
                            std::string(63, 'x') + "\"=14");
  EXPECT_EQ(r.lines[1], "items \"ﾛｰｶﾙ\"=0 \"ｻｰﾊﾞ：AB×12345678\"=13");
  EXPECT_EQ(r.lines[2], "items \"ﾛｰｶﾙ\"=0");
}

// Synchronisation -----------------------------------------------------------

std::string ConnectionEntry(uint32_t id, uint16_t skip, uint32_t server) {
  // The id is at offset 0, the skip flag at 12 and the key of its server at 78. Records point to a
  // connection by this id, and the connection leads to the server.
  std::string e(90, '\0');
  std::memcpy(e.data(), &id, 4);
  std::memcpy(e.data() + 12, &skip, 2);
  std::memcpy(e.data() + 78, &server, 4);
  return e;
}

TEST(SyncTest, NoServerRecordsGoOnWithoutAQuestion) {
  HostStandIn host;
  // The connection exists but no record belongs to it, so there is nothing to warn about and the
  // start gives 1.
  host.PutEntry("connections", 0, ConnectionEntry(1, 0, 11));
  const HostRun r = host.Run({"U_StartSYNC 1 1", "U_EndSYNC"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1", "done"}));
  EXPECT_EQ(r.boxes, "");
}

TEST(SyncTest, ThePromptOfEachStateAndItsAnswers) {
  HostStandIn host;
  // Makes server 11 the current one. Records of connection 1 then count as its own and those of
  // connection 2 as the other server's.
  host.Exec("INSERT OR REPLACE INTO state VALUES('current_server', 11)");
  host.PutEntry("connections", 0, ConnectionEntry(1, 0, 11));
  host.PutEntry("connections", 1, ConnectionEntry(2, 0, 12));
  host.PutEntry("connections", 2, ConnectionEntry(3, 1, 12));  // skipped
  host.Put(3, 40, 40, RecordWith(145), 1);                    // a record of the current server
  // State 1: Yes, No, Cancel.
  const struct {
    const char* reply;
    const char* result;
    int mode;  // -1: unchanged
  } state1[] = {{"YES", "1", 0}, {"NO", "1", 1}, {"CANCEL", "0", -1}};
  for (const auto& c : state1) {
    // Number gives -1 when there is no row, so removing the row first lets -1 mean that Cancel
    // stored nothing.
    host.Exec("DELETE FROM state WHERE name = 'sync_mode'");
    const HostRun r = host.Run({"U_StartSYNC 1 1"}, "{}", c.reply);
    EXPECT_EQ(r.lines, std::vector<std::string>{c.result}) << c.reply;
    EXPECT_EQ(host.Number("SELECT value FROM state WHERE name = 'sync_mode'"), c.mode) << c.reply;
    EXPECT_NE(r.boxes.find("\"caption\":\"警告\""), std::string::npos) << r.boxes;
    // The box log is JSON, so a line break in the prompt appears as a backslash and an n, written
    // here with a doubled backslash.
    EXPECT_NE(r.boxes.find("ｼﾝｸﾛﾅｲｽﾞ処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新され、\\nPDA上で削除されたﾃﾞｰﾀはｻｰﾊﾞｰﾃﾞｰﾀも削除されます。\\n"
                            "ｼﾝｸﾛﾅｲｽﾞ処理を続行しｻｰﾊﾞｰﾃﾞｰﾀを更新しますか。\\n\\n[はい]　\\tｻｰﾊﾞｰﾃﾞｰﾀを更新\\n"
                            "[いいえ]\\tﾛｰｶﾙのみ更新\\n[ｷｬﾝｾﾙ]　\\tｼﾝｸﾛﾅｲｽﾞ処理を中止\\n"),
              std::string::npos)
        << r.boxes;
  }
  // The second argument chooses the wording: 1 speaks of synchronising, 0 of receiving.
  const HostRun receive = host.Run({"U_StartSYNC 0 0"}, "{}", "YES");
  EXPECT_NE(receive.boxes.find("受信処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新されます｡\\n受信処理を続行し"), std::string::npos)
      << receive.boxes;

  // State 3: records of the other server's connection too.
  host.Put(5, 41, 41, RecordWith(352), 2);
  host.Exec("DELETE FROM state WHERE name = 'sync_mode'");
  const HostRun both = host.Run({"U_StartSYNC 1 1"}, "{}", "YES");
  EXPECT_EQ(both.lines, std::vector<std::string>{"1"});
  // Yes stores 3 here, where it stored 0 in state 1.
  EXPECT_EQ(host.Number("SELECT value FROM state WHERE name = 'sync_mode'"), 3);
  EXPECT_NE(both.boxes.find("ｼﾝｸﾛﾅｲｽﾞ処理を行うことにより接続中のｻｰﾊﾞｰの\\nｻｰﾊﾞｰﾃﾞｰﾀｰも更新され、PDA上で削除されたﾃﾞｰﾀは\\n"),
            std::string::npos)
      << both.boxes;

  // State 2: only the other server's records; No cancels.
  host.Exec("DELETE FROM records WHERE kind = 3");
  // With the kind 3 record gone, only the record of connection 2 is left. No gives 0 here, while
  // in state 1 it went on with a local update.
  const HostRun other = host.Run({"U_StartSYNC 1 0", "U_EndSYNC"}, "{}", "NO");
  EXPECT_EQ(other.lines, (std::vector<std::string>{"0", "done"}));
  EXPECT_NE(other.boxes.find("受信処理を行うことにより接続されていない\\nｻｰﾊﾞｰﾃﾞｰﾀｰが更新されてしまいます。\\n"),
            std::string::npos)
      << other.boxes;
  EXPECT_EQ(host.Number("SELECT value FROM state WHERE name = 'sync_mode'"), 0);  // the end resets it
}

TEST(SyncTest, MemosCountOnlyWithASecondBatch) {
  HostStandIn host;
  host.Exec("INSERT OR REPLACE INTO state VALUES('current_server', 11)");
  host.PutEntry("connections", 0, ConnectionEntry(1, 0, 11));
  // A record of kind 3 in the same place raises the prompt in the test above; a single memo must
  // not.
  host.Put(21, 41, 41, RecordWith(207), 1);  // one memo: one batch only
  EXPECT_EQ(host.Run({"U_StartSYNC 1 1"}).boxes, "");
}

}  // namespace
