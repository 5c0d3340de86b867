#include "qvn/system/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "qvn/system/regular_file.h"
#include "testenv.h"

namespace {

void AnchorInProgram() {}

TEST(PathsTest, JoinPathUsesExactlyOneSlash) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"/a", "b", "/a/b"},       {"/a/", "b", "/a/b"},   {"/a//", "/b", "/a/b"},
      {"/", "b", "/b"},          {"", "b", "b"},         {"/a", "", "/a"},
      {"rel", "x/y", "rel/x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvn::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(PathsTest, SystemPathsBecomeNativeDoubleByteAware) {
  struct Case {
    std::string sjis;
    std::string native;
  };
  const Case cases[] = {
      {"\\PIC\\a.jpg", "/PIC/a.jpg"},
      {"C:\\", "/"},
      {"c:", "/"},
      {"D:dir\\x", "/dir/x"},
      {"\\\x95\x5C\\\x83\x5C.bmp", "/表/ソ.bmp"},  // trail bytes 0x5C stay in their characters
      {"/already/native", "/already/native"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvn::NativePathFromSjis(c.sjis), c.native);

  EXPECT_EQ(qvn::SjisFromNativePath("/表/ﾛｰｳﾞｪｸｽ"), "/\x95\x5C/\xDB\xB0\xB3\xDE\xAA\xB8\xBD");
  EXPECT_FALSE(qvn::SjisFromNativePath("/a\\b").has_value());  // a backslash inside a name
  EXPECT_FALSE(qvn::SjisFromNativePath("/a¥b").has_value());
  EXPECT_FALSE(qvn::SjisFromNativePath("/〜").has_value());     // converts, but not back
}

TEST(PathsTest, WriteFileAtomicallyReplacesContentAndKeepsMode) {
  const std::string dir = qvn::test::MakeTempDir();
  const std::string path = qvn::JoinPath(dir, "a.ini");
  ASSERT_TRUE(qvn::WriteFileAtomically(path, "one"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(qvn::WriteFileAtomically(path, std::string("two\0bytes", 9)));
  std::string read;
  ASSERT_TRUE(qvn::ReadWholeFile(path, read));
  EXPECT_EQ(read, std::string("two\0bytes", 9));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A folder in the way: the write fails and leaves no temporary file.
  const std::string blocked = qvn::JoinPath(dir, "sub");
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  EXPECT_FALSE(qvn::WriteFileAtomically(blocked, "x"));
  EXPECT_TRUE(qvn::IsDirectory(blocked));
  EXPECT_FALSE(qvn::WriteFileAtomically(qvn::JoinPath(dir, "missing/x"), "x"));
  int entries = 0;
  for (const char* name : {"a.ini", "sub"}) entries += qvn::FileExists(qvn::JoinPath(dir, name)) ? 1 : 0;
  EXPECT_EQ(entries, 1);  // a.ini only; "sub" is a folder
  EXPECT_FALSE(qvn::ReadWholeFile(blocked, read));
  EXPECT_FALSE(qvn::ReadWholeFile(qvn::JoinPath(dir, "none"), read));
}

TEST(PathsTest, FoldersOfTheSystem) {
  EXPECT_EQ(qvn::ProgramFolder(), qvn::test::BinDir());
  // The platform library is built into the program's folder too.
  EXPECT_EQ(qvn::ModuleFolderOf(reinterpret_cast<const void*>(&qvn::JoinPath)), qvn::test::BinDir());
  EXPECT_EQ(qvn::ModuleFolderOf(reinterpret_cast<const void*>(&AnchorInProgram)), qvn::test::BinDir());

  const std::string data = qvn::test::MakeTempDir() + "/new/data";
  setenv("QVN_DATA_DIR", data.c_str(), 1);
  EXPECT_EQ(qvn::DataFolder(), data);
  struct stat st;
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Read-only files: the program's folder first, then the data folder.
  EXPECT_EQ(qvn::FindReadOnlyFile("qvn-paths-test.ini"), "");
  qvn::test::WriteFile(data + "/qvn-paths-test.ini", "x");
  EXPECT_EQ(qvn::FindReadOnlyFile("qvn-paths-test.ini"), data + "/qvn-paths-test.ini");

  unsetenv("QVN_DATA_DIR");
  const std::string xdg = qvn::test::MakeTempDir();
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(qvn::DataFolder(), xdg + "/halvernbrastel");
  EXPECT_TRUE(qvn::IsDirectory(xdg + "/halvernbrastel"));
}

// Only a regular file within the bound is read; a pipe without a writer
// returns at once, a device is never read.
TEST(PathsTest, ReadRegularFileTakesOnlyRegularFilesWithinTheBound) {
  const std::string dir = qvn::test::MakeTempDir();
  const std::string file = qvn::JoinPath(dir, "a.txt"), pipe = qvn::JoinPath(dir, "pipe");
  qvn::test::WriteFile(file, "12345");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    size_t max;
    bool read;
  } cases[] = {{file, 5, true}, {file, 4, false}, {pipe, 100, false}, {"/dev/zero", 100, false},
               {dir, 100, false}, {qvn::JoinPath(dir, "none"), 100, false}};
  for (const auto& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(qvn::ReadRegularFile(c.path, out, c.max), c.read) << c.path << " " << c.max;
    EXPECT_EQ(out, c.read ? "12345" : "kept") << c.path;
    EXPECT_EQ(qvn::IsRegularFile(c.path), c.path == file) << c.path;
  }
}

}  // namespace
