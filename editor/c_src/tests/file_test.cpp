/*
 * Round-trips bytes through the engine's file helpers and checks what comes back and which result
 * each call gives when the data runs short. Each test writes its own files under a temporary
 * directory made for that fixture, moves the descriptor to a chosen position, and then compares
 * counts and contents. The block tests load a file into a global block and duplicate it, so the
 * handles made there must be freed by the test.
 */
#include "engine_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

// The low byte of i * 7 alone would repeat every 256 bytes, so i / 251 is added to shift later
// runs. Byte 0 is 0 while byte 256 is 1792 + 1, whose low byte is 1. A chunk copied to the wrong
// offset therefore shows up in a comparison.
std::vector<char> Pattern(size_t n) {
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + i / 251);
  return v;
}

class FileTest : public testing::Test {
 protected:
  std::string Path(const char* name) { return dir_ + "/" + name; }
  int Open(const std::string& path, int flags) {
    // The mode 0600 matters only when flags hold O_CREAT. A failed open is reported but does not
    // end the test, so the caller goes on with -1.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }
  std::string dir_ = qvn::test::MakeTempDir("file");
};

TEST_F(FileTest, HugeTransfersCrossChunksAndStopAtTheEnd) {
  const auto data = Pattern(100000);
  int fd = Open(Path("huge"), O_RDWR | O_CREAT | O_TRUNC);
  EXPECT_EQ(WriteHuge(fd, data.data(), 100000), 100000u);
  EXPECT_EQ(WriteHuge(fd, data.data(), 0), 0u);
  EXPECT_EQ(FileLength(fd), 100000);

  // Writing left the position at the end of the file, so without this rewind the read below would
  // find nothing.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  std::vector<char> back(100000);
  EXPECT_EQ(ReadHuge(fd, back.data(), 100000), 100000u);
  EXPECT_EQ(back, data);

  // A short file: the transfer stops at its end.
  ASSERT_EQ(::lseek(fd, 70000, SEEK_SET), 70000);
  std::vector<char> tail(50000);
  // From 70000 only 30000 of the 100000 bytes are left, although 50000 are asked for.
  EXPECT_EQ(ReadHuge(fd, tail.data(), 50000), 30000u);
  EXPECT_EQ(ReadHuge(fd, tail.data(), 0), 0u);
  ::close(fd);
}

TEST_F(FileTest, ChunkedReadingIsAllOrNothing) {
  const auto data = Pattern(70000);
  qvn::test::WriteFile(Path("chunked"), std::string(data.begin(), data.end()));
  int fd = Open(Path("chunked"), O_RDONLY);
  ::lseek(fd, 5, SEEK_SET);
  EXPECT_EQ(FileLength(fd), 70000);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);  // the position is kept
  ::lseek(fd, 0, SEEK_SET);
  std::vector<char> back(70000);
  EXPECT_EQ(ReadChunked(fd, back.data(), 70000), 1);
  EXPECT_EQ(back, data);
  ::lseek(fd, 1, SEEK_SET);
  EXPECT_EQ(ReadChunked(fd, back.data(), 70000), 0);  // one byte short
  // A request for zero bytes succeeds even straight after a read that failed.
  EXPECT_EQ(ReadChunked(fd, back.data(), 0), 1);
  ::close(fd);

  qvn::test::WriteFile(Path("empty"), "");
  fd = Open(Path("empty"), O_RDONLY);
  char b[4];
  EXPECT_EQ(ReadChunked(fd, b, 4), 0);
  EXPECT_EQ(ReadHuge(fd, b, 4), 0u);
  ::close(fd);
}

TEST_F(FileTest, FullPathIsAbsoluteAndNeverCut) {
  char out[128];
  EXPECT_EQ(FileFullPath("/a/b/../c/./d.lay", out, sizeof out), 1);
  EXPECT_STREQ(out, "/a/c/d.lay");
  // The rest of the result depends on the working directory, so only the leading slash is checked.
  EXPECT_EQ(FileFullPath("x.lay", out, sizeof out), 1);
  EXPECT_EQ(out[0], '/');
  // At 201 characters the name cannot fit the 128-byte buffer, and the call must answer 0 instead
  // of a shortened path.
  const std::string longName = "/" + std::string(200, 'n');
  EXPECT_EQ(FileFullPath(longName.c_str(), out, sizeof out), 0);
  EXPECT_EQ(FileFullPath(nullptr, out, sizeof out), 0);
}

TEST_F(FileTest, WholeFilesAndBlocksAreCopiedIntoNewGlobalBlocks) {
  const auto data = Pattern(40000);
  qvn::test::WriteFile(Path("whole"), std::string(data.begin(), data.end()));
  EXPECT_EQ(FileReadToGlobal(Path("missing")), 0u);
  uint32_t block = FileReadToGlobal(Path("whole"));
  ASSERT_NE(block, 0u);
  uint32_t copy = GlobalDuplicate(block);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, block);
  for (uint32_t h : {block, copy}) {
    // The guard ends with each pass of the loop, so neither block is still locked when it is freed
    // below.
    qvn::GlobalLockGuard lock(h);
    ASSERT_EQ(lock.size(), 40000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<const char*>(lock.data())));
  }
  EXPECT_EQ(GlobalDuplicate(0), 0u);
  GlobalFree(block);
  GlobalFree(copy);
}

}  // namespace
