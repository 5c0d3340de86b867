// The effect-option table and its ini storage: the built-in rows, the value
// format (comma text, caption escapes) and the synchronisation pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "effectoptions.h"
#include "qvn/settings/inifile.h"
#include "qvn/text/text.h"
#include "testenv.h"

namespace {

using namespace qvn::dialogs;
using qvn::Sj;

// The table keeps its texts as Shift-JIS bytes, while the literals in this source are UTF-8.
// Expected captions go through here before they are compared.
std::string S(const char* utf8) { return Sj(utf8); }

// A row's position is part of the contract: other code reaches rows by index, as the effect_index
// constants used further down do, so inserting or reordering a row shifts everything behind it.
// The keys and panel numbers are written out here in table order for that reason.
TEST(EffectOptionTable, ThirtyRowsWithTheirKeysPanelsAndSliders) {
  const TEffectOptionTable t = BuiltInEffectOptions();
  const char* keys[kEffectOptionCount] = {"ROTATE", "SHEAR", "SIZE", "POSTERIZE", "MOSAIC", "AVERAGE", "MEDIAN",
                                          "SHARPEN", "ADDNOISE", "EMBOSS", "UNDERLAY", "EDGE", "---", "FLT_EMBOSS",
                                          "FLT_GRADIENT", "FLT_LAPLACE", "FLT_SOBEL", "FLT_PREWITT", "FLT_SHIFTDIFF",
                                          "FLT_LINESEG", "HALFTONE", "INTENSITY", "CONTRAST", "HISTCONTRAST", "HUE",
                                          "SATURATION", "GAMMACORRECT", "INTENSITYDETECT", "COLORSEPARATE",
                                          "INTENSITY_CONTRAST"};
  const int32_t panels[kEffectOptionCount] = {1, 5, 3, 1, 1, 1, 1, 1, 5, 5, 20, 1, 1, 4, 4,
                                              4, 4, 4, 4, 4, 5, 1, 1, 1, 9, 1, 1, 3, 4, 3};
  for (int i = 0; i < kEffectOptionCount; ++i) {
    EXPECT_EQ(t[i].Key, keys[i]) << i;
    EXPECT_EQ(t[i].Panels, panels[i]) << i;
    EXPECT_EQ(t[i].ComboIndex, 0) << i;
    // Row 10, UNDERLAY, is the one row with its preview switched off.
    EXPECT_EQ(t[i].Preview, i == 10 ? 0 : 1) << i;
  }
  // A selection of first-slider settings, in the order row, minimum, maximum, start value, page
  // step and tick spacing. Row 2 has minimum, maximum and value all 1, so its slider has no travel
  // in the built-in table. Rows 12 and 28 use no first slider and hold zeros.
  struct Slider {
    int row;
    int32_t min, max, value, page, ticks;
  } first[] = {{0, -180, 180, 0, 10, 30},   {2, 1, 1, 1, 10, 10},     {3, 2, 35, 4, 2, 4},
               {4, 2, 40, 3, 2, 10},        {6, 2, 100, 2, 2, 10},    {8, 1, 100, 10, 10, 10},
               {21, -1000, 1000, 0, 10, 100}, {26, 1, 1000, 100, 10, 100}, {27, 0, 255, 100, 4, 32},
               {29, -100, 100, 0, 10, 10},  {12, 0, 0, 0, 0, 0},      {28, 0, 0, 0, 0, 0}};
  for (const Slider& s : first) {
    const TEffectOption& r = t[size_t(s.row)];
    EXPECT_EQ(r.Min1, s.min) << s.row;
    EXPECT_EQ(r.Max1, s.max) << s.row;
    EXPECT_EQ(r.Value1, s.value) << s.row;
    EXPECT_EQ(r.PageSize1, s.page) << s.row;
    EXPECT_EQ(r.Frequency1, s.ticks) << s.row;
  }
  EXPECT_EQ(t[27].Value2, 200);
  EXPECT_EQ(t[29].Min2, -100);
  EXPECT_EQ(t[29].LMaxCap2, S("くっきりと"));
  EXPECT_EQ(t[28].LPnlEdit1, S("色分解の種類："));
  EXPECT_EQ(t[28].LMinCap1, "");
  // The hue captions hold real line breaks, three lines each. They are the reason the stored form
  // needs escapes, because an ini value must stay on one line.
  EXPECT_EQ(t[24].LMinCap1, S("赤→青\r\n緑→赤\r\n青→緑"));
  EXPECT_EQ(t[24].LMaxCap1, S("赤→緑\r\n緑→青\r\n青→赤"));
  EXPECT_EQ(t[8].LMinCap1, "");
  EXPECT_EQ(t[1].ComboLabel, S("傾き方向："));
  EXPECT_EQ(t[23].Caption, S("ﾋｽﾄｸﾞﾗﾑ-ｺﾝﾄﾗｽﾄ調整"));
  // Nine help numbers per row. The fifth slot is 0 in both rows compared here, and row 23 carries
  // no help numbers at all.
  const std::array<int32_t, 9> size{1290, 1290, 1291, 1291, 0, 1292, 1293, 1294, 1295};
  EXPECT_EQ(t[2].HelpContexts, size);
  const std::array<int32_t, 9> both{1630, 1660, 1631, 1661, 0, 1632, 1633, 1634, 1635};
  EXPECT_EQ(t[29].HelpContexts, both);
  EXPECT_EQ(t[23].HelpContexts, (std::array<int32_t, 9>{}));
}

// A field is quoted when it holds a blank, a comma, a quote or a tab, and an inner quote is
// doubled, so q"t becomes "q""t". A single empty field is also quoted: written bare it would give
// an empty text, which reads back as no fields instead of one. An empty field between others needs
// no quotes, since its commas mark it.
TEST(EffectOptionFormat, CommaTextQuotesWhatWouldNotReadBack) {
  struct Case {
    std::vector<std::string> fields;
    std::string text;
  } cases[] = {
      {{"1", "abc", "", "2"}, "1,abc,,2"},
      {{""}, "\"\""},
      {{"a b"}, "\"a b\""},
      {{"x,y", "q\"t"}, "\"x,y\",\"q\"\"t\""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinCommaText(c.fields), c.text);
    EXPECT_EQ(SplitCommaText(c.text), c.fields) << c.text;
  }
}

// Blanks around fields are dropped, and a blank ends an unquoted field just as a comma does, so "a
// b" is two fields. Inside quotes a blank is kept and a doubled quote stands for one.
TEST(EffectOptionFormat, ReadingSkipsBlanksAndEndsUnquotedFieldsAtBlanks) {
  EXPECT_EQ(SplitCommaText("  1 , 2,,\"a \"\"b\"\"\" "), (std::vector<std::string>{"1", "2", "", "a \"b\""}));
  EXPECT_EQ(SplitCommaText("a b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitCommaText(""), std::vector<std::string>{});
  EXPECT_EQ(SplitCommaText("a,"), std::vector<std::string>{"a"});  // nothing after the last comma
}

// The limit counts the separating commas too. Two fields of 10 with one comma take 21, so a limit
// of 21 leaves no room for ",c" and the third field is dropped whole. With 23 it fits exactly.
TEST(EffectOptionFormat, TheWholeValueKeepsOnlyFieldsThatFit) {
  const std::vector<std::string> f = {std::string(10, 'a'), std::string(10, 'b'), "c"};
  EXPECT_EQ(JoinCommaText(f, 21), std::string(10, 'a') + "," + std::string(10, 'b'));
  EXPECT_EQ(JoinCommaText(f, 23), std::string(10, 'a') + "," + std::string(10, 'b') + ",c");
}

// Carriage return and line feed become a backslash with r or n, and a backslash is doubled so that
// it can't be taken for the start of such a pair. Both directions are checked on the same pairs.
TEST(EffectOptionFormat, CaptionEscapes) {
  struct Case {
    std::string plain, escaped;
  } cases[] = {{"a\\b", "a\\\\b"}, {"l1\r\nl2", "l1\\r\\nl2"}, {"", ""}, {"\\", "\\\\"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeCaption(c.plain), c.escaped);
    EXPECT_EQ(UnescapeCaption(c.escaped), c.plain);
  }
  // A backslash before another byte stays; the byte after it reads normally.
  EXPECT_EQ(UnescapeCaption("a\\tb\\"), "a\\tb\\");
  // A double-byte character whose trail byte is a backslash comes back whole.
  const std::string so = S("ソ表");
  // Both characters end in byte 0x5C, the backslash, in Shift-JIS. An unescape that treated that
  // byte as the start of an escape without a matching rule in the escaper would damage the text.
  // The check is on the round trip, not on how the escaped form looks.
  EXPECT_EQ(UnescapeCaption(EscapeCaption(so)), so);
}

// The key is the name of the ini entry and no part of the value, so it is copied by hand before
// the rows are compared as a whole.
TEST(EffectOptionFormat, EveryBuiltInRowReadsBackFromItsValue) {
  for (const TEffectOption& row : BuiltInEffectOptions()) {
    TEffectOption back;
    back.Key = row.Key;
    ASSERT_TRUE(ReadEffectOptionValue(EffectOptionValue(row), back)) << row.Key;
    EXPECT_EQ(back, row) << row.Key;
  }
  const TEffectOption hue = BuiltInEffectOptions()[effect_index::Hue];
  // The escaped break must be present and the raw one absent. A raw line feed would end the ini
  // entry early and lose the fields behind it.
  EXPECT_NE(EffectOptionValue(hue).find("\\r\\n"), std::string::npos);
  EXPECT_EQ(EffectOptionValue(hue).find('\n'), std::string::npos);
}

TEST(EffectOptionFormat, ACaptionWithCommaOrBlankIsQuotedAndReadBack) {
  TEffectOption row = BuiltInEffectOptions()[0];
  // Two separate reasons for quoting: this caption has a comma that would split it, and the next
  // one has quotes of its own that must be doubled.
  row.Caption = "a, b";
  row.LMinCap1 = "\"low\" end";
  const std::string value = EffectOptionValue(row);
  EXPECT_NE(value.find("\"a, b\""), std::string::npos);
  TEffectOption back = BuiltInEffectOptions()[0];
  ASSERT_TRUE(ReadEffectOptionValue(value, back));
  EXPECT_EQ(back.Caption, "a, b");
  EXPECT_EQ(back.LMinCap1, "\"low\" end");
}

// Fields are stored one after the other as they are parsed, and the first one that fails ends the
// reading with false. Nothing is rolled back, so a caller that gets false holds a mix of new and
// old values.
TEST(EffectOptionFormat, ABadFieldKeepsTheFieldsBeforeIt) {
  TEffectOption row = BuiltInEffectOptions()[0];
  std::vector<std::string> f = SplitCommaText(EffectOptionValue(row));
  f[1] = "X";   // Caption
  f[8] = "-5";  // Min1
  f[9] = "zz";  // Min2: not a number
  // A valid number behind the bad one. Max1 staying at 180 shows that reading stopped and did not
  // just skip field 9.
  f[10] = "77";
  TEffectOption got = BuiltInEffectOptions()[0];
  EXPECT_FALSE(ReadEffectOptionValue(JoinCommaText(f), got));
  EXPECT_EQ(got.Caption, "X");
  EXPECT_EQ(got.Min1, -5);
  EXPECT_EQ(got.Max1, 180);  // after the bad field: unchanged
  // Fewer than 30 fields.
  TEffectOption short_ = BuiltInEffectOptions()[0];
  // Running out of fields counts as a failure too, yet the two that are there are taken.
  EXPECT_FALSE(ReadEffectOptionValue("9,cap", short_));
  EXPECT_EQ(short_.Panels, 9);
  EXPECT_EQ(short_.Caption, "cap");
}

// Both texts have room for 32 bytes. 31 single bytes plus a double-byte character make 33, and
// cutting at 32 would leave half a character, so the caption ends at 31. The plain run of 40 is
// cut at exactly 32. A text that is too long is shortened and does not make the read fail.
TEST(EffectOptionFormat, TextsAreCutToTheirWidthWithoutSplittingACharacter) {
  TEffectOption row = BuiltInEffectOptions()[0];
  std::vector<std::string> f = SplitCommaText(EffectOptionValue(row));
  f[1] = std::string(31, 'a') + S("字");  // 33 bytes: the character does not fit
  f[18] = std::string(40, 'c');
  TEffectOption got = row;
  ASSERT_TRUE(ReadEffectOptionValue(JoinCommaText(f), got));
  EXPECT_EQ(got.Caption, std::string(31, 'a'));
  EXPECT_EQ(got.ComboLabel, std::string(32, 'c'));
}

TEST(EffectOptionFormat, Numbers) {
  int32_t v = 0;
  EXPECT_TRUE(ParseDecimal(" -180 ", &v));
  EXPECT_EQ(v, -180);
  EXPECT_TRUE(ParseDecimal("+7", &v));
  EXPECT_EQ(v, 7);
  // 2147483648 is one more than an int32_t can hold and must be refused, not wrapped. Blanks are
  // allowed around a number but not inside it, and at most one sign may precede the digits.
  for (const char* bad : {"", "-", "1x", "x1", "2147483648", "1 2", "++1"}) EXPECT_FALSE(ParseDecimal(bad, &v)) << bad;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder, and the
// ini file is not there until the first load writes it.
class EffectOptionIni : public ::testing::Test {
 protected:
  std::string path = qvn::test::MakeTempDir("fxini") + "/Tsly4.ini";
};

TEST_F(EffectOptionIni, AMissingFileIsCreatedWithEveryRowThenReadBack) {
  TEffectOptionTable t = BuiltInEffectOptions();
  LoadSaveEffectOptions(path, t);
  qvn::IniFile ini(path);
  // The names come back in file order, which must be the table order, because a later load stops
  // at the first bad row and so depends on which rows come before it.
  const std::vector<std::string> keys = ini.Keys(kEffectOptionSection);
  ASSERT_EQ(keys.size(), 30u);
  EXPECT_EQ(keys.front(), "ROTATE");
  EXPECT_EQ(keys.back(), "INTENSITY_CONTRAST");
  // The hue captions are one line each in the file.
  EXPECT_NE(ini.ReadString(kEffectOptionSection, "HUE", "").find("\\r\\n"), std::string::npos);

  // Once the file exists, its rows win over the table.
  TEffectOption mosaic = t[effect_index::Mosaic];
  // A copy of the row is changed and saved, so the new value is in the file but not in t.
  mosaic.Value1 = 17;
  ASSERT_TRUE(SaveEffectOption(path, mosaic));
  TEffectOptionTable again = BuiltInEffectOptions();
  again[effect_index::Rotate].Value1 = 90;  // rows read from the file replace this too
  LoadSaveEffectOptions(path, again);
  EXPECT_EQ(again[effect_index::Mosaic].Value1, 17);
  EXPECT_EQ(again[effect_index::Rotate].Value1, 0);
  // The tables are compared whole, so a stray change in one of the other 29 rows would show as
  // well.
  EXPECT_EQ(again, [&] {
    TEffectOptionTable want = BuiltInEffectOptions();
    want[effect_index::Mosaic].Value1 = 17;
    return want;
  }());
}

TEST_F(EffectOptionIni, ABadRowEndsThePassAndLaterRowsKeepTheirValues) {
  TEffectOptionTable t = BuiltInEffectOptions();
  LoadSaveEffectOptions(path, t);
  qvn::IniFile ini(path);
  // The three rows used here follow one another in the table: ROTATE, SHEAR, SIZE. Each gets a
  // different treatment, so the result tells how far the pass came.
  std::vector<std::string> f = SplitCommaText(ini.ReadString(kEffectOptionSection, "SHEAR", ""));
  f[0] = "7";
  f[12] = "abc";  // Value1
  ASSERT_TRUE(ini.WriteString(kEffectOptionSection, "SHEAR", JoinCommaText(f)));
  // A valid value in the file behind the bad row. The table below starts with 5, so finding 44
  // there would mean that the pass had gone on.
  TEffectOption size = t[effect_index::Size];
  size.Value1 = 44;
  ASSERT_TRUE(SaveEffectOption(path, size));
  // An empty value is skipped and not treated as bad: SHEAR behind it is still read, as its Panels
  // of 7 shows.
  ASSERT_TRUE(ini.WriteString(kEffectOptionSection, "ROTATE", ""));  // an empty value leaves its row

  TEffectOptionTable got = BuiltInEffectOptions();
  got[effect_index::Rotate].Value1 = 33;
  got[effect_index::Size].Value1 = 5;
  LoadSaveEffectOptions(path, got);
  EXPECT_EQ(got[effect_index::Rotate].Value1, 33);
  EXPECT_EQ(got[effect_index::Shear].Panels, 7);   // read before the bad field
  EXPECT_EQ(got[effect_index::Shear].Value1, 0);   // the bad field's value stays
  EXPECT_EQ(got[effect_index::Size].Value1, 5);    // never reached
}

// The 1100 blanks would be harmless in themselves, since blanks before a field are skipped. They
// push Caption and everything after it beyond the part that is read, so only Panels is left, the
// row counts as too short and Value1 keeps the built-in 4 instead of the 9 in the file.
TEST_F(EffectOptionIni, AValueIsReadWithAThousandBytesAtMost) {
  TEffectOptionTable t = BuiltInEffectOptions();
  LoadSaveEffectOptions(path, t);
  TEffectOption row = t[effect_index::Posterize];
  row.Value1 = 9;
  std::string value = EffectOptionValue(row);
  value.insert(value.find(',') + 1, std::string(1100, ' '));  // blanks before Caption: the rest is cut off
  ASSERT_TRUE(qvn::IniFile(path).WriteString(kEffectOptionSection, "POSTERIZE", value));
  TEffectOptionTable got = BuiltInEffectOptions();
  LoadSaveEffectOptions(path, got);
  EXPECT_EQ(got[effect_index::Posterize].Value1, 4);
  // The pass ended at that row: the next one keeps its own values.
  EXPECT_EQ(got[effect_index::Mosaic], BuiltInEffectOptions()[effect_index::Mosaic]);
}

TEST_F(EffectOptionIni, AFileThatCannotBeWrittenLeavesTheTableAsItWas) {
  // The parent folders don't exist, so creating the file fails. The load must come back quietly
  // with the built-in values.
  const std::string folder = qvn::test::MakeTempDir("noini") + "/missing/sub";
  TEffectOptionTable t = BuiltInEffectOptions();
  LoadSaveEffectOptions(folder + "/Tsly4.ini", t);
  EXPECT_EQ(t, BuiltInEffectOptions());
  EXPECT_FALSE(std::filesystem::exists(folder + "/Tsly4.ini"));
}

}  // namespace
