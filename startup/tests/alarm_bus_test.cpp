// The alarm handed to the alarm program: the program receives the command
// line, shows the alarm in its own process and tells the owner over the
// session bus.
#include <unistd.h>

#include "pavodll.h"
#include "qvn/text/text.h"
#include "qvn/ui/bus.h"

namespace {

using namespace pavotest;

std::string UseAlarmLog() {
  const std::string path = qvn::test::MakeTempDir("alarmlog") + "/alarm.log";
  setenv("QVN_ALARM_LOG", path.c_str(), 1);
  return path;
}

// The command lines the program received.
std::vector<std::string> Received(const std::string& log) {
  std::vector<std::string> lines;
  const std::string text = qvn::test::ReadFile(log);
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(AlarmProgramTest, ReceivesTheCommandLineExactly) {
  const std::string log = UseAlarmLog();
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  EXPECT_EQ(display(0x12AB, "", "", "abc", "", "", 1, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Received(log).empty(); }, 20000));
  EXPECT_EQ(Received(log), std::vector<std::string>{"000012AB10000000000003abc00000000"});
  unsetenv("QVN_ALARM_LOG");
}

TEST(AlarmProgramTest, OwnerReceivesTheClosingMessage) {
  // The host has not used the bus before: the library joins it for the owner.
  const std::string log = UseAlarmLog();
  RecordingWindow owner;
  const std::string clip = MakeClip();
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  const std::string body = qvn::Sj("本文\r\n二行目");
  display(owner.hwnd, clip.c_str(), nullptr, qvn::Sj("ｱﾗｰﾑ 1"), "", body.c_str(), 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return owner.Count(kWmAlarmClosed) == 1; }, 30000));
  const std::vector<std::string> lines = Received(log);
  ASSERT_EQ(lines.size(), 1u);
  char head[16];
  std::snprintf(head, sizeof head, "%08X10", owner.hwnd);
  EXPECT_EQ(lines[0].substr(0, 10), head);
  EXPECT_NE(lines[0].find(body), std::string::npos);
  unsetenv("QVN_ALARM_LOG");
}

TEST(AlarmProgramTest, ATooLongAlarmStartsNothing) {
  const std::string log = UseAlarmLog();
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  const std::string text(0x10000, 'a');
  testing::internal::CaptureStderr();
  EXPECT_EQ(display(1, "", "", text.c_str(), "", "", 0, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("longer than 65535 bytes"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  RunEventsFor(1000);
  EXPECT_TRUE(Received(log).empty());
  unsetenv("QVN_ALARM_LOG");
}

}  // namespace
