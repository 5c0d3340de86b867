// QvnHost: a host program of the record utility library (qvnutl.so) for
// trying its exports from outside.
//
//   QvnHost [--answers FILE] [--log FILE] "CALL ARG ..." ...
//
// The main window answers the host messages as the answers file says (JSON:
// "install": [function numbers present], "active": n, "alarm": n,
// "send": {"<function>": [[low, high], ...]}, "range": {"<function>": ...})
// and appends every message it receives to the log as one JSON line. Each
// further argument is one call: an export's name and its arguments,
// separated by blanks (texts in UTF-8, without blanks); its result is
// printed as one line "NAME: ..." on standard output. Besides the exports:
// "memo.add OWNER PARENTLOW PARENTHIGH TYPE TITLE [RTF]" adds a memo as a
// host does (QF_InitRecord, U_SetOwnerKey, QF_AddRecord,
// U_UpdateMemoChainInfo), "memo.show LOW HIGH" prints a memo's links, and
// "U_GetTreeFile save" writes the returned block as the memo tree.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "qvnutl/qvnfile.h"

namespace {

// Plays the host for the utility library: a window answers the library's messages from a JSON
// object, while command-line calls are run against its exports one after another. main fills
// g_answers and g_logPath before it creates the window, since HostProc reads both whenever the
// library sends a message in the middle of a call. Call picks the export by name, converts the
// text arguments, and turns returned handles, keys and texts into one printable line. Steps that
// go straight to the record database use Db, which finds functions by ordinal once main has
// fetched the table.
QJsonObject g_answers;
QString g_logPath;

void Log(const QJsonObject& entry) {
  if (g_logPath.isEmpty()) return;
  // The file is opened in append mode and closed again for each entry, so entries of earlier runs
  // stay and each line is handed over before the library gets its answer. A log that can't be
  // opened is skipped silently and the answer is still given.
  QFile f(g_logPath);
  if (!f.open(QIODevice::Append)) return;
  f.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n");
}

// A key list block of the answers' keys for a function, closed by 0:0
// (unless the answers say "unclosed": true, as a faulty host might).
uint32_t KeyList(const char* table, uint16_t function) {
  // A missing table or function number yields an undefined value, which gives 0, no block at all.
  // An empty array is different: it gives a block holding just the closing pair.
  const QJsonValue keys = g_answers.value(table).toObject().value(QString::number(function));
  if (!keys.isArray()) return 0;
  const QJsonArray list = keys.toArray();
  const qsizetype closing = g_answers.value("unclosed").toBool() ? 0 : 1;
  // GHND zeroes the block, so the closing 0:0 pair needs no write of its own. With [[5, 7]] the
  // block has 16 bytes: 5, 7, 0, 0.
  const uint32_t h = GlobalAlloc(GHND, static_cast<uint32_t>((list.size() + closing) * 8));
  qvn::GlobalLockGuard lock(h);
  for (qsizetype i = 0; lock && i < list.size(); ++i) {
    const uint32_t k[2] = {static_cast<uint32_t>(list[i].toArray().at(0).toDouble()),
                           static_cast<uint32_t>(list[i].toArray().at(1).toDouble())};
    std::memcpy(lock.data() + i * 8, k, 8);
  }
  return h;
}

// Handles WM_COMMAND and the range 0x400 to 0x4FF; other messages go to the default procedure and
// are not logged. Messages without a case of their own are logged and answered with 0.
intptr_t HostProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg != qvn::WM_COMMAND && (msg < 0x400 || msg > 0x4FF))
    return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
  QJsonObject entry{{"msg", static_cast<double>(msg)}, {"wParam", static_cast<double>(wParam)}};
  // The key list messages carry the function number in the high word: a wParam of 0x00150000 looks
  // up the key "21". The install check below compares the whole wParam instead.
  const uint16_t function = qvn::HIWORD(wParam);
  intptr_t answer = 0;
  switch (msg) {
    case 0x40A:  // UM_UPDATEALARM
      answer = g_answers.value("alarm").toInt();
      break;
    case 0x432: {  // UM_CHECKINSTALL
      for (const QJsonValue v : g_answers.value("install").toArray())
        if (static_cast<uintptr_t>(v.toInt()) == wParam) answer = 1;
      break;
    }
    case 0x433:  // UM_GETACTIVEFUNCTION
      answer = g_answers.value("active").toInt();
      break;
    case 0x434:  // UM_GETSENDDATA
      entry["mode"] = static_cast<double>(lParam);
      answer = KeyList("send", function);
      break;
    case 0x43A: {  // UM_GETSENDRANGEDATA
      const auto* range = reinterpret_cast<const int32_t*>(lParam);
      if (range) entry["range"] = QJsonArray{range[0], range[1]};
      answer = KeyList("range", function);
      break;
    }
    default:
      break;
  }
  // Logging comes after the switch so that the entry includes the mode or range a case has added.
  // The answer itself is not logged.
  Log(entry);
  return answer;
}

// The record database, for the steps a host takes itself.
const qvnfile::OrdinalExport* g_database = nullptr;
// Walks the table up to the entry with ordinal 0. The cast is unchecked, so Fn must match the
// function behind that ordinal. Without a table, or with an unknown ordinal, the result is null
// and callers must test it.
template <class Fn>
Fn Db(uint32_t ordinal) {
  for (const qvnfile::OrdinalExport* e = g_database; e && e->ordinal; ++e)
    if (e->ordinal == ordinal) return reinterpret_cast<Fn>(e->proc);
  return nullptr;
}

// Copies a record of type 21 out of its global block and frees the block; an empty result means
// there was no reader or no record.
std::string ReadMemo(uint32_t low, uint32_t high) {
  auto read = Db<qvnfile::ReadRecordFn>(qvnfile::kReadRecord);
  const uint32_t h = read ? read(21, low, high) : 0;
  if (!h) return {};
  std::string r;
  {
    qvn::GlobalLockGuard lock(h);
    if (lock) r.assign(reinterpret_cast<const char*>(lock.data()), lock.size());
  }
  GlobalFree(h);
  // Callers use fixed offsets up to 206, so a shorter record is padded with zeros to 207 bytes.
  // Longer ones keep their full length.
  if (r.size() < 207) r.resize(207, '\0');
  return r;
}

// The low half is printed first: 0x0000000700000005 becomes "5:7".
std::string KeyText(uint64_t k) {
  return std::to_string(static_cast<uint32_t>(k)) + ":" + std::to_string(static_cast<uint32_t>(k >> 32));
}
// The key is copied with memcpy because record offsets such as 18 or 26 are not aligned for a
// 64-bit read. The caller makes sure that eight bytes exist at the offset.
std::string KeyAt(const std::string& r, size_t at) {
  uint64_t k = 0;
  std::memcpy(&k, r.data() + at, 8);
  return KeyText(k);
}
// QJsonDocument takes an array or object, so the text is wrapped in an array and the two brackets
// are cut off again: ["ab"] becomes "ab" with its quotes. Line breaks in the text come out
// escaped, which keeps the result on one line.
std::string Json(const std::string& sjis) {
  return QJsonDocument(QJsonArray{QString::fromStdString(qvn::SjisToUtf8(sjis))})
      .toJson(QJsonDocument::Compact)
      .mid(1)
      .chopped(1)
      .toStdString();
}
// Takes over the list handle and frees it. A high half of 0 ends the list whatever the low half
// is, and the block size ends it when no closing pair is found.
std::string KeysOf(uint32_t list) {
  std::string out = "keys";
  if (!list) return out + " none";
  {
    qvn::GlobalLockGuard lock(list);
    for (size_t i = 0; lock && (i + 1) * 8 <= lock.size(); ++i) {
      uint64_t k;
      std::memcpy(&k, lock.data() + i * 8, 8);
      if ((k >> 32) == 0) break;
      out += " " + KeyText(k);
    }
  }
  GlobalFree(list);
  return out;
}

class Library {
 public:
  explicit Library(qvn::ModuleHandle m) : m_(m) {}
  template <class Fn>
  Fn get(const char* name) const {
    return reinterpret_cast<Fn>(qvn::FindExport(m_, name));
  }

 private:
  qvn::ModuleHandle m_;
};

// One call; the line it prints, or an error text.
std::string Call(const Library& lib, const QStringList& a, QWidget* window) {
  const std::string name = a.value(0).toStdString();
  auto i = [&](int n) { return a.value(n).toLongLong(); };
  // Parsing as 64-bit first lets the full unsigned range through: 4294967295 and -1 both become
  // 0xFFFFFFFF. A missing or unreadable argument counts as 0.
  auto u = [&](int n) { return static_cast<uint32_t>(a.value(n).toLongLong()); };
  auto sj = [&](int n) { return qvn::Utf8ToSjisLossy(a.value(n).toStdString()); };
  auto n = [&](auto r) { return std::to_string(r); };
// Looks up the export under the name being called and leaves Call when it is absent. It expands to
// two statements and declares f, so it belongs inside a braced block, once per block.
#define FN(type) auto f = lib.get<type>(name.c_str()); if (!f) return "no export";
  if (name == "U_CheckInstall") { FN(int32_t (*)(int32_t)); return n(f(int32_t(i(1)))); }
  if (name == "U_GetActiveFunction" || name == "U_UpdateAlarm") { FN(int32_t (*)()); return n(f()); }
  if (name == "U_GetSendData") {
    FN(uint32_t (*)(uint16_t, int32_t, int32_t));
    return KeysOf(f(uint16_t(i(1)), int32_t(i(2)), int32_t(i(3))));
  }
  if (name == "U_GetSendRangeData") {
    FN(uint32_t (*)(uint16_t, int32_t*, int32_t));
    int32_t range[2] = {int32_t(i(2)), int32_t(i(3))};
    // The keys are fetched in a statement of their own so that the call is finished before range
    // is read; the line then shows the values the export left there, not necessarily those passed
    // in.
    const std::string keys = KeysOf(f(uint16_t(i(1)), range, int32_t(i(4))));
    return "range " + n(range[0]) + " " + n(range[1]) + " " + keys;
  }
  if (name == "U_SendRedraw" || name == "U_SendDispFunc") { FN(void (*)(int32_t)); f(int32_t(i(1))); return "done"; }
  if (name == "U_GetQVNRecCnt") {
    FN(int32_t (*)(int16_t, int16_t, int16_t*));
    // The two 32-bit numbers lie side by side as eight bytes, and the export receives them through
    // its int16_t pointer.
    int32_t arg[2] = {int32_t(i(3)), int32_t(i(4))};
    return n(f(int16_t(i(1)), int16_t(i(2)), reinterpret_cast<int16_t*>(arg)));
  }
  if (name == "U_GetQVNRecord") {
    FN(uint32_t (*)(int16_t, int16_t, int16_t*));
    int32_t arg[2] = {int32_t(i(3)), int32_t(i(4))};
    const uint32_t h = f(int16_t(i(1)), int16_t(i(2)), reinterpret_cast<int16_t*>(arg));
    if (!h) return "0";
    std::string key;
    {
      qvn::GlobalLockGuard lock(h);
      key = lock && lock.size() >= 8 ? KeyAt(std::string(reinterpret_cast<const char*>(lock.data()), 8), 0) : "?";
    }
    GlobalFree(h);
    return "record " + key;
  }
  if (name == "U_StartSYNC") { FN(int32_t (*)(int32_t, int32_t)); return n(f(int32_t(i(1)), int32_t(i(2)))); }
  if (name == "U_EndSYNC") { FN(void (*)()); f(); return "done"; }
  if (name == "U_GetServerName") {
    FN(void (*)(char*));
    std::string text = sj(1);
    text.push_back('\0');
    f(text.data());
    // The export works on the buffer in place, and the string object keeps its old size. Going
    // through c_str() ends the text at the first NUL.
    return Json(text.c_str());
  }
  if (name == "U_SetServerNameList") {
    FN(void (*)(QComboBox*, int32_t, uint32_t));
    QComboBox box(window);
    f(&box, int32_t(i(1)), u(2));
    std::string out = "items";
    // Json expects Shift-JIS, so the item text is converted from Qt's form first and back to UTF-8
    // inside Json.
    for (int k = 0; k < box.count(); ++k)
      out += " " + Json(qvn::Utf8ToSjisLossy(box.itemText(k).toStdString())) + "=" +
             n(box.itemData(k).toUInt());
    return out;
  }
  if (name == "U_GetRootRecordKey") { FN(uint64_t (*)(int32_t, int32_t)); return KeyText(f(int32_t(i(1)), int32_t(i(2)))); }
  if (name == "U_GetFindMemoKey") {
    FN(uint64_t (*)(int32_t, uint32_t, uint32_t, int8_t, const char*));
    const std::string title = sj(5);
    return KeyText(f(int32_t(i(1)), u(2), u(3), int8_t(i(4)), title.c_str()));
  }
  if (name == "U_CreateTree") { FN(void (*)(int32_t)); f(int32_t(i(1))); return "done"; }
  if (name == "U_SetStartItem" || name == "U_DeleteTreeItem") { FN(int32_t (*)(uint32_t, uint32_t)); return n(f(u(1), u(2))); }
  if (name == "U_AddTreeItem") { FN(void (*)(int32_t, uint32_t, uint32_t)); f(int32_t(i(1)), u(2), u(3)); return "done"; }
  if (name == "U_GetTreeFile") {
    FN(uint32_t (*)());
    const uint32_t h = f();
    if (!h) return "0";
    std::string block;
    {
      qvn::GlobalLockGuard lock(h);
      if (lock) block.assign(reinterpret_cast<const char*>(lock.data()), lock.size());
    }
    GlobalFree(h);
    uint32_t count = 0;
    // The block starts with 16 bytes whose last four hold the entry count; each entry is 12 bytes,
    // a key and then its depth. Two entries make 40 bytes, the second key being at 28 and its
    // depth at 36. A block too short for the header counts as having no entries.
    if (block.size() >= 16) std::memcpy(&count, block.data() + 12, 4);
    std::string out = "size " + n(block.size()) + " entries";
    // The size test stops the loop when the count promises more entries than the block holds.
    for (size_t e = 0; e < count && 16 + (e + 1) * 12 <= block.size(); ++e) {
      uint32_t depth;
      std::memcpy(&depth, block.data() + 16 + e * 12 + 8, 4);
      out += " " + KeyAt(block, 16 + e * 12) + "/" + n(depth);
    }
    if (a.value(1) == "save") {
      auto write = Db<qvnfile::WriteRecordFn>(qvnfile::kWriteRecord);
      if (!write || !write(22, block.data(), static_cast<int32_t>(block.size()))) return "not saved";
    }
    return out;
  }
  if (name == "U_GetTextFromMemo") {
    FN(int32_t (*)(uint8_t*));
    std::string m = ReadMemo(u(1), u(2));
    if (m.empty()) return "no memo";
    // The export changes the memo copy in place, so its result is stored before the text at 206 is
    // read. The byte count printed is that of the text before its conversion to UTF-8.
    const int32_t r = f(reinterpret_cast<uint8_t*>(m.data()));
    return n(r) + " " + Json(m.c_str() + 206) + " bytes " + n(std::strlen(m.c_str() + 206));
  }
  if (name == "memo.add") {
    auto setOwner = lib.get<int32_t (*)(uint8_t*, uint32_t, uint32_t)>("U_SetOwnerKey");
    auto chain = lib.get<int32_t (*)(uint8_t*)>("U_UpdateMemoChainInfo");
    auto init = Db<qvnfile::InitRecordFn>(qvnfile::kInitRecord);
    auto add = Db<qvnfile::AddRecordFn>(qvnfile::kAddRecord);
    if (!setOwner || !chain || !init || !add) return "no export";
    const std::string rtf = sj(6);
    // The record is 206 fixed bytes, the text and a closing NUL: ten bytes of text give 217 in
    // all, with the NUL at 216.
    std::string m(207 + rtf.size(), '\0');
    const uint32_t owner = u(1);
    // Initialising comes first so that the fields written afterwards keep their values. The title
    // field fills 70 to 205, right up to the text.
    init(21, m.data(), owner, 0, 0);
    std::memcpy(m.data() + 10, &owner, 4);
    m[14] = static_cast<char>(i(4));
    qvn::CopyToField(m.data() + 70, 136, sj(5));
    std::memcpy(m.data() + 206, rtf.data(), rtf.size());
    // The parent is set while the memo is still only in memory; if that fails, nothing is added.
    // The chain step runs only after the add has returned 1.
    if (!setOwner(reinterpret_cast<uint8_t*>(m.data()), u(2), u(3))) return "no parent";
    if (add(21, m.data(), static_cast<int32_t>(m.size())) != 1) return "not added";
    const int32_t chained = chain(reinterpret_cast<uint8_t*>(m.data()));
    return "memo " + KeyAt(m, 0) + " chained " + n(chained);
  }
  if (name == "memo.show") {
    const std::string m = ReadMemo(u(1), u(2));
    if (m.empty()) return "no memo";
    // The five links are eight-byte keys in a row from 18 to 57.
    return "next " + KeyAt(m, 18) + " previous " + KeyAt(m, 26) + " first " + KeyAt(m, 34) + " last " +
           KeyAt(m, 42) + " parent " + KeyAt(m, 50) + " title " + Json(qvn::FieldText(m.data() + 70, 136));
  }
  if (name == "U_DeleteAllRecords" || name == "U_DeleteAnivRecords") { FN(void (*)(int32_t)); f(int32_t(i(1))); return "done"; }
  if (name == "U_CheckGroupTable") {
    FN(int32_t (*)(int32_t, void*));
    char table[64] = {};
    // The word "null" as second argument passes a null pointer; anything else, or nothing, passes
    // 64 zero bytes.
    return n(f(int32_t(i(1)), a.value(2) == "null" ? nullptr : table));
  }
  if (name == "U_GetGroupName") {
    FN(int32_t (*)(int32_t, int32_t, char*));
    char buffer[qvnfile::kGroupNameSize] = {};
    const int32_t r = f(int32_t(i(1)), int32_t(i(2)), buffer);
    return n(r) + " " + Json(buffer);
  }
#undef FN
  return "unknown call";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication* app = qvn::EnsureApplication();
  QStringList calls;
  for (int k = 1; k < argc; ++k) {
    const QString arg = QString::fromLocal8Bit(argv[k]);
    // An option given last, without a value, is not taken as an option but lands among the calls,
    // where it prints "unknown call".
    if ((arg == "--answers" || arg == "--log") && k + 1 < argc) {
      const QString value = QString::fromLocal8Bit(argv[++k]);
      if (arg == "--log") {
        g_logPath = value;
        continue;
      }
      QFile f(value);
      if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "QvnHost: cannot read %s\n", argv[k]);
        return 2;
      }
      // Text that isn't valid JSON gives an empty object, so the window then answers 0 to
      // everything.
      g_answers = QJsonDocument::fromJson(f.readAll()).object();
    } else {
      calls << arg;
    }
  }
  qvn::WindowClass cls;
  cls.proc = HostProc;
  qvn::RegisterWindowClass("QvnHostMain", cls);
  const uint32_t hwnd = qvn::CreateWindowExA(0, "QvnHostMain", "QvnHost", qvn::WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, 0, 0);
  if (!hwnd) {
    std::fprintf(stderr, "QvnHost: no main window\n");
    return 2;
  }
  // The host declares its main window to the library.
  app->setProperty("qvnMainWindow", QVariant(hwnd));
  const qvn::ModuleHandle utl = qvn::LoadModule("QVNUTL.DLL", qvn::ProgramFolder());
  const qvn::ModuleHandle file = qvn::LoadModule(qvnfile::kModuleName, qvn::ProgramFolder());
  if (!utl || !file) {
    std::fprintf(stderr, "QvnHost: %s\n", qvn::ModuleErrorText().c_str());
    return 2;
  }
  // Without the table export g_database stays null and the program still runs; memo.add then
  // reports "no export" and memo.show "no memo".
  if (auto table = reinterpret_cast<qvnfile::OrdinalTableFn>(qvn::FindExport(file, qvnfile::kOrdinalTableExport)))
    g_database = table();
  const Library lib(utl);
  for (const QString& call : calls) {
    const QStringList parts = call.split(' ', Qt::SkipEmptyParts);
    const std::string line = parts.value(0).toStdString() + ": " + Call(lib, parts, qvn::WidgetFromHandle(hwnd));
    std::printf("%s\n", line.c_str());
    // Flushing after each call gets its line out even if a later call ends the process.
    std::fflush(stdout);
  }
  // g_database came from this module, so Db must not be used from here on. The window goes last
  // and can still take messages while the libraries unload. The exit code is 0 even when calls
  // reported errors; those show only in the printed lines.
  qvn::FreeModule(file);
  qvn::FreeModule(utl);
  qvn::DestroyWindow(hwnd);
  return 0;
}
