/*
 * Checks temporary folders on the real file system: one that lives as long as its object and one
 * shared by the whole process. CreateNumberedFile returns a path with an open descriptor, which
 * the caller closes. It takes the lowest free number, counted separately for `tmp` bitmaps and
 * `cap` pictures.
 */
#include "qvn/system/tempfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "qvn/system/paths.h"
#include "testenv.h"

namespace {

TEST(TempFilesTest, NumberedFilesInAPrivateFolderThatGoesWithThem) {
  std::string folder;
  {
    qvn::PrivateTempDir dir;
    ASSERT_TRUE(dir.ok()) << dir.error();
    folder = dir.path();
    // 0 means the folder's path starts with TMPDIR, which must be set.
    EXPECT_EQ(folder.rfind(std::getenv("TMPDIR"), 0), 0u);
    struct stat st;
    // lstat does not follow links, so a link to a folder would fail here.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto a = dir.CreateNumberedFile();
    ASSERT_TRUE(a.has_value()) << dir.error();
    EXPECT_EQ(a->path, folder + "/tmp00000.bmp");
    ASSERT_EQ(write(a->fd, "BM", 2), 2);
    close(a->fd);
    // A name already taken (even by a link planted there) is skipped, never opened.
    ASSERT_EQ(symlink("/etc/passwd", (folder + "/tmp00001.bmp").c_str()), 0);
    auto b = dir.CreateNumberedFile("tmp", "bmp");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->path, folder + "/tmp00002.bmp");
    close(b->fd);
    auto c = dir.CreateNumberedFile("cap", "jpg");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->path, folder + "/cap00000.jpg");
    close(c->fd);
    // Once a name is free again it is used again.
    ASSERT_EQ(unlink(a->path.c_str()), 0);
    auto d = dir.CreateNumberedFile();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->path, a->path);
    close(d->fd);
    // A prefix with a path in it would put the file outside the folder.
    EXPECT_FALSE(dir.CreateNumberedFile("../x", "bmp").has_value());
  }
  EXPECT_FALSE(qvn::IsDirectory(folder));
  // Removing the folder removed the link, not its target.
  EXPECT_TRUE(qvn::FileExists("/etc/passwd"));
}

TEST(TempFilesTest, ProcessFolderIsOneFolder) {
  qvn::PrivateTempDir& a = qvn::ProcessTempDir();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(&a, &qvn::ProcessTempDir());
  EXPECT_TRUE(qvn::IsDirectory(a.path()));
}

}  // namespace
