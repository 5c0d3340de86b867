// The text codec through the library's exports: memory pairs, the progress
// positions, and the file forms with their result codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QProgressBar>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvnutl.h"
#include "fifowatch.h"
#include "testenv.h"

namespace {

using qvnutltest::Export;
using EncodeFn = int32_t (*)(const uint8_t*, char*, int32_t, uint32_t, int32_t, int32_t);
using DecodeFn = int32_t (*)(const char*, uint8_t*, int32_t, uint32_t, int32_t, int32_t);
using FileFn = int32_t (*)(const char*, const char*, uint32_t, int32_t, int32_t);

std::string Encode(const std::string& bytes, uint32_t bar = 0, int32_t from = 0, int32_t to = 100) {
  auto encode = Export<EncodeFn>("U_Convert3TO4_m");
  // The buffer has two or three bytes more than the text needs, filled with a byte that no encoded
  // text contains: 10 bytes get 10 * 4 / 3 + 3 = 16 for 14 characters. The loop below uses them to
  // find writes past the returned length.
  std::vector<char> out(bytes.size() * 4 / 3 + 3, '\x7F');
  const int32_t n = encode(reinterpret_cast<const uint8_t*>(bytes.data()), out.data(),
                           static_cast<int32_t>(bytes.size()), bar, from, to);
  for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], '\x7F') << "written past " << n;
  return std::string(out.data(), static_cast<size_t>(n));
}

std::string Decode(const std::string& text, uint32_t bar = 0, int32_t from = 0, int32_t to = 100) {
  auto decode = Export<DecodeFn>("U_Convert4TO3_m");
  // Two bytes are left over here for each text length: 5 characters get 5 * 3 / 4 + 2 = 5 bytes
  // for the 3 that come out.
  std::vector<uint8_t> out(text.size() * 3 / 4 + 2, 0xEE);
  const int32_t n = decode(text.data(), out.data(), static_cast<int32_t>(text.size()), bar, from, to);
  for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past " << n;
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

TEST(CodecTest, KnownPairs) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"abc", "789P"}, {"ab", "78O"}, {"\xFF", "zk"}, {"", ""},
      {std::string("\0\0\0", 3), "0000"}, {"\xFF\xFF\xFF", "zzzz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text);
    EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
  }
}

TEST(CodecTest, RandomBytesOfEveryLengthRoundTrip) {
  std::mt19937 rng(23);
  for (size_t len = 0; len <= 7; ++len) {
    for (int round = 0; round < 50; ++round) {
      std::string bytes(len, '\0');
      for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
      const std::string text = Encode(bytes);
      // Three bytes make four characters, and a rest of 1 or 2 makes one more than itself: 5 bytes
      // give 4 + 3 = 7, 7 bytes give 8 + 2 = 10.
      EXPECT_EQ(text.size(), len / 3 * 4 + (len % 3 ? len % 3 + 1 : 0));
      for (char c : text) {
        const bool printable = (c >= '0' && c <= ';') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_TRUE(printable) << static_cast<int>(c);
      }
      EXPECT_EQ(Decode(text), bytes) << len;
    }
  }
  std::string big(100000, '\0');
  for (char& b : big) b = static_cast<char>(rng() & 0xFF);
  EXPECT_EQ(Decode(Encode(big)), big);
}

TEST(CodecTest, ALoneLastCharacterIsIgnored) {
  EXPECT_EQ(Decode("789P7"), "abc");  // 4k + 1 characters give 3k bytes
  // One character holds six bits, too few for a byte.
  EXPECT_EQ(Decode("7"), "");
}

// Every position the progress bar was told.
class BarLog {
 public:
  BarLog() {
    bar_.setRange(-1000, 1000);
    // The value is set before the signal is connected, so it is not logged, and it lies below the
    // positions used here, so that a first position of 0 is a change. valueChanged comes only on a
    // change: equal positions in a row are logged once.
    bar_.setValue(-1000);
    QObject::connect(&bar_, &QProgressBar::valueChanged, [this](int v) { values.push_back(v); });
  }
  uint32_t handle() { return qvn::WindowHandleOf(&bar_); }
  std::vector<int> values;

 private:
  // Qt needs the application object before a widget is made, and members are made in the order of
  // their declaration.
  struct App {
    App() { qvn::EnsureApplication(); }
  } app_;  // before the bar
  QProgressBar bar_;
};

TEST(CodecTest, ProgressRunsFromFromToTo) {
  {
    BarLog log;
    Encode(std::string(10, 'x'), log.handle(), 10, 30);
    // Positions 10 + 20 * floor(100 k / 10) / 100 for k = 1..9 after the first, then 30.
    const std::vector<int> expected = {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    EXPECT_EQ(log.values, expected);
  }
  {
    BarLog log;
    // For k = 4, floor(300 / 8) = 37 and 8 * 37 / 100 is 2 after rounding down; the log shows the
    // repeated 0, 2 and 4 once each.
    Decode("789P789P", log.handle(), 0, 8);
    // Positions 8 * floor(100 (k - 1) / 8) / 100: 0 0 0 2 2 4 4 6, then 8.
    const std::vector<int> expected = {0, 2, 4, 6, 8};
    EXPECT_EQ(log.values, expected);
  }
  {
    BarLog log;
    EXPECT_EQ(Encode("", log.handle(), 5, 7), "");
    EXPECT_EQ(log.values, std::vector<int>{7});
  }
}

class CodecFileTest : public ::testing::Test {
 protected:
  std::string dir_ = qvn::test::MakeTempDir("codec");
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  // The exports take Shift-JIS paths while the test helpers take native ones; the tests with plain
  // ASCII names pass them as they are.
  static std::string Sjis(const std::string& native) { return qvn::Utf8ToSjisLossy(native); }
};

TEST_F(CodecFileTest, FilesRoundTripUnderJapaneseNames) {
  auto encode = Export<FileFn>("U_Convert3TO4");
  auto decode = Export<FileFn>("U_Convert4TO3");
  ASSERT_TRUE(encode && decode);
  std::string bytes;
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once; 70000 = 3 *
  // 23333 + 1, so the file ends in a short group.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
  qvn::test::WriteFile(Path("元データ.bin"), bytes);
  EXPECT_EQ(encode(Sjis(Path("元データ.bin")).c_str(), Sjis(Path("符号.txt")).c_str(), 0, 0, 100), 0);
  EXPECT_EQ(qvn::test::ReadFile(Path("符号.txt")), Encode(bytes));
  EXPECT_EQ(decode(Sjis(Path("符号.txt")).c_str(), Sjis(Path("戻し.bin")).c_str(), 0, 0, 100), 0);
  EXPECT_EQ(qvn::test::ReadFile(Path("戻し.bin")), bytes);
}

TEST_F(CodecFileTest, EmptySourceWritesAnEmptyDestination) {
  auto encode = Export<FileFn>("U_Convert3TO4");
  qvn::test::WriteFile(Path("empty"), "");
  EXPECT_EQ(encode(Path("empty").c_str(), Path("out").c_str(), 0, 0, 100), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("out")));
  EXPECT_EQ(std::filesystem::file_size(Path("out")), 0u);
}

TEST_F(CodecFileTest, FailuresGiveTheirCodesAndKeepTheOldDestination) {
  auto encode = Export<FileFn>("U_Convert3TO4");
  auto decode = Export<FileFn>("U_Convert4TO3");
  qvn::test::WriteFile(Path("src"), "abc");
  qvn::test::WriteFile(Path("old"), "keep me");
  std::filesystem::create_directory(Path("folder"));
  // A source that cannot be opened gives 11, a destination that cannot be written gives 10; a null
  // source and an empty destination name fall under the same codes.
  EXPECT_EQ(encode(Path("missing").c_str(), Path("old").c_str(), 0, 0, 100), 11);
  EXPECT_EQ(decode(Path("folder").c_str(), Path("old").c_str(), 0, 0, 100), 11);
  EXPECT_EQ(encode(Path("src").c_str(), Path("no/such/folder/out").c_str(), 0, 0, 100), 10);
  EXPECT_EQ(encode(Path("src").c_str(), Path("folder").c_str(), 0, 0, 100), 10);
  EXPECT_EQ(encode(nullptr, Path("old").c_str(), 0, 0, 100), 11);
  EXPECT_EQ(encode(Path("src").c_str(), "", 0, 0, 100), 10);
  EXPECT_EQ(qvn::test::ReadFile(Path("old")), "keep me");
  // Permission bits do not stop root, so this part runs only for other users.
  if (geteuid() != 0) {
    std::filesystem::create_directory(Path("locked"));
    qvn::test::WriteFile(Path("locked/old"), "keep me too");
    // Without write permission on the folder no file can be made or replaced in it, though the old
    // file itself stays writable; the call must fail and not overwrite it in place.
    chmod(Path("locked").c_str(), 0500);
    EXPECT_EQ(encode(Path("src").c_str(), Path("locked/old").c_str(), 0, 0, 100), 10);
    chmod(Path("locked").c_str(), 0700);
    EXPECT_EQ(qvn::test::ReadFile(Path("locked/old")), "keep me too");
  }
  EXPECT_EQ(encode(Path("src").c_str(), Path("old").c_str(), 0, 0, 100), 0);
  EXPECT_EQ(qvn::test::ReadFile(Path("old")), "789P");
  // Nothing but the files made here is left in the folder (no temporaries).
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  // src, old and folder make 3, locked makes 4; the iterator does not go into folders, so
  // locked/old is not counted.
  EXPECT_EQ(entries, geteuid() != 0 ? 4u : 3u);
}

// Only a regular file is a source: a pipe (which would hold the call until
// a writer came) or a folder is refused at once as not opened, and no
// destination is made.
TEST_F(CodecFileTest, APipeOrAFolderAsSourceIsNotOpenedAndMakesNoDestination) {
  auto encode = Export<FileFn>("U_Convert3TO4");
  auto decode = Export<FileFn>("U_Convert4TO3");
  ASSERT_TRUE(encode && decode);
  ASSERT_EQ(mkfifo(Path("管.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("フォルダ.txt"));
  const struct {
    const char* source;
    FileFn convert;
  } cases[] = {{"管.txt", encode}, {"管.txt", decode}, {"フォルダ.txt", encode}, {"フォルダ.txt", decode}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string destination = Path("出力.txt");
    // The watch starts before the call, since a call that waits on the pipe would hold this
    // thread.
    qvn::test::FifoWatch watch(Path(c.source));
    EXPECT_EQ(c.convert(Sjis(Path(c.source)).c_str(), Sjis(destination).c_str(), 0, 0, 100), 11);
    EXPECT_FALSE(watch.Stop()) << "the call waited on the pipe";
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
}

}  // namespace
