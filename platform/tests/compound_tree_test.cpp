// Nested storages of compound files: written and read back byte for byte.
#include <gtest/gtest.h>

#include "qvn/system/compound_file.h"

using qvn::CompoundEntry;

TEST(CompoundTree, AStorageWithNestedStoragesReadsBackAsWritten) {
  const std::string clsid("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);
  const std::vector<CompoundEntry> entries = {
      {"Contents", false, "layout"},
      {"Embedding 0", true, clsid},
      {"Embedding 0/\x01Ole", false, std::string(20, '\0')},
      {"Embedding 0/\x02OlePres000", false, std::string(5000, 'p')},  // beyond the small-block limit
      {"Embedding 0/Inner", true, ""},
      {"Embedding 0/Inner/data", false, "abc"},
      {"Embedding 0/Empty", true, ""},
      {"Embedding 1", true, ""},
      {"Embedding 1/x", false, ""},
  };
  std::string file;
  ASSERT_TRUE(qvn::BuildCompoundFile(entries, file));
  std::string contents;
  ASSERT_EQ(qvn::ReadCompoundStream(file, "Contents", contents), qvn::CompoundStatus::Ok);
  EXPECT_EQ(contents, "layout");
  std::vector<CompoundEntry> read;
  ASSERT_EQ(qvn::ReadCompoundStorage(file, "Embedding 0", read), qvn::CompoundStatus::Ok);
  // The library lists a storage's children by name.
  std::vector<CompoundEntry> expected(entries.begin() + 1, entries.begin() + 7);
  std::sort(expected.begin() + 1, expected.end(), [](auto& a, auto& b) { return a.path < b.path; });
  std::sort(read.begin() + 1, read.end(), [](auto& a, auto& b) { return a.path < b.path; });
  EXPECT_EQ(read, expected);
  EXPECT_EQ(qvn::ReadCompoundStorage(file, "Embedding 9", read), qvn::CompoundStatus::NoStream);
  EXPECT_EQ(qvn::ReadCompoundStorage(file, "Contents", read), qvn::CompoundStatus::NoStream);
}

TEST(CompoundTree, AnEntryOutsideAStorageWrittenBeforeItIsRefused) {
  std::string file;
  EXPECT_FALSE(qvn::BuildCompoundFile(std::vector<CompoundEntry>{{"A/b", false, "x"}}, file));
}

// A stream the directory names but whose size does not hold up (3 GiB in a
// file of a few kilobytes) is damage, not a missing stream.
TEST(CompoundTree, AStreamClaimingMoreThanTheFileIsDamagedNotMissing) {
  std::string file;
  ASSERT_TRUE(qvn::BuildCompoundFile({{"Contents", std::string(5000, 'c')}, {"Other", std::string("x")}}, file));
  const std::string name("C\0o\0n\0t\0e\0n\0t\0s\0\0\0", 18);
  const size_t entry = file.find(name);
  ASSERT_NE(entry, std::string::npos);
  const uint32_t huge = 0xC0000000u;  // the stream's size, at byte 120 of its directory entry
  for (int i = 0; i < 4; ++i) file[entry + 120 + i] = char((huge >> (8 * i)) & 0xFF);
  std::string out;
  EXPECT_EQ(qvn::ReadCompoundStream(file, "Contents", out), qvn::CompoundStatus::Damaged);
  EXPECT_EQ(qvn::ReadCompoundStream(file, "Missing", out), qvn::CompoundStatus::NoStream);
  EXPECT_EQ(qvn::ReadCompoundStream(file, "Other", out), qvn::CompoundStatus::Ok);
}
