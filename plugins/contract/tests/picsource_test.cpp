/*
 * Pins down the plug-in contract as text and bytes: option text is parsed and built back, and
 * record fields are checked at fixed offsets. The tests share no state, so their order does not
 * matter.
 */
#include "qvn/picsource.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvn::cam {
namespace {

struct OptionCase {
  const char* text;
  const char* root;   // nullptr: no "/root:"
  const char* title;  // nullptr: no "/title:"
};

TEST(PicSourceContract, OptionTextTable) {
  const OptionCase cases[] = {
      {"", nullptr, nullptr},
      {"plain words", nullptr, nullptr},
      {"/root:/home/a/Data", "/home/a/Data", nullptr},
      {"/root:/home/a\t/title:Trip", "/home/a", "Trip"},
      {"/title:Trip\t/root:/x", "/x", "Trip"},
      {"/root:\t/title:", "", ""},
      {"x\t/title:A\tB", nullptr, "A"},
      // A double-byte title whose trail bytes are a backslash and a letter.
      {"/title:\x95\x5c\x83\x41\t/root:/p", "/p", "\x95\x5c\x83\x41"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    OptionParts p = ParseOptionText(c.text);
    // Absent and empty differ: "/root:" with nothing after it must give a present but empty root,
    // "plain words" none at all.
    EXPECT_EQ(p.root.has_value(), c.root != nullptr);
    EXPECT_EQ(p.title.has_value(), c.title != nullptr);
    if (c.root) {
      EXPECT_EQ(*p.root, c.root);
    }
    if (c.title) {
      EXPECT_EQ(*p.title, c.title);
    }
    EXPECT_EQ(p.any(), c.root || c.title);
  }
}

TEST(PicSourceContract, SetupTextRoundTrips) {
  std::string text = MakeSetupText(MakeRootOption("/srv/pics"), "Album");
  EXPECT_EQ(text, "/root:/srv/pics\t/title:Album");
  OptionParts p = ParseOptionText(text);
  // Ends the test when a part is absent, since dereferencing an empty optional below would be
  // undefined.
  ASSERT_TRUE(p.root && p.title);
  EXPECT_EQ(*p.root, "/srv/pics");
  EXPECT_EQ(*p.title, "Album");
}

TEST(PicSourceContract, RecordsAreByteExact) {
  // Field positions as a host written in another language sees them.
  unsigned char raw[sizeof(PicInfo)] = {};
  PicInfo rec;
  std::memset(&rec, 0, sizeof rec);
  rec.size = kPicInfoSize;
  rec.thumbSize = 0x01020304;
  rec.entryKind = kEntryFolder;
  std::memcpy(raw, &rec, sizeof rec);
  // 0x36 then 0x01 is the size 0x0136, or 310, low byte first; thumbSize is likewise spread over
  // bytes 140 to 143.
  EXPECT_EQ(raw[0], 0x36);
  EXPECT_EQ(raw[1], 0x01);
  EXPECT_EQ(raw[140], 0x04);
  EXPECT_EQ(raw[143], 0x01);
  EXPECT_EQ(raw[146], 1);
  // The mask keeps three bits, so the folder value must have all of them set whatever its other
  // bits are.
  EXPECT_EQ(CAMCAP_DELETE | CAMCAP_ADDBMP | CAMCAP_BMPDATA, kCamCapsFolder & 0x6400);
  EXPECT_EQ(CAMCAP_DELETE | CAMCAP_BMPDATA | CAMCAP_NOTIFY, kCamCapsTwain & 0xC400);
}

}  // namespace
}  // namespace qvn::cam
