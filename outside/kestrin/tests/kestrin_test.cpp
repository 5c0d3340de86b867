// The acquisition program: its argument, page names, frames and page files
// as pieces, and the program itself on the virtual devices of SANE's test
// backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/system/process.h"
#include "testenv.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory is listed in no fixed order. Hidden files are listed too, so a
// temporary file left behind would make the comparisons fail.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KestrinPiecesTest, TheArgumentSplitsAtTheFirstBackslashAndTheNextAmpersand) {
  std::string error;
  // The folder holds an ampersand and the source holds both separators, so splitting at any other
  // place would change one of the three parts.
  auto r = ParseAcquireArgument("/home/u/Tom & Jerry\\Twain%03d.bmp&escl:https://h/a&b\\c", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->folder, "/home/u/Tom & Jerry");
  EXPECT_EQ(r->pattern, "Twain%03d.bmp");
  EXPECT_EQ(r->source, "escl:https://h/a&b\\c");
  r = ParseAcquireArgument("/d\\Twain%03d.bmp&", error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "");
  // In turn: no backslash, no ampersand after the backslash, a relative folder and an empty
  // folder.
  for (const char* bad : {"/d/Twain%03d.bmp&test:0", "/d\\Twain%03d.bmp", "relative\\p%d&s", "\\p%d&s"}) {
    EXPECT_FALSE(ParseAcquireArgument(bad, error)) << bad;
  }
}

TEST(KestrinPiecesTest, PatternsTakeOneNumberAndNothingElse) {
  // The refused cases cover other conversions, a second number, no number, a slash, an empty
  // prefix, a leading dot, a width of two digits, a flag and a percent sign at the end. 1234 at
  // width 3 shows that digits are not cut.
  struct Case {
    const char* pattern;
    uint32_t n;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"Twain%03d.bmp", 7, "Twain007.bmp"}, {"Twain%03d.bmp", 1234, "Twain1234.bmp"},
      {"p%d.bmp", 12, "p12.bmp"},           {"p%4d.bmp", 12, "p  12.bmp"},
      {"p%%%02d.bmp", 3, "p%03.bmp"},       {"p%s.bmp", 1, nullptr},
      {"p%n%d.bmp", 1, nullptr},            {"p%d%d.bmp", 1, nullptr},
      {"p.bmp", 1, nullptr},                {"../p%d.bmp", 1, nullptr},
      {"%d.bmp", 1, nullptr},               {".p%d.bmp", 1, nullptr},
      {"p%10d.bmp", 1, nullptr},            {"p%-3d.bmp", 1, nullptr},
      {"p%", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto p = PagePattern::Parse(c.pattern);
    // Stops the test on a mismatch, so below a parsed pattern always has a name to compare with.
    ASSERT_EQ(p.has_value(), c.name != nullptr);
    if (p) {
      EXPECT_EQ(p->format(c.n), c.name);
    }
  }
}

// The pixels of a BMP file image, top-down 0xRRGGBB.
std::vector<uint32_t> BmpPixels(const std::vector<uint8_t>& bmp, int32_t& w, int32_t& h) {
  std::vector<uint32_t> px;
  // DibToRgb32 is given the DIB alone, so the file header in front of it is skipped.
  const size_t header = sizeof(qvn::BITMAPFILEHEADER);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
  EXPECT_GT(bmp.size(), header);
  EXPECT_TRUE(qvn::DibToRgb32(bmp.data() + header, bmp.size() - header, &px, &w, &h));
  // The top byte is cleared so that only the colours are compared.
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return px;
}

TEST(KestrinPiecesTest, FramesOfEveryKindBecomeA24BitPage) {
  std::string error;
  {
    PageAssembler page;  // 8-bit gray, 2 x 2, with padded lines
    // The fields are format, last frame, bytes per line, pixels per line, lines and depth. Here a
    // line has 3 bytes for 2 pixels, and the 0x77 bytes are padding that must not show up in the
    // page.
    SANE_Parameters p{SANE_FRAME_GRAY, SANE_TRUE, 3, 2, 2, 8};
    ASSERT_TRUE(page.addFrame(p, {0x00, 0xFF, 0x77, 0x10, 0x20, 0x77}, error)) << error;
    int32_t w, h;
    EXPECT_EQ(BmpPixels(page.bmpFile(), w, h), (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x101010, 0x202020}));
  }
  {
    PageAssembler page;  // 1-bit gray: a 1 is black; unknown height
    SANE_Parameters p{SANE_FRAME_GRAY, SANE_TRUE, 1, 3, -1, 1};
    // 0xA0 begins with the bits 1, 0, 1, giving black, white, black; 0x40 begins with 0, 1, 0,
    // giving the reverse. Two bytes at one a line make the height 2.
    ASSERT_TRUE(page.addFrame(p, {0xA0, 0x40}, error)) << error;
    int32_t w, h;
    EXPECT_EQ(BmpPixels(page.bmpFile(), w, h),
              (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}));
    EXPECT_EQ(h, 2);
  }
  {
    PageAssembler page;  // 16-bit RGB in the host's order
    SANE_Parameters p{SANE_FRAME_RGB, SANE_TRUE, 6, 1, 1, 16};
    std::vector<uint8_t> d(6);
    // The upper bytes 0x12, 0xAB and 0xFF are what remains, giving 0x12ABFF on a host of either
    // byte order.
    const uint16_t s[3] = {0x1234, 0xABCD, 0xFF00};
    std::memcpy(d.data(), s, 6);
    ASSERT_TRUE(page.addFrame(p, d, error)) << error;
    int32_t w, h;
    EXPECT_EQ(BmpPixels(page.bmpFile(), w, h), (std::vector<uint32_t>{0x12ABFF}));
  }
  {
    PageAssembler page;  // three passes
    // Each pass sets one colour of the same pixel. The result 0x112233 shows that a later pass
    // leaves the earlier ones alone and that each goes to its own byte.
    for (auto [format, v] : {std::pair{SANE_FRAME_RED, 0x11}, {SANE_FRAME_GREEN, 0x22}, {SANE_FRAME_BLUE, 0x33}}) {
      SANE_Parameters p{format, format == SANE_FRAME_BLUE, 1, 1, 1, 8};
      ASSERT_TRUE(page.addFrame(p, {static_cast<uint8_t>(v)}, error)) << error;
    }
    int32_t w, h;
    EXPECT_EQ(BmpPixels(page.bmpFile(), w, h), (std::vector<uint32_t>{0x112233}));
    // Two pixels wide where the page is one, so it is refused although the frame is sound in
    // itself.
    SANE_Parameters other{SANE_FRAME_RED, SANE_FALSE, 2, 2, 1, 8};
    EXPECT_FALSE(page.addFrame(other, {1, 2}, error));  // another size
  }
  // Sizes that lie are refused.
  PageAssembler page;
  // One 8-bit RGB pixel needs 3 bytes, but the line has 2.
  EXPECT_FALSE(page.addFrame(SANE_Parameters{SANE_FRAME_RGB, SANE_TRUE, 2, 1, 1, 8}, {1, 2}, error));
  // A depth of 4 is not among 1, 8 and 16.
  EXPECT_FALSE(page.addFrame(SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 1, 1, 1, 4}, {1}, error));
  // Two bytes do not fill one line of 4, so there are no whole lines.
  EXPECT_FALSE(page.addFrame(SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 4, 4, 3, 8}, {1, 2}, error));
  // The announced size is huge, but one byte of data makes no whole line, so nothing is allocated
  // for it.
  EXPECT_FALSE(page.addFrame(SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 1 << 20, 1 << 20, 300, 8}, {1}, error));
  EXPECT_TRUE(page.empty());
}

TEST(KestrinPiecesTest, PagesTakeTheFirstFreeNameAndReplaceNothing) {
  const std::string dir = qvn::test::MakeTempDir("pages");
  // Takes number 1 beforehand, so the first page must become number 2. The second call counts from
  // 1 again and passes over both names.
  qvn::test::WriteFile(dir + "/Twain001.bmp", "kept");
  auto pattern = PagePattern::Parse("Twain%03d.bmp");
  std::string error;
  EXPECT_EQ(StorePage(dir, *pattern, {'B', 'M'}, error), dir + "/Twain002.bmp");
  EXPECT_EQ(StorePage(dir, *pattern, {'B', 'M'}, error), dir + "/Twain003.bmp");
  EXPECT_EQ(qvn::test::ReadFile(dir + "/Twain001.bmp"), "kept");
  // Also shows that no temporary file stays behind after a page is stored.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Twain001.bmp", "Twain002.bmp", "Twain003.bmp"}));
  // The temporary file cannot be created in a folder that is not there, so the path is empty and a
  // reason is set.
  EXPECT_EQ(StorePage(dir + "/missing", *pattern, {'B'}, error), "");
  EXPECT_FALSE(error.empty());
}

struct Run {
  int exitCode = -1;
};

// Runs the built program to its end and gives its exit code. A failed start or wait is recorded
// without stopping the test, so the caller's check of the code still runs.
Run RunKestrin(const std::vector<std::string>& args) {
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/Kestrin", args, &error);
  EXPECT_NE(pid, 0) << error;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  return Run{w.exitCode};
}

TEST(KestrinProgramTest, AcquiresAPageFromTheNamedDevice) {
  qvn::test::UseSaneTestDevices(2);
  const std::string dir = qvn::test::MakeTempDir("scan");
  EXPECT_EQ(RunKestrin({dir + "\\Twain%03d.bmp&test:1"}).exitCode, 0);
  // The empty source goes through FirstDevice. Its page is named Twain002.bmp because the first
  // run took 001, so the two names prove that both runs stored a page.
  EXPECT_EQ(RunKestrin({dir + "\\Twain%03d.bmp&"}).exitCode, 0);  // the first device
  ASSERT_EQ(Names(dir), (std::vector<std::string>{"Twain001.bmp", "Twain002.bmp"}));
  const std::string bytes = qvn::test::ReadFile(dir + "/Twain001.bmp");
  const size_t header = sizeof(qvn::BITMAPFILEHEADER);
  ASSERT_GT(bytes.size(), header);
  auto layout = qvn::ParseDib(bytes.data() + header, bytes.size() - header);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bitCount, 24);
  // Only a lower bound is tested, as the picture's size is left to the backend's settings.
  EXPECT_GT(layout->width, 10);
  EXPECT_GT(layout->height, 10);
}

// Exit code 1 comes from main, which checks the argument, pattern and folder before it calls
// AcquirePages; code 2 comes from AcquirePages when no device can be opened.
TEST(KestrinProgramTest, RefusesWhatItCannotDoAndWritesNothing) {
  qvn::test::UseSaneTestDevices(1);
  const std::string dir = qvn::test::MakeTempDir("scan");
  EXPECT_EQ(RunKestrin({dir + "\\Twain%03d.bmp&test:7"}).exitCode, 2);   // no such device
  EXPECT_EQ(RunKestrin({dir + "\\Twain%s%n.bmp&test:0"}).exitCode, 1);  // no number pattern
  EXPECT_EQ(RunKestrin({dir + "/missing\\Twain%03d.bmp&test:0"}).exitCode, 1);
  // The program wants exactly one argument, so none and two are both refused.
  EXPECT_EQ(RunKestrin({}).exitCode, 1);
  EXPECT_EQ(RunKestrin({dir + "\\a%d.bmp&test:0", "more"}).exitCode, 1);
  qvn::test::UseSaneTestDevices(0);
  EXPECT_EQ(RunKestrin({dir + "\\Twain%03d.bmp&"}).exitCode, 2);  // no device at all
  // One look at the end covers all the runs above, since they share the folder.
  EXPECT_TRUE(Names(dir).empty());
}

}  // namespace
}  // namespace kestrin
