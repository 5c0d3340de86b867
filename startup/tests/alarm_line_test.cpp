// The alarm's command line: built, limited and read back.
#include <gtest/gtest.h>

#include "alarm_line.h"

namespace {

using qvn::pavo::AlarmRequest;
using qvn::pavo::BuildAlarmCommandLine;
using qvn::pavo::ParseAlarmCommandLine;

AlarmRequest Request(uint32_t owner, int32_t repeat, std::string avi, std::string wave, std::string t1,
                     std::string t2, std::string body) {
  return AlarmRequest{owner, repeat, std::move(avi), std::move(wave), std::move(t1), std::move(t2), std::move(body)};
}

TEST(AlarmLineTest, BuildsTheFieldsInOrder) {
  const struct {
    AlarmRequest request;
    const char* line;
  } cases[] = {
      {Request(0x12AB, 1, "", "", "abc", "", ""), "000012AB10000000000003abc00000000"},
      {Request(0xFFFFFFFF, 0, "c.avi", "b.wav", "", "", ""), "FFFFFFFF000005c.avi0005b.wav000000000000"},
      // Repeat is 0 or 1 whatever the caller gave.
      {Request(1, 7, "", "", "", "", ""), "000000011000000000000000000000"},
      {Request(1, -1, "", "", "", "", ""), "000000011000000000000000000000"},
      // Blanks and line breaks stay as they are.
      {Request(2, 0, "", "", " a b ", "", "x\r\ny"), "0000000200000000000005 a b 00000004x\r\ny"},
  };
  for (const auto& c : cases) {
    const auto built = BuildAlarmCommandLine(c.request);
    ASSERT_TRUE(built.line) << c.line;
    EXPECT_EQ(*built.line, c.line);
  }
}

TEST(AlarmLineTest, ReadsBackWhatItBuilt) {
  const AlarmRequest r = Request(0xC0000123, 1, "/tmp/\x83\x5C.avi", "/tmp/b.wav", "\x89\xEF\x8B\x63",
                                 std::string(0xFFFF, 'x'), "body\nwith 0000 digits");
  const auto built = BuildAlarmCommandLine(r);
  ASSERT_TRUE(built.line);
  const auto back = ParseAlarmCommandLine(*built.line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->owner, r.owner);
  EXPECT_EQ(back->repeat, 1);
  EXPECT_EQ(back->aviFile, r.aviFile);
  EXPECT_EQ(back->waveFile, r.waveFile);
  EXPECT_EQ(back->text1, r.text1);
  EXPECT_EQ(back->text2, r.text2);
  EXPECT_EQ(back->body, r.body);
}

TEST(AlarmLineTest, RefusesWhatWouldNotReadBack) {
  // A text of 0x10000 bytes would need five digits.
  auto tooLong = BuildAlarmCommandLine(Request(1, 0, "", "", std::string(0x10000, 'a'), "", ""));
  EXPECT_FALSE(tooLong.line);
  EXPECT_NE(tooLong.error.find("first line"), std::string::npos);
  // Each text fits, the whole line does not fit one argument.
  const std::string t(0xFFFF, 'b');
  EXPECT_FALSE(BuildAlarmCommandLine(Request(1, 0, "", "", t, t, "")).line);
  // The largest line that fits.
  const size_t room = qvn::pavo::kMaxAlarmLine - 30;
  const auto largest = BuildAlarmCommandLine(Request(1, 0, "", "", std::string(room - 0xFFFF, 'c'), t, ""));
  ASSERT_TRUE(largest.line);
  EXPECT_EQ(largest.line->size(), qvn::pavo::kMaxAlarmLine);
  EXPECT_FALSE(BuildAlarmCommandLine(Request(1, 0, "", "", std::string(room - 0xFFFF + 1, 'c'), t, "")).line);
}

TEST(AlarmLineTest, ParserNeverReadsPastAField) {
  const char* bad[] = {
      "",
      "000012AB",                             // no repeat
      "000012AB1",                            // no in-process flag
      "000012AB11",                           // in-process flag other than 0
      "000012AB10000000000003ab",             // a text cut short
      "000012AB10000000000003abc0000000",     // a length cut short
      "000012AB10000000000003abc00000000x",   // bytes left over
      "000012AB10000000000003abc0000FFFF",    // a length past the end
      "000012G B10000000000003abc00000000",   // not hexadecimal
      "000012AB1000 000000003abc00000000",
  };
  for (const char* line : bad) EXPECT_FALSE(ParseAlarmCommandLine(line)) << line;
  EXPECT_TRUE(ParseAlarmCommandLine("000012AB10000000000003abc00000000"));
}

}  // namespace
