// A huge sparse file handed to the layout loader (as a file manager or
// another program hands it over the bus): its signature and the sizes it
// declares are checked before anything past them is read, so it costs
// neither the memory nor the time of reading it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "layout_archive.h"
#include "layout_file.h"

namespace {

std::string SparseFile(const char* name, std::string_view head, off_t size) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/" + name + std::to_string(getpid());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return path;
}

// Loads the file in a child process and gives how far the load raised the
// child's peak resident memory, in MiB (at most 250), or -1 when the load
// did not end as a damaged file.
long PeakOfLoad(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    struct rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    const LayoutFileResult r = LoadLayoutFile(0, path);
    getrusage(RUSAGE_SELF, &end);
    const bool damaged = r.status == LayoutFileStatus::Damaged && !r.context;
    _exit(damaged ? static_cast<int>(std::min<long>((end.ru_maxrss - start.ru_maxrss) / 1024, 250)) : 255);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST(LayoutFileHugeTest, ASparseGigabyteWithALayoutSignatureIsRefusedWithoutReadingIt) {
  const std::string path = SparseFile("huge.lay", kSignatureV3, off_t{1} << 30);
  const long peakMiB = PeakOfLoad(path);
  unlink(path.c_str());
  ASSERT_GE(peakMiB, 0) << "the load did not end as a damaged file";
  EXPECT_LT(peakMiB, 64);  // reading the file whole would add a gigabyte
}

}  // namespace
