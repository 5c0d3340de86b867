/*
 * Holds ProfileNumberOf and the ProfileStore classes to one set of rules for settings: how text
 * becomes a number, what a missing value gives, and how names match. The parameterised
 * ProfileStores test runs the same reads, writes and erasures against a registry key and an ini
 * file, so a caller can swap one for the other. A last test goes behind RegistryProfile with a
 * plain RegKey on the same key, to see what is really stored and how values of another type read
 * back.
 */
#include "qvn/settings/profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qvn/text/text.h"
#include "testenv.h"

namespace qvn {
namespace {

// The default -9 is no case's parsed value, so getting it means the text was refused. Leading
// blanks pass, while trailing ones or leftover letters refuse the whole text. Hex may fill all 32
// bits, so 0xFFFFFFFF gives -1, but decimal must fit the signed range, so 2147483648 falls back.
TEST(Profile, NumbersAreDecimalOrHexElseTheDefault) {
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"12", 12},          {"0x1F", 31},        {"0X40", 64},      {"abc", -9},      {"", -9},
      {" 7", 7},           {"7 ", -9},          {"12abc", -9},     {"-5", -5},       {"0x", -9},
      {"0xFFFFFFFF", -1},  {"0x100000000", -9}, {"2147483647", 2147483647},          {"2147483648", -9},
      {"-2147483648", INT32_MIN},               {"0x1G", -9},      {"$1F", -9},      {"+3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProfileNumberOf(c.text, -9), c.expected);
  }
}

// Both stores behave alike through the one interface.
class ProfileStores : public testing::TestWithParam<bool> {
 protected:
  // The test starts by expecting an empty store. The ini file gets that from a new directory, the
  // registry store only if nothing else has written under its key.
  std::unique_ptr<ProfileStore> Make() {
    if (GetParam())
      return std::make_unique<RegistryProfile>(RegRoot::CurrentUser,
                                               "software\\Halvern Brastel\\QVN2000\\Lorvex4\\snpfile");
    return std::make_unique<IniProfile>(test::MakeTempDir("ini") + "/Lorvex4.ini");
  }
};

TEST_P(ProfileStores, ReadWriteAndErase) {
  auto store = Make();
  EXPECT_EQ(store->ReadString("Option0", "Title", Sj("ﾀｲﾄﾙ")), Sj("ﾀｲﾄﾙ"));
  EXPECT_EQ(store->ReadInteger("Option", "ThumbNailSize", 64), 64);
  EXPECT_TRUE(store->ReadBool("Option", "fCheckFormat", true));
  // The three reads above gave their defaults, and must not have created the section on the way.
  EXPECT_FALSE(store->SectionExists("Option"));
  EXPECT_TRUE(store->ReadSections().empty());

  ASSERT_TRUE(store->WriteInteger("Option", "ThumbNailSize", 96));
  ASSERT_TRUE(store->WriteBool("Option", "fCheckFormat", false));
  ASSERT_TRUE(store->WriteString("Option", "Bad", "abc"));
  ASSERT_TRUE(store->WriteString("Option", "Hex", "0x40"));
  ASSERT_TRUE(store->WriteString("Option0", "Title", Sj("旅行")));
  ASSERT_TRUE(store->WriteString("Option0", "DataPath", "/home/u/Data"));

  // Names match in any letter case, and a value written as an integer reads back as its decimal
  // text.
  EXPECT_EQ(store->ReadString("OPTION", "thumbnailsize", ""), "96");
  EXPECT_EQ(store->ReadInteger("option", "ThumbNailSize", 64), 96);
  EXPECT_FALSE(store->ReadBool("Option", "fCheckFormat", true));
  // "abc" is stored as it stands and only fails when read as a number, giving the default 24,
  // while "0x40" reads as 64.
  EXPECT_EQ(store->ReadInteger("Option", "Bad", 24), 24);
  EXPECT_EQ(store->ReadInteger("Option", "Hex", 0), 64);
  EXPECT_EQ(store->ReadString("Option0", "Title", ""), Sj("旅行"));
  EXPECT_TRUE(store->ValueExists("option0", "datapath"));
  EXPECT_FALSE(store->ValueExists("Option0", "ExtNum"));
  EXPECT_EQ(store->ReadSections(), (std::vector<std::string>{"Option", "Option0"}));
  // Values are listed in the order they were written and with the spelling used then, not sorted.
  EXPECT_EQ(store->ReadSection("Option"), (std::vector<std::string>{"ThumbNailSize", "fCheckFormat", "Bad", "Hex"}));

  ASSERT_TRUE(store->DeleteKey("Option", "Bad"));
  ASSERT_TRUE(store->DeleteKey("Option", "Bad"));  // already gone is fine
  EXPECT_FALSE(store->ValueExists("Option", "Bad"));
  ASSERT_TRUE(store->EraseSection("option0"));
  EXPECT_FALSE(store->SectionExists("Option0"));
  EXPECT_EQ(store->ReadString("Option0", "Title", "gone"), "gone");
  EXPECT_TRUE(store->EraseSection("never there"));
  EXPECT_EQ(store->ReadInteger("Option", "ThumbNailSize", 64), 96);
}

INSTANTIATE_TEST_SUITE_P(Stores, ProfileStores, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Registry" : "IniFile"; });

TEST(Profile, RegistryStoresEveryValueAsStringAndReadsNumbersAsWell) {
  const char* kKey = "SOFTWARE\\Halvern Brastel\\QVN2000\\Tsly";
  RegistryProfile store(RegRoot::CurrentUser, kKey);
  ASSERT_TRUE(store.WriteInteger("Option", "nFastBmpSize", 256));
  RegKey option;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, std::string(kKey) + "\\Option", option), RegStatus::Ok);
  std::string s;
  ASSERT_EQ(option.ReadString("nFastBmpSize", s), RegStatus::Ok);
  EXPECT_EQ(s, "256");

  // A section with backslashes is a path of sub-keys.
  ASSERT_TRUE(store.WriteInteger("WindowPlacement\\rcNormalPosition", "right", 640));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, std::string(kKey) + "\\WindowPlacement\\rcNormalPosition"));

  // Number values written by other code read as numbers and as decimal text.
  ASSERT_EQ(option.WriteNumber("fInitLorvex", 0xFFFFFFFFu), RegStatus::Ok);
  // The same 32 bits read as -1 through the signed integer, but as unsigned decimal text through
  // ReadString.
  EXPECT_EQ(store.ReadInteger("Option", "fInitLorvex", 0), -1);
  EXPECT_EQ(store.ReadString("Option", "fInitLorvex", ""), "4294967295");
  EXPECT_TRUE(store.ReadBool("Option", "fInitLorvex", false));

  // Reading never creates the key.
  RegistryProfile absent(RegRoot::CurrentUser, "software\\Nobody");
  EXPECT_EQ(absent.ReadInteger("Option", "x", 3), 3);
  // Erasing below a missing key succeeds too, and must not create the key either.
  EXPECT_TRUE(absent.EraseSection("Option"));
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "software\\Nobody"));
}

}  // namespace
}  // namespace qvn
