/*
 * Tries NamedMutex, whose names map to lock files in the qvn-mutex folder under XDG_RUNTIME_DIR:
 * who holds a name, when it becomes free, and which folder is refused. Create on a held name
 * returns AlreadyExists and leaves the object without the lock, so the same object can try again
 * later. The tests that change XDG_RUNTIME_DIR or the umask set the old value again, since both
 * apply to the whole process.
 */
#include "qvn/system/mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "qvn/text/text.h"
#include "testenv.h"

namespace {

using Result = qvn::NamedMutex::Result;

// Two objects in one process must exclude each other too. POSIX record locks belong to the process
// and would not do that by themselves.
TEST(NamedMutexTest, HeldByAnotherObjectOfTheSameProcessUntilClosed) {
  qvn::NamedMutex first, second;
  EXPECT_EQ(first.Create("Lorvex4.mtx"), Result::Created);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(second.Create("Lorvex4.mtx"), Result::AlreadyExists);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.Create("lorvex4.mtx"), Result::Created);  // names keep their case
  second.Close();
  qvn::NamedMutex moved = std::move(first);
  // The lock went along with the move, so the name stays taken until the new owner closes it.
  EXPECT_EQ(second.Create("Lorvex4.mtx"), Result::AlreadyExists);
  moved.Close();
  EXPECT_EQ(second.Create("Lorvex4.mtx"), Result::Created);
}

TEST(NamedMutexTest, ReleasedWhenTheHoldingProcessIsKilled) {
  // The child writes to the pipe only after its Create, so the parent cannot try the name too
  // early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qvn::NamedMutex m;
    const char r = m.Create(qvn::Sj("ﾃｯｻﾘｰ.mtx")) == Result::Created ? 'y' : 'n';
    if (write(ready[1], &r, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // With its own write end closed, the parent's read returns 0 if the child dies early instead of
  // waiting forever.
  close(ready[1]);
  char r = 0;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  close(ready[0]);
  EXPECT_EQ(r, 'y');

  qvn::NamedMutex m;
  EXPECT_EQ(m.Create(qvn::Sj("ﾃｯｻﾘｰ.mtx")), Result::AlreadyExists);
  // SIGKILL lets no destructor run, so the release cannot depend on Close being called.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting makes sure the child is gone before the name is tried again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(m.Create(qvn::Sj("ﾃｯｻﾘｰ.mtx")), Result::Created);
}

TEST(NamedMutexTest, NamesNeverLeaveTheLockFolder) {
  // XDG_RUNTIME_DIR must be set, because a std::string cannot be built from null.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime + "/qvn-mutex";
  const std::string names[] = {"../../escape", "a/b", "..\\..\\x", "..", "", "\x95\x5C", std::string(600, '/')};
  for (const std::string& name : names) {
    qvn::NamedMutex m;
    EXPECT_EQ(m.Create(name), Result::Created) << m.error();
    const std::string path = qvn::NamedMutex::LockFilePath(name);
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), folder) << path;
    EXPECT_TRUE(std::filesystem::exists(path));
    // Linux file systems commonly allow 255 bytes for one file name, so the 600-character name has
    // to be shortened.
    EXPECT_LE(std::filesystem::path(path).filename().string().size(), 255u);
  }
  // Different names never share a file, even when cut.
  EXPECT_NE(qvn::NamedMutex::LockFilePath(std::string(600, 'a')),
            qvn::NamedMutex::LockFilePath(std::string(601, 'a')));
  EXPECT_NE(qvn::NamedMutex::LockFilePath("a/b"), qvn::NamedMutex::LockFilePath("a\\b"));
  // From the lock folder, "../../escape" would lead to this path.
  EXPECT_FALSE(std::filesystem::exists(runtime + "/../escape"));
}

TEST(NamedMutexTest, RefusesALockFolderOthersCanEnter) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime = qvn::test::MakeTempDir("runtime");
  ASSERT_EQ(mkdir((runtime + "/qvn-mutex").c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so chmod makes sure that others really may enter.
  ASSERT_EQ(chmod((runtime + "/qvn-mutex").c_str(), 0755), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  qvn::NamedMutex m;
  EXPECT_EQ(m.Create("Tessaly.mtx"), Result::Failed);
  EXPECT_NE(m.error().find("unsafe"), std::string::npos);
  ASSERT_EQ(chmod((runtime + "/qvn-mutex").c_str(), 0700), 0);
  EXPECT_EQ(m.Create("Tessaly.mtx"), Result::Created);
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}


TEST(NamedMutexTest, ATightUmaskDoesNotSpoilTheLockFolderItMakes) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", qvn::test::MakeTempDir("umask").c_str(), 1);
  // This umask takes the owner's write bit: a folder made with 0700 would end up as 0500, and a
  // user other than root could not create the lock file in it.
  const mode_t old = umask(0277);
  qvn::NamedMutex m;
  EXPECT_EQ(m.Create("Tessaly.mtx"), Result::Created);
  umask(old);
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
