// A picture saved over an existing file keeps that file's permissions; a
// new file follows the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "qvn/imaging.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace F = qvn::imaging_format;

// A failed stat is recorded without ending the test; the zeroed st then yields mode 0, which
// matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits, keeping the permissions with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

// The umask for the scope, then the old one again.
class Umask {
 public:
  // umask() sets the new mask and returns the previous one, so a single call does both; the mask
  // is process-wide.
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  // A copy would restore the old mask a second time, possibly in the middle of another scope.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

struct Case {
  const char* name;
  int16_t format;
};

const Case kFormats[] = {{"Bmp", F::Bmp}, {"Jpeg", F::Jpeg}, {"Png", F::Png}, {"Tga", F::Tga}};

TEST(SaveModeTest, ReplacedFileKeepsItsModeNewFileFollowsTheUmask) {
  Umask mask(027);
  for (const Case& c : kFormats) {
    SCOPED_TRACE(c.name);
    ImagingControl control;
    control.setEnableMethodErrors(false);
    ASSERT_EQ(control.createBitmap(8, 6, 24), 0);
    const std::string dir = qvn::test::MakeTempDir();

    const std::string private_ = dir + "/private.pic";
    qvn::test::WriteFile(private_, "old");
    // chmod ignores the umask, so the starting mode is exact.
    ASSERT_EQ(chmod(private_.c_str(), 0600), 0);
    ASSERT_EQ(control.save(private_, c.format, 24, 0, false), 0);
    EXPECT_EQ(ModeOf(private_), 0600u);
    // Shows the save really replaced the content, so the kept mode is not that of an untouched
    // file.
    EXPECT_NE(qvn::test::ReadFile(private_), "old");

    const std::string shared = dir + "/shared.pic";
    qvn::test::WriteFile(shared, "old");
    // Group write is a bit the 027 mask strips at creation: a file newly made with 0664 would end
    // as 0640.
    ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
    ASSERT_EQ(control.save(shared, c.format, 24, 0, false), 0);
    EXPECT_EQ(ModeOf(shared), 0664u);

    const std::string fresh = dir + "/new.pic";
    ASSERT_EQ(control.save(fresh, c.format, 24, 0, false), 0);
    // 0666 & ~027 = 0640.
    EXPECT_EQ(ModeOf(fresh), 0640u);
  }
}

}  // namespace
