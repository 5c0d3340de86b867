/*
 * Gives settings one interface, by section and key, over two back ends: the registry and ini
 * files. ProfileStore builds its integer and boolean calls on the string calls a back end
 * supplies. RegistryProfile opens its keys anew for each operation, in the default database when
 * it was given none, and IniProfile hands its calls to an IniFile.
 */
#include "qvn/settings/profile.h"

#include <climits>

namespace qvn {

// Strict, unlike ProfileIntOf: after leading blanks and a sign, the rest must be digits to the
// very end. "12px", "12 ", "-" and "0x" all give def.
int32_t ProfileNumberOf(std::string_view text, int32_t def) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // The sign is taken off first, so "-0x10" reads as -16.
  bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  if (hex) t.remove_prefix(2);
  if (t.empty()) return def;
  uint64_t n = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return def;
    n = n * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Tested after each digit, so n is at most 32 bits wide before the next multiplication and the
    // 64-bit value cannot wrap, however long the text.
    if (n > 0xFFFFFFFFull) return def;
  }
  int64_t v;
  if (hex) {
    // Eight hex digits give every 32-bit pattern, the high ones negative.
    v = static_cast<int32_t>(static_cast<uint32_t>(n));
  } else {
    v = static_cast<int64_t>(n);
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" gives def.
    if (v > static_cast<int64_t>(INT32_MAX) + (negative ? 1 : 0)) return def;
  }
  // Negated in 64 bits, because -INT32_MIN does not fit an int32_t.
  return static_cast<int32_t>(negative ? -v : v);
}

// ---------------------------------------------------------------- ProfileStore

ProfileStore::~ProfileStore() = default;

// Null means that the store has no batching; callers must check before using the result.
std::unique_ptr<RegWriteBatch> ProfileStore::Batch() { return nullptr; }

int32_t ProfileStore::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  if (!ValueExists(section, key)) return def;
  // The empty fallback is no number, so a value that vanishes after the check above still gives
  // def.
  return ProfileNumberOf(ReadString(section, key, ""), def);
}

bool ProfileStore::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  // Stored as decimal text, which ProfileNumberOf reads back exactly, INT32_MIN included.
  return WriteString(section, key, std::to_string(value));
}

bool ProfileStore::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any number but 0 is true. Words such as "true" are not numbers and give def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool ProfileStore::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteInteger(section, key, value ? 1 : 0);
}

// ---------------------------------------------------------------- RegistryProfile

RegistryProfile::RegistryProfile(RegRoot root, std::string keyPath, std::shared_ptr<RegistryDb> db)
    : root_(root), keyPath_(std::move(keyPath)), db_(std::move(db)) {}

std::unique_ptr<RegWriteBatch> RegistryProfile::Batch() {
  return std::make_unique<RegWriteBatch>(db_ ? db_ : RegistryDb::Default());
}

RegStatus RegistryProfile::OpenBase(RegKey& out) const {
  auto db = db_ ? db_ : RegistryDb::Default();
  return RegKey::Open(db, root_, keyPath_, out);
}

// Passes on the status of the step that failed, because EraseSection and DeleteKey treat NotFound
// differently from other errors.
RegStatus RegistryProfile::OpenSection(std::string_view section, RegKey& out) const {
  RegKey base;
  RegStatus st = OpenBase(base);
  return st == RegStatus::Ok ? base.OpenSub(section, out) : st;
}

std::string RegistryProfile::ReadString(std::string_view section, std::string_view key,
                                        std::string_view def) const {
  RegKey k;
  if (OpenSection(section, k) != RegStatus::Ok) return std::string(def);
  std::string s;
  RegType type = RegType::None;
  if (k.ReadString(key, s, &type) == RegStatus::Ok) return s;
  uint32_t n = 0;
  // Relies on the failed string read having reported the stored type. The number is printed
  // unsigned: 0xFFFFFFFF gives "4294967295", where ReadInteger gives -1.
  if (type == RegType::Number && k.ReadNumber(key, n) == RegStatus::Ok) return std::to_string(n);
  return std::string(def);
}

// Reads numbers directly instead of through text: a stored -1 would come back from ReadString as
// "4294967295", which ProfileNumberOf rejects as too large, and def would be returned.
int32_t RegistryProfile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  RegKey k;
  if (OpenSection(section, k) != RegStatus::Ok) return def;
  uint32_t n = 0;
  RegType type = RegType::None;
  if (k.ReadNumber(key, n, &type) == RegStatus::Ok) return static_cast<int32_t>(n);
  std::string s;
  if (type == RegType::String && k.ReadString(key, s) == RegStatus::Ok) return ProfileNumberOf(s, def);
  return def;
}

bool RegistryProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  auto db = db_ ? db_ : RegistryDb::Default();
  RegKey k;
  // Creates the base key and then the section as needed, so a first write works where reads still
  // find nothing.
  if (RegKey::Create(db, root_, keyPath_, k) != RegStatus::Ok) return false;
  if (k.CreateSub(section, k) != RegStatus::Ok) return false;
  return k.WriteString(key, value) == RegStatus::Ok;
}

bool RegistryProfile::ValueExists(std::string_view section, std::string_view key) const {
  RegKey k;
  // A section that cannot be opened, for whatever reason, counts as having no value.
  return OpenSection(section, k) == RegStatus::Ok && k.ValueExists(key);
}

bool RegistryProfile::SectionExists(std::string_view section) const {
  RegKey k;
  return OpenSection(section, k) == RegStatus::Ok;
}

std::vector<std::string> RegistryProfile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  RegKey k;
  // A failure gives an empty list, which callers cannot tell from an empty section.
  if (OpenSection(section, k) != RegStatus::Ok || k.ValueNames(names) != RegStatus::Ok) return {};
  std::erase_if(names, [](const std::string& n) { return n.empty(); });  // the key's default value
  return names;
}

std::vector<std::string> RegistryProfile::ReadSections() const {
  std::vector<std::string> names;
  RegKey base;
  if (OpenBase(base) != RegStatus::Ok || base.SubKeyNames(names) != RegStatus::Ok) return {};
  return names;
}

bool RegistryProfile::EraseSection(std::string_view section) {
  RegKey base;
  RegStatus st = OpenBase(base);
  // What is already absent counts as erased, so repeating the call succeeds; other errors return
  // false.
  if (st == RegStatus::NotFound) return true;
  if (st != RegStatus::Ok) return false;
  st = base.DeleteSubKey(section);
  return st == RegStatus::Ok || st == RegStatus::NotFound;
}

bool RegistryProfile::DeleteKey(std::string_view section, std::string_view key) {
  RegKey k;
  RegStatus st = OpenSection(section, k);
  // Skipped when the section did not open, which leaves that status to decide the result: a
  // missing section is a success.
  if (st == RegStatus::Ok) st = k.DeleteValue(key);
  return st == RegStatus::Ok || st == RegStatus::NotFound;
}

// ---------------------------------------------------------------- IniProfile

std::string IniProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  return file_.ReadString(section, key, def);
}

bool IniProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // False also for names that would not read back, such as a key containing '=' or a section
  // containing ']'.
  return file_.WriteString(section, key, value);
}

bool IniProfile::ValueExists(std::string_view section, std::string_view key) const {
  return file_.KeyExists(section, key);
}

bool IniProfile::SectionExists(std::string_view section) const { return file_.SectionExists(section); }

// A key repeated within the section is listed once, at its first place.
std::vector<std::string> IniProfile::ReadSection(std::string_view section) const { return file_.Keys(section); }

std::vector<std::string> IniProfile::ReadSections() const { return file_.Sections(); }

// Removes every section of that name, although lookups see only the first.
bool IniProfile::EraseSection(std::string_view section) { return file_.DeleteSection(section); }

// Removes all repeats of the key, but only within the first section of that name.
bool IniProfile::DeleteKey(std::string_view section, std::string_view key) { return file_.DeleteKey(section, key); }

}  // namespace qvn
