// Synchronisation prompts and the server list: before a synchronisation
// with a server the user is asked how to go on when records of servers are
// involved; combo boxes list the servers of the record database.
#include <QComboBox>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "hostlink.h"
#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "qvnutl/guard.h"
#include "recorddb.h"
#include "records.h"

using namespace qvn;
using namespace qvn::recordutil;
using qvnutl::Guarded;
using qvnutl::GuardedVoid;

namespace {

// The value QF_ExchangeState gave at the start of a synchronisation; -1
// when none is saved.
int32_t g_savedState = -1;

// The entries of a table of the settings block (count WORD, handle DWORD),
// never more than its block holds.
std::vector<std::string> TableEntries(size_t countAt, size_t handleAt, size_t entrySize) {
  std::vector<std::string> entries;
  auto get = DbProc<qvnfile::GetBlockFn>(qvnfile::kGetSettings);
  const uint8_t* block = get ? get() : nullptr;
  if (!block) return entries;
  uint16_t count;
  uint32_t handle;
  std::memcpy(&count, block + countAt, 2);
  std::memcpy(&handle, block + handleAt, 4);
  if (!handle || count == 0) return entries;
  GlobalLockGuard lock(handle);
  if (!lock) return entries;
  // A count larger than the block allows is cut down, and a partial entry at the end is left out:
  // with entries of 100 bytes, a count of 5 and a block of 250 bytes, 2 entries are read.
  const size_t n = std::min<size_t>(count, lock.size() / entrySize);
  for (size_t i = 0; i < n; ++i)
    entries.emplace_back(reinterpret_cast<const char*>(lock.data()) + i * entrySize, entrySize);
  return entries;
}

// Whether search 15 finds records of the kind for a connection; for memos
// the following batch must hold records too.
bool ConnectionHasRecords(int32_t kind, uint32_t connection) {
  auto find = DbProc<qvnfile::FindRecordsFn>(qvnfile::kFindRecords);
  if (!find) return false;
  const uint32_t search[2] = {connection, 0};
  const uint32_t* ref = search;
  uint16_t n = 0;
  const uint32_t first = find(kind, qvnfile::kSearchConnection, &ref, &n, 0, 0, 0);
  if (!first) return false;
  GlobalFree(first);
  if (kind != 21) return true;
  const uint32_t next = find(kind, qvnfile::kSearchNextBatch, nullptr, &n, 0, 0, 0);
  if (!next) return false;
  GlobalFree(next);
  return true;
}

// Bit 1: records of the current server's connections; bit 2: of others.
int32_t CheckServerRecords(uint32_t currentServer) {
  // Both bits can be set: records on one connection of the current server and on one of another
  // server give 1 | 2 = 3.
  int32_t state = 0;
  for (const std::string& e : TableEntries(qvnfile::settings::kConnectionCount, qvnfile::settings::kConnectionTable,
                                           qvnfile::settings::kConnectionEntrySize)) {
    const uint32_t id = Field<uint32_t>(e, 0);
    const uint16_t skip = Field<uint16_t>(e, 12);
    const uint32_t server = Field<uint32_t>(e, 78);
    // Entries with a nonzero WORD at 12 or without a server do not count. Since server 0 is
    // dropped here, a currentServer of 0 matches no entry, and every counted one sets bit 2.
    if (skip != 0 || server == 0) continue;
    bool counted = false;
    for (int32_t kind : {1, 2, 3, 5, 11, 21})
      if (ConnectionHasRecords(kind, id)) {
        counted = true;
        break;
      }
    if (counted) state |= server == currentServer ? 1 : 2;
  }
  return state;
}

// The prompt of a state: its text, its buttons and icon.
std::string Prompt(int32_t state, int32_t pda, int32_t sync, uint32_t& style) {
  // Only the value 1 switches these on; any other number counts as off.
  const bool s = sync == 1, p = pda == 1;
  std::string t;
  auto add = [&](const char* utf8) { t += Sj(utf8); };
  // The buttons must match how U_StartSYNC reads the answer: it looks for IDNO in state 1 only,
  // and in the other states takes all but IDYES as a stop.
  switch (state) {
    case 1:
      style = MB_YESNOCANCEL | MB_ICONQUESTION;
      if (s) {
        if (p) {
          add("ｼﾝｸﾛﾅｲｽﾞ処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新され、\n");
          add("PDA上で削除されたﾃﾞｰﾀはｻｰﾊﾞｰﾃﾞｰﾀも削除されます。\n");
        } else {
          add("ｼﾝｸﾛﾅｲｽﾞ処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新されます｡\n");
        }
        add("ｼﾝｸﾛﾅｲｽﾞ処理を続行しｻｰﾊﾞｰﾃﾞｰﾀを更新しますか。\n\n");
      } else {
        if (p) {
          add("受信処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新され、\n");
          add("PDA上で削除されたﾃﾞｰﾀはｻｰﾊﾞｰﾃﾞｰﾀも削除されます。\n");
        } else {
          add("受信処理を行うことによりｻｰﾊﾞｰﾃﾞｰﾀｰも更新されます｡\n");
        }
        add("受信処理を続行しｻｰﾊﾞｰﾃﾞｰﾀを更新しますか。\n\n");
      }
      add("[はい]　\tｻｰﾊﾞｰﾃﾞｰﾀを更新\n");
      add("[いいえ]\tﾛｰｶﾙのみ更新\n");
      add("[ｷｬﾝｾﾙ]　\tｼﾝｸﾛﾅｲｽﾞ処理を中止\n");
      break;
    case 2:
      style = MB_YESNO | MB_ICONQUESTION;
      add(s ? "ｼﾝｸﾛﾅｲｽﾞ処理を行うことにより接続されていない\n" : "受信処理を行うことにより接続されていない\n");
      add("ｻｰﾊﾞｰﾃﾞｰﾀｰが更新されてしまいます。\n");
      add("ｼﾝｸﾛﾅｲｽﾞ処理を続行してﾛｰｶﾙﾃﾞｰﾀのみ更新しますか。\n\n");
      add("[はい]　\tﾛｰｶﾙのみ更新\n");
      add("[いいえ]\tｼﾝｸﾛﾅｲｽﾞ処理を中断します\n");
      break;
    // Reached with state 3, both bits set, because U_StartSYNC returns before the prompt when the
    // state is 0.
    default:
      style = MB_YESNO | MB_ICONQUESTION;
      add(s ? "ｼﾝｸﾛﾅｲｽﾞ処理を行うことにより接続中のｻｰﾊﾞｰの\n" : "受信処理を行うことにより接続中のｻｰﾊﾞｰの\n");
      if (p) {
        add("ｻｰﾊﾞｰﾃﾞｰﾀｰも更新され、PDA上で削除されたﾃﾞｰﾀは\n");
        add("ｻｰﾊﾞｰﾃﾞｰﾀも削除されます。\n");
      } else {
        add("ｻｰﾊﾞｰﾃﾞｰﾀｰも更新されます。\n");
      }
      add("接続されていないｻｰﾊﾞｰのｻｰﾊﾞｰﾃﾞｰﾀｰは\n");
      add("ﾛｰｶﾙﾃﾞｰﾀのみ更新されます。\n\n");
      add("[はい]　\tｼﾝｸﾛﾅｲｽﾞ処理を続行します\n");
      add("[いいえ]\tｼﾝｸﾛﾅｲｽﾞ処理を中断します\n");
      break;
  }
  return t;
}

}  // namespace

namespace qvn::recordutil {
// After this U_EndSYNC hands no state back, since it passes on only values of 0 or more.
void ResetSyncState() { g_savedState = -1; }
}  // namespace qvn::recordutil

QVN_API int32_t U_StartSYNC(int32_t pda, int32_t sync) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    auto exchange = DbProc<qvnfile::ExchangeStateFn>(qvnfile::kExchangeState);
    auto current = DbProc<qvnfile::GetCurrentServerFn>(qvnfile::kGetCurrentServer);
    auto setMode = DbProc<qvnfile::SetSyncModeFn>(qvnfile::kSetSyncMode);
    // The swap comes before the search and the prompt, so the saved value is there for U_EndSYNC
    // even when the user cancels and 0 is returned.
    if (exchange) g_savedState = exchange(0);
    const int32_t state = CheckServerRecords(current ? current() : 0);
    // No records of servers: the synchronisation goes ahead without a prompt, and the mode is left
    // as it is.
    if (state == 0) return 1;
    uint32_t style = 0;
    const std::string text = Prompt(state, pda, sync, style);
    const int answer = ShowMessageBox(HostWindow(), text, Sj("警告"), style);
    int32_t mode;
    // With state 1, Yes gives mode 0 (server data updated too) and No gives mode 1 (local only);
    // with 2 or 3, Yes gives mode 3. Any other answer returns 0 before the mode is set.
    if (state == 1) {
      if (answer == IDYES) mode = 0;
      else if (answer == IDNO) mode = 1;
      else return 0;
    } else {
      if (answer != IDYES) return 0;
      mode = 3;
    }
    if (setMode) setMode(mode);
    return 1;
  });
}

QVN_API void U_EndSYNC() {
  GuardedVoid([] {
    auto exchange = DbProc<qvnfile::ExchangeStateFn>(qvnfile::kExchangeState);
    auto setMode = DbProc<qvnfile::SetSyncModeFn>(qvnfile::kSetSyncMode);
    if (g_savedState >= 0 && exchange) exchange(g_savedState);
    if (setMode) setMode(0);
  });
}

// A name ending in "~" and exactly 8 more bytes loses that suffix; the "~"
// is found only where a character starts ("×" is 81 7E).
QVN_API void U_GetServerName(char* name) {
  GuardedVoid([&] {
    if (!name) return;
    const std::string_view s(name);
    size_t tilde = std::string_view::npos;
    // A two-byte character is stepped over whole, so its second byte is not compared; a lead byte
    // at the very end counts as one step. The last "~" wins: "A~B~12345678" becomes "A~B".
    for (size_t i = 0; i < s.size(); i += IsImgByte(s[i]) && i + 1 < s.size() ? 2 : 1)
      if (s[i] == '~') tilde = i;
    // "Main~12345678" has 13 bytes with "~" at 4, and 13 - 4 - 1 = 8, so it is cut to "Main"; with
    // 7 or 9 bytes after the "~" the name stays whole.
    if (tilde != std::string_view::npos && s.size() - tilde - 1 == 8) name[tilde] = '\0';
  });
}

QVN_API void U_SetServerNameList(QComboBox* box, int32_t onlyOne, uint32_t key) {
  GuardedVoid([&] {
    if (!box) return;
    box->clear();
    box->addItem(QString::fromStdU16String(SjisToUtf16(Sj("ﾛｰｶﾙ"))), QVariant(0u));
    for (const std::string& e : TableEntries(qvnfile::settings::kServerCount, qvnfile::settings::kServerTable,
                                             qvnfile::settings::kServerEntrySize)) {
      const uint32_t serverKey = Field<uint32_t>(e, 0);
      if (Field<uint16_t>(e, 12) == 1) continue;
      if (onlyOne == 1 && serverKey != key) continue;
      const std::string full = FieldText(e.data() + 18, e.size() - 18);
      char name[64] = {};
      // The buffer is writable because U_GetServerName cuts in place. The length is limited first,
      // so the suffix is looked for in the shortened name.
      CopyToField(name, sizeof name, std::string_view(full).substr(0, FitLength(full, sizeof name)));
      U_GetServerName(name);
      const std::string text = std::string(Sj("ｻｰﾊﾞ：")) + name;
      // The key goes along as item data, since two names that differ only in their suffix, such as
      // "Main~12345678" and "Main~87654321", show the same text.
      box->addItem(QString::fromStdU16String(SjisToUtf16(text)), QVariant(serverKey));
    }
  });
}
