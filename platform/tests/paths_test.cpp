#include "qvn/system/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "fifowatch.h"
#include "qvn/system/mapped_file.h"
#include "qvn/system/regular_file.h"
#include "testenv.h"

namespace {

void AnchorInProgram() {}

TEST(PathsTest, JoinPathUsesExactlyOneSlash) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"/a", "b", "/a/b"},       {"/a/", "b", "/a/b"},   {"/a//", "/b", "/a/b"},
      {"/", "b", "/b"},          {"", "b", "b"},         {"/a", "", "/a"},
      {"rel", "x/y", "rel/x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvn::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(PathsTest, SystemPathsBecomeNativeDoubleByteAware) {
  struct Case {
    std::string sjis;
    std::string native;
  };
  const Case cases[] = {
      {"\\PIC\\a.jpg", "/PIC/a.jpg"},
      {"C:\\", "/"},
      {"c:", "/"},
      {"D:dir\\x", "/dir/x"},
      {"\\\x95\x5C\\\x83\x5C.bmp", "/表/ソ.bmp"},  // trail bytes 0x5C stay in their characters
      {"/already/native", "/already/native"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvn::NativePathFromSjis(c.sjis), c.native);

  EXPECT_EQ(qvn::SjisFromNativePath("/表/ﾛｰｳﾞｪｸｽ"), "/\x95\x5C/\xDB\xB0\xB3\xDE\xAA\xB8\xBD");
  EXPECT_FALSE(qvn::SjisFromNativePath("/a\\b").has_value());  // a backslash inside a name
  EXPECT_FALSE(qvn::SjisFromNativePath("/a¥b").has_value());
  EXPECT_FALSE(qvn::SjisFromNativePath("/〜").has_value());     // converts, but not back
}

TEST(PathsTest, WriteFileAtomicallyReplacesContentAndKeepsMode) {
  const std::string dir = qvn::test::MakeTempDir();
  const std::string path = qvn::JoinPath(dir, "a.ini");
  ASSERT_TRUE(qvn::WriteFileAtomically(path, "one"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(qvn::WriteFileAtomically(path, std::string("two\0bytes", 9)));
  std::string read;
  ASSERT_TRUE(qvn::ReadWholeFile(path, read));
  EXPECT_EQ(read, std::string("two\0bytes", 9));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A folder in the way: the write fails and leaves no temporary file.
  const std::string blocked = qvn::JoinPath(dir, "sub");
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  EXPECT_FALSE(qvn::WriteFileAtomically(blocked, "x"));
  EXPECT_TRUE(qvn::IsDirectory(blocked));
  EXPECT_FALSE(qvn::WriteFileAtomically(qvn::JoinPath(dir, "missing/x"), "x"));
  int entries = 0;
  for (const char* name : {"a.ini", "sub"}) entries += qvn::FileExists(qvn::JoinPath(dir, name)) ? 1 : 0;
  EXPECT_EQ(entries, 1);  // a.ini only; "sub" is a folder
  EXPECT_FALSE(qvn::ReadWholeFile(blocked, read));
  EXPECT_FALSE(qvn::ReadWholeFile(qvn::JoinPath(dir, "none"), read));
}

// The names in a folder.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A unix socket bound at `path` (its descriptor stays open for the test).
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

TEST(PathsTest, NothingIsEverSavedOverWhatIsNoPlainFile) {
  const std::string dir = qvn::test::MakeTempDir("targets");
  qvn::test::WriteFile(dir + "/plain.ini", "old");
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    mode_t type;  // what stays there
  };
  const Case cases[] = {
      {"folder.ini", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, S_IFDIR},
      {"pipe.ini", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
      {"socket.ini", MakeSocket, S_IFSOCK},
      // A device node of our own where we may make one, else a link to one.
      {"device.ini",
       [](const std::string& p) {
         return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 || symlink("/dev/null", p.c_str()) == 0;
       },
       0},
      {"to-null.ini", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; }, S_IFLNK},
      {"to-folder.ini", [&](const std::string& p) { return symlink(dir.c_str(), p.c_str()) == 0; }, S_IFLNK},
      {"dangling.ini", [](const std::string& p) { return symlink("nowhere.ini", p.c_str()) == 0; }, S_IFLNK},
      {"loop.ini", [](const std::string& p) { return symlink("loop.ini", p.c_str()) == 0; }, S_IFLNK},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(c.make(path)) << c.name;
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    const std::set<std::string> entries = Entries(dir);
    EXPECT_EQ(qvn::CheckSaveTarget(path), qvn::SaveTarget::Refused) << c.name;
    errno = 0;
    EXPECT_FALSE(qvn::WriteFileAtomically(path, "new")) << c.name;
    EXPECT_EQ(errno, EACCES) << c.name;
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.name;
    if (c.type) {
      EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.name;
    }
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(Entries(dir), entries) << c.name;  // no temporary left, nothing made
  }
  EXPECT_FALSE(qvn::FileExists(dir + "/nowhere.ini"));
  EXPECT_EQ(qvn::test::ReadFile(dir + "/plain.ini"), "old");
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST(PathsTest, ALinkIsFollowedAndStays) {
  const std::string dir = qvn::test::MakeTempDir("link");
  const std::string real = qvn::test::MakeTempDir("real");
  qvn::test::WriteFile(real + "/a.ini", "old");
  ASSERT_EQ(chmod((real + "/a.ini").c_str(), 0640), 0);
  ASSERT_EQ(symlink((real + "/a.ini").c_str(), (dir + "/link.ini").c_str()), 0);
  ASSERT_EQ(symlink("link.ini", (dir + "/chain.ini").c_str()), 0);
  std::string resolved;
  EXPECT_EQ(qvn::CheckSaveTarget(dir + "/chain.ini", &resolved), qvn::SaveTarget::Regular);
  EXPECT_EQ(resolved, real + "/a.ini");
  EXPECT_EQ(qvn::CheckSaveTarget(dir + "/new.ini"), qvn::SaveTarget::New);
  // The temporary is made beside the file the link names.
  std::set<std::string> during;
  ASSERT_TRUE(qvn::WriteFileAtomicallyWith(dir + "/chain.ini", [&](int fd) {
    during = Entries(real);
    return write(fd, "new", 3) == 3;
  }));
  EXPECT_EQ(during.size(), 2u);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"chain.ini", "link.ini"}));
  EXPECT_EQ(Entries(real), (std::set<std::string>{"a.ini"}));
  struct stat st;
  ASSERT_EQ(lstat((dir + "/link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(qvn::test::ReadFile(real + "/a.ini"), "new");
  ASSERT_EQ(stat((real + "/a.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Another user's link in a sticky folder that anyone may write to (a link
// planted in /tmp) is refused as the kernel refuses to follow it: the file
// it names keeps its bytes and its time, and no temporary is made. A link
// of the saver's own, or of the folder's owner, or in a folder that is not
// both sticky and open to all, is saved through.
TEST(PathsTest, AnotherUsersLinkInASharedStickyFolderIsRefused) {
  constexpr uid_t kOther = 65534, kFolderOwner = 65533;
  struct Case {
    const char* name;
    mode_t folderMode;
    bool folderOwnedByOther;  // the folder belongs to kFolderOwner
    uid_t linkOwner;          // 0: the saver's own (as the test runs)
    bool throughOwnLink;      // the save names our own link, which names theirs
    bool refused;
  };
  const Case cases[] = {
      {"planted in /tmp", 01777, false, kOther, false, true},
      {"planted, reached through our link", 01777, false, kOther, true, true},
      {"our own in /tmp", 01777, false, 0, false, false},
      {"the folder owner's", 01777, true, kFolderOwner, false, false},
      {"another's, folder not sticky", 0777, false, kOther, false, false},
      {"another's, folder sticky but not open to all", 01755, false, kOther, false, false},
  };
  for (const Case& c : cases) {
    const std::string shared = qvn::test::MakeTempDir("shared");
    const std::string victim = qvn::test::MakeTempDir("victim");
    const std::string notes = victim + "/notes.txt";
    qvn::test::WriteFile(notes, "the victim's notes");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, notes.c_str(), old, 0), 0);
    const std::string link = shared + "/card.lay";
    ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
    const uid_t owner = c.linkOwner ? c.linkOwner : geteuid();
    if (lchown(link.c_str(), owner, static_cast<gid_t>(-1)) != 0 ||
        (c.folderOwnedByOther && chown(shared.c_str(), kFolderOwner, static_cast<gid_t>(-1)) != 0))
      GTEST_SKIP() << "cannot give a link or a folder to another user here (needs root or CAP_CHOWN): "
                   << std::strerror(errno);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    std::string saved = link;
    if (c.throughOwnLink) {
      saved = shared + "/mine.lay";
      ASSERT_EQ(symlink("card.lay", saved.c_str()), 0);
    }
    const std::set<std::string> sharedBefore = Entries(shared), victimBefore = Entries(victim);

    EXPECT_EQ(qvn::CheckSaveTarget(saved), c.refused ? qvn::SaveTarget::Refused : qvn::SaveTarget::Regular) << c.name;
    errno = 0;
    EXPECT_EQ(qvn::WriteFileAtomically(saved, "saved"), !c.refused) << c.name;
    struct stat st{};
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;  // the link stays either way
    EXPECT_EQ(Entries(shared), sharedBefore) << c.name;
    EXPECT_EQ(Entries(victim), victimBefore) << c.name;
    ASSERT_EQ(stat(notes.c_str(), &st), 0) << c.name;
    if (c.refused) {
      EXPECT_EQ(errno, EACCES) << c.name;
      EXPECT_EQ(qvn::test::ReadFile(notes), "the victim's notes") << c.name;
      EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << c.name;
      EXPECT_EQ(st.st_mtim.tv_nsec, 0) << c.name;
    } else {
      EXPECT_EQ(qvn::test::ReadFile(notes), "saved") << c.name;
    }
    chmod(shared.c_str(), 0700);  // so the test root can be removed
  }
}

// The temporary is ".<name>.tmpXXXXXX" beside the file and locked while it
// is written; one that a killed save left goes with the next save of that
// file, one whose lock is held stays.
TEST(PathsTest, ATemporaryIsHiddenLockedAndALeftOneGoesWithTheNextSave) {
  const std::string dir = qvn::test::MakeTempDir("temps");
  const std::string path = dir + "/a.ini";
  std::string seen;
  bool locked = false;
  ASSERT_TRUE(qvn::WriteFileAtomicallyWith(path, [&](int fd) {
    for (const std::string& name : Entries(dir)) seen = name;
    const int other = open((dir + "/" + seen).c_str(), O_RDONLY | O_CLOEXEC);
    locked = other >= 0 && flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (other >= 0) close(other);
    return write(fd, "one", 3) == 3;
  }));
  EXPECT_EQ(seen.size(), std::string(".a.ini.tmpXXXXXX").size()) << seen;
  EXPECT_EQ(seen.substr(0, 10), ".a.ini.tmp");
  EXPECT_TRUE(locked);

  // A save killed while it writes leaves its temporary.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qvn::WriteFileAtomicallyWith(path, [](int fd) {
      (void)!write(fd, "half", 4);
      kill(getpid(), SIGKILL);
      return true;
    });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::set<std::string> left = Entries(dir);
  ASSERT_EQ(left.size(), 2u);
  left.erase("a.ini");
  const std::string killed = *left.begin();
  EXPECT_EQ(killed.substr(0, 10), ".a.ini.tmp");
  EXPECT_EQ(qvn::test::ReadFile(path), "one");

  // Another save's temporary in use (its lock held), names that only look
  // alike, and another file's temporary stay.
  qvn::test::WriteFile(dir + "/.a.ini.tmpINUSE1", "busy");
  const int busy = open((dir + "/.a.ini.tmpINUSE1").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  for (const char* name : {".a.ini.tmpLONGER7", ".b.ini.tmpABCDEF", "a.ini.tmpABCDEF"})
    qvn::test::WriteFile(dir + "/" + name, "x");
  ASSERT_TRUE(qvn::WriteFileAtomically(path, "two"));
  close(busy);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.ini", ".a.ini.tmpINUSE1", ".a.ini.tmpLONGER7",
                                                 ".b.ini.tmpABCDEF", "a.ini.tmpABCDEF"}));
  EXPECT_EQ(qvn::test::ReadFile(path), "two");
}

TEST(PathsTest, FoldersOfTheSystem) {
  EXPECT_EQ(qvn::ProgramFolder(), qvn::test::BinDir());
  // The platform library is built into the program's folder too.
  EXPECT_EQ(qvn::ModuleFolderOf(reinterpret_cast<const void*>(&qvn::JoinPath)), qvn::test::BinDir());
  EXPECT_EQ(qvn::ModuleFolderOf(reinterpret_cast<const void*>(&AnchorInProgram)), qvn::test::BinDir());

  const std::string data = qvn::test::MakeTempDir() + "/new/data";
  setenv("QVN_DATA_DIR", data.c_str(), 1);
  EXPECT_EQ(qvn::DataFolder(), data);
  struct stat st;
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Read-only files: the program's folder first, then the data folder.
  EXPECT_EQ(qvn::FindReadOnlyFile("qvn-paths-test.ini"), "");
  qvn::test::WriteFile(data + "/qvn-paths-test.ini", "x");
  EXPECT_EQ(qvn::FindReadOnlyFile("qvn-paths-test.ini"), data + "/qvn-paths-test.ini");

  unsetenv("QVN_DATA_DIR");
  const std::string xdg = qvn::test::MakeTempDir();
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(qvn::DataFolder(), xdg + "/halvernbrastel");
  EXPECT_TRUE(qvn::IsDirectory(xdg + "/halvernbrastel"));
}

// Only a regular file within the bound is read; a pipe without a writer
// returns at once, a device is never read. The opening under it (used by
// every reader of named files, the mapping too) says why it refused, and
// what it opens reads blocking.
TEST(PathsTest, ReadRegularFileTakesOnlyRegularFilesWithinTheBound) {
  const std::string dir = qvn::test::MakeTempDir();
  const std::string file = qvn::JoinPath(dir, "a.txt"), pipe = qvn::JoinPath(dir, "pipe");
  qvn::test::WriteFile(file, "12345");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string none = qvn::JoinPath(dir, "none");
  const struct {
    std::string path;
    size_t max;
    bool read;
    int error;  // of the opening
  } cases[] = {{file, 5, true, 0},          {file, 4, false, 0},  {pipe, 100, false, EINVAL},
               {"/dev/zero", 100, false, EINVAL}, {dir, 100, false, EISDIR}, {none, 100, false, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.max));
    qvn::test::FifoWatch watch(c.path);
    std::string out = "kept";
    EXPECT_EQ(qvn::ReadRegularFile(c.path, out, c.max), c.read);
    EXPECT_EQ(out, c.read ? "12345" : "kept");
    EXPECT_EQ(qvn::IsRegularFile(c.path), c.path == file);
    struct stat st{};
    errno = 0;
    const int fd = qvn::OpenRegularFile(c.path, &st);
    EXPECT_EQ(fd >= 0, c.error == 0);
    if (fd >= 0) {
      EXPECT_EQ(st.st_size, 5);
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      close(fd);
    } else {
      EXPECT_EQ(errno, c.error);
    }
    qvn::MappedFile mapped;
    EXPECT_EQ(mapped.open(c.path), c.error == 0);
    EXPECT_FALSE(watch.Stop()) << "a reader waited on the pipe";
  }
}

}  // namespace
