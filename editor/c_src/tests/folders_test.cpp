// The folder tables and the clip-art drive text.
#include <gtest/gtest.h>

#include <string>

#include "engine_memory.h"
#include "folder_tables.h"

namespace {

// Every table starts empty: all engine blocks released make every stored
// text read as null, which frees every entry.
class FoldersTest : public testing::Test {
 protected:
  // The tables outlast a single test, so they are emptied on both sides: before, against what
  // other tests left, and after, so that nothing is left for the next.
  void SetUp() override { EngineFreeAll(); }
  void TearDown() override { EngineFreeAll(); }
  // Turns null into a visible text, so comparisons can tell a free entry from an empty string and
  // never build a std::string from null.
  static std::string Text(const char* s) { return s ? s : "(null)"; }
};

TEST_F(FoldersTest, AddFillsTheFirstFreeEntryWithCopies) {
  std::string title = "Album", path = "/home/u/pictures";
  EXPECT_EQ(ClipartFolderAdd(title.c_str(), path.c_str(), 7), 0);
  EXPECT_EQ(ClipartFolderAdd("Second", "/b", 2), 1);
  // Changing the caller's strings after the call shows that the table kept copies and not the
  // pointers.
  title[0] = 'X';
  path[0] = 'X';
  EXPECT_EQ(Text(ClipartFolderTitle(0)), "Album");
  EXPECT_EQ(Text(ClipartFolderPath(0)), "/home/u/pictures");
  EXPECT_EQ(ClipartFolderType(0), 7);
  EXPECT_EQ(Text(ClipartFolderTitle(1)), "Second");
  EXPECT_EQ(ClipartFolderType(1), 2);
  // Index -1 answers empty texts, a free entry null ones, and indices past
  // the always-empty entry 64 nothing at all.
  EXPECT_EQ(Text(ClipartFolderTitle(-1)), "");
  EXPECT_EQ(Text(ClipartFolderPath(-1)), "");
  EXPECT_EQ(ClipartFolderTitle(2), nullptr);
  EXPECT_EQ(ClipartFolderPath(2), nullptr);
  EXPECT_EQ(ClipartFolderPath(64), nullptr);
  EXPECT_EQ(ClipartFolderPath(65), nullptr);
  EXPECT_EQ(ClipartFolderPath(-2), nullptr);
  // A type has no null, so an index out of range answers 0.
  EXPECT_EQ(ClipartFolderType(1000), 0);
}

TEST_F(FoldersTest, TheThreeTablesAreApart) {
  EXPECT_EQ(LayFolderAdd("Layouts", "/l", 1), 0);
  EXPECT_EQ(TextFolderAdd("Texts", "/t", 3), 0);
  // Both other tables have filled their entry 0, and this one must still be free.
  EXPECT_EQ(ClipartFolderTitle(0), nullptr);
  EXPECT_EQ(Text(LayFolderTitle(0)), "Layouts");
  EXPECT_EQ(Text(LayFolderPath(0)), "/l");
  EXPECT_EQ(LayFolderType(0), 1);
  EXPECT_EQ(Text(TextFolderTitle(0)), "Texts");
  EXPECT_EQ(Text(TextFolderPath(0)), "/t");
  EXPECT_EQ(TextFolderType(0), 3);
}

TEST_F(FoldersTest, AFullTableAddsNothingAndStaysEnded) {
  for (int i = 0; i < 64; ++i) {
    const std::string t = "t" + std::to_string(i);
    ASSERT_EQ(LayFolderAdd(t.c_str(), ("/p" + std::to_string(i)).c_str(), i), i);
  }
  const size_t live = EngineLiveCount();
  // The answer 0 is also the index of the first entry, so the checks below on the live count and
  // on entry 0 are what show that nothing was stored.
  EXPECT_EQ(LayFolderAdd("more", "/more", 1), 0);
  EXPECT_EQ(EngineLiveCount(), live);  // nothing copied for the refused entry
  EXPECT_EQ(Text(LayFolderTitle(0)), "t0");
  EXPECT_EQ(LayFolderPath(64), nullptr);
}

TEST_F(FoldersTest, TheClipartTableIsTheBrowsersAlbumArrayEndedByAnEmptyPath) {
  ClipartFolderAdd("A", "/a", 1);
  ClipartFolderAdd("B", "/b", 2);
  FolderEntry* table = GetClipartFolderTable();
  ASSERT_EQ(table[0].path, ClipartFolderPath(0));  // the table itself, not a copy
  EXPECT_EQ(std::string(table[1].title), "B");
  EXPECT_EQ(table[2].path, nullptr);
  // Two entries are already there, so 62 more fill all 64 usable ones, 0 to 63.
  for (int i = 2; i < 64; ++i) ClipartFolderAdd("x", "/x", 0);
  table = GetClipartFolderTable();
  EXPECT_NE(table[63].path, nullptr);
  EXPECT_EQ(table[64].path, nullptr);  // a full table still ends
  EXPECT_EQ(table[64].title, nullptr);
}

TEST_F(FoldersTest, FreeingTheClipartTexts) {
  ClipartFolderAdd("A", "/a", 5);
  const size_t live = EngineLiveCount();
  ClipartFoldersFree();
  // One entry owns two blocks, the copies of its title and its path.
  EXPECT_EQ(EngineLiveCount(), live - 2);
  EXPECT_EQ(ClipartFolderTitle(0), nullptr);
  EXPECT_EQ(ClipartFolderPath(0), nullptr);
  EXPECT_EQ(ClipartFolderType(0), 5);  // the types stay
  // Entry 0 is used again although its type was still set: an entry counts as free by its texts
  // and not by its type.
  EXPECT_EQ(ClipartFolderAdd("B", "/b", 6), 0);
}

TEST_F(FoldersTest, TextsReleasedWithAllEngineBlocksReadAsFreeEntries) {
  ClipartFolderAdd("A", "/a", 5);
  // Releases the texts behind the table's back, without telling it that its entries are gone.
  EngineFreeAll();
  // Another block may now sit where the old text was: it is never read.
  char* other = EngineStrDup("unrelated");
  EXPECT_EQ(ClipartFolderTitle(0), nullptr);
  EXPECT_EQ(GetClipartFolderTable()[0].path, nullptr);
  ClipartFoldersFree();  // frees nothing it no longer owns
  // Freeing the folder texts must leave a block that belongs to someone else untouched.
  EXPECT_EQ(std::string(other), "unrelated");
  EngineFree(other);
}

TEST_F(FoldersTest, InsertFirstMovesTheTextFoldersDown) {
  EXPECT_EQ(TextFolderAdd("one", "/one", 9), 0);
  // The path comes first here and the title second, the reverse of the order in TextFolderAdd. The
  // result is 1 for success and not an index.
  EXPECT_EQ(TextFolderInsertFirst("/two.txt", "/two.txt"), 1);
  EXPECT_EQ(Text(TextFolderPath(0)), "/two.txt");
  EXPECT_EQ(Text(TextFolderTitle(0)), "/two.txt");
  EXPECT_EQ(TextFolderType(0), 9);  // the type of the entry that was first
  EXPECT_EQ(Text(TextFolderTitle(1)), "one");
  // The moved entry keeps its own type, so after the insertion the first two entries share the
  // value 9.
  EXPECT_EQ(TextFolderType(1), 9);
  EXPECT_EQ(TextFolderTitle(2), nullptr);
}

TEST_F(FoldersTest, InsertFirstKeepsTheTypeOfAnEmptyFirstEntry) {
  // Read beforehand instead of assumed, so the test does not depend on a type that an earlier test
  // left in the table.
  const int32_t before = TextFolderType(0);
  EXPECT_EQ(TextFolderInsertFirst("/p", "t"), 1);
  EXPECT_EQ(TextFolderType(0), before);
  EXPECT_EQ(Text(TextFolderPath(0)), "/p");
}

TEST_F(FoldersTest, InsertFirstRefusesWhenTheLastUsableEntryIsTaken) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(TextFolderAdd(("t" + std::to_string(i)).c_str(), "/p", 0), i);
  const size_t live = EngineLiveCount();
  // Moving down would push entry 63 into entry 64, which has to stay empty as the end of the
  // table. The call therefore refuses before copying any text, as the unchanged live count shows.
  EXPECT_EQ(TextFolderInsertFirst("/new", "/new"), 0);
  EXPECT_EQ(EngineLiveCount(), live);
  EXPECT_EQ(Text(TextFolderTitle(0)), "t0");
  EXPECT_EQ(Text(TextFolderTitle(63)), "t63");
  EXPECT_EQ(TextFolderPath(64), nullptr);
}

TEST_F(FoldersTest, InsertFirstMovesAFullRunDownByOne) {
  // With 63 entries exactly one usable place is left, so this is the longest run that can still
  // move: "t62" goes from entry 62 to entry 63.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(TextFolderAdd(("t" + std::to_string(i)).c_str(), "/p", i), i);
  EXPECT_EQ(TextFolderInsertFirst("/new", "new"), 1);
  EXPECT_EQ(Text(TextFolderTitle(0)), "new");
  // This is the type of the old first entry, "t0", which was added with 0.
  EXPECT_EQ(TextFolderType(0), 0);
  for (int i = 1; i < 64; ++i) {
    EXPECT_EQ(Text(TextFolderTitle(i)), "t" + std::to_string(i - 1)) << i;
    // Types travel with their texts, so entry 5 holds "t4" and type 4.
    EXPECT_EQ(TextFolderType(i), i - 1) << i;
  }
  EXPECT_EQ(TextFolderPath(64), nullptr);
}

TEST_F(FoldersTest, TheIllustDriveIsStoredCutToItsBuffer) {
  EXPECT_EQ(std::string(GetIllustDrive()), "");
  SetIllustDrive("C:");
  EXPECT_EQ(std::string(GetIllustDrive()), "C:");
  // 258 single bytes and a double-byte character: the character does not fit.
  const std::string longText = std::string(258, 'a') + "\x82\xa0";
  SetIllustDrive(longText.c_str());
  // The character is dropped whole. A cut that counted bytes alone could leave its first byte at
  // the end without the second.
  EXPECT_EQ(std::string(GetIllustDrive()), std::string(258, 'a'));
  // Null stores an empty text, which also leaves the drive in the state that the first check of
  // this test expects.
  SetIllustDrive(nullptr);
  EXPECT_EQ(std::string(GetIllustDrive()), "");
}

}  // namespace
