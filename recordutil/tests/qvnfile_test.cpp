// The record database stand-in as the library binds it: by ordinal, with
// its seeded settings, records by kind and key, and batched searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "dates.h"
#include "qvnutl/qvnfile.h"
#include "recorddb.h"
#include "testenv.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <cstdlib>

namespace {

using namespace qvn::recordutil;
using namespace qvnfile;

// Copies the value out with memcpy because record fields sit at byte offsets that need not be
// aligned for T. The caller must make sure that offset + sizeof(T) stays inside the block.
template <class T>
T At(const uint8_t* p, size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

TEST(QvnFileTest, EveryOrdinalIsBound) {
  for (uint32_t ordinal : {11u, 12u, 13u, 14u, 15u, 19u, 29u, 40u, 41u, 48u, 68u, 71u, 72u, 76u, 110u, 119u,
                           126u, 172u})
    EXPECT_NE(DatabaseProc(ordinal), nullptr) << ordinal;
  // The gap between 15 and 19 gives null, so an unbound number is not answered with a neighbouring
  // entry.
  EXPECT_EQ(DatabaseProc(16), nullptr);
}

TEST(QvnFileTest, SeededErasAndColours) {
  std::vector<EraEntry> eras;
  ASSERT_TRUE(ReadEras(eras));
  ASSERT_EQ(eras.size(), 3u);
  const struct {
    const char* name;
    uint16_t y, m, d;
    char initial;
  } expected[] = {{"昭和", 1926, 12, 25, 'S'}, {"平成", 1989, 1, 8, 'H'}, {"令和", 2019, 5, 1, 'R'}};
  for (size_t i = 0; i < 3; ++i) {
    // The name is a fixed-size Shift_JIS field, so it is converted to UTF-8 before it meets the
    // literals above.
    EXPECT_EQ(qvn::SjisToUtf8(qvn::FieldText(eras[i].name, sizeof eras[i].name)), expected[i].name);
    // Packed fields are copied out, never bound by reference.
    const uint16_t year = eras[i].year, month = eras[i].month, day = eras[i].day;
    EXPECT_EQ(year, expected[i].y);
    EXPECT_EQ(month, expected[i].m);
    EXPECT_EQ(day, expected[i].d);
    EXPECT_EQ(eras[i].initial, expected[i].initial);
  }
  auto settings = DbProc<GetBlockFn>(kGetSettings);
  ASSERT_TRUE(settings);
  const uint8_t* block = settings();
  ASSERT_TRUE(block);
  // With red in the low byte, as in a Windows COLORREF, 0x000000FF is red and 0x00FF0000 is blue.
  EXPECT_EQ(At<uint32_t>(block, settings::kSundayColour), 0x000000FFu);
  EXPECT_EQ(At<uint32_t>(block, settings::kSaturdayColour), 0x00FF0000u);
  EXPECT_EQ(At<uint16_t>(block, settings::kConnectionCount), 0);
  EXPECT_EQ(At<uint16_t>(block, settings::kServerCount), 0);
  CalendarColours colours;
  ASSERT_TRUE(ReadCalendarColours(colours));
  EXPECT_EQ(colours.holiday, 0x000000FFu);
}

TEST(QvnFileTest, SeededHolidaysAreAnniversaries) {
  // A flag and a year: {1, 0} sets the flag and names no year, while the update test passes {0,
  // 1990} to name one.
  const YearSearch all{1, 0};
  const std::vector<std::string> records = FindRecords(5, kSearchAnniversaries, &all);
  // The update test ends with the same twelve: its 13 expected names less the user's own 記念日.
  EXPECT_EQ(records.size(), 12u);
  for (const std::string& r : records) {
    ASSERT_EQ(r.size(), 352u);
    EXPECT_EQ(At<uint16_t>(reinterpret_cast<const uint8_t*>(r.data()), anniversary::kSubtype), 1);
  }
}

TEST(QvnFileTest, RecordsByKindAndKeyInBatches) {
  auto add = DbProc<AddRecordFn>(kAddRecord);
  auto read = DbProc<ReadRecordFn>(kReadRecord);
  auto count = DbProc<CountRecordsFn>(kCountRecords);
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  auto find = DbProc<FindRecordsFn>(kFindRecords);
  ASSERT_TRUE(add && read && count && del && find);
  // Each read and each batch hands over a global block that the caller must free. The count taken
  // here is compared at the end, so one block left over fails the test.
  const size_t liveBefore = qvn::GlobalLiveCount();

  std::vector<RecordKey> keys;
  for (uint32_t i = 0; i < 250; ++i) {
    std::string r(91, '\0');
    // Odd i gives owner 7 and even i owner 8, so 250 records split into 125 each. The owner sits
    // at byte 10, and the index at byte 20 lets a record be recognised when it is read back.
    const uint32_t owner = i % 2 ? 7 : 8;
    std::memcpy(&r[10], &owner, 4);
    std::memcpy(&r[20], &i, 4);
    // The buffer goes in with a zero key, and the add writes the key it made into the first 8
    // bytes, from where it is copied below.
    ASSERT_EQ(add(1, r.data(), 91), 1);
    RecordKey k;
    std::memcpy(&k, r.data(), 8);
    EXPECT_NE(k.high, 0u);
    keys.push_back(k);
  }
  // Owner 0 counts the records of every owner. An exact 250 also needs kind 1 to be empty at the
  // start, so a test that stores records of this kind has to delete them again.
  EXPECT_EQ(count(1, 0), 250);
  EXPECT_EQ(count(1, 7), 125);
  // Every key the database makes has a high word of its own, below 16777216.
  std::vector<uint32_t> highs;
  for (const RecordKey& k : keys) highs.push_back(k.high);
  // Sorting puts equal words side by side, where adjacent_find sees any duplicate, and leaves the
  // greatest at the back for the range check.
  std::sort(highs.begin(), highs.end());
  EXPECT_EQ(std::adjacent_find(highs.begin(), highs.end()), highs.end());
  EXPECT_LT(highs.back(), 16777216u);

  // keys[42] was stored by the pass with i = 42, so the index at byte 20 must read 42. The block
  // size must be the 91 bytes that were added, without padding.
  const uint32_t h = read(1, keys[42].low, keys[42].high);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(::GlobalSize(h), 91u);
  EXPECT_EQ(At<uint32_t>(static_cast<const uint8_t*>(::GlobalLock(h)), 20), 42u);
  ::GlobalUnlock(h);
  ::GlobalFree(h);

  std::vector<uint16_t> batches;
  uint16_t n = 0;
  // The first call starts the search and the later ones carry on from where the database stopped,
  // so they pass no position of their own. 250 records come as 100, 100 and 50, and the fourth
  // call returns 0, which ends the loop.
  for (uint32_t block = find(1, kSearchFirstBatch, nullptr, &n, 0, 0, 0); block;
       block = find(1, kSearchNextBatch, nullptr, &n, 0, 0, 0)) {
    batches.push_back(n);
    EXPECT_EQ(::GlobalSize(block), n * 91u);
    ::GlobalFree(block);
  }
  EXPECT_EQ(batches, (std::vector<uint16_t>{100, 100, 50}));

  for (const RecordKey& k : keys) EXPECT_EQ(del(1, k.low, k.high), 1);
  EXPECT_EQ(del(1, keys[0].low, keys[0].high), 1);  // gone counts as deleted
  EXPECT_EQ(read(1, keys[0].low, keys[0].high), 0u);
  EXPECT_EQ(count(1, 0), 0);
  EXPECT_EQ(qvn::GlobalLiveCount(), liveBefore);
}

TEST(QvnFileTest, MemosAreKeptWholeAndOwnerZeroIsKept) {
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  auto read = DbProc<ReadRecordFn>(kReadRecord);
  auto kept = DbProc<IsKeptRecordFn>(kIsKeptRecord);
  ASSERT_TRUE(write && read && kept);
  // 300 bytes longer than the 207-byte memos that OldDatabase stores. All 507 must come back,
  // which shows that a memo is not cut to a fixed size.
  std::string memo(207 + 300, 'm');
  const RecordKey key{77, 77};
  // A write takes the key from the first 8 bytes of the record, so the key must be in place before
  // the call.
  std::memcpy(memo.data(), &key, 8);
  ASSERT_EQ(write(21, memo.data(), static_cast<int32_t>(memo.size())), 1);
  const uint32_t h = read(21, 77, 77);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(::GlobalSize(h), memo.size());
  ::GlobalFree(h);
  // 16 + 12 * 5 gives 76 bytes, all of them 't'. The key is therefore made of 't' bytes too, and
  // since 't' is 0x74 both its words read 0x74747474 below.
  const std::string tree(16 + 12 * 5, 't');
  ASSERT_EQ(write(22, tree.data(), static_cast<int32_t>(tree.size())), 1);
  const uint32_t t = read(22, 0x74747474, 0x74747474);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(::GlobalSize(t), tree.size());
  ::GlobalFree(t);
  EXPECT_EQ(kept(0), 1);
  EXPECT_EQ(kept(12345), 0);
  // Both records are removed again, so that tests which run later on the same database do not meet
  // them.
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  EXPECT_EQ(del(21, 77, 77), 1);
  EXPECT_EQ(del(22, 0x74747474, 0x74747474), 1);
}

TEST(QvnFileTest, SubRecordsByParent) {
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  ASSERT_TRUE(write && del);
  const RecordKey parent{5, 9};
  for (uint32_t i = 1; i <= 3; ++i) {
    std::string r(27, '\0');
    const RecordKey key{i, 0x55};
    // Records 1 and 2 belong to {5, 9} and record 3 to {6, 9}. The two parents share their high
    // word, so a search that compared only that word would find three records instead of two.
    const RecordKey owner = i < 3 ? parent : RecordKey{6, 9};
    std::memcpy(&r[0], &key, 8);
    std::memcpy(&r[kParentKeyOffset], &owner, 8);
    ASSERT_EQ(write(13, r.data(), 27), 1);
  }
  const ParentSearch search{parent, 13};
  EXPECT_EQ(FindRecords(13, kSearchSubRecords, &search).size(), 2u);
  for (uint32_t i = 1; i <= 3; ++i) del(13, i, 0x55);
}

// WriteRecord replaces what an add stored under its key.
TEST(QvnFileTest, WriteReplacesWhatAnAddStored) {
  auto add = DbProc<AddRecordFn>(kAddRecord);
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  auto read = DbProc<ReadRecordFn>(kReadRecord);
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  ASSERT_TRUE(add && write && read && del);
  std::string r(91, '\0');
  // The add leaves its new key in r, so the write below, made from the same buffer, goes to the
  // same key and not to a second record.
  ASSERT_EQ(add(1, r.data(), 91), 1);
  RecordKey first;
  std::memcpy(&first, r.data(), 8);
  r[20] = 'W';
  EXPECT_EQ(write(1, r.data(), 91), 1);
  const uint32_t h = read(1, first.low, first.high);
  ASSERT_NE(h, 0u);
  {
    // The guard has a scope of its own so that the block is unlocked before it is freed.
    qvn::GlobalLockGuard lock(h);
    EXPECT_EQ(reinterpret_cast<const char*>(lock.data())[20], 'W');
  }
  ::GlobalFree(h);
  EXPECT_EQ(del(1, first.low, first.high), 1);
}

// Deleting a kind-11 record takes its sub-records with it.
TEST(QvnFileTest, DeletingAParentDeletesItsSubRecords) {
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  ASSERT_TRUE(write && del);
  const RecordKey parent{41, 0x4141};
  std::string p(static_cast<size_t>(RecordSize(11)), '\0');
  std::memcpy(&p[0], &parent, 8);
  ASSERT_EQ(write(11, p.data(), static_cast<int32_t>(p.size())), 1);
  for (int32_t kind : {12, 13}) {
    std::string r(static_cast<size_t>(RecordSize(kind)), '\0');
    // The kind serves as the low word, giving the children the keys {12, 0x4242} and {13, 0x4242},
    // both pointing at the parent stored above.
    const RecordKey key{static_cast<uint32_t>(kind), 0x4242};
    std::memcpy(&r[0], &key, 8);
    std::memcpy(&r[kParentKeyOffset], &parent, 8);
    ASSERT_EQ(write(kind, r.data(), static_cast<int32_t>(r.size())), 1);
  }
  // The second field is 0 in the search for kind 12 and 13 in the search for kind 13.
  const ParentSearch of12{parent, 0}, of13{parent, 13};
  // Shows that the search finds the child while its parent exists. Without this the empty result
  // after the delete would prove nothing.
  EXPECT_EQ(FindRecords(12, kSearchSubRecords, &of12).size(), 1u);
  EXPECT_EQ(del(11, parent.low, parent.high), 1);
  EXPECT_TRUE(FindRecords(12, kSearchSubRecords, &of12).empty());
  EXPECT_TRUE(FindRecords(13, kSearchSubRecords, &of13).empty());
}

// A database file as an earlier version left it: every national holiday an
// anniversary under keys n:1, all keys made with high word 1.
class OldDatabase {
 public:
  // Builds the file with plain SQL and not through the library, which would create it in its
  // present form. The connection is closed before the constructor ends, so a FreshDatabase can
  // open the finished file.
  OldDatabase() : folder_(qvn::test::MakeTempDir("olddb")) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((folder_ + "/qvnfile.sqlite3").c_str(), &db), SQLITE_OK);
    // The eras and colours tables are created but stay empty; only state and records get rows.
    Exec(db,
         "CREATE TABLE records(kind INTEGER NOT NULL, key_low INTEGER NOT NULL, key_high INTEGER NOT NULL,"
         " owner INTEGER NOT NULL DEFAULT 0, connection INTEGER NOT NULL DEFAULT 0, data BLOB NOT NULL,"
         " PRIMARY KEY(kind, key_low, key_high));"
         "CREATE TABLE eras(ord INTEGER PRIMARY KEY, year INTEGER, month INTEGER, day INTEGER, name BLOB,"
         " initial TEXT);"
         "CREATE TABLE colours(name TEXT PRIMARY KEY, value INTEGER);"
         "CREATE TABLE state(name TEXT PRIMARY KEY, value INTEGER);"
         "INSERT INTO state VALUES('seeded', 1);");
    // Runs in step with the dates below: names[i] falls on dates[i]. The loop that stores them
    // counts to 16, so an entry added to one list needs its partner in the other and a new bound.
    const char* names[] = {"元日", "成人の日", "建国記念の日", "天皇誕生日", "春分の日", "昭和の日",
                           "憲法記念日", "みどりの日", "こどもの日", "海の日", "山の日", "敬老の日",
                           "秋分の日", "スポーツの日", "文化の日", "勤労感謝の日"};
    const int dates[][2] = {{1, 1}, {1, 15}, {2, 11}, {2, 23}, {3, 20}, {4, 29}, {5, 3}, {5, 4},
                            {5, 5}, {7, 20}, {8, 11}, {9, 15}, {9, 23}, {10, 10}, {11, 3}, {11, 23}};
    // Low words run from 1 to 16 with high word 1 throughout, and owner 0 sets these apart from
    // the user's records, which have owner 9.
    for (uint32_t i = 0; i < 16; ++i) Put(db, 5, {i + 1, 1}, 0, Anniversary(names[i], dates[i][0], dates[i][1]));
    // The user's own anniversary, and two memos linked to each other.
    Put(db, 5, {17, 1}, 9, Anniversary("記念日", 6, 1));
    // The memos take the next keys, {18, 1} and {19, 1}, and each holds the other's key. If an
    // update gave them new keys and left the links alone, both links would point at nothing.
    std::string first(207, '\0'), second(207, '\0');
    const RecordKey firstKey{18, 1}, secondKey{19, 1};
    std::memcpy(&first[18], &secondKey, 8);  // next sibling
    std::memcpy(&second[26], &firstKey, 8);  // previous sibling
    Put(db, 21, firstKey, 9, first);
    Put(db, 21, secondKey, 9, second);
    sqlite3_close(db);
  }
  const std::string& folder() const { return folder_; }

 private:
  static void Exec(sqlite3* db, const char* sql) {
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  // Builds the 352 bytes of one anniversary without its key, which Put fills in.
  static std::string Anniversary(const char* name, int month, int day) {
    std::string r(352, '\0');
    const uint16_t subtype = 1;
    // The month goes into the upper 16 bits and the day into the lower: 6/1 becomes 0x00060001.
    const uint32_t md = static_cast<uint32_t>(month) << 16 | static_cast<uint32_t>(day);
    std::memcpy(&r[anniversary::kSubtype], &subtype, 2);
    std::memcpy(&r[anniversary::kMonthDay], &md, 4);
    qvn::CopyToField(&r[anniversary::kName], anniversary::kNameSize, qvn::Sj(name));
    r[anniversary::kEnabled] = 1;
    r[anniversary::kSubstitute] = 1;
    return r;
  }
  // Takes the data by value, as it stamps the key into its first 8 bytes. Blob and key columns
  // thus agree, and the caller's string stays as it was.
  static void Put(sqlite3* db, int kind, RecordKey key, uint32_t owner, std::string data) {
    std::memcpy(data.data(), &key, 8);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(kind, key_low, key_high, owner, data) VALUES(?, ?, ?, ?, ?)", -1,
                       &s, nullptr);
    sqlite3_bind_int(s, 1, kind);
    // The key words are unsigned 32-bit values, so they are bound as 64-bit integers; as an int, a
    // word from 0x80000000 up would be stored as a negative number.
    sqlite3_bind_int64(s, 2, key.low);
    sqlite3_bind_int64(s, 3, key.high);
    sqlite3_bind_int64(s, 4, owner);
    sqlite3_bind_blob(s, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  std::string folder_;
};

// The stand-in as a process that starts with the data folder of an old
// database sees it: a private copy of the module, so that its state is its
// own, opened with the data folder switched for its first use.
class FreshDatabase {
 public:
  explicit FreshDatabase(const std::string& dataFolder) {
    // dlopen hands back the module already loaded when it is given the same file again. A copy in
    // a new folder counts as another module and gets its own static data.
    const std::string copy = qvn::test::MakeTempDir("module") + "/qvnfile.so";
    qvn::test::WriteFile(copy, qvn::test::ReadFile(qvn::test::BinDir() + "/qvnfile.so"));
    // Kept as a string because the setenv below may invalidate the pointer that getenv returned.
    // The variable must be set before this point, as a std::string cannot be made from null.
    const std::string before = std::getenv("QVN_DATA_DIR");
    setenv("QVN_DATA_DIR", dataFolder.c_str(), 1);
    lib_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_TRUE(lib_) << dlerror();
    auto table = lib_ ? reinterpret_cast<OrdinalTableFn>(dlsym(lib_, kOrdinalTableExport)) : nullptr;
    table_ = table ? table() : nullptr;
    // The first call opens (and updates) the database.
    if (auto count = Proc<CountRecordsFn>(kCountRecords)) count(5, 0);
    // Put back only after the call above, since that first call is what opens the database in the
    // switched folder.
    setenv("QVN_DATA_DIR", before.c_str(), 1);
  }
  // Walks the table up to the entry with ordinal 0. When the module did not load or the ordinal is
  // absent, the test is marked as failed and null comes back, so the caller must not call the
  // result unchecked.
  template <class Fn>
  Fn Proc(uint32_t ordinal) const {
    for (const OrdinalExport* e = table_; e && e->ordinal; ++e)
      if (e->ordinal == ordinal) return reinterpret_cast<Fn>(e->proc);
    ADD_FAILURE() << "no ordinal " << ordinal;
    return nullptr;
  }
  // Every record that a search returns, each of the kind's size.
  std::vector<std::string> Find(int32_t kind, int32_t mode, const void* search) const {
    auto find = Proc<FindRecordsFn>(kFindRecords);
    std::vector<std::string> out;
    const auto size = static_cast<size_t>(RecordSize(kind));
    uint16_t n = 0;
    // Only a search begun with kSearchFirstBatch is continued; with other modes the single block
    // is the whole result. The records lie end to end in a block, so record i starts at size * i,
    // and they are copied out before the block is freed.
    for (uint32_t block = find(kind, mode, search, &n, 0, 0, 0); block;
         block = mode == kSearchFirstBatch ? find(kind, kSearchNextBatch, nullptr, &n, 0, 0, 0) : 0) {
      const auto* p = static_cast<const char*>(::GlobalLock(block));
      for (uint16_t i = 0; i < n; ++i) out.emplace_back(p + size * i, size);
      ::GlobalUnlock(block);
      ::GlobalFree(block);
    }
    return out;
  }
  std::vector<std::string> AnniversaryNames() const {
    const YearSearch all{1, 0};
    std::vector<std::string> names;
    for (const std::string& r : Find(5, kSearchAnniversaries, &all))
      names.push_back(qvn::SjisToUtf8(qvn::FieldText(r.data() + anniversary::kName, anniversary::kNameSize)));
    return names;
  }

 private:
  void* lib_ = nullptr;
  const OrdinalExport* table_ = nullptr;
};

// Gives the low word first and the high word second, so .second is the high word and comparing two
// pairs compares whole keys.
std::pair<uint32_t, uint32_t> KeyAt(const std::string& r, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(r.data());
  return {At<uint32_t>(p, at), At<uint32_t>(p, at + 4)};
}

TEST(QvnFileUpdateTest, AnEarlierDatabaseIsUpdatedOnce) {
  OldDatabase old;
  // The 16 stored holidays less 天皇誕生日, 海の日, 山の日 and スポーツの日 make 12, and the user's own 記念日 is the
  // 13th. It comes first although its old key was the highest among the anniversaries.
  const std::vector<std::string> expected = {"記念日", "元日", "成人の日", "建国記念の日", "春分の日",
                                             "昭和の日", "憲法記念日", "みどりの日", "こどもの日",
                                             "敬老の日", "秋分の日", "文化の日", "勤労感謝の日"};
  {
    FreshDatabase db(old.folder());
    EXPECT_EQ(db.AnniversaryNames(), expected);
    const YearSearch y1990{0, 1990};
    const std::vector<std::string> masks = db.Find(5, kSearchHolidayMasks, &y1990);
    ASSERT_EQ(masks.size(), 1u);
    // One 32-bit mask for each month, with day d at bit d - 1. December is the 12th, hence 4 * 11,
    // and bits 22 and 23 stand for the 23rd and 24th.
    const uint32_t december = At<uint32_t>(reinterpret_cast<const uint8_t*>(masks[0].data()),
                                           anniversary::kBaseMasks + 4 * 11);
    EXPECT_EQ(december, 1u << 22 | 1u << 23);  // 12/23 on a Sunday and its substitute
    EXPECT_EQ(At<uint32_t>(reinterpret_cast<const uint8_t*>(masks[0].data()), anniversary::kBaseMasks + 4),
              0u);  // no 2/23 in 1990

    // Every key has a high word of its own; the memos' links follow theirs.
    auto read = db.Proc<ReadRecordFn>(kReadRecord);
    // The old keys no longer lead anywhere, because both memos were given new ones.
    EXPECT_EQ(read(21, 18, 1), 0u);
    EXPECT_EQ(read(21, 19, 1), 0u);
    std::string first, second;
    // With new keys the two can be told apart only by their links. The first has a next sibling,
    // so the high word of the link at byte 18 is not zero; in the second that link is empty.
    for (const std::string& m : db.Find(21, kSearchFirstBatch, nullptr)) {
      if (KeyAt(m, 0).second == 0) continue;  // the head memo
      (KeyAt(m, 18).second ? first : second) = m;
    }
    ASSERT_FALSE(first.empty() || second.empty());
    EXPECT_NE(KeyAt(first, 0).second, KeyAt(second, 0).second);
    EXPECT_LT(KeyAt(first, 0).second, 16777216u);
    // The links are compared with the new keys, both words, in each direction.
    EXPECT_EQ(KeyAt(first, 18), KeyAt(second, 0));
    EXPECT_EQ(KeyAt(second, 26), KeyAt(first, 0));
  }
  // A second module opens the folder that the first one updated. The same names must come back, so
  // the update neither drops nor adds holidays when it meets its own result.
  FreshDatabase again(old.folder());
  EXPECT_EQ(again.AnniversaryNames(), expected);
  // The masks are records of kind 5 as well, so the 13 anniversaries and 44 masks count as 57.
  EXPECT_EQ(again.Proc<CountRecordsFn>(kCountRecords)(5, 0), 13 + 44);  // and a mask for each year
}

}  // namespace
