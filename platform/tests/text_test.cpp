/*
 * Checks the CP932 text layer: strict and lossy conversion from and to UTF-8 and UTF-16, cutting
 * text into fixed-size fields, and searches and case changes that step over double-byte
 * characters. Most tests walk a local table and run related functions on the same row, so that
 * their answers must agree. Expected CP932 text is spelled as bytes wherever a conversion is
 * tested, so it does not depend on the code under test. The last two tests cover Sj, whose result
 * is one shared pointer per text and which ends the process when a literal cannot be converted.
 */
#include "qvn/text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using qvn::Sj;

// Both directions of the conversion, with the CP932 bytes spelled out.
struct ConvCase {
  const char* what;
  std::string utf8;
  std::string sjis;
};

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid.
const std::vector<ConvCase>& ConvCases() {
  static const std::vector<ConvCase> cases = {
      {"ascii with backslash and tilde", "C:\\dir~1\\a.bmp", "C:\\dir~1\\a.bmp"},
      {"half-width katakana", "ﾛｰｳﾞｪｸｽ", "\xDB\xB0\xB3\xDE\xAA\xB8\xBD"},
      {"trail byte 0x5C", "表", "\x95\x5C"},
      {"katakana so, trail 0x5C", "ソ", "\x83\x5C"},
      {"trail byte is a letter", "ア", "\x83\x41"},
      {"mixed", "画像ﾌｧｲﾙ\\能.jpg", "\x89\xE6\x91\x9C\xCC\xA7\xB2\xD9\\\x94\x5C.jpg"},
      {"NEC special row", "①", "\x87\x40"},
      {"IBM extension", "髙", "\xFB\xFC"},
      {"full-width tilde", "～", "\x81\x60"},
  };
  return cases;
}

TEST(TextTest, ConvertsBothWaysByteForByte) {
  for (const ConvCase& c : ConvCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvn::SjisToUtf8(c.sjis), c.utf8);
    // The result is an optional, and an empty one is unequal to every string, so a refused
    // conversion fails here as well.
    EXPECT_EQ(qvn::Utf8ToSjis(c.utf8), c.sjis);
    std::u16string u16 = qvn::SjisToUtf16(c.sjis);
    EXPECT_EQ(qvn::Utf16ToSjis(u16), c.sjis);
    EXPECT_TRUE(qvn::RoundTripsThroughSjis(c.utf8));
    EXPECT_STREQ(Sj(c.utf8.c_str()), c.sjis.c_str());
  }
}

TEST(TextTest, CharactersWithoutCp932FormAreRefused) {
  struct Case {
    const char* what;
    std::string utf8;
    bool roundTrips;      // false: not even the strict conversion succeeds
    std::string lossy;
  };
  // The lossy column also fixes how many marks appear: the four-byte emoji gives one '?', the
  // overlong C0 AF gives two, and the three-byte ED A0 80 gives one.
  const Case cases[] = {
      // The yen sign and the overline must not become 0x5C and 0x7E.
      {"yen sign", "a¥b", false, "a?b"},
      {"overline", "a‾b", false, "a?b"},
      {"emoji", "x😀", false, "x?"},
      {"tag character (dropped silently by iconv)", "x\xF3\xA0\x80\x81", false, "x?"},
      {"euro sign", "€", false, "?"},
      {"hangul", "한", false, "?"},
      {"ill-formed utf-8", "a\xFF" "b", false, "a?b"},
      {"overlong slash", "\xC0\xAF", false, "??"},
      {"encoded surrogate", "\xED\xA0\x80", false, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(qvn::Utf8ToSjis(c.utf8).has_value());
    EXPECT_FALSE(qvn::RoundTripsThroughSjis(c.utf8));
    EXPECT_EQ(qvn::Utf8ToSjisLossy(c.utf8), c.lossy);
  }
  // A look-alike converts but does not come back: such a file name is not listed.
  ASSERT_TRUE(qvn::Utf8ToSjis("〜").has_value());
  EXPECT_EQ(*qvn::Utf8ToSjis("〜"), "\x81\x60");
  // 81 60 decodes to the full-width tilde, as the conversion table shows, so the wave dash comes
  // back as a different character.
  EXPECT_FALSE(qvn::RoundTripsThroughSjis("〜"));
  // UTF-16: a lone surrogate is not well formed.
  EXPECT_FALSE(qvn::Utf16ToSjis(std::u16string(1, char16_t(0xD800))).has_value());
  // The UTF-16 path must refuse the yen sign too, rather than turn it into a backslash byte.
  EXPECT_FALSE(qvn::Utf16ToSjis(u"\u00A5").has_value());
}

TEST(TextTest, InvalidBytesDecodeToReplacementWithoutSwallowingAscii) {
  struct Case {
    const char* what;
    std::string sjis;
    std::string utf8;
  };
  // EF BF BD is U+FFFD in UTF-8. In 83 20 78 the space cannot be a trail byte, so only 83 is
  // replaced; 85 40 is a well-formed pair without a character, so both bytes go into one
  // replacement.
  const Case cases[] = {
      {"lone lead byte at the end", "a\x83", "a\xEF\xBF\xBD"},
      {"lead byte before a non-trail byte keeps the byte", "\x83\x20x", "\xEF\xBF\xBD x"},
      {"unassigned pair is one character", "\x85\x40z", "\xEF\xBF\xBDz"},
      {"bytes that are never characters", "\x80\xA0\xFD\xFE\xFF",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvn::SjisToUtf8(c.sjis), c.utf8);
  }
}

TEST(TextTest, FieldCutsNeverSplitACharacter) {
  struct Case {
    const char* what;
    std::string src;
    // Counts the terminating zero, so the text itself gets at most fieldSize - 1 bytes.
    size_t fieldSize;
    std::string stored;
    // True when nothing of the source was left out.
    bool whole;
  };
  const std::string kana = "\x83\x5C\x83\x41";  // "ソア"
  // With a field of 4, three bytes are left for 83 5C 83 41. The third would be a lead byte
  // without its trail, so only 83 5C is stored.
  const Case cases[] = {
      {"fits exactly", "abc", 4, "abc", true},
      {"ascii cut", "abcdef", 4, "abc", false},
      {"cut would split the second character", kana, 4, "\x83\x5C", false},
      {"cut after a whole character", kana, 3, "\x83\x5C", false},
      {"cut before the first character", kana, 2, "", false},
      {"half-width kana are single bytes", "\xDB\xB0\xB3", 3, "\xDB\xB0", false},
      {"field of one byte holds only the zero", "a", 1, "", false},
      {"empty text", "", 1, "", true},
      {"lone lead byte at the end counts as one byte", "a\x83", 3, "a\x83", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The field is followed by guard bytes; the first of them is checked after the copy.
    std::vector<char> field(c.fieldSize + 2, '#');
    EXPECT_EQ(qvn::CopyToField(field.data(), c.fieldSize, c.src), c.whole);
    EXPECT_EQ(qvn::FitLength(c.src, c.fieldSize), c.stored.size());
    EXPECT_EQ(std::string(field.data()), c.stored);
    EXPECT_EQ(field[c.fieldSize], '#') << "wrote past the field";
  }
  // A field of size 0 gets nothing at all.
  char guard = '#';
  EXPECT_FALSE(qvn::CopyToField(&guard, 0, "abc"));
  EXPECT_EQ(guard, '#');
  EXPECT_EQ(qvn::FitLength("abc", 0), 0u);
}

TEST(TextTest, FieldLengthStopsAtZeroOrFieldEndAndDropsACutImgByte) {
  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminating zero
  EXPECT_EQ(qvn::FieldText(full, sizeof full), "abcd");
  // The last byte is a lead byte whose trail would lie outside the field, so it is dropped.
  // CopyToField, in contrast, keeps a lone lead byte that ends its source.
  const char cut[4] = {'a', 'b', 'c', '\x83'};
  EXPECT_EQ(qvn::FieldText(cut, sizeof cut), "abc");
  const char kana[5] = {'\x83', '\x5C', 0, 'x', 'y'};
  EXPECT_EQ(qvn::FieldText(kana, sizeof kana), "\x83\x5C");
}

TEST(TextTest, SeparatorSearchSkipsTrailBytes) {
  struct Case {
    const char* what;
    std::string s;
    char c;
    size_t first;
    size_t last;
  };
  const size_t npos = std::string::npos;
  // In 61 5C 83 5C 5C 62 the separators are at 1 and 4; the 5C at 3 belongs to the character that
  // starts at 2.
  const Case cases[] = {
      {"trail 0x5C of hyo is no backslash", "\x95\x5C", '\\', npos, npos},
      {"separator after so", "a\\\x83\x5C\\b", '\\', 1, 4},
      {"trail letter A is no 'A'", "\x83\x41", 'A', npos, npos},
      {"half-width kana then backslash", "\xB1\\", '\\', 1, 1},
      {"a lead byte before a dot leaves the dot", "\x83\x5C.\x83.", '.', 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvn::FindByte(c.s, c.c), c.first);
    EXPECT_EQ(qvn::FindLastByte(c.s, c.c), c.last);
  }
  // The search starts at offset 2, but the answer still counts from the start of the string.
  EXPECT_EQ(qvn::FindByte("a\\b\\c", '\\', 2), 3u);
  EXPECT_TRUE(qvn::IsTrailPosition("x\x95\x5C", 2));
  EXPECT_FALSE(qvn::IsTrailPosition("x\x95\x5C", 1));
  // 0x5C is not a lead byte, so the second backslash stands on its own.
  EXPECT_FALSE(qvn::IsTrailPosition("\\\\", 1));
}

TEST(TextTest, CaseChangesLeaveDoubleByteCharactersAlone) {
  struct Case {
    std::string in;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"snpfile.dll", "SNPFILE.DLL", "snpfile.dll"},
      {"\x83\x41z", "\x83\x41Z", "\x83\x41z"},          // "アz": trail 'A' stays
      {"\x83\x61Q", "\x83\x61Q", "\x83\x61q"},          // trail 'a' stays in upper
      {"\xB1" "a", "\xB1" "A", "\xB1" "a"},             // "ｱa": half-width kana untouched
      {"\x95\x5Cx", "\x95\x5CX", "\x95\x5Cx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvn::AsciiUpper(c.in), c.upper);
    EXPECT_EQ(qvn::AsciiLower(c.in), c.lower);
    std::string buf = c.in;
    // Only a pointer is passed, so the call depends on the terminating zero that data() provides.
    qvn::AsciiUpperInPlace(buf.data());
    EXPECT_EQ(buf, c.upper);
  }
  EXPECT_TRUE(qvn::EqualsNoCase("RivCam.Dll", "RIVCAM.DLL"));
  // Trail bytes 'a' and 'A' make different katakana.
  EXPECT_FALSE(qvn::EqualsNoCase("\x83\x61", "\x83\x41"));
  EXPECT_LT(qvn::CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(qvn::CompareNoCase("abcd", "ABC"), 0);
  // 0x83 is 131 and 'b' is 98; as signed char the first would be -125 and sort before it.
  EXPECT_GT(qvn::CompareNoCase("\x83\x41", "b"), 0);  // bytes compare unsigned
}

TEST(TextTest, SjInternsOnceAcrossThreads) {
  std::vector<std::thread> threads;
  // One slot per thread, and the vector is not resized while they run, so the threads never write
  // to the same element.
  std::vector<const char*> seen(8);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) seen[t] = Sj("ﾃｯｻﾘｰ32LxCtrl");
    });
  }
  // The slots may be read only after the join, which also keeps seen alive while threads still
  // write to it.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(std::set<const char*>(seen.begin(), seen.end()).size(), 1u);
  std::string other = "ﾃｯｻﾘｰ32LxCtrl";  // same text at another address
  EXPECT_EQ(Sj(other.c_str()), seen[0]);
  // Five half-width kana at one byte each plus the eight ASCII characters of "32LxCtrl" make 13.
  EXPECT_EQ(std::strlen(seen[0]), 13u);
  EXPECT_EQ(qvn::SjStr("ﾃｯｻﾘｰ"), "\xC3\xAF\xBB\xD8\xB0");
}

TEST(TextDeathTest, SjAbortsOnLiteralWithoutCp932Form) {
  // The statement runs in a child process, and its error output must match the given text.
  EXPECT_DEATH(Sj("¥100"), "no CP932 form");
}

}  // namespace
