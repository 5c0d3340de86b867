// qvnfile.so: stands in for the record database QVNFILE. Records are kept
// as blobs by kind and key in an SQLite file in the data folder; the era,
// colour, connection and server tables fill the two settings blocks. A new
// database is seeded with the eras, the calendar colours, the national
// holidays (holidays.h), the head memo and an empty memo tree; a database of
// an earlier version is brought up to date once when it is opened
// (PRAGMA user_version counts the steps taken). Several host programs use
// one database at once: a new key is handed out and its record stored in
// one write transaction, so no two adds ever get the same key.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvnutl/guard.h"
#include "qvnutl/qvnfile.h"
#include "holidays.h"

using namespace qvnfile;
using qvnutl::Guarded;

namespace {

constexpr const char* kDatabaseFile = "qvnfile.sqlite3";
constexpr int kBatchSize = 100;
constexpr int32_t kMaxRecordBytes = 1 << 20;
// Keys made here: low and high word both a number of their own, unique
// among the records, below 16777216 (high words with the top byte set mean
// other things to the memo walks).
constexpr uint32_t kKeyLimit = 16777216;
// Earlier versions made every key with high word 1.
constexpr uint32_t kOldKeyHigh = 1;
constexpr int32_t kMemoKind = 21, kMemoTreeKind = 22;
constexpr size_t kMemoLinkOffsets[] = {18, 26, 34, 42, 50};
constexpr size_t kTreeCountOffset = 12, kTreeEntriesOffset = 16, kTreeEntrySize = 12;

const char* kSchema = R"(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS records(
  kind INTEGER NOT NULL, key_low INTEGER NOT NULL, key_high INTEGER NOT NULL,
  owner INTEGER NOT NULL DEFAULT 0, connection INTEGER NOT NULL DEFAULT 0,
  data BLOB NOT NULL, parent_low INTEGER, parent_high INTEGER, PRIMARY KEY(kind, key_low, key_high));
CREATE TABLE IF NOT EXISTS eras(
  ord INTEGER PRIMARY KEY, year INTEGER, month INTEGER, day INTEGER, name BLOB, initial TEXT);
CREATE TABLE IF NOT EXISTS colours(name TEXT PRIMARY KEY, value INTEGER);
CREATE TABLE IF NOT EXISTS connections(ord INTEGER PRIMARY KEY, entry BLOB);
CREATE TABLE IF NOT EXISTS servers(ord INTEGER PRIMARY KEY, entry BLOB);
CREATE TABLE IF NOT EXISTS groups(kind INTEGER, idx INTEGER, name BLOB, PRIMARY KEY(kind, idx));
CREATE TABLE IF NOT EXISTS kept(owner INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS state(name TEXT PRIMARY KEY, value INTEGER);
)";

// A prepared statement for the life of a scope.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    if (db) sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& bindText(int i, const char* text) {
    sqlite3_bind_text(s_, i, text, -1, SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bindBlob(int i, const void* p, int n) {
    sqlite3_bind_blob(s_, i, p, n, SQLITE_TRANSIENT);
    return *this;
  }
  bool row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  bool run() {
    if (!s_) return false;
    const int rc = sqlite3_step(s_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  int64_t num(int c) const { return sqlite3_column_int64(s_, c); }
  std::string blob(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// A write transaction for the life of a scope, taken at once (BEGIN
// IMMEDIATE, within the connection's busy timeout) so that what it reads
// cannot change before it writes; rolled back unless committed. Inside a
// transaction already open (the upgrade) it joins that one.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {
    if (!db_) return;
    if (!sqlite3_get_autocommit(db_)) {
      ok_ = true;  // the caller's transaction
      return;
    }
    ok_ = owns_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteTransaction() {
    if (owns_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  explicit operator bool() const { return ok_; }
  bool commit() {
    if (!owns_) return ok_;
    owns_ = false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

 private:
  sqlite3* db_;
  bool ok_ = false, owns_ = false;
};

void Put16(std::string& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t Get16(const std::string& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}

struct Era {
  const char* name;
  int year, month, day;
  const char* initial;
};
constexpr Era kEras[] = {
    {"昭和", 1926, 12, 25, "S"}, {"平成", 1989, 1, 8, "H"}, {"令和", 2019, 5, 1, "R"}};

// COLORREF values (0x00BBGGRR).
constexpr struct {
  const char* name;
  uint32_t value;
} kColours[] = {
    {"today", 0x00008000}, {"holiday", 0x000000FF}, {"sunday", 0x000000FF}, {"saturday", 0x00FF0000}};

// Brings a database up to the current version (defined below).
void Upgrade(sqlite3* db);

constexpr bool HasParentKey(int32_t kind) { return kind == 12 || kind == 13; }

// The sub-records' parent key in columns of their own (indexed by the
// upgrade), added to a table made by an earlier version before anything
// stores a record. Another process adding them at the same moment makes
// the second ALTER fail harmlessly.
void AddParentColumns(sqlite3* db) {
  bool found = false;
  {
    Stmt s(db, "SELECT 1 FROM pragma_table_info('records') WHERE name = 'parent_low'");
    found = s.row();
  }
  if (found) return;
  sqlite3_exec(db, "ALTER TABLE records ADD COLUMN parent_low INTEGER", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "ALTER TABLE records ADD COLUMN parent_high INTEGER", nullptr, nullptr, nullptr);
}

class Database {
 public:
  sqlite3* db() {
    if (!opened_) open();
    return db_;
  }
  void close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    opened_ = false;
  }

 private:
  void open() {
    opened_ = true;
    const std::string path = qvn::JoinPath(qvn::DataFolder(), kDatabaseFile);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      close();
      opened_ = true;  // do not try again in this load
      return;
    }
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return;
    AddParentColumns(db_);
    Upgrade(db_);
  }

  sqlite3* db_ = nullptr;
  bool opened_ = false;
};

Database& Db() {
  static Database d;
  return d;
}

// For tests of what a host killed in the middle of its work leaves:
// QVN_QVNFILE_KILL_AT = "add N", "write N" or "delete N" kills the process
// (SIGKILL, nothing flushed or closed) on entry to its N-th call of
// QF_AddRecord, QF_WriteRecord or QF_DeleteRecord, before that change.
enum class Change { Add, Write, Delete };
void CountChange(Change change) {
  static const auto [watched, at] = []() -> std::pair<int, long> {
    const char* v = std::getenv("QVN_QVNFILE_KILL_AT");
    if (!v) return {-1, 0};
    const std::string text = v;
    const size_t blank = text.find(' ');
    const std::string name = text.substr(0, blank);
    const long n = blank == std::string::npos ? 0 : std::strtol(text.c_str() + blank + 1, nullptr, 10);
    const int which = name == "add" ? 0 : name == "write" ? 1 : name == "delete" ? 2 : -1;
    return {n > 0 ? which : -1, n};
  }();
  static long seen = 0;
  if (static_cast<int>(change) != watched) return;
  if (++seen == at) ::kill(::getpid(), SIGKILL);
}

// The cursor of the batched searches (14 or 15, then 99).
struct BatchCursor {
  bool active = false;
  int32_t kind = 0;
  bool byConnection = false;
  uint32_t connection = 0;
  int64_t lastRowid = 0;
};
BatchCursor g_cursor;
int32_t g_exchangeState = 0;

// Settings blocks and the table handles they hold (freed when rebuilt).
std::array<uint8_t, settings::kSize> g_settings{};
std::array<uint8_t, datesettings::kSize> g_dateSettings{};
uint32_t g_connectionTable = 0, g_serverTable = 0, g_eraTable = 0;

void FreeHandle(uint32_t& h) {
  if (h) GlobalFree(h);
  h = 0;
}

// A record's blob in the kind's size (shorter blobs are padded with zeros).
// Read whole, a memo keeps the text beyond its fixed part.
std::string Fitted(int32_t kind, std::string data, bool whole = false) {
  const auto size = static_cast<size_t>(RecordSize(kind));
  if (size > 0 && (!whole || kind != kMemoKind || data.size() < size)) data.resize(size, '\0');
  return data;
}

uint32_t BlockOf(const std::vector<std::string>& records, uint16_t* count) {
  if (count) *count = 0;
  if (records.empty()) return 0;
  std::string all;
  for (const std::string& r : records) all += r;
  const uint32_t h = qvn::GlobalFromBytes(all.data(), all.size());
  if (h && count) *count = static_cast<uint16_t>(records.size());
  return h;
}

std::vector<std::string> RecordsOfKind(int32_t kind) {
  std::vector<std::string> out;
  Stmt s(Db().db(), "SELECT data FROM records WHERE kind = ? ORDER BY rowid");
  s.bind(1, kind);
  while (s.row()) out.push_back(Fitted(kind, s.blob(0)));
  return out;
}

uint32_t NextBatch(uint16_t* count) {
  if (!g_cursor.active) return 0;
  // Without a connection filter (?3 = 0) every record of the kind matches.
  Stmt s(Db().db(),
         "SELECT rowid, data FROM records WHERE kind = ?1 AND rowid > ?2 AND (?3 = 0 OR connection = ?4) "
         "ORDER BY rowid LIMIT ?5");
  s.bind(1, g_cursor.kind).bind(2, g_cursor.lastRowid).bind(3, g_cursor.byConnection ? 1 : 0)
      .bind(4, g_cursor.connection).bind(5, kBatchSize);
  std::vector<std::string> batch;
  while (s.row()) {
    g_cursor.lastRowid = s.num(0);
    batch.push_back(Fitted(g_cursor.kind, s.blob(1)));
  }
  if (batch.empty()) g_cursor.active = false;
  return BlockOf(batch, count);
}

uint32_t OwnerOf(int32_t kind, const std::string& data) {
  const int32_t at = OwnerOffset(kind);
  return at < 0 ? 0 : Get32(data, static_cast<size_t>(at));
}

// Stores a record under the key in its first 8 bytes: a new one only
// (false when the key exists), or replacing what is there.
enum class StoreMode { New, Replace };
bool Store(int32_t kind, const std::string& data, StoreMode mode = StoreMode::Replace) {
  Stmt s(Db().db(), mode == StoreMode::New
                        ? "INSERT INTO records(kind, key_low, key_high, owner, data, parent_low, parent_high) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                        : "INSERT INTO records(kind, key_low, key_high, owner, data, parent_low, parent_high) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(kind, key_low, key_high) DO UPDATE SET "
                          "owner = excluded.owner, data = excluded.data, parent_low = excluded.parent_low, "
                          "parent_high = excluded.parent_high");
  s.bind(1, kind).bind(2, Get32(data, 0)).bind(3, Get32(data, 4)).bind(4, OwnerOf(kind, data))
      .bindBlob(5, data.data(), static_cast<int>(data.size()));
  if (HasParentKey(kind)) s.bind(6, Get32(data, kParentKeyOffset)).bind(7, Get32(data, kParentKeyOffset + 4));
  return s.run();
}

// A new key: the next number of the database's own, above every high word
// in use; 0:0 when the numbers below kKeyLimit are used up.
RecordKey NewKey() {
  sqlite3* db = Db().db();
  int64_t next = 1;
  Stmt counter(db, "SELECT value FROM state WHERE name = 'next_key'");
  if (counter.row()) next = counter.num(0);
  Stmt used(db, "SELECT COALESCE(MAX(key_high), 0) + 1 FROM records WHERE key_high < ?");
  used.bind(1, kKeyLimit);
  if (used.row() && used.num(0) > next) next = used.num(0);
  if (next >= kKeyLimit) return {0, 0};
  Stmt save(db, "INSERT OR REPLACE INTO state VALUES('next_key', ?)");
  save.bind(1, next + 1).run();
  return {static_cast<uint32_t>(next), static_cast<uint32_t>(next)};
}

void PutKey(std::string& b, size_t at, RecordKey k) {
  Put32(b, at, k.low);
  Put32(b, at + 4, k.high);
}

bool AddSeeded(int32_t kind, std::string data) {
  const RecordKey key = NewKey();
  if (key.high == 0) return false;
  PutKey(data, 0, key);
  return Store(kind, data, StoreMode::New);
}

void SeedBase(sqlite3* db) {
  int ord = 0;
  for (const Era& e : kEras) {
    const std::string name = qvn::Sj(e.name);
    Stmt s(db, "INSERT OR REPLACE INTO eras VALUES(?, ?, ?, ?, ?, ?)");
    s.bind(1, ord++).bind(2, e.year).bind(3, e.month).bind(4, e.day)
        .bindBlob(5, name.data(), static_cast<int>(name.size())).bindText(6, e.initial).run();
  }
  for (const auto& c : kColours) {
    Stmt s(db, "INSERT OR REPLACE INTO colours VALUES(?, ?)");
    s.bindText(1, c.name).bind(2, c.value).run();
  }
  Stmt done(db, "INSERT OR REPLACE INTO state VALUES('seeded', 1)");
  done.run();
}

// Step 1: the holidays. The anniversaries that earlier versions seeded
// (recognised by key, owner, name and date) give way to the anniversaries
// that are right in every year and a mask record for each year.
void SeedHolidays(sqlite3* db) {
  namespace an = anniversary;
  const auto& old = seed::OldAnniversaries();
  for (size_t i = 0; i < old.size(); ++i) {
    Stmt s(db, "SELECT data FROM records WHERE kind = 5 AND key_low = ? AND key_high = ? AND owner = 0");
    s.bind(1, static_cast<int64_t>(i + 1)).bind(2, kOldKeyHigh);
    if (!s.row()) continue;
    const std::string r = Fitted(5, s.blob(0));
    const uint32_t monthDay = static_cast<uint32_t>(old[i].month) << 16 | static_cast<uint32_t>(old[i].day);
    if (Get16(r, an::kSubtype) != an::kSubtypeAnniversary || Get32(r, an::kMonthDay) != monthDay ||
        qvn::FieldText(r.data() + an::kName, an::kNameSize) != qvn::Sj(old[i].name))
      continue;  // a record of the user's under an old key
    Stmt del(db, "DELETE FROM records WHERE kind = 5 AND key_low = ? AND key_high = ?");
    del.bind(1, static_cast<int64_t>(i + 1)).bind(2, kOldKeyHigh).run();
  }
  for (const seed::Anniversary& h : seed::Anniversaries()) {
    std::string r(static_cast<size_t>(RecordSize(5)), '\0');
    Put16(r, an::kSubtype, an::kSubtypeAnniversary);
    Put32(r, an::kMonthDay, static_cast<uint32_t>(h.month) << 16 | static_cast<uint32_t>(h.day));
    qvn::CopyToField(r.data() + an::kName, an::kNameSize, qvn::Sj(h.name));
    r[an::kEnabled] = 1;
    r[an::kSubstitute] = 1;
    r[an::kRuleFirstYear] = static_cast<char>(h.firstYear);
    r[an::kRule] = static_cast<char>(h.rule);
    Put16(r, an::kWeek, h.week);
    Put16(r, an::kWeekday, h.weekday);
    r[an::kDateCode] = static_cast<char>(h.dateCode);
    AddSeeded(5, r);
  }
  for (int year = seed::kFirstYear; year <= seed::kLastYear; ++year) {
    std::string r(static_cast<size_t>(RecordSize(5)), '\0');
    Put16(r, an::kSubtype, an::kSubtypeYearMasks);
    Put32(r, an::kMonthDay, static_cast<uint32_t>(year));
    const seed::Mask mask = seed::YearMask(year);
    for (size_t m = 0; m < 12; ++m) Put32(r, an::kBaseMasks + 4 * m, mask[m]);
    AddSeeded(5, r);
  }
}

// Step 2: keys. Records that share a high word (earlier versions made every
// key with high word 1) get keys of their own, and the memo links, the memo
// tree and the memos' status records follow them; then the head memo and
// the memo tree record are made when missing.
void OwnKeys(sqlite3* db) {
  std::map<uint32_t, RecordKey> movedMemos;  // old key low (of high 1) -> new key
  std::vector<int64_t> shared;
  {
    Stmt s(db,
           "SELECT rowid FROM records WHERE key_high <> 0 AND kind NOT IN (22, 41) AND key_high IN ("
           "SELECT key_high FROM records WHERE key_high <> 0 AND kind NOT IN (22, 41) "
           "GROUP BY key_high HAVING COUNT(*) > 1) ORDER BY rowid");
    while (s.row()) shared.push_back(s.num(0));
  }
  for (int64_t rowid : shared) {
    Stmt s(db, "SELECT kind, key_low, key_high, data FROM records WHERE rowid = ?");
    s.bind(1, rowid);
    if (!s.row()) continue;
    const auto kind = static_cast<int32_t>(s.num(0));
    const RecordKey old{static_cast<uint32_t>(s.num(1)), static_cast<uint32_t>(s.num(2))};
    std::string data = s.blob(3);
    const RecordKey key = NewKey();
    if (key.high == 0) return;
    if (data.size() >= 8) PutKey(data, 0, key);
    Stmt up(db, "UPDATE records SET key_low = ?, key_high = ?, data = ? WHERE rowid = ?");
    up.bind(1, key.low).bind(2, key.high).bindBlob(3, data.data(), static_cast<int>(data.size()))
        .bind(4, rowid).run();
    if (kind == kMemoKind && old.high == kOldKeyHigh) movedMemos[old.low] = key;
  }
  auto moved = [&](uint32_t low, uint32_t high, RecordKey& to) {
    if (high != kOldKeyHigh) return false;
    const auto it = movedMemos.find(low);
    if (it == movedMemos.end()) return false;
    to = it->second;
    return true;
  };
  if (!movedMemos.empty()) {
    std::vector<std::pair<int64_t, std::string>> rewrites;
    Stmt s(db, "SELECT rowid, kind, data FROM records WHERE kind IN (21, 22)");
    while (s.row()) {
      std::string data = s.blob(2);
      bool changed = false;
      RecordKey to{};
      if (s.num(1) == kMemoKind) {
        for (size_t at : kMemoLinkOffsets)
          if (at + 8 <= data.size() && moved(Get32(data, at), Get32(data, at + 4), to)) {
            PutKey(data, at, to);
            changed = true;
          }
      } else {
        for (size_t at = kTreeEntriesOffset; at + kTreeEntrySize <= data.size(); at += kTreeEntrySize)
          if (moved(Get32(data, at), Get32(data, at + 4), to)) {
            PutKey(data, at, to);
            changed = true;
          }
      }
      if (changed) rewrites.emplace_back(s.num(0), std::move(data));
    }
    for (const auto& [rowid, data] : rewrites) {
      Stmt up(db, "UPDATE records SET data = ? WHERE rowid = ?");
      up.bindBlob(1, data.data(), static_cast<int>(data.size())).bind(2, rowid).run();
    }
    // A memo's status record is keyed {21, the memo's high word}: the old
    // high word named no single memo, so those records cannot follow.
  }
  Stmt head(db, "SELECT 1 FROM records WHERE kind = 21 AND key_low = 0 AND key_high = 0");
  if (!head.row()) Store(kMemoKind, std::string(static_cast<size_t>(RecordSize(kMemoKind)), '\0'));
  Stmt tree(db, "SELECT 1 FROM records WHERE kind = 22 AND key_low = 0 AND key_high = 0");
  if (!tree.row()) {
    std::string block(kTreeEntriesOffset + kTreeEntrySize, '\0');  // the root entry only
    Put32(block, kTreeCountOffset, 1);
    Store(kMemoTreeKind, block);
  }
}

// Step 3: the sub-records' parent keys, indexed, so that finding the
// sub-records of one parent does not read every sub-record.
void IndexParents(sqlite3* db) {
  std::vector<std::pair<int64_t, std::string>> rows;
  {
    Stmt s(db, "SELECT rowid, data FROM records WHERE kind IN (12, 13)");
    while (s.row()) rows.emplace_back(s.num(0), s.blob(1));
  }
  for (const auto& [rowid, data] : rows) {
    Stmt up(db, "UPDATE records SET parent_low = ?, parent_high = ? WHERE rowid = ?");
    up.bind(1, Get32(data, kParentKeyOffset)).bind(2, Get32(data, kParentKeyOffset + 4)).bind(3, rowid).run();
  }
  sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS records_parent ON records(kind, parent_low, parent_high)", nullptr,
               nullptr, nullptr);
}

// Step 4: records indexed by owner, so that counting an owner's records
// reads only those, and by key high word, so that making a key does not
// read every record.
void IndexOwnersAndKeys(sqlite3* db) {
  sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS records_owner ON records(kind, owner)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS records_key_high ON records(key_high)", nullptr, nullptr, nullptr);
}

void Upgrade(sqlite3* db) {
  using Step = void (*)(sqlite3*);
  static constexpr Step kSteps[] = {SeedHolidays, OwnKeys, IndexParents, IndexOwnersAndKeys};
  constexpr int kVersion = static_cast<int>(std::size(kSteps));
  int version = 0;
  {
    Stmt v(db, "PRAGMA user_version");
    if (v.row()) version = static_cast<int>(v.num(0));
  }
  if (version >= kVersion) return;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  // Another process may have upgraded while this one waited for the lock.
  {
    Stmt v(db, "PRAGMA user_version");
    if (v.row()) version = static_cast<int>(v.num(0));
  }
  bool seeded = false;
  {
    Stmt s(db, "SELECT value FROM state WHERE name = 'seeded'");
    seeded = s.row();
  }
  if (!seeded) SeedBase(db);
  for (int step = version; step < kVersion; ++step) kSteps[step](db);
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(kVersion);
  sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// A table of fixed-size entries as a new global block; count into *count.
uint32_t TableBlock(const char* sql, size_t entrySize, uint16_t* count) {
  std::vector<std::string> entries;
  Stmt s(Db().db(), sql);
  while (s.row()) {
    std::string e = s.blob(0);
    e.resize(entrySize, '\0');
    entries.push_back(std::move(e));
  }
  return BlockOf(entries, count);
}

uint32_t Colour(const char* name) {
  Stmt s(Db().db(), "SELECT value FROM colours WHERE name = ?");
  s.bindText(1, name);
  return s.row() ? static_cast<uint32_t>(s.num(0)) : 0;
}

}  // namespace

QVN_API uint32_t QF_ReadRecord(int32_t kind, uint32_t keyLow, uint32_t keyHigh) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    Stmt s(Db().db(), "SELECT data FROM records WHERE kind = ? AND key_low = ? AND key_high = ?");
    s.bind(1, kind).bind(2, keyLow).bind(3, keyHigh);
    if (!s.row()) return 0;
    const std::string data = Fitted(kind, s.blob(0), true);
    return qvn::GlobalFromBytes(data.data(), data.size());
  });
}

QVN_API uint32_t QF_ReadRecordEx(int32_t kind, uint32_t keyLow, uint32_t keyHigh) {
  return QF_ReadRecord(kind, keyLow, keyHigh);
}

QVN_API int32_t QF_AddRecord(int32_t kind, void* record, int32_t size) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    CountChange(Change::Add);
    if (!record || size < 8 || size > kMaxRecordBytes) return 0;
    WriteTransaction transaction(Db().db());
    if (!transaction) return 0;  // another host held the database past the busy timeout
    const RecordKey key = NewKey();
    if (key.high == 0) return 0;
    std::string data(static_cast<const char*>(record), static_cast<size_t>(size));
    PutKey(data, 0, key);
    if (!Store(kind, data, StoreMode::New) || !transaction.commit()) return 0;
    std::memcpy(record, data.data(), 8);
    return 1;
  });
}

QVN_API int32_t QF_WriteRecord(int32_t kind, const void* record, int32_t size) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    CountChange(Change::Write);
    if (!record || size < 8 || size > kMaxRecordBytes) return 0;
    return Store(kind, std::string(static_cast<const char*>(record), static_cast<size_t>(size))) ? 1 : 0;
  });
}

QVN_API int32_t QF_DeleteRecord(int32_t kind, uint32_t keyLow, uint32_t keyHigh) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    CountChange(Change::Delete);
    // A key that no record has counts as deleted: a deletion that was cut
    // short and is run again must get past what is already gone. A kind-11
    // record takes its sub-records (kinds 12 and 13) with it, so that none is
    // left without a parent to find it by.
    sqlite3* db = Db().db();
    WriteTransaction transaction(db);
    if (!transaction) return 0;
    Stmt s(db, "DELETE FROM records WHERE kind = ? AND key_low = ? AND key_high = ?");
    s.bind(1, kind).bind(2, keyLow).bind(3, keyHigh);
    if (!s.run()) return 0;
    if (kind == 11) {
      Stmt subs(db, "DELETE FROM records WHERE kind IN (12, 13) AND parent_low = ? AND parent_high = ?");
      subs.bind(1, keyLow).bind(2, keyHigh);
      if (!subs.run()) return 0;
    }
    return transaction.commit() ? 1 : 0;
  });
}

QVN_API uint32_t QF_FindRecords(int32_t kind, int32_t mode, const void* search, uint16_t* count, int32_t,
                                int32_t, int32_t) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    if (count) *count = 0;
    switch (mode) {
      case kSearchFirstBatch:
        g_cursor = BatchCursor{true, kind, false, 0, 0};
        return NextBatch(count);
      case kSearchConnection: {
        if (!search) return 0;
        const auto* const* ref = static_cast<const uint32_t* const*>(search);
        if (!*ref) return 0;
        g_cursor = BatchCursor{true, kind, true, (*ref)[0], 0};
        return NextBatch(count);
      }
      case kSearchNextBatch:
        return NextBatch(count);
      case kSearchHolidayMasks:
      case kSearchAnniversaries: {
        if (!search || kind != 5) return 0;
        YearSearch ys;
        std::memcpy(&ys, search, sizeof ys);
        std::vector<std::string> hits;
        for (std::string& r : RecordsOfKind(5)) {
          const uint16_t subtype = Get16(r, anniversary::kSubtype);
          if (mode == kSearchAnniversaries ? subtype == anniversary::kSubtypeAnniversary
                                           : subtype == anniversary::kSubtypeYearMasks &&
                                                 Get32(r, anniversary::kMonthDay) == ys.year)
            hits.push_back(std::move(r));
        }
        if (hits.size() > 0xFFFF) hits.resize(0xFFFF);
        return BlockOf(hits, count);
      }
      case kSearchSubRecords: {
        if (!search || (kind != 12 && kind != 13)) return 0;
        ParentSearch ps;
        std::memcpy(&ps, search, sizeof ps);
        std::vector<std::string> hits;
        Stmt s(Db().db(),
               "SELECT data FROM records WHERE kind = ? AND parent_low = ? AND parent_high = ? ORDER BY rowid "
               "LIMIT 65535");
        s.bind(1, kind).bind(2, ps.parent.low).bind(3, ps.parent.high);
        while (s.row()) hits.push_back(Fitted(kind, s.blob(0)));
        return BlockOf(hits, count);
      }
      default:
        return 0;
    }
  });
}

QVN_API int32_t QF_CountRecords(int32_t kind, uint32_t owner) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    Stmt s(Db().db(), owner == 0 ? "SELECT COUNT(*) FROM records WHERE kind = ?1"
                                 : "SELECT COUNT(*) FROM records WHERE kind = ?1 AND owner = ?2");
    s.bind(1, kind);
    if (owner != 0) s.bind(2, owner);
    return s.row() ? static_cast<int32_t>(s.num(0)) : 0;
  });
}

QVN_API const uint8_t* QF_GetDateSettings() {
  return Guarded<const uint8_t*>(nullptr, []() -> const uint8_t* {
    if (!Db().db()) return nullptr;
    FreeHandle(g_eraTable);
    g_dateSettings.fill(0);
    std::vector<std::string> eras;
    Stmt s(Db().db(), "SELECT year, month, day, name, initial FROM eras ORDER BY ord");
    while (s.row()) {
      EraEntry e{};
      e.year = static_cast<uint16_t>(s.num(0));
      e.month = static_cast<uint16_t>(s.num(1));
      e.day = static_cast<uint16_t>(s.num(2));
      qvn::CopyToField(e.name, sizeof e.name, s.blob(3));
      const std::string initial = s.blob(4);
      e.initial = initial.empty() ? '\0' : initial[0];
      eras.emplace_back(reinterpret_cast<const char*>(&e), sizeof e);
    }
    uint16_t count = 0;
    g_eraTable = BlockOf(eras, &count);
    std::memcpy(&g_dateSettings[datesettings::kEraCount], &count, 2);
    std::memcpy(&g_dateSettings[datesettings::kEraTable], &g_eraTable, 4);
    return g_dateSettings.data();
  });
}

QVN_API const uint8_t* QF_GetSettings() {
  return Guarded<const uint8_t*>(nullptr, []() -> const uint8_t* {
    if (!Db().db()) return nullptr;
    FreeHandle(g_connectionTable);
    FreeHandle(g_serverTable);
    g_settings.fill(0);
    auto put32 = [](size_t at, uint32_t v) { std::memcpy(&g_settings[at], &v, 4); };
    put32(settings::kTodayColour, Colour("today"));
    put32(settings::kHolidayColour, Colour("holiday"));
    put32(settings::kSundayColour, Colour("sunday"));
    put32(settings::kSaturdayColour, Colour("saturday"));
    uint16_t n = 0;
    g_connectionTable =
        TableBlock("SELECT entry FROM connections ORDER BY ord", settings::kConnectionEntrySize, &n);
    std::memcpy(&g_settings[settings::kConnectionCount], &n, 2);
    put32(settings::kConnectionTable, g_connectionTable);
    g_serverTable = TableBlock("SELECT entry FROM servers ORDER BY ord", settings::kServerEntrySize, &n);
    std::memcpy(&g_settings[settings::kServerCount], &n, 2);
    put32(settings::kServerTable, g_serverTable);
    return g_settings.data();
  });
}

QVN_API void QF_InitRecord(int32_t kind, void* record, uint32_t owner, int32_t, int32_t) {
  if (!record || kind != 21) return;
  auto* r = static_cast<uint8_t*>(record);
  std::memset(r, 0, 8);
  std::memcpy(r + 10, &owner, 4);
  r[16] = 1;  // shown in the tree
}

QVN_API int32_t QF_GetDefaultTitle(uint32_t, char* buffer) {
  if (!buffer) return 0;
  qvn::CopyToField(buffer, kDefaultTitleSize, qvn::Sj("メモ"));
  return 1;
}

QVN_API int32_t QF_GetGroupName(int32_t kind, int32_t index, char* buffer) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!buffer) return 0;
    Stmt s(Db().db(), "SELECT name FROM groups WHERE kind = ? AND idx = ?");
    s.bind(1, kind).bind(2, index);
    if (!s.row()) return 0;
    qvn::CopyToField(buffer, kGroupNameSize, s.blob(0));
    return 1;
  });
}

QVN_API int32_t QF_CheckGroupTable(int32_t, void* table) { return table ? 1 : 0; }

QVN_API uint32_t QF_GetCurrentServer() {
  return Guarded<uint32_t>(0, []() -> uint32_t {
    Stmt s(Db().db(), "SELECT value FROM state WHERE name = 'current_server'");
    return s.row() ? static_cast<uint32_t>(s.num(0)) : 0;
  });
}

QVN_API int32_t QF_ExchangeState(int32_t value) {
  const int32_t previous = g_exchangeState;
  g_exchangeState = value;
  return previous;
}

// The mode is kept in the state table too, where a user (and the tests)
// can read what the last synchronisation asked for.
QVN_API void QF_SetSyncMode(int32_t mode) {
  qvnutl::GuardedVoid([&] {
    Stmt s(Db().db(), "INSERT OR REPLACE INTO state VALUES('sync_mode', ?)");
    s.bind(1, mode).run();
  });
}

// Owner 0 (the seeded national holidays) is always kept.
QVN_API int32_t QF_IsKeptRecord(uint32_t owner) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (owner == 0) return 1;
    Stmt s(Db().db(), "SELECT 1 FROM kept WHERE owner = ?");
    s.bind(1, owner);
    return s.row() ? 1 : 0;
  });
}

QVN_API int32_t QF_GetPictureFolder(char* buffer) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!buffer) return 0;
    const auto folder = qvn::SjisFromNativePath(qvn::JoinPath(qvn::DataFolder(), "Pictures"));
    if (!folder) return 0;
    return qvn::CopyToField(buffer, kPictureFolderSize, *folder) ? 1 : 0;
  });
}

namespace {
const OrdinalExport kOrdinals[] = {
    {kReadRecord, reinterpret_cast<void*>(&QF_ReadRecord)},
    {kAddRecord, reinterpret_cast<void*>(&QF_AddRecord)},
    {kWriteRecord, reinterpret_cast<void*>(&QF_WriteRecord)},
    {kDeleteRecord, reinterpret_cast<void*>(&QF_DeleteRecord)},
    {kFindRecords, reinterpret_cast<void*>(&QF_FindRecords)},
    {kReadRecordEx, reinterpret_cast<void*>(&QF_ReadRecordEx)},
    {kCountRecords, reinterpret_cast<void*>(&QF_CountRecords)},
    {kGetDateSettings, reinterpret_cast<void*>(&QF_GetDateSettings)},
    {kGetSettings, reinterpret_cast<void*>(&QF_GetSettings)},
    {kInitRecord, reinterpret_cast<void*>(&QF_InitRecord)},
    {kGetDefaultTitle, reinterpret_cast<void*>(&QF_GetDefaultTitle)},
    {kGetGroupName, reinterpret_cast<void*>(&QF_GetGroupName)},
    {kCheckGroupTable, reinterpret_cast<void*>(&QF_CheckGroupTable)},
    {kGetCurrentServer, reinterpret_cast<void*>(&QF_GetCurrentServer)},
    {kExchangeState, reinterpret_cast<void*>(&QF_ExchangeState)},
    {kSetSyncMode, reinterpret_cast<void*>(&QF_SetSyncMode)},
    {kIsKeptRecord, reinterpret_cast<void*>(&QF_IsKeptRecord)},
    {kGetPictureFolder, reinterpret_cast<void*>(&QF_GetPictureFolder)},
    {0, nullptr},
};
}  // namespace

QVN_API const OrdinalExport* qvn_ordinal_exports() { return kOrdinals; }

QVN_MODULE_DETACH_HOOK {
  g_cursor = BatchCursor{};
  FreeHandle(g_eraTable);
  FreeHandle(g_connectionTable);
  FreeHandle(g_serverTable);
  Db().close();
}
