/*
 * Keeps the editor's settings either in the user's registry or in an ini file, and turns what is
 * stored into paths and records the program can use. Four calls, ReadStr, ReadNum, WriteStr and
 * WriteNum, choose the backend by whether the profile holds an ini path, and all other loading and
 * saving here goes through them. Loading the settings does more than copy: folder entries are
 * placed under their base folders, made full and moved along with a changed illustration folder.
 * Saving writes the resolved values, so they are the starting point of the next load.
 */
#include "tsly_profile.h"

#include <cstdio>
#include <cstring>

#include "qvn/settings/inifile.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace tsly {

namespace {

constexpr size_t kMaxValueBytes = 260;

std::string SectionPath(std::string_view section) { return TslyRegistryKey() + "\\" + std::string(section); }

// Works on its own copy, so the caller's string stays whole; FitLength decides how many bytes are
// kept for a field of that size.
std::string Cut(std::string s, size_t field) {
  s.resize(qvn::FitLength(s, field));
  return s;
}

// The index is padded to two digits: list "layfileDir", entry "dir" and index 7 give
// "layfileDir\dir07". Both callers stay below kFolderListSize, so the index ends at 63 and the
// buffer has room to spare.
std::string ListSection(const char* list, const char* entry, int index) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s\\%s%02d", list, entry, index);
  return buf;
}

struct ListName {
  const char* list;
  const char* entry;
};
constexpr ListName kLayoutList{"layfileDir", "dir"}, kTextList{"txtfileDir", "txt"},
    kClipartList{"clipartDir", "dir"};

std::vector<FolderListEntry> ReadList(const TslyProfile& store, ListName name) {
  std::vector<FolderListEntry> out;
  for (int i = 0; i < kFolderListSize; ++i) {
    const std::string section = ListSection(name.list, name.entry, i);
    FolderListEntry e;
    e.title = store.ReadStr(section, "title", "");
    // An empty title is the end mark, whether it was stored empty, is missing or could not be
    // read. Entries stored behind a gap are therefore not seen.
    if (e.title.empty()) break;
    e.path = store.ReadStr(section, "path", "");
    e.type = store.ReadNum(section, "type", 0);
    out.push_back(std::move(e));
  }
  return out;
}

void WriteList(const TslyProfile& registry, ListName name, const std::vector<FolderListEntry>& list) {
  // Entries past the 64th are dropped. A full list gets no end mark and needs none, since ReadList
  // stops by itself after 64. In a shorter list, older entries may stay stored behind the mark,
  // where reading does not reach them.
  const size_t n = std::min<size_t>(list.size(), kFolderListSize);
  for (size_t i = 0; i < n; ++i) {
    const std::string section = ListSection(name.list, name.entry, static_cast<int>(i));
    registry.WriteStr(section, "title", list[i].title);
    registry.WriteStr(section, "path", list[i].path);
    registry.WriteNum(section, "type", list[i].type);
  }
  // An empty entry after the last one ends the list for the next reading.
  if (n < kFolderListSize) {
    const std::string section = ListSection(name.list, name.entry, static_cast<int>(n));
    registry.WriteStr(section, "title", "");
    registry.WriteStr(section, "path", "");
  }
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.size() >= prefix.size() && qvn::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

const std::string& TslyRegistryKey() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::string key = std::string("SOFTWARE\\Halvern Brastel\\QVN2000\\") + qvn::Sj("ﾃｯｻﾘｰ32");
  return key;
}

// A default-made profile has an empty ini_, which is what marks the registry.
TslyProfile TslyProfile::Registry() { return TslyProfile(); }

TslyProfile TslyProfile::Ini(std::string nativePath) {
  TslyProfile p;
  // An empty path must not reach ini_, because it would turn this profile into the registry one;
  // the plain file name takes its place.
  p.ini_ = nativePath.empty() ? std::string("Tsly4.ini") : std::move(nativePath);
  return p;
}

std::string TslyProfile::IniPath() {
  std::string found = qvn::FindReadOnlyFile("Tsly4.ini");
  // When no file is found the result still names one in the data folder, so the path is usable for
  // a later write.
  return found.empty() ? qvn::JoinPath(qvn::DataFolder(), "Tsly4.ini") : found;
}

bool TslyProfile::IsRegistryProfile() {
  // Only the presence of the sub-key counts, not its values. Writing the "BasePath" section to the
  // registry creates it, so after a successful WriteTslySettings there the next start takes the
  // registry as its active store.
  return qvn::RegKeyExists(qvn::RegRoot::CurrentUser, TslyRegistryKey() + "\\BasePath");
}

TslyProfile TslyProfile::Active() { return IsRegistryProfile() ? Registry() : Ini(IniPath()); }

std::string TslyProfile::ReadStr(std::string_view section, std::string_view key, std::string_view def) const {
  if (!isRegistry()) return Cut(qvn::IniFile(ini_).ReadString(section, key, def), kMaxValueBytes);
  qvn::RegKey k;
  if (qvn::RegKey::Open(qvn::RegRoot::CurrentUser, SectionPath(section), k) != qvn::RegStatus::Ok)
    return std::string(def);
  std::string s;
  qvn::RegType type = qvn::RegType::None;
  const qvn::RegStatus st = k.ReadString(key, s, &type);
  if (st == qvn::RegStatus::Ok) return Cut(s, kMaxValueBytes);
  uint32_t n = 0;
  // A value stored as a number is given as signed decimal text, so 0xFFFFFFFF reads as "-1". Other
  // failures fall through to the default.
  if (st == qvn::RegStatus::WrongType && k.ReadNumber(key, n) == qvn::RegStatus::Ok)
    return std::to_string(static_cast<int32_t>(n));
  return std::string(def);
}

int32_t TslyProfile::ReadNum(std::string_view section, std::string_view key, int32_t def) const {
  if (!isRegistry()) return qvn::IniFile(ini_).ReadInteger(section, key, def);
  qvn::RegKey k;
  if (qvn::RegKey::Open(qvn::RegRoot::CurrentUser, SectionPath(section), k) != qvn::RegStatus::Ok) return def;
  uint32_t n = 0;
  qvn::RegType type = qvn::RegType::None;
  const qvn::RegStatus st = k.ReadNumber(key, n, &type);
  // Undoes the cast in WriteNum: -5 is stored as 4294967291 and comes back as -5.
  if (st == qvn::RegStatus::Ok) return static_cast<int32_t>(n);
  std::string s;
  if (st == qvn::RegStatus::WrongType && k.ReadString(key, s) == qvn::RegStatus::Ok)
    return qvn::ProfileNumberOf(s, def);
  return def;
}

bool TslyProfile::WriteStr(std::string_view section, std::string_view key, std::string_view value) const {
  if (!isRegistry()) return qvn::IniFile(ini_).WriteString(section, key, value);
  qvn::RegKey k;
  // Create comes first because a section's key may not exist yet; the value is written only when
  // that succeeded, and false reports a failure of either step.
  return qvn::RegKey::Create(qvn::RegRoot::CurrentUser, SectionPath(section), k) == qvn::RegStatus::Ok &&
         k.WriteString(key, value) == qvn::RegStatus::Ok;
}

bool TslyProfile::WriteNum(std::string_view section, std::string_view key, int32_t value) const {
  if (!isRegistry()) return qvn::IniFile(ini_).WriteString(section, key, std::to_string(value));
  qvn::RegKey k;
  return qvn::RegKey::Create(qvn::RegRoot::CurrentUser, SectionPath(section), k) == qvn::RegStatus::Ok &&
         k.WriteNumber(key, static_cast<uint32_t>(value)) == qvn::RegStatus::Ok;
}

bool EnsureTrailingSeparator(std::string& path) {
  if (path.empty()) return false;
  const size_t last = path.size() - 1;
  // In CP932 the second byte of a double-byte character can have the value of a backslash, as in 表
  // (0x95 0x5C). Such a byte is part of the character, so a path ending in it still gets its
  // separator.
  const bool trail = qvn::IsTrailPosition(path, last);
  if (!trail && (path[last] == '/' || path[last] == '\\')) return false;
  path += '/';
  return true;
}

bool IsRootedPath(std::string_view path) {
  return (!path.empty() && path[0] == '/') || (path.size() > 1 && path[1] == ':');
}

std::string MakeFullPath(std::string_view path, std::string_view base) {
  if (path.size() > 1 && path[1] == ':') return std::string(path);  // a drive form stays as written
  // With base "/opt/app", the path "../clip/./a/" joins to "/opt/app/../clip/./a/", leaves the
  // parts opt, clip and a, and returns "/opt/clip/a/". Splitting at '/' is sound for CP932 because
  // that value does not occur as a second byte.
  std::string joined = path.empty() || path[0] != '/' ? std::string(base) + "/" + std::string(path) : std::string(path);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    const std::string seg = joined.substr(i, j - i);
    if (seg == "..") {
      // A ".." at the root has nothing to take away and is ignored, so the result cannot climb
      // above "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  // A path given with a trailing separator keeps it.
  if (!path.empty() && path.back() == '/' && out != "/") out += '/';
  return out;
}

TslySettings ReadTslySettings(const TslyProfile& store, const TslyProfile& ini, std::string_view base) {
  TslySettings s;
  // The ini file's folder wins over the stored one, and the stored one is kept as the previous
  // folder to detect a move. When both profiles are the same ini file the two agree and nothing
  // moves.
  const std::string iniIllust = ini.ReadStr("BasePath", "Illust", "");
  std::string prevIllust = store.ReadStr("BasePath", "Illust", "");
  s.illust = iniIllust.empty() ? prevIllust : iniIllust;
  s.sample = store.ReadStr("BasePath", "Sample", "");
  s.text = store.ReadStr("BasePath", "Text", "");
  // This has to come before the lists are resolved, since base and entry are joined by plain
  // concatenation below. The previous folder gets its separator too, so that "/a/clip/" is not
  // taken as the beginning of "/a/clipart/x".
  for (std::string* p : {&s.illust, &prevIllust, &s.sample, &s.text}) EnsureTrailingSeparator(*p);

  s.folders.layout = ReadList(store, kLayoutList);
  s.folders.text = ReadList(store, kTextList);
  s.folders.clipart = ReadList(store, kClipartList);
  for (FolderListEntry& e : s.folders.layout) {
    // The dot stands for the base folder itself: with sample "/data/sample/" an empty path becomes
    // "/data/sample/." and then "/data/sample".
    if (e.path.empty()) e.path = ".";
    if (!IsRootedPath(e.path)) e.path = s.sample + e.path;
  }
  for (FolderListEntry& e : s.folders.text) {
    if (e.path.empty()) e.path = ".";
    if (!IsRootedPath(e.path)) e.path = s.text + e.path;
  }
  // The type picks the base here: 3 goes below the illustration folder, 2 is left relative to the
  // program's folder, and others go below the sample folder. An empty path becomes "." only after
  // that choice, so unlike in the other two lists it means the program's folder whatever the type.
  for (FolderListEntry& e : s.folders.clipart) {
    if (!e.path.empty() && !IsRootedPath(e.path)) {
      if (e.type == 3) e.path = s.illust + e.path;
      else if (e.type != 2) e.path = s.sample + e.path;
    }
    if (e.path.empty()) e.path = ".";
  }
  for (auto* list : {&s.folders.layout, &s.folders.text, &s.folders.clipart})
    for (FolderListEntry& e : *list) e.path = MakeFullPath(e.path, base);
  // A moved illustration folder takes its clip-art folders along. No
  // previous folder means nothing to move (every path would "begin" with
  // an empty one).
  if (!prevIllust.empty() && !qvn::EqualsNoCase(s.illust, prevIllust))
    for (FolderListEntry& e : s.folders.clipart)
      if (StartsWithNoCase(e.path, prevIllust)) e.path = s.illust + e.path.substr(prevIllust.size());

  s.illustDrive = store.ReadStr("IllustDrive", "drive", "C:");
  s.fInitLorvex = store.ReadNum("Option", "fInitLorvex", 0);
  s.nFastBmpSize = store.ReadNum("Option", "nFastBmpSize", 256);
  s.fAutoDither = store.ReadNum("Option", "fAutoDither", 0);
  s.defFaceName = store.ReadStr("Option", "szDefFaceName", qvn::Sj("ＭＳ 明朝"));
  // The default above covers only a missing value; a name stored empty is replaced here.
  if (s.defFaceName.empty()) s.defFaceName = qvn::Sj("ＭＳ 明朝");
  s.defFaceSize = store.ReadNum("Option", "nDefFaceSize", 12);
  // The title comes from the registry even when the ini file is the active store.
  s.winTitle = Cut(TslyProfile::Registry().ReadStr("WinTitle", "name", "QVN2000"), 32);
  return s;
}

void WriteTslySettings(const TslyProfile& registry, const TslySettings& s) {
  // The folder in use becomes the previous folder of the next load from the registry, so clip-art
  // paths already moved are not moved again.
  registry.WriteStr("BasePath", "Illust", s.illust);
  registry.WriteStr("BasePath", "Sample", s.sample);
  registry.WriteStr("BasePath", "Text", s.text);
  WriteList(registry, kLayoutList, s.folders.layout);
  WriteList(registry, kTextList, s.folders.text);
  WriteList(registry, kClipartList, s.folders.clipart);
  registry.WriteStr("IllustDrive", "drive", s.illustDrive);
  registry.WriteStr("WinTitle", "name", s.winTitle);
  registry.WriteNum("Option", "fInitLorvex", s.fInitLorvex);
  registry.WriteNum("Option", "nFastBmpSize", s.nFastBmpSize);
  registry.WriteNum("Option", "fAutoDither", s.fAutoDither);
  registry.WriteStr("Option", "szDefFaceName", s.defFaceName);
  registry.WriteNum("Option", "nDefFaceSize", s.defFaceSize);
}

namespace {

struct SenderField {
  const char* key;
  size_t offset, width;  // width 0: a number
};
// Reading and writing both walk this table, so one line here covers both directions. Offsets and
// widths are bytes in SenderRecord and must match its members, since the copying goes through a
// raw byte pointer. The six renmei entries are 32-byte slices of one member: renmei3 starts at 64
// and ends at 95.
constexpr SenderField kSenderFields[] = {
    {"name", offsetof(SenderRecord, name), 32},       {"zipCode7", offsetof(SenderRecord, zipCode7), 20},
    {"address", offsetof(SenderRecord, address), 192}, {"coName", offsetof(SenderRecord, coName), 80},
    {"belong", offsetof(SenderRecord, belong), 80},   {"fPrintCoName", offsetof(SenderRecord, fPrintCoName), 0},
    {"tel", offsetof(SenderRecord, tel), 64},         {"fax", offsetof(SenderRecord, fax), 64},
    {"renmei1", offsetof(SenderRecord, renmei) + 0, 32},   {"renmei2", offsetof(SenderRecord, renmei) + 32, 32},
    {"renmei3", offsetof(SenderRecord, renmei) + 64, 32},  {"renmei4", offsetof(SenderRecord, renmei) + 96, 32},
    {"renmei5", offsetof(SenderRecord, renmei) + 128, 32}, {"renmei6", offsetof(SenderRecord, renmei) + 160, 32},
    {"print", offsetof(SenderRecord, print), 0},
};

std::string SenderSection(int k) { return "SenderInf" + std::to_string(k + 1); }

}  // namespace

std::array<SenderRecord, 2> ReadSenderRecords(const TslyProfile& framework) {
  std::array<SenderRecord, 2> out{};
  for (int k = 0; k < 2; ++k) {
    auto* bytes = reinterpret_cast<char*>(&out[k]);
    for (const SenderField& f : kSenderFields) {
      if (f.width) {
        qvn::CopyToField(bytes + f.offset, f.width, framework.ReadStr(SenderSection(k), f.key, ""));
      } else {
        const int32_t v = framework.ReadNum(SenderSection(k), f.key, 0);
        // Fields of width 0 are taken as four bytes; memcpy moves them without treating the byte
        // pointer as an integer pointer.
        std::memcpy(bytes + f.offset, &v, 4);
      }
    }
  }
  return out;
}

void WriteSenderRecords(const TslyProfile& framework, const std::array<SenderRecord, 2>& records) {
  for (int k = 0; k < 2; ++k) {
    const auto* bytes = reinterpret_cast<const char*>(&records[k]);
    for (const SenderField& f : kSenderFields) {
      if (f.width) {
        framework.WriteStr(SenderSection(k), f.key, qvn::FieldText(bytes + f.offset, f.width));
      } else {
        int32_t v = 0;
        std::memcpy(&v, bytes + f.offset, 4);
        framework.WriteNum(SenderSection(k), f.key, v);
      }
    }
  }
}

WindowPlacement ReadWindowPlacement(const TslyProfile& p) {
  WindowPlacement w;
  w.showCmd = p.ReadNum("WindowPlacement", "showCmd", 5);
  // Other values pass unchanged, including 3, for which the start shows the window maximised.
  if (w.showCmd == 6 || w.showCmd == 2) w.showCmd = 5;
  w.minX = p.ReadNum("WindowPlacement\\ptMinPosition", "x", 0);
  w.minY = p.ReadNum("WindowPlacement\\ptMinPosition", "y", 0);
  w.maxX = p.ReadNum("WindowPlacement\\ptMaxPosition", "x", 0);
  w.maxY = p.ReadNum("WindowPlacement\\ptMaxPosition", "y", 0);
  w.left = p.ReadNum("WindowPlacement\\rcNormalPosition", "left", 0);
  w.top = p.ReadNum("WindowPlacement\\rcNormalPosition", "top", 0);
  w.right = p.ReadNum("WindowPlacement\\rcNormalPosition", "right", 640);
  w.bottom = p.ReadNum("WindowPlacement\\rcNormalPosition", "bottom", 480);
  return w;
}

void WriteWindowPlacement(const TslyProfile& p, const WindowPlacement& w) {
  p.WriteNum("WindowPlacement", "showCmd", w.showCmd);
  p.WriteNum("WindowPlacement\\ptMinPosition", "x", w.minX);
  p.WriteNum("WindowPlacement\\ptMinPosition", "y", w.minY);
  p.WriteNum("WindowPlacement\\ptMaxPosition", "x", w.maxX);
  p.WriteNum("WindowPlacement\\ptMaxPosition", "y", w.maxY);
  p.WriteNum("WindowPlacement\\rcNormalPosition", "left", w.left);
  p.WriteNum("WindowPlacement\\rcNormalPosition", "top", w.top);
  p.WriteNum("WindowPlacement\\rcNormalPosition", "right", w.right);
  p.WriteNum("WindowPlacement\\rcNormalPosition", "bottom", w.bottom);
}

namespace {
constexpr char kRecentSection[] = "Recent File List";
}  // namespace

void RecentFileList::Read(const TslyProfile& framework) {
  entries_.clear();
  for (int i = 1; i <= kSize; ++i) {
    const std::string path = framework.ReadStr(kRecentSection, "File" + std::to_string(i), "");
    // Empty slots are skipped, not kept: with only File1 and File3 stored, the list has two
    // entries, and the next Write puts them into File1 and File2.
    if (!path.empty()) entries_.push_back(path);
  }
}

void RecentFileList::Write(const TslyProfile& framework) const {
  for (int i = 1; i <= kSize; ++i) {
    const size_t at = static_cast<size_t>(i - 1);
    // Slots past the end are written empty, so that a removed path does not come back at the next
    // reading.
    framework.WriteStr(kRecentSection, "File" + std::to_string(i), at < entries_.size() ? entries_[at] : "");
  }
}

void RecentFileList::Add(const std::string& sjisPath) {
  if (sjisPath.empty()) return;
  // Taking out an equal entry first keeps the others: adding C to A, B, C, D gives C, A, B, D.
  // Only a new path makes a fifth entry, and the last one is then cut off.
  Remove(sjisPath);
  entries_.insert(entries_.begin(), sjisPath);
  if (entries_.size() > static_cast<size_t>(kSize)) entries_.resize(kSize);
}

void RecentFileList::Remove(const std::string& sjisPath) {
  std::erase_if(entries_, [&](const std::string& e) { return qvn::CompareNoCase(e, sjisPath) == 0; });
}

}  // namespace tsly
