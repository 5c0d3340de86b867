/*
 * Checks how TLxReg fills itself from the registry and the ini file, and what it writes back. The
 * tests plant raw strings through a separate registry profile, load them into a TLxReg and compare
 * its fields, or save and read the raw strings again, so that reading and writing are checked
 * apart. They count on an empty registry and a data folder of their own at the start of each test.
 * Where plug-ins get bound, a BoxRecorder takes the message boxes, so that a failed binding can be
 * seen.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "qvn/system/paths.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"

using namespace lorvex;
using namespace lxtest;

namespace {

// Opens the key TLxReg itself uses, so a test can plant or inspect stored text without going
// through the class under test.
qvn::RegistryProfile Reg() { return qvn::RegistryProfile(qvn::RegRoot::CurrentUser, kLxRegistryKey); }

// Puts the ini file where LoadIniFile looks for it: the data folder, under kLxIniName.
void WriteIni(const std::string& text) { qvn::test::WriteFile(qvn::JoinPath(qvn::DataFolder(), kLxIniName), text); }

}  // namespace

TEST(LxReg, EmptyRegistryGivesTheDefaults) {
  TLxReg reg;
  reg.LoadRegistry();
  EXPECT_EQ(reg.albumCount, 0);
  EXPECT_EQ(reg.DllNames, (std::vector<std::string>{"snpfile.dll", "snppcd.dll", "snptwain.dll"}));
  EXPECT_EQ(reg.DllTitles[0], qvn::Sj("画像ﾌｧｲﾙ"));
  EXPECT_EQ(reg.nThumbNailSize, 64);
  EXPECT_EQ(reg.nThumbNailSpaceX, 12);
  EXPECT_EQ(reg.nThumbNailSpaceY, 24);
  EXPECT_EQ(reg.nThumbNailMargin, 8);
  EXPECT_EQ(reg.nFolderViewMode, 1);
  EXPECT_EQ(reg.nLorvexMode, 0);
  EXPECT_EQ(reg.fUseMemCache, 1);
  EXPECT_EQ(reg.fIgnoreIniFile, 0);
  EXPECT_EQ(reg.CacheFileName, "");
  EXPECT_EQ(reg.CacheIdxName, "");
  EXPECT_EQ(reg.fInFrame, 1);
  EXPECT_EQ(reg.fViewToolBar, 1);
  EXPECT_EQ(reg.fViewStatusBar, 1);
  EXPECT_EQ(reg.fShowSplash, 1);
  EXPECT_EQ(reg.BasePath, "");
}

// Of three albums the middle one is marked temporary. Saving leaves it out and closes the gap, so
// the count is 2 and the album from slot 2 is stored, and loaded again, as number 1.
TEST(LxReg, SaveAndLoadRoundTripWithRenumberedAlbums) {
  BoxRecorder boxes;
  {
    // The saving object lives in a block of its own, so the one that loads later can only know
    // what reached the registry.
    TLxReg reg;
    reg.BasePath = "/clip/";
    ASSERT_TRUE(reg.FindOrAddDll("lxfakecam.dll", "/root:/a", "A"));
    TLxDll* temp = reg.FindOrAddDll("lxfakecam.dll", "/root:/b", "B");
    ASSERT_TRUE(reg.FindOrAddDll("lxfakenoopt.dll", "/root:/c\t/x", qvn::Sj("ｼｰ")));
    temp->temporary = 1;
    reg.nThumbNailSize = 96;
    reg.fInFrame = 0;
    reg.nFolderViewMode = 5;
    reg.nLorvexMode = 1;
    reg.CacheFileName = "/x/c.dat";
    reg.sIniFileName = "/y/Lorvex4.ini";
    // DllNames and DllTitles are parallel lists: a name and its title share an index, so both must
    // grow together.
    reg.DllNames.push_back("lxfakecam.dll");
    reg.DllTitles.push_back("Fake");
    reg.SaveRegistry();
  }
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "nDllNum", ""), "2");
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "Option1", ""), "/root:/c\t/x");  // the former slot 2
  TLxReg reg;
  reg.LoadRegistry();
  ASSERT_EQ(reg.albumCount, 2);
  EXPECT_EQ(reg.albums[0]->Title, "A");
  EXPECT_EQ(reg.albums[1]->DllName, "lxfakenoopt.dll");
  EXPECT_EQ(reg.albums[1]->Title, qvn::Sj("ｼｰ"));
  EXPECT_EQ(reg.albums[1]->albumNumber, 1);
  // LoadRegistry binds the plug-ins as it reads the albums; no separate Bind call is made here.
  EXPECT_TRUE(reg.albums[1]->bound());
  EXPECT_EQ(reg.BasePath, "/clip/");
  EXPECT_EQ(reg.nThumbNailSize, 96);
  EXPECT_EQ(reg.fInFrame, 0);
  EXPECT_EQ(reg.nFolderViewMode, 5);
  EXPECT_EQ(reg.nLorvexMode, 1);
  EXPECT_EQ(reg.CacheFileName, "/x/c.dat");
  EXPECT_EQ(reg.sIniFileName, "/y/Lorvex4.ini");
  EXPECT_EQ(reg.DllNames.back(), "lxfakecam.dll");
  EXPECT_EQ(reg.DllTitles.back(), "Fake");
  EXPECT_TRUE(boxes.boxes.empty());
}

// The prefix "/illust:" turns into "/root:" plus the Illust base path, and the rest is appended:
// "/clip/" and "birds" give "/root:/clip/birds".
TEST(LxReg, IllustOptionIsExpandedAndSavedExpanded) {
  auto r = Reg();
  r.WriteString("BasePath", "Illust", "/clip/");
  r.WriteString("SnpCamDll", "nDllNum", "1");
  r.WriteString("SnpCamDll", "DllName0", "lxfakecam.dll");
  r.WriteString("SnpCamDll", "Option0", "/illust:birds");
  r.WriteString("SnpCamDll", "Title0", "Birds");
  TLxReg reg;
  reg.LoadRegistry();
  ASSERT_EQ(reg.albumCount, 1);
  EXPECT_EQ(reg.albums[0]->Option, "/root:/clip/birds");
  EXPECT_EQ(reg.ExpandOption("/ILLUST:x"), "/ILLUST:x");  // compared case-sensitively
  reg.SaveRegistry();
  // The saved text no longer refers to the Illust path, so a later change of that path does not
  // move this album.
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "Option0", ""), "/root:/clip/birds");
}

TEST(LxReg, NumbersKindsAndCountsReadByTheRules) {
  BoxRecorder boxes;
  auto r = Reg();
  r.WriteString("Option", "nThumbNailSize", "0x40");
  // Text that is no number leaves the default, 12.
  r.WriteString("Option", "nThumbNailSpaceX", "wide");
  // The hexadecimal prefix also counts with a capital X: 0X10 is 16, not the default 8.
  r.WriteString("Option", "nThumbNailMargin", "0X10");
  // Built-in names are matched without regard to case, so this entry adds neither a second
  // "snptwain.dll" nor the title "Other"; extra.dll then becomes the fourth name.
  r.WriteString("DllNames", "DllName0", "SnpTwain.dll");  // a built-in name again
  r.WriteString("DllNames", "DllTitles0", "Other");
  r.WriteString("DllNames", "DllName1", "extra.dll");
  r.WriteString("DllNames", "DllTitles1", "Extra");
  // A negative count is read as no albums.
  r.WriteString("SnpCamDll", "nDllNum", "-7");
  TLxReg reg;
  reg.LoadRegistry();
  EXPECT_EQ(reg.nThumbNailSize, 64);
  EXPECT_EQ(reg.nThumbNailSpaceX, 12);
  EXPECT_EQ(reg.nThumbNailMargin, 16);
  EXPECT_EQ(reg.albumCount, 0);
  EXPECT_EQ(reg.DllNames, (std::vector<std::string>{"snpfile.dll", "snppcd.dll", "snptwain.dll", "extra.dll"}));
  EXPECT_EQ(reg.DllTitles, (std::vector<std::string>{qvn::Sj("画像ﾌｧｲﾙ"), "Photo CD", "TWAIN", "Extra"}));

  // A count past the 256 slots fills the slots and no more (each missing
  // plug-in reported by name).
  r.WriteString("SnpCamDll", "nDllNum", "100000");
  reg.LoadRegistry();
  EXPECT_EQ(reg.albumCount, kMaxAlbums);
  // Nothing was stored for slot 255, so its name, title and option are the defaults for a missing
  // value.
  EXPECT_EQ(reg.albums[255]->DllName, "SnpFile.dll");
  EXPECT_EQ(reg.albums[255]->Title, qvn::Sj("ﾀｲﾄﾙ"));
  EXPECT_EQ(reg.albums[255]->Option, TLxReg::DefaultOption());
  // With every slot taken FindOrAddDll returns null, which callers have to expect.
  EXPECT_EQ(reg.FindOrAddDll("lxfakecam.dll", "", "full"), nullptr);
}

// One TLxReg goes through all the steps, so each starts from the state the previous one left.
// Albums are replaced as a whole by an ini file, while options change key by key.
TEST(LxReg, IniFileReplacesAlbumsAndOverridesOnlyItsKeys) {
  BoxRecorder boxes;
  auto r = Reg();
  r.WriteString("SnpCamDll", "nDllNum", "1");
  r.WriteString("SnpCamDll", "DllName0", "lxfakecam.dll");
  r.WriteString("Option", "nThumbNailSize", "80");
  r.WriteString("Option", "fInFrame", "0");
  TLxReg reg;
  reg.LoadRegistry();
  ASSERT_EQ(reg.albumCount, 1);

  // No ini file: only its name is noted.
  reg.fIgnoreIniFile = 1;
  reg.LoadIniFile();
  // The flag was set just before the call, so this shows that LoadIniFile clears it even when
  // there is no ini file.
  EXPECT_EQ(reg.fIgnoreIniFile, 0);
  EXPECT_EQ(reg.albumCount, 1);
  EXPECT_NE(reg.sIniFileName.find("Lorvex4.ini"), std::string::npos);

  WriteIni("[Option]\r\nnThumbNailSize=0x30\r\nsIniFileName=ignored\r\n");
  reg.LoadIniFile();
  EXPECT_EQ(reg.albumCount, 0);  // no album section: no albums
  // 0x30 is 48 and takes the place of the 80 from the registry.
  EXPECT_EQ(reg.nThumbNailSize, 48);
  EXPECT_EQ(reg.fInFrame, 0);  // missing from the ini: kept
  EXPECT_NE(reg.sIniFileName, "ignored");
  reg.SaveRegistry();
  // Saving after the ini file also empties the stored album list, which held one album before.
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "nDllNum", ""), "0");

  WriteIni("[BasePath]\r\nIllust=/art/\r\n[SnpCamDll]\r\nnDllNum=1\r\nDllName0=lxfakecam.dll\r\n"
           "Option0=/illust:cats\r\nTitle0=Cats\r\n");
  reg.LoadIniFile();
  ASSERT_EQ(reg.albumCount, 1);
  // The base path comes from the same ini file and is in force before its albums are expanded.
  EXPECT_EQ(reg.albums[0]->Option, "/root:/art/cats");
  EXPECT_TRUE(reg.albums[0]->bound());
  EXPECT_TRUE(boxes.boxes.empty());
}

// Every key of section "Option" under its stored name, both ways (a name
// misspelt alike in reading and writing would pass a round trip).
TEST(LxReg, OptionKeysAreStoredUnderTheirNames) {
  struct Key {
    const char* name;
    const char* value;
  };
  // The numbers and flags here all differ from the defaults, so a key looked up under another name
  // would show up as a default value.
  const Key keys[] = {
      {"nThumbNailSize", "70"},  {"nThumbNailSpaceX", "11"}, {"nThumbNailSpaceY", "23"},
      {"nThumbNailMargin", "7"}, {"CacheFileName", "/d/c.dat"}, {"CacheIdxName", "/d/c.idx"},
      {"fInFrame", "0"},         {"fViewToolBar", "0"},        {"fViewStatusBar", "0"},
      {"fUseMemCache", "0"},     {"fShowSplash", "0"},         {"nFolderViewMode", "4"},
      {"nLorvexMode", "2"},      {"fIgnoreIniFile", "1"},      {"sIniFileName", "/e/Lorvex4.ini"},
  };
  auto r = Reg();
  for (const Key& k : keys) r.WriteString("Option", k.name, k.value);
  r.WriteString("SnpCamDll", "DllName5", "old.dll");  // from an earlier save
  TLxReg reg;
  reg.LoadRegistry();
  EXPECT_EQ(reg.nThumbNailSize, 70);
  EXPECT_EQ(reg.nThumbNailSpaceX, 11);
  EXPECT_EQ(reg.nThumbNailSpaceY, 23);
  EXPECT_EQ(reg.nThumbNailMargin, 7);
  EXPECT_EQ(reg.CacheFileName, "/d/c.dat");
  EXPECT_EQ(reg.CacheIdxName, "/d/c.idx");
  EXPECT_EQ(reg.fInFrame + reg.fViewToolBar + reg.fViewStatusBar + reg.fUseMemCache + reg.fShowSplash, 0);
  EXPECT_EQ(reg.nFolderViewMode, 4);
  EXPECT_EQ(reg.nLorvexMode, 2);
  EXPECT_EQ(reg.fIgnoreIniFile, 1);
  EXPECT_EQ(reg.sIniFileName, "/e/Lorvex4.ini");

  // The planted keys go first; otherwise the check after saving could find these old strings
  // instead of what SaveRegistry wrote.
  for (const Key& k : keys) r.DeleteKey("Option", k.name);
  reg.SaveRegistry();
  for (const Key& k : keys) EXPECT_EQ(Reg().ReadString("Option", k.name, "(missing)"), k.value) << k.name;
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "nDllNum", ""), "0");
  // Saving does not delete slots beyond the count; nDllNum alone decides how many are read.
  EXPECT_EQ(Reg().ReadString("SnpCamDll", "DllName5", ""), "old.dll");  // left in place
  EXPECT_EQ(Reg().ReadString("DllNames", "DllName2", ""), "snptwain.dll");
  EXPECT_EQ(Reg().ReadString("DllNames", "DllTitles1", ""), "Photo CD");
}

// A data folder whose name has no CP932 form gives no default album folder:
// never a folder cut or mangled into another one.
TEST(LxReg, DataFolderWithoutACp932FormGivesNoDefaultAlbumFolder) {
  const std::string good = qvn::DataFolder();
  EXPECT_EQ(TLxReg::DefaultOption(), "/root:" + qvn::SjisFromNativePath(good).value() + "/Data");

  // The last character of the folder name, four bytes in UTF-8, is the one CP932 lacks; the two
  // before it would convert.
  const std::string odd = qvn::test::MakeTempDir("odd") + "/写真\xF0\x9F\x93\xB7";
  ::setenv("QVN_DATA_DIR", odd.c_str(), 1);
  BoxRecorder boxes;
  Reg().WriteString("SnpCamDll", "nDllNum", "1");
  // No Option0 is stored, so loading has to fall back on the default option, which is built from
  // the data folder.
  Reg().WriteString("SnpCamDll", "DllName0", "lxfakecam.dll");
  TLxReg reg;
  testing::internal::CaptureStderr();
  reg.LoadRegistry();
  std::string err = testing::internal::GetCapturedStderr();
  ::setenv("QVN_DATA_DIR", good.c_str(), 1);
  // The data folder is set back before this line because a failing ASSERT leaves the test at once.
  ASSERT_EQ(reg.albumCount, 1);
  // The option keeps its bare prefix, with no part of the folder name behind it, and the one line
  // on standard error names the whole folder.
  EXPECT_EQ(reg.albums[0]->Option, "/root:");
  EXPECT_NE(err.find(odd), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}
