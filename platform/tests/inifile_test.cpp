/*
 * Writes small settings files into temporary folders, reads or changes them through IniFile and
 * compares the outcome with the exact values or bytes expected. The first tests cover reading: how
 * names are matched, how a value is cut to a buffer and how numbers are taken from text. The write
 * tests compare the whole file, so a lost comment, a moved line or a wrong line end shows. The
 * later tests look at the file system: missing folders, links, and a file changed behind an
 * IniFile object that has already read it. Each test makes its own folder, so none depends on
 * another.
 */
#include "qvn/settings/inifile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <cstring>
#include <string>

#include "qvn/text/text.h"
#include "testenv.h"

namespace qvn {
namespace {

// One row of the read test. The default "DEF" is no value in the files, so it proves that nothing
// was found, while an empty result means a key without a value.
struct ReadCase {
  const char* what;
  std::string file;  // bytes of the file; "<none>" for no file
  std::string section, key;
  std::string expected;  // with the default "DEF"
};

TEST(IniFile, ReadsByTheProfileFileRules) {
  // In CP932 the second byte of this character equals a backslash, so a reader that treats single
  // bytes as special characters would damage the name or the value.
  const std::string kana = Sj("ﾀｲﾄﾙ表示");  // "表" has the trail byte 0x5C
  // Where a section appears twice, the search ends with the first one, even if the key is found
  // only in the second; that case therefore expects the default.
  const ReadCase cases[] = {
      {"plain LF", "[Option]\nnThumbNailSize=64\n", "Option", "nThumbNailSize", "64"},
      {"CRLF", "[Option]\r\nA=1\r\nB=2\r\n", "Option", "B", "2"},
      {"no final newline", "[Option]\r\nA=1\r\nB=last", "Option", "B", "last"},
      {"names in any case", "[SnpCamDll]\nDllName0=snpfile.dll\n", "SNPCAMDLL", "dllname0", "snpfile.dll"},
      {"blanks trimmed", "  [ Option ]  \n\t Key \t=  some value \t\n", "Option", "Key", "some value"},
      {"quotes dropped", "[S]\nK=\"  quoted  \"\n", "S", "K", "  quoted  "},
      {"duplicate key: first wins", "[S]\nK=first\nk=second\n", "S", "K", "first"},
      {"duplicate section: first wins", "[S]\nA=1\n[T]\n[s]\nA=2\nB=3\n", "S", "A", "1"},
      {"key only in the later duplicate", "[S]\nA=1\n[s]\nB=3\n", "S", "B", "DEF"},
      {"missing key", "[S]\nA=1\n", "S", "Z", "DEF"},
      {"missing section", "[S]\nA=1\n", "T", "A", "DEF"},
      {"missing file", "<none>", "S", "A", "DEF"},
      {"empty value", "[S]\nA=\n", "S", "A", ""},
      {"comment is no key", "[S]\n;A=1\nA=2\n", "S", "A", "2"},
      {"key before any section", "A=0\n[S]\n", "S", "A", "DEF"},
      {"value with '=' in it", "[S]\nA=x=y\n", "S", "A", "x=y"},
      {"CP932 bytes as they are", "[" + kana + "]\n" + kana + "=" + kana + "\n", kana, kana, kana},
  };
  const std::string dir = test::MakeTempDir("ini");
  int n = 0;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a file name of its own, so nothing read for one case can answer for the next.
    const std::string path = dir + "/case" + std::to_string(++n) + ".ini";
    if (c.file != "<none>") test::WriteFile(path, c.file);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.expected);
  }
}

TEST(IniFile, ReadIntoABufferCutsDoubleByteSafely) {
  const std::string path = test::MakeTempDir("ini") + "/Lorvex4.ini";
  const std::string value = std::string("ab") + Sj("漢字");  // 2 + 2 + 2 bytes
  test::WriteFile(path, "[S]\r\nK=" + value + "\r\n");
  IniFile ini(path);
  struct {
    // The size includes the closing zero. Size 6 leaves 5 bytes: "ab" and the first character take
    // 4, and the fifth could hold just half of the second character, so it is left unused.
    size_t size;
    std::string expected;
  } cases[] = {{7, value}, {6, "ab" + std::string(Sj("漢"))}, {5, "ab" + std::string(Sj("漢"))},
               {4, "ab"}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The buffer is larger than the largest size tried, so the byte just after the allowed part
    // can be checked.
    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    size_t got = ini.ReadString("S", "K", "", buf, c.size);
    EXPECT_EQ(got, c.expected.size());
    EXPECT_EQ(std::string(buf, got), c.expected);
    EXPECT_EQ(buf[got], '\0');
    EXPECT_EQ(buf[c.size], 'X');  // nothing past the buffer
  }
  char untouched = 'X';
  // A size of 0 leaves no room even for the closing zero, so nothing may be written.
  EXPECT_EQ(ini.ReadString("S", "K", "", &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'X');
  char buf[8];
  // The default is copied by the same path as a value, and its length is returned.
  EXPECT_EQ(ini.ReadString("S", "missing", "dflt", buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "dflt");
}

TEST(IniFile, ReadIntegerTakesLeadingDigits) {
  const std::string path = test::MakeTempDir("ini") + "/Tsly4.ini";
  test::WriteFile(path, "[N]\na=12\nb=12abc\nc=abc\nd=\ne=-5\nf=0x10\ng= 7\n");
  IniFile ini(path);
  struct {
    // The default of -1 separates "no digits" from a real zero: "abc" and an empty value give -1,
    // but "0x10" gives 0, because the digits end at the x. A leading minus sign and a leading
    // blank are accepted.
    const char* key;
    int32_t expected;
  } cases[] = {{"a", 12}, {"b", 12}, {"c", -1}, {"d", -1}, {"e", -5}, {"f", 0}, {"g", 7}, {"missing", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.expected);
  }
}

TEST(IniFile, WritesKeepEverythingElseAndEndLinesWithCrLf) {
  const std::string path = test::MakeTempDir("ini") + "/Tsly4.ini";
  test::WriteFile(path,
                  "; settings of the editor\n"
                  "[BasePath]\n"
                  "Illust=D:\\ILL\n"
                  "; sample folder follows\n"
                  "\n"
                  "[Option]\n"
                  "  nFastBmpSize = 256\n"
                  "[option]\n"
                  "fAutoDither=1");
  // The file starts with plain line feeds and no line end after the last line. The first write
  // brings all lines to CRLF, including those it doesn't touch.
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("basepath", "Sample", "C:\\SMP"));     // added after the last key
  // The key is found despite the different case. Its indent and spelling stay, but the blanks
  // around the equals sign go.
  ASSERT_TRUE(ini.WriteString("OPTION", "NFASTBMPSIZE", "128"));      // replaced, spelling kept
  // A read trims blanks, so a value with blanks at its ends is stored in quotes, which the read
  // below drops again.
  ASSERT_TRUE(ini.WriteString("IllustDrive", "drive", " C: "));       // new section at the end
  EXPECT_EQ(test::ReadFile(path),
            "; settings of the editor\r\n"
            "[BasePath]\r\n"
            "Illust=D:\\ILL\r\n"
            "Sample=C:\\SMP\r\n"
            "; sample folder follows\r\n"
            "\r\n"
            "[Option]\r\n"
            "  nFastBmpSize=128\r\n"
            "[option]\r\n"
            "fAutoDither=1\r\n"
            "[IllustDrive]\r\n"
            "drive=\" C: \"\r\n");
  EXPECT_EQ(ini.ReadString("IllustDrive", "drive", ""), " C: ");

  // Input that would not read back is refused and changes nothing.
  const std::string before = test::ReadFile(path);
  // Each refused name would change meaning in the file: a line break starts a new line, an equals
  // sign ends the key early, and a closing bracket ends the section name early.
  EXPECT_FALSE(ini.WriteString("Option", "two\r\nlines", "x"));
  EXPECT_FALSE(ini.WriteString("Option", "a=b", "x"));
  EXPECT_FALSE(ini.WriteString("Opt]ion", "a", "x"));
  EXPECT_FALSE(ini.WriteString("", "a", "x"));
  EXPECT_FALSE(ini.WriteString("Option", "a", "line\nbreak"));
  EXPECT_EQ(test::ReadFile(path), before);

  // The two spellings of Option count as one section, listed under the first spelling.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"BasePath", "Option", "IllustDrive"}));
  EXPECT_EQ(ini.Keys("basepath"), (std::vector<std::string>{"Illust", "Sample"}));

  // Deleting a key or a section: duplicates go too, so nothing later shows through.
  ASSERT_TRUE(ini.DeleteKey("BasePath", "illust"));
  EXPECT_FALSE(ini.KeyExists("BasePath", "Illust"));
  // Both sections of that name are removed, with the fAutoDither key of the second. The empty line
  // before them belongs to BasePath and stays.
  ASSERT_TRUE(ini.DeleteSection("OPTION"));
  EXPECT_FALSE(ini.SectionExists("Option"));
  EXPECT_EQ(test::ReadFile(path),
            "; settings of the editor\r\n"
            "[BasePath]\r\n"
            "Sample=C:\\SMP\r\n"
            "; sample folder follows\r\n"
            "\r\n"
            "[IllustDrive]\r\n"
            "drive=\" C: \"\r\n");
}

TEST(IniFile, WriteCreatesAMissingFileAndFailsWhereItCannotWrite) {
  const std::string dir = test::MakeTempDir("ini");
  IniFile fresh(dir + "/new.ini");
  ASSERT_TRUE(fresh.WriteString("Option", "fInFrame", "1"));
  EXPECT_EQ(test::ReadFile(dir + "/new.ini"), "[Option]\r\nfInFrame=1\r\n");
  // Deleting what isn't there counts as success, since the wanted state already holds.
  EXPECT_TRUE(fresh.DeleteKey("nothing", "x"));
  EXPECT_TRUE(fresh.DeleteSection("nothing"));

  // A write creates a missing file but not the folders above it. Reading from such a path just
  // gives the default.
  IniFile nowhere(dir + "/no/such/folder.ini");
  EXPECT_FALSE(nowhere.WriteString("S", "K", "V"));
  EXPECT_EQ(nowhere.ReadString("S", "K", "d"), "d");
}

// Settings files are replaced as every file is: through a link to the file
// it names (the link stays), never over a folder or a link to nothing.
TEST(IniFile, AWriteFollowsALinkAndNeverReplacesWhatIsNoFile) {
  const std::string dir = test::MakeTempDir("inilink");
  test::WriteFile(dir + "/real.ini", "[S]\r\nK=old\r\n");
  std::filesystem::create_symlink("real.ini", dir + "/link.ini");
  ASSERT_TRUE(IniFile(dir + "/link.ini").WriteString("S", "K", "new"));
  // Replacing the link itself by a new file would give the right value when read back, so the link
  // and its target are checked separately.
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.ini"));
  EXPECT_EQ(test::ReadFile(dir + "/real.ini"), "[S]\r\nK=new\r\n");

  ASSERT_TRUE(std::filesystem::create_directory(dir + "/folder.ini"));
  std::filesystem::create_symlink("nowhere.ini", dir + "/dangling.ini");
  for (const char* name : {"folder.ini", "dangling.ini"})
    EXPECT_FALSE(IniFile(dir + "/" + name).WriteString("S", "K", "V")) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere.ini"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  // The four entries are the file, its link, the folder and the dangling link. One more would be a
  // temporary file left behind by a write.
  EXPECT_EQ(entries, 4u);
}


// Another program may rewrite the file in place, keeping its size, within
// the clock tick of a read (file times then stay as they were): the next
// read sees the new value, also seconds later.
TEST(IniFile, AChangeInPlaceIsSeenEvenWhenTheFileTimesStay) {
  const std::string dir = test::MakeTempDir("iniplace");
  const std::string path = dir + "/place.ini";
  test::WriteFile(path, "[S]\r\nK=aaaa\r\n");
  // The same object is kept through all the changes below, so anything it remembers from an
  // earlier read is put to the test.
  const IniFile ini(path);
  ASSERT_EQ(ini.ReadString("S", "K", "d"), "aaaa");
  const auto rewrite = [&](const char* value) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // This mode opens the existing file without emptying it, so it stays the same file with the
    // same size and four bytes differ.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 7, SEEK_SET), 0);  // after "[S]\r\nK="
    ASSERT_EQ(std::fwrite(value, 1, 4, f), 4u);
    ASSERT_EQ(std::fclose(f), 0);
    // The file's modification time put back, as a copy tool would.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // With size and modification time as before, those two can't tell a reader that the content
    // has changed.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  rewrite("bbbb");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "bbbb");
  // The value "bbbb" has no leading digits, so the default 7 comes back; an old or wrong value
  // with digits would show.
  EXPECT_EQ(IniFile(path).ReadInteger("S", "K", 7), 7);
  rewrite("cccc");
  // The wait puts the read well after the change, so it covers the case where the file no longer
  // looks recently changed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "cccc");
  // The write goes through a second object, and the first one must still see it.
  EXPECT_TRUE(IniFile(path).WriteString("S", "K", "dddd"));
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "dddd");
  // Once the file is gone, the object must fall back to the default and not answer with the last
  // value it read.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
}

}  // namespace
}  // namespace qvn
