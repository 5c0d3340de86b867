// The registry database as a user may leave it after mending it by hand:
// the input is a list of raw rows written straight into the tables (keys
// whose parents form cycles or point nowhere, values of stored types their
// readers do not expect, blobs where text belongs, big blobs), then every
// key reachable from the roots is walked through the registry's own reads,
// and some are written and deleted. Nothing may crash, hang or overrun.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzzfolder.h"
#include "fuzzinput.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"

namespace {

const std::string& DbPath() {
  static const std::string path = qvn::test::MakeFuzzFolder("registry") + "/registry.sqlite3";
  return path;
}

void RemoveDb() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((DbPath() + suffix).c_str());
}

void Run(sqlite3* db, const char* sql, qvn::test::FuzzInput& in, int kind) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  const int params = sqlite3_bind_parameter_count(s);
  for (int p = 1; p <= params; ++p) {
    const uint8_t how = in.byte();
    switch ((how + kind + p) % 6) {
      case 0: sqlite3_bind_int64(s, p, how % 8); break;
      case 1: sqlite3_bind_null(s, p); break;
      case 2: {
        const std::string t = in.bytes(23);
        sqlite3_bind_text(s, p, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      case 3: {
        const std::string b = in.bytes(23);
        sqlite3_bind_blob(s, p, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case 4: sqlite3_bind_double(s, p, static_cast<int8_t>(how) * 1e9); break;
      default: sqlite3_bind_zeroblob(s, p, (how & 0x0F) << 18); break;  // up to 4 MiB
    }
  }
  sqlite3_step(s);
  sqlite3_finalize(s);
}

void Walk(const qvn::RegKey& key, std::set<std::string>& seen, const std::string& path, int depth) {
  if (depth > 12 || !seen.insert(path).second || seen.size() > 200) return;
  std::vector<std::string> names;
  key.ValueNames(names);
  for (const std::string& name : names) {
    qvn::RegType type;
    std::string data, text;
    uint32_t number = 0;
    key.Query(name, type, data);
    key.ReadString(name, text);
    key.ReadNumber(name, number);
    qvn::ProfileNumberOf(text, 7);
  }
  key.SubKeyNames(names);
  for (const std::string& name : names) {
    qvn::RegKey sub;
    if (key.OpenSub(name, sub) == qvn::RegStatus::Ok) Walk(sub, seen, path + "\\" + name, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  RemoveDb();
  {
    auto made = qvn::RegistryDb::Open(DbPath());
    if (!made) std::abort();
  }
  qvn::test::FuzzInput in{data, size};
  sqlite3* raw = nullptr;
  if (sqlite3_open(DbPath().c_str(), &raw) != SQLITE_OK) std::abort();
  while (in.more()) {
    switch (in.byte() % 4) {
      case 0: Run(raw, "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(?1, ?2, ?3, ?4)", in, 0); break;
      case 1: Run(raw, "UPDATE keys SET parent = ?1 WHERE id = ?2", in, 1); break;
      case 2:
        Run(raw, "INSERT OR IGNORE INTO vals(key_id, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)", in, 2);
        break;
      default: Run(raw, "UPDATE vals SET data = ?1 WHERE id = ?2", in, 3); break;
    }
  }
  sqlite3_close(raw);

  auto db = qvn::RegistryDb::Open(DbPath());
  if (!db) return 0;
  for (const qvn::RegRoot root : {qvn::RegRoot::CurrentUser, qvn::RegRoot::ClassesRoot}) {
    qvn::RegKey key;
    if (qvn::RegKey::Open(db, root, "", key) != qvn::RegStatus::Ok) continue;
    std::set<std::string> seen;
    Walk(key, seen, "", 0);
    // Writes and deletes below keys whatever their parents are.
    std::vector<std::string> names;
    key.SubKeyNames(names);
    for (const std::string& name : names) {
      qvn::RegKey sub;
      if (key.CreateSub(name + "\\New", sub) == qvn::RegStatus::Ok) {
        sub.WriteString("s", "text");
        sub.WriteNumber("n", 42);
      }
      key.DeleteSubKey(name);
    }
  }
  return 0;
}
