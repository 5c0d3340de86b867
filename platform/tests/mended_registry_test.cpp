// A registry database mended by hand with sqlite3: a key made its own
// ancestor is still deleted with its tree, in bounded time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>

#include "qvn/settings/registry.h"
#include "testenv.h"

namespace {

using namespace qvn;

TEST(MendedRegistry, DeletingAKeyWhoseParentsFormACycleEnds) {
  const std::string path = test::MakeTempDir("reg") + "/mended.sqlite3";
  auto db = RegistryDb::Open(path);
  ASSERT_TRUE(db);
  RegKey a, b;
  ASSERT_EQ(RegKey::Create(db, RegRoot::CurrentUser, "software\\a\\b", b), RegStatus::Ok);
  ASSERT_EQ(RegKey::Open(db, RegRoot::CurrentUser, "software\\a", a), RegStatus::Ok);
  ASSERT_EQ(b.WriteString("v", "x"), RegStatus::Ok);
  // By hand: "a" becomes a child of its own child "b".
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "UPDATE keys SET parent = (SELECT id FROM keys WHERE folded = 'B') WHERE folded = 'A'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  auto done = std::async(std::launch::async, [&] { return a.DeleteSubKey("b"); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the delete never ended";
  EXPECT_EQ(done.get(), RegStatus::Ok);
  EXPECT_FALSE(b.Exists());
  EXPECT_FALSE(a.Exists());
}

}  // namespace
