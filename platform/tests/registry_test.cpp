/*
 * Drives the registry through its public calls against real database files: typed values, name
 * folding, subtree deletion, concurrent writers, batches and files that cannot be used. Calls that
 * are given no connection go to the process's own database, whose path QVN_REGISTRY can set, so
 * tests using it share its contents and need keys of their own. The other tests open a file in a
 * fresh temporary folder and pass the connection in. Many results are read back through a second
 * key handle or connection, which shows that the data was stored and not just held by the writer.
 */
#include "qvn/settings/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "qvn/text/text.h"
#include "testenv.h"

namespace qvn {
namespace {

const char* kLorvexKey = "software\\Halvern Brastel\\QVN2000\\Lorvex4";

// Sets an environment variable for one scope.
class EnvGuard {
 public:
  // A null `value` unsets the variable for the scope. The old value is copied first, because
  // setenv may invalidate the pointer getenv returned.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Guards on one variable must end in reverse order, as locals do: each puts back what it found,
  // so the outermost restores the original state.
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, not copied: the name must outlive the guard, as a string literal does.
  const char* name_;
  // Empty means the variable was not set, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

TEST(Registry, ValuesKeepTheirTypeAndRoundTrip) {
  // A key of its own: other tests of this program write the browser's key
  // into the same private registry, in any order.
  const char* kRoundTripKey = "software\\Halvern Brastel\\QVN2000\\RoundTrip";
  RegKey key;
  bool created = false;
  // `created` is true only if the key is new, and this test leaves the key behind, so it counts on
  // a registry that has not seen it before.
  ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, kRoundTripKey, key, &created), RegStatus::Ok);
  EXPECT_TRUE(created);
  const std::string title = std::string(Sj("ﾀｲﾄﾙ")) + "\\" + Sj("表示");  // 0x5C trail byte inside
  ASSERT_EQ(key.WriteString("Title0", title), RegStatus::Ok);
  // Above the largest signed 32-bit number, so a detour through a signed or narrower type would
  // show.
  ASSERT_EQ(key.WriteNumber("nDllNum", 0xFFFFFFFEu), RegStatus::Ok);
  // The empty name is a valid value name, and an empty string is a stored value, distinct from a
  // missing one.
  ASSERT_EQ(key.WriteString("", "default"), RegStatus::Ok);
  ASSERT_EQ(key.WriteString("Empty", ""), RegStatus::Ok);

  RegKey again;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "SOFTWARE\\halvern brastel\\qvn2000\\ROUNDTRIP", again),
            RegStatus::Ok);
  std::string s;
  uint32_t n = 0;
  RegType type = RegType::None;
  EXPECT_EQ(again.ReadString("TITLE0", s, &type), RegStatus::Ok);
  EXPECT_EQ(s, title);
  EXPECT_EQ(type, RegType::String);
  EXPECT_EQ(again.ReadNumber("ndllnum", n, &type), RegStatus::Ok);
  EXPECT_EQ(n, 0xFFFFFFFEu);
  EXPECT_EQ(type, RegType::Number);
  EXPECT_EQ(again.ReadString("", s), RegStatus::Ok);
  EXPECT_EQ(s, "default");
  EXPECT_EQ(again.ReadString("Empty", s), RegStatus::Ok);
  EXPECT_EQ(s, "");

  // Reading with the other type tells the caller what is stored.
  s = "untouched";
  // A read of the wrong type leaves the output alone but still reports the stored type, so the
  // caller can pick the right read.
  EXPECT_EQ(again.ReadString("nDllNum", s, &type), RegStatus::WrongType);
  EXPECT_EQ(type, RegType::Number);
  EXPECT_EQ(s, "untouched");
  EXPECT_EQ(again.ReadNumber("Title0", n, &type), RegStatus::WrongType);
  EXPECT_EQ(type, RegType::String);
  std::string raw;
  EXPECT_EQ(again.Query("nDllNum", type, raw), RegStatus::Ok);
  // Query hands out the stored bytes: 0xFFFFFFFE comes back low byte first.
  EXPECT_EQ(raw, std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(again.ReadString("Missing", s, &type), RegStatus::NotFound);
  // `type` held a real type from the calls before, so the failed read itself must have reset it.
  EXPECT_EQ(type, RegType::None);

  // A write replaces the value and its type; the first spelling stays.
  ASSERT_EQ(again.WriteNumber("TITLE0", 7), RegStatus::Ok);
  // Written through `again`, read through `key`: two handles on one key see the same values.
  EXPECT_EQ(key.ReadNumber("Title0", n), RegStatus::Ok);
  EXPECT_EQ(n, 7u);
  std::vector<std::string> names;
  ASSERT_EQ(key.ValueNames(names), RegStatus::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"Title0", "nDllNum", "", "Empty"}));  // creation order

  EXPECT_EQ(key.DeleteValue("empty"), RegStatus::Ok);
  EXPECT_EQ(key.DeleteValue("empty"), RegStatus::NotFound);
  EXPECT_FALSE(key.ValueExists("Empty"));

  // The roots are apart.
  EXPECT_FALSE(RegKeyExists(RegRoot::ClassesRoot, kRoundTripKey));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, kRoundTripKey));
}

// In Shift-JIS a trail byte can have the value of an ASCII letter. Folding byte by byte would turn
// 83 41 into 83 61 and make two different characters one name, so folding has to go character by
// character.
TEST(Registry, NamesFoldOnlyAsciiLettersOutsideDoubleByteCharacters) {
  const std::string a = Sj("ア"), di = Sj("ヂ");
  ASSERT_EQ(a, "\x83\x41");
  ASSERT_EQ(di, "\x83\x61");  // differs from "ア" only in a trail byte 'A' / 'a'
  RegKey base;
  ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "software\\Test", base), RegStatus::Ok);

  // `same` says whether both spellings must reach one entry. The loop applies it to key names and
  // then to value names.
  struct Case {
    std::string first, second;
    bool same;
  } cases[] = {
      {"ABC", "abc", true},
      {a + "abc", a + "ABC", true},
      {a, di, false},
      {a + "x", di + "X", false},
      {std::string(Sj("ﾃｯｻﾘｰ32")), std::string(Sj("ﾃｯｻﾘｰ32")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SjisToUtf8(c.first) + " / " + SjisToUtf8(c.second));
    RegKey k1, k2;
    ASSERT_EQ(base.CreateSub(c.first, k1), RegStatus::Ok);
    bool created = false;
    ASSERT_EQ(base.CreateSub(c.second, k2, &created), RegStatus::Ok);
    EXPECT_EQ(created, !c.same);
    // Both value names go into one key: if they fold together, "two" replaces "one" and one name
    // is left, otherwise there are two.
    ASSERT_EQ(k1.WriteString(c.first, "one"), RegStatus::Ok);
    ASSERT_EQ(k1.WriteString(c.second, "two"), RegStatus::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(k1.ValueNames(names), RegStatus::Ok);
    EXPECT_EQ(names.size(), c.same ? 1u : 2u);
    EXPECT_EQ(names[0], c.first);  // spelling as first written
    ASSERT_EQ(base.DeleteSubKey(c.first), RegStatus::Ok);
    // When the names are the same, the delete before has already removed the key. When they
    // differ, the second key must have survived it.
    ASSERT_EQ(base.DeleteSubKey(c.second), c.same ? RegStatus::NotFound : RegStatus::Ok);
  }
}

TEST(Registry, DeleteKeyTakesItsWholeTreeAndEnumerationIsByName) {
  RegKey root;
  ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "software\\Halvern Brastel\\QVN2000\\TreeTest", root),
            RegStatus::Ok);
  // dir01 is made before dir00, so the sorted lists below cannot come from creation order. One
  // call also makes the missing parents, as for "clipartDir\\dir00\\deep".
  for (const char* path : {"layfileDir\\dir01", "layfileDir\\dir00", "BasePath", "clipartDir\\dir00\\deep"}) {
    RegKey k;
    ASSERT_EQ(root.CreateSub(path, k), RegStatus::Ok);
    ASSERT_EQ(k.WriteString("title", path), RegStatus::Ok);
  }
  std::vector<std::string> names;
  ASSERT_EQ(root.SubKeyNames(names), RegStatus::Ok);
  // Only direct children are listed, not dir00 or deep.
  EXPECT_EQ(names, (std::vector<std::string>{"BasePath", "clipartDir", "layfileDir"}));
  RegKey lay;
  ASSERT_EQ(root.OpenSub("LAYFILEDIR", lay), RegStatus::Ok);
  ASSERT_EQ(lay.SubKeyNames(names), RegStatus::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"dir00", "dir01"}));

  RegKey deep;
  // Opened before the delete, to see what a handle does once its key has gone with a parent's
  // tree.
  ASSERT_EQ(root.OpenSub("clipartDir\\dir00\\deep", deep), RegStatus::Ok);
  EXPECT_EQ(RegDeleteKey(RegRoot::CurrentUser, "software\\halvern brastel\\qvn2000\\treetest\\clipartdir"),
            RegStatus::Ok);
  EXPECT_FALSE(root.SubKeyExists("clipartDir"));
  EXPECT_FALSE(deep.Exists());
  std::string s;
  EXPECT_EQ(deep.ReadString("title", s), RegStatus::NotFound);  // a handle to a deleted key
  EXPECT_EQ(deep.WriteString("title", "x"), RegStatus::NotFound);
  EXPECT_TRUE(root.SubKeyExists("layfileDir\\dir01"));
  // An empty name is refused rather than taken as the key itself, which would delete the whole
  // tree.
  EXPECT_EQ(root.DeleteSubKey(""), RegStatus::InvalidName);
  EXPECT_EQ(RegDeleteKey(RegRoot::CurrentUser, "software\\nothing"), RegStatus::NotFound);
}

// Two processes each write 200 values, one transaction each, into one key
// at the same time; none may be lost.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  // Nothing opens this file before the fork; each child makes its own connection, since an SQLite
  // connection must not be carried across one.
  const std::string path = test::MakeTempDir("reg") + "/shared.sqlite3";
  constexpr int kEach = 200;
  // A starting gate: the children block in read until every write end is closed, so both begin at
  // about the same time.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own copy of the write end would never see end of file and would wait
      // forever.
      close(gate[1]);
      char b;
      if (read(gate[0], &b, 1) < 0) _exit(3);  // released when the parent closes the pipe
      auto db = RegistryDb::Open(path);
      // Exit codes tell the step that failed: 1 open, 2 create or write, 3 the gate. _exit skips
      // the exit handlers and buffered output inherited from the test program.
      if (!db) _exit(1);
      for (int i = 0; i < kEach; ++i) {
        RegKey key;
        // Create runs in each round, so the children also race to make the key itself; later
        // rounds find it there.
        if (RegKey::Create(db, RegRoot::CurrentUser, "software\\Shared", key) != RegStatus::Ok) _exit(2);
        if (key.WriteNumber("p" + std::to_string(c) + "_" + std::to_string(i), static_cast<uint32_t>(i)) !=
            RegStatus::Ok)
          _exit(2);
      }
      _exit(0);
    }
    children[c] = pid;
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    pid_t got = 0;
    // Bounded wait: a hung child is killed and reported.
    for (int tries = 0; tries < 1200 && (got = waitpid(pid, &status, WNOHANG)) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Still 0 after 1200 tries of 50 ms, about a minute. The waitpid after the kill collects the
    // dead child.
    if (got == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "writer process did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  auto db = RegistryDb::Open(path);
  ASSERT_TRUE(db);
  RegKey key;
  ASSERT_EQ(RegKey::Open(db, RegRoot::CurrentUser, "software\\shared", key), RegStatus::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(key.ValueNames(names), RegStatus::Ok);
  // The names p0_0 to p1_199 are all different, so 400 distinct ones mean that neither process
  // overwrote or lost a write.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 2u * kEach);
  uint32_t n = 0;
  EXPECT_EQ(key.ReadNumber("p1_199", n), RegStatus::Ok);
  EXPECT_EQ(n, 199u);
}

// A batch's writes reach the file together: another connection sees none
// of them before the outermost batch commits, and all of them after.
TEST(Registry, ABatchCommitsItsWritesTogether) {
  const std::string path = test::MakeTempDir("batch") + "/registry.sqlite3";
  auto writer = RegistryDb::Open(path);
  auto reader = RegistryDb::Open(path);
  ASSERT_TRUE(writer && reader);
  RegKey seen;
  {
    RegWriteBatch batch(writer);
    RegKey key;
    // Creating the key belongs to the batch too, which is why the reader below does not find even
    // the key.
    ASSERT_EQ(RegKey::Create(writer, RegRoot::CurrentUser, "software\\Batch", key), RegStatus::Ok);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(key.WriteNumber("v" + std::to_string(i), uint32_t(i)), RegStatus::Ok);
    uint32_t n = 0;
    EXPECT_EQ(key.ReadNumber("v99", n), RegStatus::Ok);  // the writer reads its own writes
    EXPECT_EQ(RegKey::Open(reader, RegRoot::CurrentUser, "software\\Batch", seen), RegStatus::NotFound);
    {
      RegWriteBatch inner(writer);
      EXPECT_EQ(key.WriteString("s", "x"), RegStatus::Ok);
      EXPECT_TRUE(inner.Commit());  // nested: commits nothing yet
    }
    EXPECT_EQ(RegKey::Open(reader, RegRoot::CurrentUser, "software\\Batch", seen), RegStatus::NotFound);
    EXPECT_TRUE(batch.Commit());
  }
  ASSERT_EQ(RegKey::Open(reader, RegRoot::CurrentUser, "software\\Batch", seen), RegStatus::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(seen.ValueNames(names), RegStatus::Ok);
  // The 100 numbers and the string "s" from the nested batch.
  EXPECT_EQ(names.size(), 101u);
  // Without a batch each write is stored at once again.
  RegKey key;
  ASSERT_EQ(RegKey::Create(writer, RegRoot::CurrentUser, "software\\Batch", key), RegStatus::Ok);
  ASSERT_EQ(key.WriteString("after", "y"), RegStatus::Ok);
  // `seen` was opened before this write and needs no reopening to find it.
  EXPECT_TRUE(seen.ValueExists("after"));
}

TEST(Registry, UnusableDatabaseFailsCleanly) {
  const std::string dir = test::MakeTempDir("bad");
  test::WriteFile(dir + "/plainfile", "x");
  const std::string garbage = std::string(4096, '\x5A');
  test::WriteFile(dir + "/corrupt.sqlite3", garbage);

  // Three ways to fail: a parent that is a plain file, a path that is a folder, and a file that
  // holds no database.
  for (const std::string& path : {dir + "/plainfile/registry.sqlite3", dir, dir + "/corrupt.sqlite3"}) {
    SCOPED_TRACE(path);
    RegStatus st = RegStatus::Ok;
    EXPECT_EQ(RegistryDb::Open(path, &st), nullptr);
    EXPECT_EQ(st, RegStatus::Failed);
    RegKey key;
    // A null connection gives Failed and leaves the key invalid; writing through an invalid key
    // then gives NotFound.
    EXPECT_EQ(RegKey::Create(nullptr, RegRoot::CurrentUser, "software", key), RegStatus::Failed);
    EXPECT_FALSE(key.valid());
    EXPECT_EQ(key.WriteString("x", "y"), RegStatus::NotFound);
  }
  EXPECT_EQ(test::ReadFile(dir + "/corrupt.sqlite3"), garbage);  // left as it was

  // The process's database at an unusable path: every call fails, none crashes.
  EnvGuard env("QVN_REGISTRY", (dir + "/plainfile/registry.sqlite3").c_str());
  RegKey key;
  EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, "software", key), RegStatus::Failed);
  // The answer is only true or false, so an unusable database looks like a missing key, even for
  // the root.
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, ""));
}

TEST(Registry, DatabaseDamagedInsideIsRefusedWhenItOpens) {
  const std::string path = test::MakeTempDir("damaged") + "/registry.sqlite3";
  {
    // The block ends the connection before the file is read and overwritten below.
    auto db = RegistryDb::Open(path);
    ASSERT_NE(db, nullptr);
    RegKey key;
    ASSERT_EQ(RegKey::Create(db, RegRoot::CurrentUser, kLorvexKey, key), RegStatus::Ok);
    // 80 values of 600 bytes are 48,000 bytes, more than the eight pages (32,768) asked for below.
    for (int i = 0; i < 80; ++i)
      ASSERT_EQ(key.WriteString("Value" + std::to_string(i), std::string(600, 'v')), RegStatus::Ok);
  }
  // One page in the middle of the file overwritten, the first page intact.
  std::string bytes = test::ReadFile(path);
  const size_t pageSize = 4096;
  ASSERT_GE(bytes.size(), 8 * pageSize);
  // With 14 pages this is page 7, at offset 28,672. A look at the file's header alone would not
  // notice the damage.
  const size_t page = bytes.size() / pageSize / 2;
  bytes.replace(page * pageSize, pageSize, std::string(pageSize, '\x5A'));
  test::WriteFile(path, bytes);

  testing::internal::CaptureStderr();
  RegStatus st = RegStatus::Ok;
  EXPECT_EQ(RegistryDb::Open(path, &st), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st, RegStatus::Failed);
  EXPECT_NE(said.find("\"" + path + "\""), std::string::npos) << said;
  EXPECT_NE(said.find("damaged"), std::string::npos) << said;
  EXPECT_EQ(test::ReadFile(path), bytes);  // left as it was, for the user to mend

  // The process's database: every call fails at once.
  EnvGuard env("QVN_REGISTRY", path.c_str());
  RegKey key;
  testing::internal::CaptureStderr();
  // Failed, not NotFound: the caller can tell a broken database from a missing key.
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, kLorvexKey, key), RegStatus::Failed);
  testing::internal::GetCapturedStderr();
}

TEST(Registry, DefaultPathFollowsTheEnvironmentAndMakesAPrivateFolder) {
  const std::string dir = test::MakeTempDir("cfg");
  // QVN_REGISTRY wins over XDG_CONFIG_HOME, so it has to be unset before the folder rule can show.
  EnvGuard noOverride("QVN_REGISTRY", nullptr);
  EnvGuard config("XDG_CONFIG_HOME", dir.c_str());
  EXPECT_EQ(RegistryDb::DefaultPath(), dir + "/halvernbrastel/registry.sqlite3");
  // This call opens the database and so makes the folder checked next; the empty path names the
  // root, which exists in a new database.
  ASSERT_TRUE(RegKeyExists(RegRoot::ClassesRoot, ""));
  struct stat st;
  ASSERT_EQ(stat((dir + "/halvernbrastel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EnvGuard override("QVN_REGISTRY", "/x/y.sqlite3");
  EXPECT_EQ(RegistryDb::DefaultPath(), "/x/y.sqlite3");
}

}  // namespace
}  // namespace qvn
