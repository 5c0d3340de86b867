// The memo exports: memo links, root memos, finding memos, memo text from
// rich text, and the memo tree. Keys are returned as uint64_t (low word |
// high word << 32), the register pair of the original interface.
#include <cstring>
#include <string>

#include "memotree.h"
#include "qvn/export.h"
#include "qvn/text/text.h"
#include "qvnutl/guard.h"
#include "richtext.h"

using namespace qvn;
using namespace qvn::recordutil;
using qvnutl::Guarded;
using qvnutl::GuardedVoid;

QVN_API int32_t U_UpdateMemoChainInfo(uint8_t* memo) {
  return Guarded<int32_t>(0, [&]() -> int32_t { return memo ? UpdateMemoChainInfo(memo) : 0; });
}

QVN_API int32_t U_SetOwnerKey(uint8_t* memo, uint32_t parentLow, uint32_t parentHigh) {
  return Guarded<int32_t>(0, [&]() -> int32_t { return memo ? SetOwnerKey(memo, {parentLow, parentHigh}) : 0; });
}

QVN_API uint64_t U_GetRootRecordKey(int32_t owner, int32_t create) {
  return Guarded<uint64_t>(0, [&] { return PackKey(GetRootRecordKey(owner, create)); });
}

QVN_API uint64_t U_GetFindMemoKey(int32_t owner, uint32_t keyLow, uint32_t keyHigh, int8_t type, const char* title) {
  return Guarded<uint64_t>(0, [&] { return PackKey(GetFindMemoKey(owner, {keyLow, keyHigh}, type, title)); });
}

// The plain text replaces the rich text in the caller's record, never
// longer than the rich text was (with its terminating zero).
QVN_API int32_t U_GetTextFromMemo(uint8_t* memo) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    if (!memo || memo[memo::kFlagA] != 0 || memo[memo::kFlagB] != 0) return 0;
    char* text = reinterpret_cast<char*>(memo + memo::kText);
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    const std::string plain = RtfToPlainText(std::string_view(text, length));
    std::memset(text, 0, length);
    CopyToField(text, length + 1, plain);
    return 1;
  });
}

QVN_API void U_CreateTree(int32_t mode) {
  GuardedVoid([&] { CreateTree(mode); });
}

QVN_API int32_t U_SetStartItem(uint32_t keyLow, uint32_t keyHigh) {
  return Guarded<int32_t>(0, [&] { return SetStartItem({keyLow, keyHigh}); });
}

QVN_API void U_AddTreeItem(int32_t delta, uint32_t keyLow, uint32_t keyHigh) {
  GuardedVoid([&] { AddTreeItem(delta, {keyLow, keyHigh}); });
}

QVN_API int32_t U_DeleteTreeItem(uint32_t keyLow, uint32_t keyHigh) {
  return Guarded<int32_t>(0, [&] { return DeleteTreeItem({keyLow, keyHigh}); });
}

QVN_API uint32_t U_GetTreeFile() {
  return Guarded<uint32_t>(0, [] { return GetTreeFile(); });
}
