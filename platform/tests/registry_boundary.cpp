// A registry write that runs out of memory part-way takes its change back:
// each write is repeated with each of its allocations failing in turn, and
// afterwards the same connection and another one still write.
#include <gtest/gtest.h>

#include <string>

#include "failingnew.h"
#include "qvn/settings/registry.h"
#include "testenv.h"

namespace qvn {
namespace {

// One sweep of `write` with every allocation failing in turn; an exception
// may leave it (the callers' boundaries end those), nothing else is checked.
void SweepWrite(const std::function<void()>& write) {
  test::SweepFailingAllocations([&] {
    try {
      write();
    } catch (...) {
    }
    return true;
  });
}

TEST(RegistryOutOfMemory, AFailedWriteLeavesNoTransactionOpen) {
  const std::string path = test::MakeTempDir("regmem") + "/registry.sqlite3";
  auto db = RegistryDb::Open(path);
  ASSERT_TRUE(db);
  const char* kKey = "software\\Halvern Brastel\\QVN2000\\Sweep";
  struct Row {
    const char* what;
    std::function<void()> write;
  };
  const Row rows[] = {
      {"create", [&] { RegKey k; RegKey::Create(db, RegRoot::CurrentUser, std::string(kKey) + "\\Sub", k); }},
      {"string", [&] { RegKey k; if (RegKey::Create(db, RegRoot::CurrentUser, kKey, k) == RegStatus::Ok) k.WriteString("s", std::string(300, 'x')); }},
      {"number", [&] { RegKey k; if (RegKey::Create(db, RegRoot::CurrentUser, kKey, k) == RegStatus::Ok) k.WriteNumber("n", 7); }},
      {"delete", [&] { RegKey k; if (RegKey::Create(db, RegRoot::CurrentUser, kKey, k) == RegStatus::Ok) k.DeleteSubKey("Sub"); }},
      {"batch", [&] {
         RegWriteBatch batch(db);
         RegKey k;
         if (RegKey::Create(db, RegRoot::CurrentUser, kKey, k) == RegStatus::Ok) k.WriteString("b", "y");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SweepWrite(row.write);
    RegKey key;
    ASSERT_EQ(RegKey::Create(db, RegRoot::CurrentUser, kKey, key), RegStatus::Ok);
    EXPECT_EQ(key.WriteString("after", row.what), RegStatus::Ok);
    // Another connection (another program) is not kept out by a lock left behind.
    auto other = RegistryDb::Open(path);
    ASSERT_TRUE(other);
    RegKey seen;
    ASSERT_EQ(RegKey::Create(other, RegRoot::CurrentUser, kKey, seen), RegStatus::Ok);
    EXPECT_EQ(seen.WriteNumber("other", 1), RegStatus::Ok);
    std::string value;
    EXPECT_EQ(seen.ReadString("after", value), RegStatus::Ok);
    EXPECT_EQ(value, row.what);
  }
}

}  // namespace
}  // namespace qvn
