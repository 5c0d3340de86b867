// The host link's exports: questions to the host window (function modules,
// send lists), its redraw and display commands, and the record iterator
// over send lists.
#include <cstring>
#include <vector>

#include "dates.h"
#include "hostlink.h"
#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/messages.h"
#include "qvnutl/guard.h"
#include "recorddb.h"
#include "records.h"

using namespace qvn;
using namespace qvn::recordutil;
using qvnutl::Guarded;
using qvnutl::GuardedVoid;

namespace {

// The iterator: one key list for all callers of the library.
struct Iterator {
  // A zero handle means no walk is in progress. Otherwise the iterator owns this block and must
  // free it exactly once.
  uint32_t list = 0;
  // Position of the key that the next mode 5 call reads; it is 1 after the first record of a
  // longer list.
  size_t index = 0;
  // Keys to walk, without the zeroed one that closes the list.
  size_t count = 0;
};
Iterator g_iterator;

// Clearing the whole struct after the free makes a repeated call harmless and leaves a later mode
// 5 call with nothing to read.
void FreeHeldList() {
  if (g_iterator.list) GlobalFree(g_iterator.list);
  g_iterator = Iterator{};
}

// Function numbers of record kinds; any other kind uses the mode passed in.
int32_t FunctionOfKind(int16_t kind, int16_t mode) {
  switch (kind) {
    case 1: case 2: case 5: return 1;
    case 3: return 2;
    case 11: return 3;
    case 21: return 4;
    default: return mode;
  }
}

uint16_t RangeSelector(int16_t kind) { return kind == 2 ? 3 : 0; }

// Indexed by redraw type 0 to 8; the zero at type 6 marks a type for which nothing is sent.
constexpr uint32_t kCommandIdsOfRedraw[] = {40162, 40162, 40163, 40164, 40160, 40162, 0, 40162, 40162};

// The key list of all records of a kind (mode 0 of the iterator): n + 1
// zeroed keys, the records' keys in batch order.
uint32_t AllKeysList(int16_t kind) {
  // A negative count is treated as zero, so the caller still gets a valid list holding just the
  // closing zero key.
  const int32_t counted = CountRecords(kind, 0);
  const size_t n = counted > 0 ? static_cast<size_t>(counted) : 0;
  const uint32_t list = GlobalAlloc(GHND, static_cast<uint32_t>((n + 1) * 8));
  if (!list) return 0;
  switch (kind) {
    case 1: case 2: case 3: case 5: case 11: case 21: break;
    default: return list;  // no keys for other kinds
  }
  std::vector<RecordKey> keys;
  ForEachRecord(kind, [&](std::string_view r) {
    // The block was sized from the earlier count. Stopping at n keeps the copy inside it and the
    // last key zero, even if the walk yields more records than were counted.
    if (keys.size() >= n) return false;
    keys.push_back(KeyField(r, 0));
    return true;
  });
  GlobalLockGuard lock(list);
  if (lock && !keys.empty()) std::memcpy(lock.data(), keys.data(), keys.size() * sizeof(RecordKey));
  return list;
}

}  // namespace

namespace qvn::recordutil {
void ResetIterator() { FreeHeldList(); }
}  // namespace qvn::recordutil

QVN_API int32_t U_CheckInstall(int32_t function) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    return static_cast<int32_t>(
        SendToHost(UM_CHECKINSTALL, static_cast<uintptr_t>(static_cast<uint32_t>(function == 5 ? 1 : function)), 0));
  });
}

QVN_API int32_t U_GetActiveFunction() {
  return Guarded<int32_t>(0, [] { return static_cast<int32_t>(SendToHost(UM_GETACTIVEFUNCTION, 0, 0)); });
}

QVN_API int32_t U_UpdateAlarm() {
  return Guarded<int32_t>(0, [] { return static_cast<int32_t>(SendToHost(UM_UPDATEALARM, 0xFFFF, 0)); });
}

QVN_API uint32_t U_GetSendData(uint16_t selector, int32_t mode, int32_t function) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    // Without a host window the check also gives 0, so the caller sees an empty handle.
    if (U_CheckInstall(function) == 0) return 0;
    return static_cast<uint32_t>(SendToHost(UM_GETSENDDATA, MAKEWPARAM(selector, static_cast<uint16_t>(function)),
                                            static_cast<intptr_t>(mode)));
  });
}

QVN_API uint32_t U_GetSendRangeData(uint16_t selector, int32_t* range, int32_t function) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    if (U_CheckInstall(function) == 0) return 0;
    // A zero bound means open-ended. It is replaced in the caller's own array, so the caller sees
    // the filled-in dates afterwards. For kind 2 the message's first parameter is 0x10003:
    // selector 3 low, function 1 high.
    if (range) {
      if (range[0] == 0) range[0] = static_cast<int32_t>(LocalMidnight(kFirstYear, 1, 1));
      if (range[1] == 0) range[1] = static_cast<int32_t>(LocalMidnight(kLastYear, 12, 31));
    }
    return static_cast<uint32_t>(SendToHost(UM_GETSENDRANGEDATA,
                                            MAKEWPARAM(selector, static_cast<uint16_t>(function)),
                                            reinterpret_cast<intptr_t>(range)));
  });
}

QVN_API void U_SendRedraw(int32_t type) {
  GuardedVoid([&] {
    if (type < 0 || type > 8 || kCommandIdsOfRedraw[type] == 0) return;
    SendToHost(WM_COMMAND, kCommandIdsOfRedraw[type], 0);
  });
}

QVN_API void U_SendDispFunc(int32_t function) {
  GuardedVoid([&] {
    // The unused first slot lets the function number 1 to 4 index the table directly.
    constexpr uint32_t kIds[] = {0, 32949, 32941, 32793, 32794};
    if (function < 1 || function > 4) return;
    SendToHost(WM_COMMAND, kIds[function], 0);
  });
}

// Counts the records a walk with the same arguments would cover. It drops the held list first, so
// counting in the middle of a walk ends that walk. In mode 4 the argument must point to two 32-bit
// bounds, not a single 16-bit value.
QVN_API int32_t U_GetQVNRecCnt(int16_t kind, int16_t mode, int16_t* argument) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    FreeHeldList();
    if (mode == 5 || !argument) return 0;
    const uint16_t selector = kind == 11 ? 0 : static_cast<uint16_t>(*argument);
    const int32_t function = FunctionOfKind(kind, mode);
    if (mode == 0) return CountRecords(kind, 0);
    const uint32_t list =
        mode == 4 ? U_GetSendRangeData(RangeSelector(kind), reinterpret_cast<int32_t*>(argument), function)
                  : U_GetSendData(selector, mode, function);
    const auto n = static_cast<int32_t>(KeysOfList(list).size());
    if (list) GlobalFree(list);
    return n;
  });
}

// Any mode but 5 starts a new walk and returns its first record; mode 5 returns the next one from
// the held list. The walk is shared by the whole library, so a second one replaces the first. A
// nonzero result is a memory block that the caller frees.
QVN_API uint32_t U_GetQVNRecord(int16_t kind, int16_t mode, int16_t* argument) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    if (!argument) return 0;
    auto read = [&](RecordKey k) -> uint32_t {
      auto fn = DbProc<qvnfile::ReadRecordFn>(qvnfile::kReadRecord);
      return fn ? fn(kind, k.low, k.high) : 0;
    };
    uint32_t result = 0;
    if (mode == 5) {
      if (g_iterator.list && g_iterator.index < g_iterator.count) {
        RecordKey k{};
        GlobalLockGuard lock(g_iterator.list);
        // The index never passes the keys that the block holds.
        if (lock && (g_iterator.index + 1) * sizeof k <= lock.size())
          std::memcpy(&k, lock.data() + g_iterator.index * sizeof k, sizeof k);
        // A key with a zero high part gives 0, yet the position still moves on below.
        if (k.high != 0) result = read(k);
      }
    } else {
      FreeHeldList();
      const uint16_t selector = static_cast<uint16_t>(*argument);
      const int32_t function = FunctionOfKind(kind, mode);
      uint32_t list = 0;
      // Modes the library does not know (above 5) go to the host unchanged.
      if (mode == 4) list = U_GetSendRangeData(RangeSelector(kind), reinterpret_cast<int32_t*>(argument), function);
      else if (mode == 0 && kind == 11) list = U_GetSendData(selector, 0, 3);
      else if (mode == 0) list = AllKeysList(kind);
      else list = U_GetSendData(selector, mode, function);
      if (!list) return 0;
      const uint32_t size = GlobalSize(list);
      g_iterator.list = list;
      g_iterator.index = 0;
      // The last key only closes the list: a 32-byte block has four keys, so three are walked.
      g_iterator.count = size >= 8 ? size / 8 - 1 : 0;
      RecordKey first{};
      if (size >= sizeof first) {
        GlobalLockGuard lock(list);
        if (lock) std::memcpy(&first, lock.data(), sizeof first);
      }
      // Kind 21 is read even when the first key's high part is zero; for other kinds that means
      // there is no first record.
      if (first.high != 0 || kind == 21) result = read(first);
    }
    // Runs for first and later calls alike, after the locks above are released. With three keys
    // the index goes 1, 2, 3, and the list is freed as the third record is returned.
    if (g_iterator.list && ++g_iterator.index >= g_iterator.count) FreeHeldList();
    return result;
  });
}
