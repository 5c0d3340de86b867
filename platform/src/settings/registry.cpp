#include "qvn/settings/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "qvn/text/text.h"

namespace qvn {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x51564E52;  // "QVNR"
constexpr int kBusyTimeoutMs = 10000;

// The schema (documented in the README). Names are TEXT holding CP932 bytes
// as they are; `folded` is our upper-cased form and the only one compared.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id     INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name   TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
  id     INTEGER PRIMARY KEY,
  key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name   TEXT NOT NULL,
  folded TEXT NOT NULL,
  type   INTEGER NOT NULL CHECK(type IN (1, 4)),
  data   NOT NULL,
  UNIQUE(key_id, folded));
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (2, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT');
)sql";

// Makes the folder of a file and its missing parents, each new one 0700.
bool MakeParentFolders(const std::string& filePath) {
  size_t slash = filePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = filePath.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeParentFolders(dir)) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

struct RegistryDb::Impl {
  std::string path;
  sqlite3* db = nullptr;
  pid_t pid = 0;
  std::mutex mu;
  int batches = 0;  // RegWriteBatch objects holding the open transaction
  // The statements of the frequent queries, prepared once per connection
  // (preparing costs more than running them); keyed by their literal text.
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  std::map<const char*, Kept> kept;

  ~Impl() {
    // A connection inherited through fork belongs to the parent: leave it.
    if (!db || pid != getpid()) return;
    for (auto& [sql, k] : kept) sqlite3_finalize(k.stmt);
    sqlite3_close(db);
  }
  bool usable() const { return db && pid == getpid(); }
  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

namespace {

using Impl = RegistryDb::Impl;

// A prepared statement, finalised on scope exit. A kept one (`sql` must be
// a string literal) is prepared once per connection and only reset; while
// it is in use a nested user of the same text gets one of its own.
class Stmt {
 public:
  Stmt(Impl& d, const char* sql, bool keep = false) {
    if (keep) {
      Impl::Kept& k = d.kept[sql];
      if (!k.busy && (k.stmt || sqlite3_prepare_v3(d.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &k.stmt, nullptr) ==
                                    SQLITE_OK)) {
        k.busy = true;
        kept_ = &k;
        s_ = k.stmt;
        return;
      }
    }
    if (sqlite3_prepare_v2(d.db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Stmt() {
    if (!kept_) {
      sqlite3_finalize(s_);
      return;
    }
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    kept_->busy = false;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return s_ != nullptr; }
  Stmt& text(int i, std::string_view v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& blob(int i, std::string_view v) {
    if (s_) sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& num(int i, int64_t v) {
    if (s_) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or an error code.
  int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  bool run() { return step() == SQLITE_DONE; }
  int64_t colNum(int i) { return sqlite3_column_int64(s_, i); }
  int colType(int i) { return sqlite3_column_type(s_, i); }
  std::string colBytes(int i) {
    const void* p = sqlite3_column_blob(s_, i);
    int n = sqlite3_column_bytes(s_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  Impl::Kept* kept_ = nullptr;
};

// Runs one statement of no result through a kept statement.
bool RunKept(Impl& d, const char* sql) { return Stmt(d, sql, true).run(); }

// Takes back an unfinished change. Plain statements, so that it allocates
// nothing of ours and works while memory runs out.
void UndoChange(Impl& d, bool batched) {
  if (batched) {
    d.exec("ROLLBACK TO one_change");
    d.exec("RELEASE one_change");
  } else {
    d.exec("ROLLBACK");
  }
}

// Runs `body` inside an immediate transaction; commits only when it gives Ok.
// Inside a batch's transaction a savepoint keeps each change whole. Whatever
// `body` throws (out of memory) takes the change back first: a transaction
// left open would keep the database's write lock and fail every later write.
template <class F>
RegStatus InWriteTransaction(Impl& d, F&& body) {
  const bool batched = d.batches > 0;
  if (!RunKept(d, batched ? "SAVEPOINT one_change" : "BEGIN IMMEDIATE")) return RegStatus::Failed;
  RegStatus st = RegStatus::Failed;
  try {
    st = body();
    if (st == RegStatus::Ok) {
      if (RunKept(d, batched ? "RELEASE one_change" : "COMMIT")) return st;
      st = RegStatus::Failed;
    }
  } catch (...) {
    UndoChange(d, batched);
    throw;
  }
  UndoChange(d, batched);
  return st;
}

// Splits a key path at its backslashes (never at a trail byte); empty parts
// (doubled, leading or trailing backslashes) are skipped.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = FindByte(path, '\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// 1 when the key exists, 0 when not, -1 on a database error.
int KeyAlive(Impl& d, int64_t id) {
  Stmt s(d, "SELECT 1 FROM keys WHERE id = ?1", true);
  int rc = s.num(1, id).step();
  return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

// Child key id by (upper-cased) name: >0 found, 0 missing, -1 error.
int64_t ChildId(Impl& d, int64_t parent, std::string_view name) {
  Stmt s(d, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", true);
  int rc = s.num(1, parent).text(2, AsciiUpper(name)).step();
  if (rc == SQLITE_ROW) return s.colNum(0);
  return rc == SQLITE_DONE ? 0 : -1;
}

// Follows the path from key `from`. With `create` (inside a write
// transaction) missing parts are made; `created` tells whether the last was.
RegStatus Walk(Impl& d, int64_t from, std::string_view path, bool create, int64_t& id, bool& created) {
  created = false;
  int alive = KeyAlive(d, from);
  if (alive <= 0) return alive < 0 ? RegStatus::Failed : RegStatus::NotFound;
  id = from;
  for (std::string_view part : SplitKeyPath(path)) {
    int64_t child = ChildId(d, id, part);
    if (child < 0) return RegStatus::Failed;
    created = child == 0;
    if (created) {
      if (!create) return RegStatus::NotFound;
      Stmt ins(d, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)", true);
      if (!ins.num(1, id).text(2, part).text(3, AsciiUpper(part)).run()) return RegStatus::Failed;
      child = sqlite3_last_insert_rowid(d.db);
    }
    id = child;
  }
  return RegStatus::Ok;
}

RegStatus Resolve(Impl& d, int64_t from, std::string_view path, int64_t& id) {
  bool created;
  return Walk(d, from, path, false, id, created);
}

RegStatus WriteValue(Impl& d, int64_t key, std::string_view name, RegType type, std::string_view bytes,
                     uint32_t number) {
  return InWriteTransaction(d, [&] {
    int alive = KeyAlive(d, key);
    if (alive <= 0) return alive < 0 ? RegStatus::Failed : RegStatus::NotFound;
    Stmt s(d,
           "INSERT INTO vals(key_id, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
           "ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
           true);
    s.num(1, key).text(2, name).text(3, AsciiUpper(name)).num(4, static_cast<int64_t>(type));
    if (type == RegType::String)
      s.blob(5, bytes);
    else
      s.num(5, number);
    return s.run() ? RegStatus::Ok : RegStatus::Failed;
  });
}

std::string NumberBytes(uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  return std::string(b, 4);
}

// A file damaged inside (an overwritten page) opens without complaint and
// then fails call by call; the quick check finds that at once. The check is
// bounded: when it cannot finish in time, the file is used unchecked.
constexpr auto kIntegrityCheckLimit = std::chrono::seconds(5);

// False with the first problem found when the file is damaged.
bool IntegrityHolds(Impl& d, std::string& problem) {
  const auto deadline = std::chrono::steady_clock::now() + kIntegrityCheckLimit;
  sqlite3_progress_handler(
      d.db, 1000,
      [](void* end) { return std::chrono::steady_clock::now() > *static_cast<decltype(deadline)*>(end) ? 1 : 0; },
      const_cast<void*>(static_cast<const void*>(&deadline)));
  Stmt s(d, "PRAGMA quick_check(1)");
  const int rc = s.step();
  const std::string first = rc == SQLITE_ROW ? s.colBytes(0) : std::string();
  const bool interrupted = sqlite3_errcode(d.db) == SQLITE_INTERRUPT;
  sqlite3_progress_handler(d.db, 0, nullptr, nullptr);
  if (rc == SQLITE_ROW && first == "ok") return true;
  if (interrupted) {
    std::fprintf(stderr, "registry: \"%s\" not checked: the check took too long\n", d.path.c_str());
    return true;
  }
  problem = rc == SQLITE_ROW ? first : sqlite3_errmsg(d.db);
  for (char& c : problem)
    if (c == '\n') c = ' ';
  return false;
}

bool OpenConnection(Impl& d, std::string& error) {
  if (!MakeParentFolders(d.path)) {
    error = "cannot make the folder";
    return false;
  }
  int rc = sqlite3_open_v2(d.path.c_str(), &d.db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = d.db ? sqlite3_errmsg(d.db) : "out of memory";
    return false;
  }
  sqlite3_extended_result_codes(d.db, 1);
  sqlite3_busy_timeout(d.db, kBusyTimeoutMs);
  auto fail = [&] {
    error = sqlite3_errmsg(d.db);
    return false;
  };
  if (std::string problem; !IntegrityHolds(d, problem)) {
    error = "damaged (" + problem + ")";
    return false;
  }

  // Checked and set up inside one immediate transaction, so that programs
  // opening a new file at the same time see it either empty or complete.
  if (!d.exec("BEGIN IMMEDIATE")) return fail();
  auto abandon = [&](const char* why) {
    error = why ? why : sqlite3_errmsg(d.db);
    d.exec("ROLLBACK");
    return false;
  };
  auto pragma = [&](const char* sql, int64_t& out) {
    Stmt s(d, sql);
    if (s.step() != SQLITE_ROW) return false;
    out = s.colNum(0);
    return true;
  };
  int64_t appId = 0, tables = 0, version = 0;
  if (!pragma("PRAGMA application_id", appId) || !pragma("SELECT count(*) FROM sqlite_master", tables) ||
      !pragma("PRAGMA user_version", version))
    return abandon(nullptr);
  // A file that is some other database is not ours to change.
  if (tables > 0 && appId != kApplicationId) return abandon("not a registry database");
  if (version > kSchemaVersion) return abandon("registry database of a newer schema");
  if (version < kSchemaVersion) {
    std::string setup = std::string(kSchema) + "PRAGMA application_id=" + std::to_string(kApplicationId) +
                        ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (!d.exec(setup.c_str())) return abandon(nullptr);
  }
  if (!d.exec("COMMIT")) return abandon(nullptr);
  // Persistent once set; when another program holds the file right now it
  // has set the mode already or will.
  d.exec("PRAGMA journal_mode=WAL");
  if (!d.exec("PRAGMA foreign_keys=ON")) return fail();
  return true;
}

}  // namespace

RegistryDb::RegistryDb(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryDb::~RegistryDb() = default;

const std::string& RegistryDb::path() const { return impl_->path; }

std::shared_ptr<RegistryDb> RegistryDb::Open(const std::string& nativePath, RegStatus* status) {
  auto impl = std::make_unique<Impl>();
  impl->path = nativePath;
  impl->pid = getpid();
  std::string error;
  if (nativePath.empty() || !OpenConnection(*impl, error)) {
    std::fprintf(stderr, "registry: cannot open \"%s\": %s\n", nativePath.c_str(),
                 nativePath.empty() ? "no path" : error.c_str());
    if (status) *status = RegStatus::Failed;
    return nullptr;
  }
  if (status) *status = RegStatus::Ok;
  return std::shared_ptr<RegistryDb>(new RegistryDb(std::move(impl)));
}

std::string RegistryDb::DefaultPath() {
  if (const char* p = std::getenv("QVN_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/halvernbrastel/registry.sqlite3";
}

std::shared_ptr<RegistryDb> RegistryDb::Default() {
  static std::mutex mu;
  static std::shared_ptr<RegistryDb>* current = new std::shared_ptr<RegistryDb>();
  std::lock_guard<std::mutex> lock(mu);
  const std::string path = DefaultPath();
  if (*current && (!(*current)->impl_->usable() || (*current)->path() != path)) current->reset();
  if (!*current) *current = Open(path);
  return *current;
}

// ---------------------------------------------------------------- RegKey

namespace {

// Locks the key's database for one call; the call fails when the
// connection belongs to another process (inherited through fork).
struct Session {
  explicit Session(Impl* impl) : d(impl), lock(impl->mu) {}
  bool usable() const { return d->usable(); }
  Impl* d;
  std::lock_guard<std::mutex> lock;
};

}  // namespace

RegWriteBatch::RegWriteBatch(std::shared_ptr<RegistryDb> db) : db_(std::move(db)) {
  if (!db_) return;
  Session s(db_->impl_.get());
  if (!s.usable()) return;
  if (s.d->batches == 0 && !s.d->exec("BEGIN IMMEDIATE")) return;
  ++s.d->batches;
  held_ = true;
}

RegWriteBatch::~RegWriteBatch() { Commit(); }

bool RegWriteBatch::Commit() {
  if (!held_) return true;
  held_ = false;
  Session s(db_->impl_.get());
  if (!s.usable() || --s.d->batches > 0) return true;
  if (s.d->exec("COMMIT")) return true;
  s.d->exec("ROLLBACK");
  return false;
}

RegStatus RegKey::Open(RegRoot root, std::string_view path, RegKey& out) {
  auto db = RegistryDb::Default();
  if (!db) return RegStatus::Failed;
  return Open(db, root, path, out);
}

RegStatus RegKey::Create(RegRoot root, std::string_view path, RegKey& out, bool* created) {
  auto db = RegistryDb::Default();
  if (!db) return RegStatus::Failed;
  return Create(db, root, path, out, created);
}

RegStatus RegKey::Open(const std::shared_ptr<RegistryDb>& db, RegRoot root, std::string_view path,
                       RegKey& out) {
  if (!db) return RegStatus::Failed;
  return RegKey(db, root, static_cast<int64_t>(root)).OpenSub(path, out);
}

RegStatus RegKey::Create(const std::shared_ptr<RegistryDb>& db, RegRoot root, std::string_view path,
                         RegKey& out, bool* created) {
  if (!db) return RegStatus::Failed;
  return RegKey(db, root, static_cast<int64_t>(root)).CreateSub(path, out, created);
}

RegStatus RegKey::OpenSub(std::string_view path, RegKey& out) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  int64_t id = 0;
  RegStatus st = Resolve(*s.d, id_, path, id);
  if (st == RegStatus::Ok) out = RegKey(db_, root_, id);
  return st;
}

RegStatus RegKey::CreateSub(std::string_view path, RegKey& out, bool* created) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  int64_t id = 0;
  bool made = false;
  RegStatus st = InWriteTransaction(*s.d, [&] { return Walk(*s.d, id_, path, true, id, made); });
  if (st == RegStatus::Ok) {
    out = RegKey(db_, root_, id);
    if (created) *created = made;
  }
  return st;
}

bool RegKey::SubKeyExists(std::string_view path) const {
  RegKey sub;
  return OpenSub(path, sub) == RegStatus::Ok;
}

bool RegKey::Exists() const {
  if (!db_) return false;
  Session s(db_->impl_.get());
  return s.usable() && KeyAlive(*s.d, id_) == 1;
}

RegStatus RegKey::Query(std::string_view name, RegType& type, std::string& data) const {
  type = RegType::None;
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  Stmt q(*s.d, "SELECT type, data FROM vals WHERE key_id = ?1 AND folded = ?2", true);
  int rc = q.num(1, id_).text(2, AsciiUpper(name)).step();
  if (rc == SQLITE_DONE) {
    int alive = KeyAlive(*s.d, id_);
    return alive < 0 ? RegStatus::Failed : RegStatus::NotFound;
  }
  if (rc != SQLITE_ROW) return RegStatus::Failed;
  if (q.colNum(0) == static_cast<int64_t>(RegType::Number)) {
    type = RegType::Number;
    data = NumberBytes(static_cast<uint32_t>(q.colNum(1)));
  } else {
    type = RegType::String;
    data = q.colBytes(1);
  }
  return RegStatus::Ok;
}

RegStatus RegKey::ReadString(std::string_view name, std::string& out, RegType* type) const {
  RegType t;
  std::string data;
  RegStatus st = Query(name, t, data);
  if (type) *type = t;
  if (st != RegStatus::Ok) return st;
  if (t != RegType::String) return RegStatus::WrongType;
  size_t zero = data.find('\0');
  if (zero != std::string::npos) data.resize(zero);
  out = std::move(data);
  return RegStatus::Ok;
}

RegStatus RegKey::ReadNumber(std::string_view name, uint32_t& out, RegType* type) const {
  RegType t;
  std::string data;
  RegStatus st = Query(name, t, data);
  if (type) *type = t;
  if (st != RegStatus::Ok) return st;
  if (t != RegType::Number || data.size() != 4) return RegStatus::WrongType;
  out = static_cast<uint32_t>(static_cast<uint8_t>(data[0])) |
        static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 8 |
        static_cast<uint32_t>(static_cast<uint8_t>(data[2])) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24;
  return RegStatus::Ok;
}

bool RegKey::ValueExists(std::string_view name) const {
  RegType t;
  std::string data;
  return Query(name, t, data) == RegStatus::Ok;
}

RegStatus RegKey::WriteString(std::string_view name, std::string_view value) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  return WriteValue(*s.d, id_, name, RegType::String, value, 0);
}

RegStatus RegKey::WriteNumber(std::string_view name, uint32_t value) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  return WriteValue(*s.d, id_, name, RegType::Number, {}, value);
}

RegStatus RegKey::DeleteValue(std::string_view name) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  Impl& d = *s.d;
  return InWriteTransaction(d, [&] {
    Stmt del(d, "DELETE FROM vals WHERE key_id = ?1 AND folded = ?2");
    if (!del.num(1, id_).text(2, AsciiUpper(name)).run()) return RegStatus::Failed;
    return sqlite3_changes(d.db) > 0 ? RegStatus::Ok : RegStatus::NotFound;
  });
}

RegStatus RegKey::DeleteSubKey(std::string_view path) const {
  if (!db_) return RegStatus::NotFound;
  if (SplitKeyPath(path).empty()) return RegStatus::InvalidName;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  Impl& d = *s.d;
  return InWriteTransaction(d, [&] {
    int64_t id = 0;
    RegStatus st = Resolve(d, id_, path, id);
    if (st != RegStatus::Ok) return st;
    // Explicit, so that the tree goes even where foreign keys are off. UNION
    // (not UNION ALL) visits each key once, so a database mended by hand
    // into a cycle of parents still ends.
    static const char* kTree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION "
        "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
    Stmt vals(d, (std::string(kTree) + "DELETE FROM vals WHERE key_id IN tree").c_str());
    if (!vals.num(1, id).run()) return RegStatus::Failed;
    Stmt keys(d, (std::string(kTree) + "DELETE FROM keys WHERE id IN tree").c_str());
    if (!keys.num(1, id).run()) return RegStatus::Failed;
    return RegStatus::Ok;
  });
}

namespace {

RegStatus ListNames(Impl& d, int64_t key, const char* sql, std::vector<std::string>& out) {
  out.clear();
  int alive = KeyAlive(d, key);
  if (alive <= 0) return alive < 0 ? RegStatus::Failed : RegStatus::NotFound;
  Stmt q(d, sql);
  q.num(1, key);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out.push_back(q.colBytes(0));
  return rc == SQLITE_DONE ? RegStatus::Ok : RegStatus::Failed;
}

}  // namespace

RegStatus RegKey::SubKeyNames(std::vector<std::string>& out) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  return ListNames(*s.d, id_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded, id", out);
}

RegStatus RegKey::ValueNames(std::vector<std::string>& out) const {
  if (!db_) return RegStatus::NotFound;
  Session s(db_->impl_.get());
  if (!s.usable()) return RegStatus::Failed;
  return ListNames(*s.d, id_, "SELECT name FROM vals WHERE key_id = ?1 ORDER BY id", out);
}

bool RegKeyExists(RegRoot root, std::string_view path) {
  RegKey key;
  return RegKey::Open(root, path, key) == RegStatus::Ok;
}

RegStatus RegDeleteKey(RegRoot root, std::string_view path) {
  RegKey base;
  RegStatus st = RegKey::Open(root, "", base);
  return st == RegStatus::Ok ? base.DeleteSubKey(path) : st;
}

}  // namespace qvn
