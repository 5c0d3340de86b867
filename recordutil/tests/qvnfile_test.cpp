// The record database stand-in as the library binds it: by ordinal, with
// its seeded settings, records by kind and key, and batched searches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvnutl/qvnfile.h"
#include "recorddb.h"

namespace {

using namespace qvn::recordutil;
using namespace qvnfile;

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
  EXPECT_EQ(At<uint32_t>(block, settings::kSundayColour), 0x000000FFu);
  EXPECT_EQ(At<uint32_t>(block, settings::kSaturdayColour), 0x00FF0000u);
  EXPECT_EQ(At<uint16_t>(block, settings::kConnectionCount), 0);
  EXPECT_EQ(At<uint16_t>(block, settings::kServerCount), 0);
  CalendarColours colours;
  ASSERT_TRUE(ReadCalendarColours(colours));
  EXPECT_EQ(colours.holiday, 0x000000FFu);
}

TEST(QvnFileTest, SeededHolidaysAreAnniversaries) {
  const YearSearch all{1, 0};
  const std::vector<std::string> records = FindRecords(5, kSearchAnniversaries, &all);
  EXPECT_GE(records.size(), 16u);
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
  const size_t liveBefore = qvn::GlobalLiveCount();

  std::vector<RecordKey> keys;
  for (uint32_t i = 0; i < 250; ++i) {
    std::string r(91, '\0');
    const uint32_t owner = i % 2 ? 7 : 8;
    std::memcpy(&r[10], &owner, 4);
    std::memcpy(&r[20], &i, 4);
    ASSERT_EQ(add(1, r.data(), 91), 1);
    RecordKey k;
    std::memcpy(&k, r.data(), 8);
    EXPECT_NE(k.high, 0u);
    keys.push_back(k);
  }
  EXPECT_EQ(count(1, 0), 250);
  EXPECT_EQ(count(1, 7), 125);

  const uint32_t h = read(1, keys[42].low, keys[42].high);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(::GlobalSize(h), 91u);
  EXPECT_EQ(At<uint32_t>(static_cast<const uint8_t*>(::GlobalLock(h)), 20), 42u);
  ::GlobalUnlock(h);
  ::GlobalFree(h);

  std::vector<uint16_t> batches;
  uint16_t n = 0;
  for (uint32_t block = find(1, kSearchFirstBatch, nullptr, &n, 0, 0, 0); block;
       block = find(1, kSearchNextBatch, nullptr, &n, 0, 0, 0)) {
    batches.push_back(n);
    EXPECT_EQ(::GlobalSize(block), n * 91u);
    ::GlobalFree(block);
  }
  EXPECT_EQ(batches, (std::vector<uint16_t>{100, 100, 50}));

  for (const RecordKey& k : keys) EXPECT_EQ(del(1, k.low, k.high), 1);
  EXPECT_EQ(del(1, keys[0].low, keys[0].high), 0);
  EXPECT_EQ(read(1, keys[0].low, keys[0].high), 0u);
  EXPECT_EQ(count(1, 0), 0);
  EXPECT_EQ(qvn::GlobalLiveCount(), liveBefore);
}

TEST(QvnFileTest, SubRecordsByParent) {
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  auto del = DbProc<DeleteRecordFn>(kDeleteRecord);
  ASSERT_TRUE(write && del);
  const RecordKey parent{5, 9};
  for (uint32_t i = 1; i <= 3; ++i) {
    std::string r(27, '\0');
    const RecordKey key{i, 0x55};
    const RecordKey owner = i < 3 ? parent : RecordKey{6, 9};
    std::memcpy(&r[0], &key, 8);
    std::memcpy(&r[kParentKeyOffset], &owner, 8);
    ASSERT_EQ(write(13, r.data(), 27), 1);
  }
  const ParentSearch search{parent, 13};
  EXPECT_EQ(FindRecords(13, kSearchSubRecords, &search).size(), 2u);
  for (uint32_t i = 1; i <= 3; ++i) del(13, i, 0x55);
}

}  // namespace
