// The record database's records as the record utility reads them. Each input
// is a database: the stand-in's own freshly seeded file with the input's rows
// written over it (records of any kind, key, owner and size, eras, connection
// and server entries, group names, kept owners and state values), claiming
// an earlier version when the input says so, so that the stand-in's updates
// run over those rows too. Then every reader of records runs over it: the
// settings blocks, the holidays of a year, the memo chain, tree and searches,
// the record walks of the host link and the bulk deletions. Nothing may
// crash, overrun, leak or run without end, whatever the rows hold.
//
// Input: one byte of options (bits 0-1 the version claimed, 3 meaning the
// current one; bits 2-4 the deletion type; bit 5 root memos made when
// missing), then entries up to the end, each a tag byte (its value modulo 8
// chooses the table) and its fields:
//   0-3 record: kind code, key low, key high, owner, connection (one byte
//       each), length (WORD), data
//   4 era: year (WORD), month, day, initial, name length, name
//   5 connection (tag 5) or server entry: length, data
//   6 group name: kind, index, length, name; 7 kept owner or state value:
//       which (even: kept), value (DWORD)
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dates.h"
#include "memotree.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "recorddb.h"
#include "records.h"

extern "C" {
void U_DeleteAllRecords(int32_t type);
void U_DeleteAnivRecords(int32_t type);
int32_t U_GetQVNRecCnt(int16_t kind, int16_t mode, int16_t* argument);
uint32_t U_GetQVNRecord(int16_t kind, int16_t mode, int16_t* argument);
}

namespace ru = qvn::recordutil;

namespace {

constexpr const char* kDatabase = "qvnfile.sqlite3";

std::string DatabasePath() { return qvn::JoinPath(qvn::DataFolder(), kDatabase); }

void RemoveDatabase() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((DatabasePath() + suffix).c_str());
}

// The stand-in's freshly made and seeded database, made once.
const std::string& SeededDatabase() {
  static const std::string bytes = [] {
    RemoveDatabase();
    if (ru::CountRecords(21, 0) <= 0) std::abort();  // made and seeded with the head memo
    ru::UnbindDatabase();                             // closed: everything in the main file
    std::ifstream in(DatabasePath(), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) std::abort();
    return b;
  }();
  return bytes;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint32_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t word() { return byte() | byte() << 8; }
  uint32_t dword() { return word() | word() << 16; }
  std::string bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& blob(int i, const std::string& b) {
    sqlite3_bind_blob(s_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    return *this;
  }
  void run() {
    if (s_) sqlite3_step(s_);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

constexpr int32_t kKinds[] = {1, 2, 3, 4, 5, 11, 12, 13, 21, 22, 31, 41};

// Writes the input's rows over the seeded database.
void WriteRows(Reader& in, int version) {
  const std::string& seeded = SeededDatabase();
  RemoveDatabase();
  {
    std::ofstream out(DatabasePath(), std::ios::binary);
    out.write(seeded.data(), static_cast<std::streamsize>(seeded.size()));
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(DatabasePath().c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  while (in.more()) {
    const uint32_t tag = in.byte();
    switch (tag % 8) {
      case 0: case 1: case 2: case 3: {
        const uint32_t code = in.byte();
        const int64_t kind = code < 240 ? kKinds[code % std::size(kKinds)] : code - 240;
        const int64_t low = in.byte(), high = in.byte(), owner = in.byte(), connection = in.byte();
        const std::string data = in.bytes(in.word());
        Statement(db, "INSERT OR REPLACE INTO records VALUES(?, ?, ?, ?, ?, ?)")
            .bind(1, kind).bind(2, low).bind(3, high).bind(4, owner).bind(5, connection).blob(6, data).run();
        break;
      }
      case 4: {
        const int64_t year = in.word(), month = in.byte(), day = in.byte();
        const std::string initial = in.bytes(1);
        const std::string name = in.bytes(in.byte());
        Statement(db, "INSERT INTO eras VALUES((SELECT COALESCE(MAX(ord), 0) + 1 FROM eras), ?, ?, ?, ?, ?)")
            .bind(1, year).bind(2, month).bind(3, day).blob(4, name).blob(5, initial).run();
        break;
      }
      case 5: {
        const std::string entry = in.bytes(in.byte() * 2);
        Statement(db, tag & 8 ? "INSERT INTO servers VALUES((SELECT COALESCE(MAX(ord), 0) + 1 FROM servers), ?)"
                              : "INSERT INTO connections VALUES((SELECT COALESCE(MAX(ord), 0) + 1 FROM connections), ?)")
            .blob(1, entry).run();
        break;
      }
      case 6: {
        const int64_t kind = in.byte(), index = in.byte();
        Statement(db, "INSERT OR REPLACE INTO groups VALUES(?, ?, ?)").bind(1, kind).bind(2, index)
            .blob(3, in.bytes(in.byte())).run();
        break;
      }
      default: {
        const uint32_t which = in.byte();
        const int64_t value = in.dword();
        if (which % 2 == 0) {
          Statement(db, "INSERT OR REPLACE INTO kept VALUES(?)").bind(1, value).run();
        } else {
          static const char* const kStates[] = {
              "INSERT OR REPLACE INTO state VALUES('current_server', ?)",
              "INSERT OR REPLACE INTO state VALUES('sync_mode', ?)",
              "INSERT OR REPLACE INTO state VALUES('next_key', ?)"};
          Statement(db, kStates[(which / 2) % 3]).bind(1, value).run();
        }
        break;
      }
    }
  }
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(version);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void Free(uint32_t block) {
  if (block) GlobalFree(block);
}

// Every reader of records, over whatever the database holds now.
void ReadEverything(uint32_t options) {
  std::vector<qvnfile::EraEntry> eras;
  ru::ReadEras(eras);
  ru::CalendarColours colours;
  ru::ReadCalendarColours(colours);
  for (int year : {1999, 2024}) ru::CalcHolidayMask(year);

  size_t room = 0;
  for (int32_t mode : {0, 1}) ru::BuildFlatList(mode, room);
  std::vector<ru::TreeEntry> entries;
  ru::ReadTreeBlock(entries);
  const bool create = options & 0x20;
  const ru::RecordKey root = ru::GetRootRecordKey(1, create ? 1 : 0);
  ru::GetFindMemoKey(0, root, -1, "");
  ru::GetFindMemoKey(1, root, 0, "a");
  // A memo of the input's own, as a host would pass it back.
  const ru::RecordKey some = entries.size() > 1 ? entries[1].key : ru::RecordKey{1, 1};
  std::string memo = ru::ReadRecord(ru::memo::kKind, some);
  memo.resize(ru::memo::kSize);
  ru::UpdateMemoChainInfo(reinterpret_cast<uint8_t*>(memo.data()));
  ru::SetOwnerKey(reinterpret_cast<uint8_t*>(memo.data()), create ? ru::RecordKey{} : root);
  // The tree a host edits.
  ru::CreateTree(0);
  ru::GetRootRecordKey(1, create ? 1 : 0);
  ru::SetStartItem(some);
  ru::AddTreeItem(-1, ru::RecordKey{7, 7});
  ru::GetFindMemoKey(0, ru::RecordKey{}, -1, "");
  ru::DeleteTreeItem(some);
  Free(ru::GetTreeFile());

  // The host link's record walks (kind 11 asks the host, which is absent).
  for (int16_t kind : {1, 2, 3, 4, 5, 21, 31}) {
    int16_t argument = 0;
    ru::ForEachRecord(kind, [](std::string_view) { return true; });
    U_GetQVNRecCnt(kind, 0, &argument);
    uint32_t record = U_GetQVNRecord(kind, 0, &argument);
    for (int n = 0; record && n < 1000; ++n) {
      Free(record);
      record = U_GetQVNRecord(kind, 5, &argument);
    }
    Free(record);
  }
  U_DeleteAllRecords(static_cast<int32_t>(options >> 2 & 7));
  U_DeleteAnivRecords(options & 0x40 ? 8 : 7);
  ru::ReadTreeBlock(entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A data folder of the run's own: the user's database is never touched.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvn-records-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  setenv("QVN_DATA_DIR", buffer.data(), 1);
  std::atexit([] {
    ru::UnbindDatabase();
    RemoveDatabase();
    rmdir(qvn::DataFolder().c_str());
  });
  setenv("QVN_MSGBOX_REPLY", "1", 1);
  SeededDatabase();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  Reader in(data, size);
  const uint32_t options = in.byte();
  const int version = (options & 3) == 3 ? 2 : static_cast<int>(options & 3);
  ru::UnbindDatabase();  // closes the previous input's database
  WriteRows(in, version);
  ReadEverything(options);
  ru::UnbindDatabase();
  return 0;
}
