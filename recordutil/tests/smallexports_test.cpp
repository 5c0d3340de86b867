// The small exports through the library: item lookup, help, the message box
// that keeps the host disabled, the mark and the system version.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/msgbox.h"
#include "qvnutl.h"
#include "testenv.h"

namespace {

using qvnutltest::Export;
using ItemFn = char* (*)(const char*, const char*, char*, int32_t, int32_t);
using WinHelpFn = int32_t (*)(uint32_t, const char*, uint32_t, uintptr_t);
using MessageBoxPlusFn = int32_t (*)(uint32_t, const char*, const char*, uint32_t);
using SetMarkDataFn = std::string& (*)(std::string&);
using OsVersionFn = int32_t (*)();

TEST(ItemSeparatorTest, FindsTheNthItem) {
  auto item = Export<ItemFn>("U_GetItemSeparator");
  ASSERT_TRUE(item);
  // Items count from 0, so item 1 of "a,bc,d" is "bc". A separator at the end opens one more,
  // empty item: item 2 of "a,bc," is found, while item 3 of "a,bc,d" is not.
  const struct {
    const char* sep;
    const char* text;  // UTF-8, converted to CP932
    // Bytes in the destination, with the terminator included: size 2 leaves room for "b" alone. 日本
    // takes four bytes in CP932, so it needs size 5; size 4 leaves three bytes, enough for 日 and
    // half of 本, and the half is dropped.
    int32_t size;
    int32_t n;
    bool found;
    const char* expected;
  } cases[] = {
      {",", "a,bc,d", 16, 1, true, "bc"},
      {",", "a,bc,d", 16, 2, true, "d"},
      {",", "a,bc,d", 16, 3, false, ""},
      {",", "a,bc,d", 2, 1, true, "b"},
      {",", "a,bc,", 16, 2, true, ""},
      {",", "a,bc,d", 16, 0, true, "a"},
      {",", "", 16, 1, false, ""},
      // 表 and ソ end in the byte 0x5C: no separator inside them.
      {"\\", "表\\ソ表\\x", 16, 1, true, "ソ表"},
      {"\\", "表\\ソ表\\x", 16, 2, true, "x"},
      {"\\", "表ソ", 16, 1, false, ""},
      {"\t", "日本\t日本語\t", 5, 1, true, "日本"},
      {"\t", "日本\t日本語\t", 4, 1, true, "日"},  // a cut character is dropped
      {"\t", "日本\t日本語\t", 2, 1, true, ""},
  };
  for (const auto& c : cases) {
    // Filled with 'Z' so that a byte written at or after the given size shows up in the loop
    // below.
    std::vector<char> dest(32, 'Z');
    char* r = item(c.sep, qvn::Sj(c.text), dest.data(), c.size, c.n);
    EXPECT_EQ(r != nullptr, c.found) << c.text << " " << c.n;
    if (c.found) {
      EXPECT_EQ(r, dest.data());
    }
    // Checked for the misses too: an item that is not found still leaves an empty string in the
    // destination.
    EXPECT_EQ(qvn::SjisToUtf8(dest.data()), c.expected) << c.text << " " << c.n << " size " << c.size;
    for (size_t i = static_cast<size_t>(c.size); i < dest.size(); ++i)
      ASSERT_EQ(dest[i], 'Z') << "written past the size: " << c.text;
  }
  // Item 1 exists here, so the null result comes from the missing destination. With a real buffer
  // of size 0 the item counts as found, yet nothing is written, not even a terminator.
  EXPECT_EQ(item(",", "a,b", nullptr, 0, 1), nullptr);
  char one = 'Z';
  EXPECT_NE(item(",", "a,b", &one, 0, 1), nullptr);
  EXPECT_EQ(one, 'Z');
}

// Gives each test a fresh help log and a hook in place of the message box. Help calls can then be
// read back as lines of text, and an error box is recorded and answered with OK instead of waiting
// for a user.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::EnsureApplication();
    setenv("QVN_HELP_LOG", log_.c_str(), 1);
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    unsetenv("QVN_HELP_LOG");
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    qvn::SetMessageBoxHook({});
  }
  // Reads the log from its start on each call, so the counts include the lines of earlier calls in
  // the same test.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The folder has a Japanese name, so a path passes only if it survives the way from CP932 back
  // to UTF-8.
  std::string dir_ = qvn::test::MakeTempDir("ヘルプ");
  std::string log_ = qvn::test::MakeTempDir("log") + "/help.jsonl";
  std::vector<qvn::MessageBoxRequest> boxes_;
};

TEST_F(HelpTest, OldHelpFilesOpenTheirHtmlHelpFiles) {
  auto winHelp = Export<WinHelpFn>("WinHelp");
  ASSERT_TRUE(winHelp);
  // Only the .chm file exists. The calls name QVNHELP3.HLP, so they succeed only if that name is
  // mapped to Quorv.chm in the same folder.
  qvn::test::WriteFile(dir_ + "/Quorv.chm", "");
  const std::string path = qvn::Utf8ToSjisLossy(dir_ + "/QVNHELP3.HLP");
  EXPECT_EQ(winHelp(0, path.c_str(), 1, 4711), 1);
  EXPECT_EQ(winHelp(0, path.c_str(), 3, 0), 1);
  EXPECT_EQ(winHelp(0, path.c_str(), 11, 0), 1);
  EXPECT_EQ(winHelp(0, path.c_str(), 257, 0), 1);
  // Command 2 returns 0 but is logged all the same, which is why five calls give five lines.
  EXPECT_EQ(winHelp(0, path.c_str(), 2, 0), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string chm = dir_ + "/Quorv.chm";
  EXPECT_NE(lines[0].find("\"command\":\"context\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("4711"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(chm), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"command\":\"contents\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"command\":\"contents\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\"command\":\"key\""), std::string::npos) << lines[3];
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(HelpTest, OtherNamesUseThePathItselfAndMissingFilesSaySo) {
  auto winHelp = Export<WinHelpFn>("WinHelp");
  ASSERT_TRUE(winHelp);
  // This name has no .chm counterpart, so the log must show the .hlp path as it was passed.
  qvn::test::WriteFile(dir_ + "/Other.hlp", "");
  EXPECT_EQ(winHelp(0, qvn::Utf8ToSjisLossy(dir_ + "/Other.hlp").c_str(), 3, 0), 1);
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_NE(LogLines()[0].find(dir_ + "/Other.hlp"), std::string::npos);

  EXPECT_EQ(winHelp(0, qvn::Utf8ToSjisLossy(dir_ + "/tsly2.hlp").c_str(), 1, 5), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "ｴﾗｰ");
  // The message names the mapped file, Tsly.chm, and not the tsly2.hlp that was asked for.
  EXPECT_EQ(boxes_[0].text, "ﾌｧｲﾙ[" + dir_ + "/Tsly.chm]が見つかりません。");
  EXPECT_EQ(boxes_[0].style & qvn::MB_TYPEMASK, qvn::MB_OK);
  // Still the one line from Other.hlp: the failed call adds none.
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(HelpTest, ControlPopupsNeedAControlId) {
  auto winHelp = Export<WinHelpFn>("WinHelp");
  ASSERT_TRUE(winHelp);
  qvn::test::WriteFile(dir_ + "/Lorvex.chm", "");
  const std::string path = qvn::Utf8ToSjisLossy(dir_ + "/lorvex.hlp");
  // Pairs of control id and help topic, closed by a pair of zeros. Control 1002 leads to topic 56.
  const uint32_t pairs[] = {1001, 55, 1002, 56, 0, 0};
  // Without a controlId property there is nothing to look up, so the call returns 0 and logs
  // nothing.
  QWidget plain;
  EXPECT_EQ(winHelp(qvn::WindowHandleOf(&plain), path.c_str(), 10, reinterpret_cast<uintptr_t>(pairs)), 0);
  EXPECT_TRUE(LogLines().empty());
  QWidget control;
  control.setProperty("controlId", 1002);
  EXPECT_EQ(winHelp(qvn::WindowHandleOf(&control), path.c_str(), 12, reinterpret_cast<uintptr_t>(pairs)), 1);
  // 1003 is not in the list, so this call fails as well, and the only line in the log belongs to
  // 1002.
  control.setProperty("controlId", 1003);
  EXPECT_EQ(winHelp(qvn::WindowHandleOf(&control), path.c_str(), 10, reinterpret_cast<uintptr_t>(pairs)), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"command\":\"popup\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Lorvex.chm::/CSHELP.txt"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("56"), std::string::npos) << lines[0];
}

TEST(MessageBoxPlusTest, KeepsTheHostDisabledWhileUp) {
  qvn::EnsureApplication();
  auto box = Export<MessageBoxPlusFn>("MessageBoxPlus");
  ASSERT_TRUE(box);
  QWidget host;
  host.setWindowTitle("host");
  host.show();
  QWidget child(&host, Qt::Window);  // an owned window: the walk goes up to the host
  child.show();
  child.activateWindow();
  // Starts as true, so the check below also fails if the hook is never called.
  bool hostEnabledDuringBox = true;
  std::string text;
  // The hook runs while the box would be up, which is the only moment at which the disabled host
  // can be seen. It answers IDNO so that the result can be followed back to the caller.
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    hostEnabledDuringBox = host.isEnabled();
    text = r.text;
    return qvn::IDNO;
  });
  EXPECT_EQ(box(0, qvn::Sj("続けますか"), qvn::Sj("確認"), qvn::MB_YESNO), qvn::IDNO);
  // The hook refers to local variables, so it is removed before they go out of scope.
  qvn::SetMessageBoxHook({});
  EXPECT_FALSE(hostEnabledDuringBox);
  EXPECT_TRUE(host.isEnabled());
  EXPECT_EQ(text, "続けますか");
}

TEST(MarkAndVersionTest, MarkIsAppendedInPlace) {
  auto mark = Export<SetMarkDataFn>("SetMarkData");
  auto version = Export<OsVersionFn>("U_GetOSVersion");
  ASSERT_TRUE(mark && version);
  std::string s = qvn::Sj("予定");
  std::string& r = mark(s);
  // The export returns the string it was given and not a copy, so both references must have the
  // same address.
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(qvn::SjisToUtf8(s), "予定●");
  const int32_t v = version();
  EXPECT_TRUE(v == 20 || v == 21 || v == 22) << v;
}

}  // namespace
