// The editor's settings: stores, keys, defaults, folder lists, sender
// records and window placement.
#include <gtest/gtest.h>

#include <filesystem>

#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "tsly_profile.h"

using namespace tsly;

namespace {

// A store of this test alone: the registry key removed, an ini file in a
// fresh folder.
struct Stores {
  // This is the same per-user key in every test, so only the deletion in the constructor keeps
  // tests apart: create Stores before writing any setting.
  TslyProfile reg = TslyProfile::Registry();
  TslyProfile ini;
  Stores() : ini(TslyProfile::Ini(qvn::test::MakeTempDir("ini") + "/Tsly4.ini")) {
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, TslyRegistryKey());
  }
};

// Looks at the raw registry value, because ReadStr and ReadNum convert between types and would
// hide a value stored with the wrong one. A section that cannot be opened gives None.
qvn::RegType TypeOf(const std::string& section, const std::string& name) {
  qvn::RegKey k;
  if (qvn::RegKey::Open(qvn::RegRoot::CurrentUser, TslyRegistryKey() + "\\" + section, k) != qvn::RegStatus::Ok)
    return qvn::RegType::None;
  qvn::RegType t = qvn::RegType::None;
  std::string data;
  k.Query(name, t, data);
  return t;
}

}  // namespace

TEST(TslyProfile, AnEmptyStoreGivesEveryDefault) {
  Stores s;
  EXPECT_FALSE(TslyProfile::IsRegistryProfile());
  const TslySettings t = ReadTslySettings(s.reg, s.ini, "/prog");
  EXPECT_EQ(t.illust, "");
  EXPECT_EQ(t.sample, "");
  EXPECT_EQ(t.text, "");
  EXPECT_TRUE(t.folders.layout.empty());
  EXPECT_TRUE(t.folders.text.empty());
  EXPECT_TRUE(t.folders.clipart.empty());
  EXPECT_EQ(t.illustDrive, "C:");
  EXPECT_EQ(t.fInitLorvex, 0);
  EXPECT_EQ(t.nFastBmpSize, 256);
  EXPECT_EQ(t.fAutoDither, 0);
  EXPECT_EQ(t.defFaceName, qvn::Sj("ＭＳ 明朝"));
  EXPECT_EQ(t.defFaceSize, 12);
  EXPECT_EQ(t.winTitle, "QVN2000");
  const WindowPlacement w = ReadWindowPlacement(s.reg);
  EXPECT_EQ(w.showCmd, 5);
  // Only the default size is fixed here, 640 by 480; the position is left open.
  EXPECT_EQ(w.right - w.left, 640);
  EXPECT_EQ(w.bottom - w.top, 480);
}

TEST(TslyProfile, TheExitWritesEverySectionWithItsTypesAndTheRegistryBecomesTheStore) {
  Stores s;
  TslySettings t = ReadTslySettings(s.reg, s.ini, "/prog");
  // With a single entry, the end marker has to land in dir01.
  t.folders.layout.push_back({"a", "/x", 1});
  WriteTslySettings(s.reg, t);
  EXPECT_TRUE(TslyProfile::IsRegistryProfile());
  EXPECT_EQ(TypeOf("BasePath", "Illust"), qvn::RegType::String);
  EXPECT_EQ(TypeOf("Option", "nFastBmpSize"), qvn::RegType::Number);
  EXPECT_EQ(TypeOf("Option", "szDefFaceName"), qvn::RegType::String);
  EXPECT_EQ(TypeOf("IllustDrive", "drive"), qvn::RegType::String);
  EXPECT_EQ(TypeOf("WinTitle", "name"), qvn::RegType::String);
  EXPECT_EQ(TypeOf("layfileDir\\dir00", "type"), qvn::RegType::Number);
  // The entry after the last one is written empty so that reading stops there.
  EXPECT_EQ(TypeOf("layfileDir\\dir01", "title"), qvn::RegType::String);
  // The default "x" tells a stored empty title from a missing one, which would come back as "x".
  EXPECT_EQ(s.reg.ReadStr("layfileDir\\dir01", "title", "x"), "");
  // Active() is asked after the write, when IsRegistryProfile() has become true, so it reads back
  // what was just stored.
  const TslySettings again = ReadTslySettings(TslyProfile::Active(), s.ini, "/prog");
  ASSERT_EQ(again.folders.layout.size(), 1u);
  EXPECT_EQ(again.folders.layout[0].path, "/x");
  EXPECT_EQ(again.defFaceName, qvn::Sj("ＭＳ 明朝"));
}

TEST(TslyProfile, AListStopsAtTheFirstEmptyTitle) {
  Stores s;
  // Entry 3 is left out on purpose. Reading counts 0, 1 and 2, finds no title at 3 and stops, so
  // entry 4 is not reached and the size is 3.
  for (int i : {0, 1, 2, 4}) {
    const std::string sec = "layfileDir\\dir0" + std::to_string(i);
    s.reg.WriteStr(sec, "title", "t" + std::to_string(i));
    s.reg.WriteStr(sec, "path", "/p" + std::to_string(i));
  }
  // Even an empty value creates the BasePath key, by which Active() picks the registry, where the
  // titles above were written.
  s.reg.WriteStr("BasePath", "Sample", "");
  EXPECT_EQ(ReadTslySettings(TslyProfile::Active(), s.ini, "/prog").folders.layout.size(), 3u);
}

TEST(TslyProfile, RelativePathsTakeTheirBaseByListAndType) {
  Stores s;
  // One base has a trailing separator and two have none; the joined paths below must hold exactly
  // one either way.
  s.reg.WriteStr("BasePath", "Illust", "/ill");
  s.reg.WriteStr("BasePath", "Sample", "/sample/");
  s.reg.WriteStr("BasePath", "Text", "/text");
  // For clip art the type picks the base: 3 the illustration folder, 2 the program's folder, 0 the
  // sample folder. Layouts of type 0 use the sample folder and texts the text folder. An empty
  // path differs by list: clip art falls back to the program's folder, layouts to the sample
  // folder. A rooted path ignores the bases and is only normalised.
  struct Case {
    const char* list;
    const char* path;
    int type;
    const char* expected;
  } cases[] = {
      {"clipartDir\\dir00", "ANIMAL", 3, "/ill/ANIMAL"},   // below the illustration folder
      {"clipartDir\\dir01", "ANIMAL", 2, "/prog/ANIMAL"},  // made full against the program's folder
      {"clipartDir\\dir02", "ANIMAL", 0, "/sample/ANIMAL"},
      {"clipartDir\\dir03", "", 0, "/prog"},  // empty: "."
      {"layfileDir\\dir00", "LAY", 0, "/sample/LAY"},
      {"layfileDir\\dir01", "", 0, "/sample"},
      {"txtfileDir\\txt00", "BUN", 0, "/text/BUN"},
      {"txtfileDir\\txt01", "/abs/../here", 0, "/here"},
  };
  // Each list is numbered from 00 without a gap, since a missing title would end the reading
  // early.
  for (const Case& c : cases) {
    s.reg.WriteStr(c.list, "title", "t");
    s.reg.WriteStr(c.list, "path", c.path);
    s.reg.WriteNum(c.list, "type", c.type);
  }
  const TslySettings t = ReadTslySettings(TslyProfile::Active(), s.ini, "/prog");
  ASSERT_EQ(t.folders.clipart.size(), 4u);
  ASSERT_EQ(t.folders.layout.size(), 2u);
  ASSERT_EQ(t.folders.text.size(), 2u);
  // Kept in the order of cases, so that index i pairs an entry with its expected path. The size
  // checks above must come first, or these subscripts could run past the lists.
  const std::vector<const FolderListEntry*> got = {&t.folders.clipart[0], &t.folders.clipart[1], &t.folders.clipart[2],
                                               &t.folders.clipart[3], &t.folders.layout[0], &t.folders.layout[1],
                                               &t.folders.text[0],    &t.folders.text[1]};
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]->path, cases[i].expected) << cases[i].list;
  // Stored as "/ill", handed out with its separator.
  EXPECT_EQ(t.illust, "/ill/");
}

TEST(TslyProfile, AnIllustrationFolderFromTheIniFileMovesTheClipArtFolders) {
  Stores s;
  s.reg.WriteStr("BasePath", "Illust", "/e/ill/");
  s.reg.WriteStr("clipartDir\\dir00", "title", "animals");
  s.reg.WriteStr("clipartDir\\dir00", "path", "/e/ill/ANIMAL");
  s.reg.WriteNum("clipartDir\\dir00", "type", 3);
  ASSERT_TRUE(s.ini.WriteStr("BasePath", "Illust", "/d/ill"));
  // The ini file's folder wins over the registry's. The old base "/e/ill/" at the head of the
  // clip-art path is exchanged for the new one, so "/e/ill/ANIMAL" becomes "/d/ill/ANIMAL".
  const TslySettings t = ReadTslySettings(TslyProfile::Active(), s.ini, "/prog");
  ASSERT_EQ(t.folders.clipart.size(), 1u);
  EXPECT_EQ(t.folders.clipart[0].path, "/d/ill/ANIMAL");
  WriteTslySettings(s.reg, t);
  EXPECT_EQ(s.reg.ReadStr("BasePath", "Illust", ""), "/d/ill/");
}

TEST(TslyProfile, WithoutAPreviousIllustrationFolderNoClipArtPathIsRewritten) {
  Stores s;
  // Creates BasePath without an Illust value: the registry is the store, but there is no old base
  // whose paths could be moved.
  s.reg.WriteStr("BasePath", "Sample", "");
  s.reg.WriteStr("clipartDir\\dir00", "title", "animals");
  s.reg.WriteStr("clipartDir\\dir00", "path", "/pics/ANIMAL");
  ASSERT_TRUE(s.ini.WriteStr("BasePath", "Illust", "/d/ill"));
  const TslySettings t = ReadTslySettings(TslyProfile::Active(), s.ini, "/prog");
  ASSERT_EQ(t.folders.clipart.size(), 1u);
  EXPECT_EQ(t.folders.clipart[0].path, "/pics/ANIMAL");
}

TEST(TslyProfile, WithoutTheBasePathKeyTheIniFileIsTheStore) {
  Stores s;
  const std::string dir = qvn::test::MakeTempDir("prog");
  const TslyProfile ini = TslyProfile::Ini(dir + "/Tsly4.ini");
  // The ini file holds numbers as text; "512" has to come back as the number 512.
  ASSERT_TRUE(ini.WriteStr("Option", "nFastBmpSize", "512"));
  ASSERT_TRUE(ini.WriteStr("Option", "szDefFaceName", ""));
  const TslySettings t = ReadTslySettings(ini, ini, "/prog");
  EXPECT_EQ(t.nFastBmpSize, 512);
  EXPECT_EQ(t.defFaceName, qvn::Sj("ＭＳ 明朝"));  // an empty stored face gives the default too
}

TEST(TslyProfile, AValueOfTheOtherTypeIsReadAllTheSame) {
  Stores s;
  s.reg.WriteStr("Option", "nFastBmpSize", "300");
  s.reg.WriteNum("Option", "szDefFaceName", 7);
  EXPECT_EQ(s.reg.ReadNum("Option", "nFastBmpSize", 256), 300);
  EXPECT_EQ(s.reg.ReadStr("Option", "szDefFaceName", ""), "7");
}

TEST(TslyProfile, SenderRecordsCutLongTextToTheFieldAndKeepTheNumbers) {
  Stores s;
  s.reg.WriteStr("SenderInf2", "name", std::string(40, 'n'));
  s.reg.WriteNum("SenderInf2", "print", 1);
  s.reg.WriteNum("SenderInf1", "fPrintCoName", 1);
  // Sections and names count from 1, the arrays from 0: SenderInf2 is r[1], and renmei6 is
  // renmei[5].
  s.reg.WriteStr("SenderInf1", "renmei6", "six");
  auto r = ReadSenderRecords(s.reg);
  // Of 40 characters 31 remain, and the field still ends in a null, which the std::string made
  // from it relies on.
  EXPECT_EQ(std::string(r[1].name), std::string(31, 'n'));
  EXPECT_EQ(r[1].print, 1);
  EXPECT_EQ(r[0].fPrintCoName, 1);
  EXPECT_EQ(std::string(r[0].renmei[5]), "six");
  // Sets one character only. The tel of this record was not stored, so the bytes after it are zero
  // and "9" is written back.
  r[0].tel[0] = '9';
  WriteSenderRecords(s.reg, r);
  EXPECT_EQ(s.reg.ReadStr("SenderInf1", "tel", ""), "9");
  // Neither print nor address was stored for this record; the write creates them all the same,
  // each with its type.
  EXPECT_EQ(TypeOf("SenderInf1", "print"), qvn::RegType::Number);
  EXPECT_EQ(TypeOf("SenderInf1", "address"), qvn::RegType::String);
}

TEST(TslyProfile, AStoredMinimiseShowsTheWindowAndThePlacementRoundTrips) {
  Stores s;
  for (int cmd : {6, 2, 3}) {
    WindowPlacement w;
    w.showCmd = cmd;
    w.left = 10, w.top = 20, w.right = 810, w.bottom = 620;
    WriteWindowPlacement(s.reg, w);
    const WindowPlacement r = ReadWindowPlacement(s.reg);
    // 6 and 2 come back as 5, while 3 is kept. The rectangle below is returned unchanged in all
    // three cases.
    EXPECT_EQ(r.showCmd, cmd == 3 ? 3 : 5);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 620);
  }
}

TEST(TslyProfile, PathHelpers) {
  std::string p = "/a";
  EXPECT_TRUE(EnsureTrailingSeparator(p));
  EXPECT_EQ(p, "/a/");
  EXPECT_FALSE(EnsureTrailingSeparator(p));
  std::string e;
  // An empty string gets no separator, so an unset folder does not turn into the root.
  EXPECT_FALSE(EnsureTrailingSeparator(e));
  // A double-byte character whose trail byte is a backslash is no separator.
  std::string dbcs = qvn::Sj("表");
  // Confirms the premise: this character is 95 5C in Shift_JIS. A test of the last byte alone
  // would take 5C for a separator and add none.
  ASSERT_EQ(dbcs.back(), '\\');
  EXPECT_TRUE(EnsureTrailingSeparator(dbcs));
  EXPECT_TRUE(IsRootedPath("C:\\x"));
  EXPECT_TRUE(IsRootedPath("/x"));
  EXPECT_FALSE(IsRootedPath("x"));
  EXPECT_EQ(MakeFullPath(".", "/prog"), "/prog");
  // "a" is cancelled by "..", and "." is dropped, which leaves b/c below the base.
  EXPECT_EQ(MakeFullPath("a/../b/./c", "/prog"), "/prog/b/c");
  // A rooted path keeps its trailing separator and does not use the base.
  EXPECT_EQ(MakeFullPath("/x/y/", "/prog"), "/x/y/");
}
