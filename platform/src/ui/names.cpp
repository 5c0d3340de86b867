// The session-wide table of registered names. Each line of the table file is
// "<number in hex> <name in hex>"; numbers are handed out in order and never
// change while the session lasts, so what a process has once read it keeps.
#include "qvn/ui/names.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "qvn/text/text.h"
#include "ui/names_store.h"

namespace qvn {

namespace {

constexpr char kTable[] = "names";

struct NameCache {
  std::mutex mu;
  std::map<std::string, uint32_t> byFolded;
  std::map<uint32_t, std::string> byNumber;
  bool local = false;  // the session table is unusable: numbers of this process only

  void Add(uint32_t number, const std::string& name) {
    byFolded.emplace(AsciiUpper(name), number);
    byNumber.emplace(number, name);
  }
};

NameCache& Cache() {
  static auto* cache = new NameCache;
  return *cache;
}

// Every well-formed line of a table, in order.
template <class Fn>
void ForEachEntry(const std::string& table, Fn&& fn) {
  size_t pos = 0;
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    if (end == std::string::npos) break;  // an unfinished line is no entry
    const std::string_view line(table.data() + pos, end - pos);
    pos = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    unsigned number = 0;
    if (std::sscanf(std::string(line.substr(0, blank)).c_str(), "%x", &number) != 1) continue;
    std::string name;
    if (number < kFirstRegisteredNumber || number > kLastRegisteredNumber ||
        !ui::HexDecode(line.substr(blank + 1), name) || name.empty()) {
      continue;
    }
    fn(static_cast<uint32_t>(number), name);
  }
}

void LoadTable(NameCache& c, const std::string& table) {
  ForEachEntry(table, [&](uint32_t number, const std::string& name) { c.Add(number, name); });
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxRegisteredNameBytes && name.find('\0') == std::string_view::npos;
}

uint32_t RegisterName(std::string_view nameSjis) {
  if (!ValidName(nameSjis)) return 0;
  const std::string folded = AsciiUpper(nameSjis);
  NameCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (auto it = c.byFolded.find(folded); it != c.byFolded.end()) return it->second;
  if (!c.local) {
    uint32_t number = 0;
    const bool written = ui::EditSessionTable(kTable, [&](std::string& table) {
      uint32_t next = kFirstRegisteredNumber;
      ForEachEntry(table, [&](uint32_t n, const std::string& name) {
        if (!number && AsciiUpper(name) == folded) number = n;
        if (n >= next) next = n + 1;
      });
      if (number) return false;  // another process registered it meanwhile
      if (next > kLastRegisteredNumber) return false;
      number = next;
      char head[8];
      std::snprintf(head, sizeof head, "%04X ", number);
      table += head + ui::HexEncode(nameSjis) + "\n";
      return true;
    });
    if (written) {
      std::string table;
      if (ui::ReadSessionTable(kTable, table)) LoadTable(c, table);
      if (auto it = c.byFolded.find(folded); it != c.byFolded.end()) return it->second;
      return 0;  // full
    }
    c.local = true;  // from now on numbers are this process's own
  }
  uint32_t next = c.byNumber.empty() ? kFirstRegisteredNumber : c.byNumber.rbegin()->first + 1;
  if (next > kLastRegisteredNumber) return 0;
  c.Add(next, std::string(nameSjis));
  return next;
}

}  // namespace

uint32_t RegisterWindowMessageName(std::string_view nameSjis) { return RegisterName(nameSjis); }

uint32_t RegisterClipboardFormatName(std::string_view nameSjis) { return RegisterName(nameSjis); }

std::optional<std::string> RegisteredName(uint32_t number) {
  if (number < kFirstRegisteredNumber || number > kLastRegisteredNumber) return std::nullopt;
  NameCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (auto it = c.byNumber.find(number); it != c.byNumber.end()) return it->second;
  std::string table;
  if (!c.local && ui::ReadSessionTable(kTable, table)) LoadTable(c, table);
  if (auto it = c.byNumber.find(number); it != c.byNumber.end()) return it->second;
  return std::nullopt;
}

}  // namespace qvn
