// The record database QVNFILE as the record utility library binds it: by
// ordinal, through the table of ordinals that the database module exports
// under the name "qvn_ordinal_exports". The layouts below are what both
// sides rely on; everything else in a record belongs to the database.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvnfile {

// A record's key: high 0 means no record (and ends a key list).
struct RecordKey {
  uint32_t low;
  uint32_t high;
};
static_assert(sizeof(RecordKey) == 8);

// One row of the exported ordinal table; the table ends with ordinal 0.
struct OrdinalExport {
  uint32_t ordinal;
  void* proc;
};
constexpr const char* kOrdinalTableExport = "qvn_ordinal_exports";
using OrdinalTableFn = const OrdinalExport* (*)();

// Module name as the system spells it (loaded as qvnfile.so).
constexpr const char* kModuleName = "QVNFILE.DLL";

enum Ordinal : uint32_t {
  kReadRecord = 11,
  kAddRecord = 12,
  kWriteRecord = 13,
  kDeleteRecord = 14,
  kFindRecords = 15,
  kReadRecordEx = 19,
  kCountRecords = 29,
  kGetDateSettings = 40,
  kGetSettings = 41,
  kInitRecord = 48,
  kGetDefaultTitle = 68,
  kGetGroupName = 71,
  kCheckGroupTable = 72,
  kGetCurrentServer = 76,
  kExchangeState = 110,
  kSetSyncMode = 119,
  kIsKeptRecord = 126,
  kGetPictureFolder = 172,
};

// Entry points by ordinal. Handles are moveable global memory blocks that
// the caller frees; the two settings blocks belong to the database and stay
// valid until the next call of the same entry.
using ReadRecordFn = uint32_t (*)(int32_t kind, uint32_t keyLow, uint32_t keyHigh);   // 11, 19
using AddRecordFn = int32_t (*)(int32_t kind, void* record, int32_t size);             // 12
using WriteRecordFn = int32_t (*)(int32_t kind, const void* record, int32_t size);     // 13
using DeleteRecordFn = int32_t (*)(int32_t kind, uint32_t keyLow, uint32_t keyHigh);   // 14
using FindRecordsFn = uint32_t (*)(int32_t kind, int32_t mode, const void* search, uint16_t* count,
                                   int32_t, int32_t, int32_t);                         // 15
using CountRecordsFn = int32_t (*)(int32_t kind, uint32_t owner);                      // 29
using GetBlockFn = const uint8_t* (*)();                                               // 40, 41
using InitRecordFn = void (*)(int32_t kind, void* record, uint32_t owner, int32_t, int32_t);  // 48
using GetDefaultTitleFn = int32_t (*)(uint32_t owner, char* buffer);                  // 68
using GetGroupNameFn = int32_t (*)(int32_t kind, int32_t index, char* buffer);        // 71
using CheckGroupTableFn = int32_t (*)(int32_t kind, void* table);                     // 72
using GetCurrentServerFn = uint32_t (*)();                                             // 76
using ExchangeStateFn = int32_t (*)(int32_t value);                                    // 110
using SetSyncModeFn = void (*)(int32_t mode);                                          // 119
using IsKeptRecordFn = int32_t (*)(uint32_t owner);                                    // 126
using GetPictureFolderFn = int32_t (*)(char* buffer);                                  // 172

// Buffer sizes of the entries that fill a caller's buffer.
constexpr size_t kDefaultTitleSize = 136;
constexpr size_t kGroupNameSize = 64;
constexpr size_t kPictureFolderSize = 260;

// Search modes of kFindRecords.
enum SearchMode : int32_t {
  kSearchHolidayMasks = 8,   // kind 5, YearSearch {0, year}
  kSearchAnniversaries = 7,  // kind 5, YearSearch {1, 0}
  kSearchSubRecords = 10,    // kinds 12, 13: ParentSearch
  kSearchFirstBatch = 14,    // all records of the kind, first batch (search null)
  kSearchConnection = 15,    // records of a connection: pointer to a pointer to {id, 0}
  kSearchNextBatch = 99,     // the next batch of the last 14 or 15 search
};

#pragma pack(push, 1)
struct YearSearch {
  uint16_t which;
  uint32_t year;
};
struct ParentSearch {
  RecordKey parent;
  uint16_t which;  // 0 for kind 12, 13 for kind 13
};
#pragma pack(pop)
static_assert(sizeof(YearSearch) == 6);
static_assert(sizeof(ParentSearch) == 10);

// Record sizes by kind; 0 for kinds of no fixed size (22, 41).
constexpr int32_t RecordSize(int32_t kind) {
  switch (kind) {
    case 1: return 91;
    case 2: return 99;
    case 3: return 145;
    case 4: return 183;
    case 5: return 352;
    case 11: return 2468;
    case 12: return 64;
    case 13: return 27;
    case 21: return 207;
    case 31: return 296;
    default: return 0;
  }
}

// Where a record holds its owner (DWORD); -1 for kinds without one.
constexpr int32_t OwnerOffset(int32_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 11: case 21: return 10;
    case 4: return 12;
    case 5: return 14;
    default: return -1;
  }
}
// Sub-records (kinds 12 and 13) hold their parent's key here.
constexpr size_t kParentKeyOffset = 8;

// Anniversary record (kind 5).
namespace anniversary {
constexpr size_t kKey = 0;
constexpr size_t kSubtype = 8;         // WORD: 1 anniversary, 2 a year's base holiday masks
constexpr size_t kMonthDay = 10;       // DWORD month << 16 | day (subtype 1); the year (subtype 2)
constexpr size_t kOwner = 14;          // DWORD
constexpr size_t kName = 18;           // zero-terminated, 22 bytes
constexpr size_t kNameSize = 22;
constexpr size_t kBaseMasks = 40;      // 12 DWORDs (subtype 2)
constexpr size_t kEnabled = 70;
constexpr size_t kSubstitute = 71;
constexpr size_t kRuleFirstYear = 72;  // first year of the weekday rule - 2000
constexpr size_t kRule = 73;           // 0 fixed, 1 n-th weekday, 2 fixed then n-th weekday
constexpr size_t kWeek = 74;           // WORD 1..5
constexpr size_t kWeekday = 76;        // WORD 1 Sunday .. 7 Saturday
constexpr size_t kDateCode = 78;       // 1 vernal equinox, 2 autumnal equinox, else fixed
constexpr uint16_t kSubtypeAnniversary = 1;
constexpr uint16_t kSubtypeYearMasks = 2;
}  // namespace anniversary

// Settings block (kGetSettings).
namespace settings {
constexpr size_t kTodayColour = 190;     // COLORREF 0x00BBGGRR
constexpr size_t kHolidayColour = 198;
constexpr size_t kSundayColour = 206;
constexpr size_t kSaturdayColour = 214;
constexpr size_t kConnectionCount = 3812;   // WORD
constexpr size_t kConnectionTable = 3814;   // DWORD handle of 90-byte entries
constexpr size_t kServerCount = 3822;       // WORD
constexpr size_t kServerTable = 3824;       // DWORD handle of 98-byte entries
constexpr size_t kSize = 3828;
constexpr size_t kConnectionEntrySize = 90;
constexpr size_t kServerEntrySize = 98;
}  // namespace settings

// Date settings block (kGetDateSettings).
namespace datesettings {
constexpr size_t kEraCount = 3915;  // WORD
constexpr size_t kEraTable = 3917;  // DWORD handle of EraEntry
constexpr size_t kSize = 3921;
}  // namespace datesettings

#pragma pack(push, 1)
struct EraEntry {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  char name[10];
  char initial;
};
#pragma pack(pop)
static_assert(sizeof(EraEntry) == 17);
static_assert(offsetof(EraEntry, name) == 6 && offsetof(EraEntry, initial) == 16);

}  // namespace qvnfile
