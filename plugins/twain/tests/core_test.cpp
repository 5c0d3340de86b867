// The TWAIN plug-in's settings, option texts and page-file list, without
// the module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "pagefiles.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "twainblock.h"
#include "twainsettings.h"

namespace snptwain {
namespace {

namespace fs = std::filesystem;

CamBlock Loaded(int32_t album) {
  CamBlock b;
  std::memset(&b, 0, sizeof b);
  LoadCamSettings(b, album);
  return b;
}

TEST(TwainCoreTest, DefaultsAndStoredValues) {
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, SettingsKey());
  CamBlock b = Loaded(3);
  EXPECT_EQ(BlockTitle(b), "QV DIGITAL");
  EXPECT_EQ(BlockSourceName(b), "QV DIGITAL");
  EXPECT_EQ(BlockDataPath(b), qvn::JoinPath(qvn::DataFolder(), "Data"));
  EXPECT_EQ(BlockOption(b), "/root:" + BlockDataPath(b));
  EXPECT_EQ(b.ThumbNailSize, 64);
  EXPECT_EQ(b.ThumbNailBits, 24);
  EXPECT_EQ(ThumbDataSize(64, 24), 64u * 64 * 3 + 256);
  EXPECT_EQ(ThumbDataSize(32, 8), 32u * 32 + 256);

  // The title key names the source; odd numbers read as the defaults.
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, SettingsKey());
  store.WriteString("Option3", "Title", "test:1");
  store.WriteString("Option3", "DataPath", "relative/folder");
  store.WriteString("Option", "ThumbNailSize", "0x50");
  store.WriteString("Option", "ThumbNailBits", "99999");
  b = Loaded(3 + 0x10000);  // the low 16 bits name the album
  EXPECT_EQ(BlockSourceName(b), "test:1");
  EXPECT_EQ(BlockDataPath(b), "");
  EXPECT_EQ(b.ThumbNailSize, 0x50);
  EXPECT_EQ(b.ThumbNailBits, 24);

  std::strcpy(b.DataPath, "/srv/scans");
  std::strcpy(b.Title, "test:0");
  b.ThumbNailSize = 96;
  ASSERT_TRUE(SaveCamSettings(b, 5));
  EXPECT_EQ(store.ReadString("Option5", "DataPath", ""), "/srv/scans");
  EXPECT_EQ(store.ReadString("Option5", "Title", ""), "test:0");
  EXPECT_EQ(store.ReadString("Option", "ThumbNailSize", ""), "96");
  EXPECT_EQ(store.ReadString("Option", "ThumbNailBits", ""), "24");
}

TEST(TwainCoreTest, OptionTextsKeepTheWholeTextOnlyWhenItNamesTheSameFolder) {
  CamBlock b = Loaded(1);
  ParseResult r = ParseCamCommand(b, "/root:/srv/a\t/title:test:0");
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.refused);
  EXPECT_EQ(BlockDataPath(b), "/srv/a");
  EXPECT_EQ(BlockTitle(b), "test:0");
  EXPECT_EQ(BlockOption(b), "/root:/srv/a\t/title:test:0");
  EXPECT_FALSE(ParseCamCommand(b, "nothing here").found);

  // A long title before the folder: cut whole text would end inside the
  // folder, so the block keeps "/root:" + folder and the next application
  // names the same folder.
  const std::string folder = "/srv/" + std::string(105, 'f');
  const std::string text = "/title:" + std::string(150, 't') + "\t/root:" + folder;
  r = ParseCamCommand(b, text);
  EXPECT_TRUE(r.found && !r.refused);
  EXPECT_EQ(BlockOption(b), "/root:" + folder);
  ParseCamCommand(b, BlockOption(b));
  EXPECT_EQ(BlockDataPath(b), folder);

  // A relative folder is refused and leaves the folder as it was.
  r = ParseCamCommand(b, "/root:elsewhere");
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(BlockDataPath(b), folder);
  EXPECT_EQ(BlockOption(b), "/root:" + folder);
}

TEST(TwainCoreTest, PageFilesMatchTheMaskInAnyCaseAndStayInTheFolder) {
  EXPECT_TRUE(IsTwainPageName("Twain001.bmp"));
  EXPECT_TRUE(IsTwainPageName("TWAIN.BMP"));
  EXPECT_TRUE(IsTwainPageName("twainx.Bmp"));
  EXPECT_FALSE(IsTwainPageName("twain1.bmpx"));
  EXPECT_FALSE(IsTwainPageName("xtwain1.bmp"));
  EXPECT_FALSE(IsTwainPageName("twain1.jpg"));

  const std::string dir = qvn::test::MakeTempDir("save");
  const std::string outside = qvn::test::MakeTempDir("outside");
  qvn::test::WriteFile(dir + "/Twain002.bmp", "b");
  qvn::test::WriteFile(dir + "/twain001.BMP", "a");
  qvn::test::WriteFile(dir + "/other.bmp", "x");
  qvn::test::WriteFile(outside + "/secret.bmp", "s");
  fs::create_symlink(outside + "/secret.bmp", dir + "/twain009.bmp");
  fs::create_directory(dir + "/twain_folder.bmp");
  ASSERT_EQ(mkfifo((dir + "/twain_fifo.bmp").c_str(), 0600), 0);

  PageFileList list;
  list.setFolder(dir + "/");
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.path(0), dir + "/twain001.BMP");
  EXPECT_EQ(list.path(1), dir + "/Twain002.bmp");
  EXPECT_EQ(list.path(2), "");
  EXPECT_EQ(GetFileSizeOf(list.path(0)), 1u);
  EXPECT_EQ(GetFileSizeOf(dir + "/missing.bmp"), 0u);
  EXPECT_EQ(GetFileWriteTime(dir + "/missing.bmp"), 0);
  EXPECT_GT(GetFileWriteTime(list.path(0)), 0);
  EXPECT_TRUE(IsFolder(dir));
  EXPECT_FALSE(IsFolder(list.path(0)));

  list.setFolder(dir + "/missing");
  EXPECT_EQ(list.count(), 0);

  // Full paths that would not fit a listing record are left out, never cut.
  const std::string deep = dir + "/" + std::string(120 - dir.size(), 'd');
  fs::create_directory(deep);
  qvn::test::WriteFile(deep + "/twain001.bmp", "a");
  list.setFolder(deep);
  EXPECT_EQ(list.count(), 0);
}

TEST(TwainCoreTest, SaveFoldersAreKeptInTheirNormalForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/srv/scans", "/srv/scans"},
      {"/srv/scans/", "/srv/scans"},
      {"/srv//scans", "/srv/scans"},
      {"/srv/./scans/.", "/srv/scans"},
      {"/srv/old/../scans", "/srv/scans"},
      {"/srv/a/b/../../scans/", "/srv/scans"},
      {"/..", "/"},
      {"/../srv", "/srv"},
      {"/", "/"},
      {"/srv/..x/.y", "/srv/..x/.y"},
      {"relative/../x", "relative/../x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalSaveFolder(c.in), c.out) << c.in;
  // Double-byte names split only at their slashes ("ソ" ends in 0x5C).
  const std::string so = qvn::Sj("/写真/ソ/../ソ");
  EXPECT_EQ(NormalSaveFolder(so), qvn::Sj("/写真/ソ"));

  // At most 114 bytes, so that "/Twain999.bmp" behind it fits 127.
  std::string normal;
  const std::string longest = "/" + std::string(kMaxSaveFolderBytes - 1, 'a');
  ASSERT_EQ(longest.size(), 114u);
  EXPECT_EQ(CheckSaveFolder(longest, normal), snpfile::FolderCheck::Ok);
  EXPECT_EQ(CheckSaveFolder(longest + "a", normal), snpfile::FolderCheck::TooLong);
  EXPECT_EQ(CheckSaveFolder(longest + "/x/..", normal), snpfile::FolderCheck::Ok);  // its normal form counts
  EXPECT_EQ(normal, longest);
  EXPECT_EQ(CheckSaveFolder("x/y", normal), snpfile::FolderCheck::Relative);

  // Options and stored settings keep the normal form; too long a folder is
  // refused by the option and gives no folder from the store.
  CamBlock b = Loaded(1);
  ParseResult r = ParseCamCommand(b, "/root:/srv/old/../scans/\t/title:test:0");
  EXPECT_FALSE(r.refused);
  EXPECT_EQ(BlockDataPath(b), "/srv/scans");
  EXPECT_EQ(BlockOption(b), "/root:/srv/scans");
  r = ParseCamCommand(b, "/root:" + longest + "a");
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(BlockDataPath(b), "/srv/scans");
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, SettingsKey());
  store.WriteString("Option7", "DataPath", "/srv/./x/../scans");
  EXPECT_EQ(BlockDataPath(Loaded(7)), "/srv/scans");
  EXPECT_EQ(BlockOption(Loaded(7)), "/root:/srv/scans");
  store.WriteString("Option7", "DataPath", longest + "a");
  EXPECT_EQ(BlockDataPath(Loaded(7)), "");
}

}  // namespace
}  // namespace snptwain
