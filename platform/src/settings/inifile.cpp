#include "qvn/settings/inifile.h"

#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Blanks never occur as trail bytes, so trimming bytes is double-byte safe.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view v) {
  // Quotes are below the trail-byte range, so the last byte is a quote.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

enum class Kind { Other, Section, Entry };

struct Line {
  std::string text;  // without its line end
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name (into text)
  std::string_view value;  // entry value, trimmed and unquoted (into text)
};

// The file as lines; a missing or unreadable file is empty.
struct Parsed {
  std::vector<Line> lines;
  bool readable = true;  // false: the file exists but could not be read

  // Index of the first header of `section`, or npos.
  size_t FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Kind::Section && EqualsNoCase(lines[i].name, section)) return i;
    return npos;
  }
  // One past the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
  }
  size_t FindEntry(size_t header, std::string_view key) const {
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines[i].kind == Kind::Entry && EqualsNoCase(lines[i].name, key)) return i;
    return npos;
  }
  static constexpr size_t npos = static_cast<size_t>(-1);
};

void Classify(Line& line, bool inSection) {
  std::string_view t = Trim(line.text);
  line.kind = Kind::Other;
  if (t.empty() || t.front() == ';') return;
  if (t.front() == '[') {
    size_t close = FindByte(t, ']', 1);
    line.kind = Kind::Section;
    line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return;
  }
  if (!inSection) return;
  size_t eq = FindByte(t, '=');
  if (eq == std::string_view::npos) return;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return;
  line.kind = Kind::Entry;
  line.name = key;
  line.value = Unquote(Trim(t.substr(eq + 1)));
}

Parsed ParseText(std::string text) {
  Parsed p;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    Line line;
    line.text = text.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    p.lines.push_back(std::move(line));
    start = end + 1;
  }
  // Views into the texts are taken only once the vector no longer moves.
  bool inSection = false;
  for (Line& l : p.lines) {
    Classify(l, inSection);
    if (l.kind == Kind::Section) inSection = true;
  }
  return p;
}

// A missing file reads as empty; one that exists but cannot be read is not
// readable.
Parsed Unread(const std::string& path) {
  Parsed p;
  p.readable = !FileExists(path);
  return p;
}

// What identifies one state of a file without reading it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The files read last, parsed. A program reads its settings value by value,
// and parsing the whole file for each value made a pass over a file of
// thousands of values cost seconds. File times advance in clock ticks, so a
// change made within the tick of a read can leave the file's stamp as it
// was: a file is taken from here unread only when its stamp is unchanged and
// it had settled (its last change, ctime, which no program can set back, two
// seconds or more before the stat) when its bytes were read. Any other file
// is read again, and parsed again only when its bytes differ.
class ParsedFiles {
 public:
  std::shared_ptr<const Parsed> Get(const std::string& path) {
    const std::optional<FileStamp> stamp = StampOf(path);
    // The stamp under which these bytes may later be taken unread.
    const std::optional<FileStamp> trusted = stamp && Settled(*stamp) ? stamp : std::nullopt;
    std::lock_guard<std::mutex> lock(mu_);
    Entry* e = Find(path);
    if (e && e->trusted && stamp && *e->trusted == *stamp) return e->parsed;
    std::string text;
    if (!ReadWholeFile(path, text)) {
      if (e) Drop(path);
      return std::make_shared<const Parsed>(Unread(path));
    }
    if (e && e->text == text) {
      e->trusted = trusted;
      return e->parsed;
    }
    auto p = std::make_shared<const Parsed>(ParseText(text));
    if (!stamp || text.size() > kLargestKept) {
      if (e) Drop(path);
      return p;
    }
    if (!e) e = Add(path);
    e->trusted = trusted;
    e->text = std::move(text);
    e->parsed = p;
    return p;
  }

 private:
  struct Entry {
    std::string path;
    std::optional<FileStamp> trusted;  // the file's stamp when `text` was read, if it had settled
    std::string text;
    std::shared_ptr<const Parsed> parsed;  // shared: its views point into its own lines
  };
  static constexpr size_t kFiles = 8;
  static constexpr size_t kLargestKept = size_t(1) << 20;

  static bool Settled(const FileStamp& s) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - s.ctime.tv_sec >= 2;
  }
  Entry* Find(const std::string& path) {
    for (Entry& e : entries_)
      if (e.path == path) return &e;
    return nullptr;
  }
  void Drop(const std::string& path) {
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
  }
  Entry* Add(const std::string& path) {
    if (entries_.size() >= kFiles) entries_.erase(entries_.begin());
    entries_.push_back(Entry{path, std::nullopt, {}, {}});
    return &entries_.back();
  }

  std::mutex mu_;
  std::vector<Entry> entries_;
};

std::shared_ptr<const Parsed> Load(const std::string& path) {
  // Never destroyed: settings may be read from static destructors.
  static ParsedFiles* files = new ParsedFiles;
  return files->Get(path);
}

bool Store(const std::string& path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return WriteFileAtomically(path, out);
}

std::vector<std::string> Texts(const Parsed& p) {
  std::vector<std::string> out;
  out.reserve(p.lines.size() + 2);
  for (const Line& l : p.lines) out.push_back(l.text);
  return out;
}

bool HasLineBreakOrZero(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A section name that reads back as itself from "[name]".
bool ValidSection(std::string_view s) {
  return !s.empty() && Trim(s).size() == s.size() && !HasLineBreakOrZero(s) &&
         FindByte(s, ']') == std::string_view::npos;
}

// A key name that reads back as itself from "key=value".
bool ValidKey(std::string_view k) {
  return !k.empty() && Trim(k).size() == k.size() && !HasLineBreakOrZero(k) && k.front() != '[' &&
         k.front() != ';' && FindByte(k, '=') == std::string_view::npos;
}

// The value as written so that it reads back unchanged: quoted when blanks
// at its ends or a pair of enclosing quotes would otherwise be lost.
std::string ValueText(std::string_view v) {
  if (Trim(v).size() != v.size() || Unquote(v).size() != v.size()) return "\"" + std::string(v) + "\"";
  return std::string(v);
}

std::optional<std::string_view> Lookup(const Parsed& p, std::string_view section, std::string_view key) {
  size_t h = p.FindSection(Trim(section));
  if (h == Parsed::npos) return std::nullopt;
  size_t e = p.FindEntry(h, Trim(key));
  if (e == Parsed::npos) return std::nullopt;
  return p.lines[e].value;
}

}  // namespace

int32_t ProfileIntOf(std::string_view value, int32_t def) {
  std::string_view v = Trim(value);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || v.front() < '0' || v.front() > '9') return def;
  uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) n = 0u - n;
  return static_cast<int32_t>(n);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  auto v = Lookup(p, section, key);
  return std::string(v ? *v : def);
}

size_t IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def, char* buf,
                           size_t size) const {
  if (!buf || size == 0) return 0;
  std::string v = ReadString(section, key, def);
  size_t n = FitLength(v, size);
  std::memcpy(buf, v.data(), n);
  buf[n] = '\0';
  return n;
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  auto v = Lookup(p, section, key);
  return v ? ProfileIntOf(*v, def) : def;
}

bool IniFile::SectionExists(std::string_view section) const {
  return Load(path_)->FindSection(Trim(section)) != Parsed::npos;
}

bool IniFile::KeyExists(std::string_view section, std::string_view key) const {
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  return Lookup(p, section, key).has_value();
}

std::vector<std::string> IniFile::Sections() const {
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  std::vector<std::string> out;
  for (size_t i = 0; i < p.lines.size(); ++i)
    if (p.lines[i].kind == Kind::Section && p.FindSection(p.lines[i].name) == i)
      out.emplace_back(p.lines[i].name);
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  std::vector<std::string> out;
  size_t h = p.FindSection(Trim(section));
  if (h == Parsed::npos) return out;
  for (size_t i = h + 1, end = p.SectionEnd(h); i < end; ++i)
    if (p.lines[i].kind == Kind::Entry && p.FindEntry(h, p.lines[i].name) == i)
      out.emplace_back(p.lines[i].name);
  return out;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrZero(value)) return false;
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  if (!p.readable) return false;
  std::vector<std::string> lines = Texts(p);
  std::string entry = std::string(key) + "=" + ValueText(value);
  size_t h = p.FindSection(section);
  if (h == Parsed::npos) {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  } else if (size_t e = p.FindEntry(h, key); e != Parsed::npos) {
    // Keep the key as first spelt and the line's indentation.
    const Line& old = p.lines[e];
    size_t keyAt = static_cast<size_t>(old.name.data() - old.text.data());
    lines[e] = old.text.substr(0, keyAt) + std::string(old.name) + "=" + ValueText(value);
  } else {
    size_t at = h + 1;
    for (size_t i = h + 1, end = p.SectionEnd(h); i < end; ++i)
      if (p.lines[i].kind == Kind::Entry) at = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  }
  return Store(path_, lines);
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  if (!p.readable) return false;
  size_t h = p.FindSection(section);
  if (h == Parsed::npos) return true;
  std::vector<std::string> lines;
  bool changed = false;
  for (size_t i = 0, end = p.SectionEnd(h); i < p.lines.size(); ++i) {
    const Line& l = p.lines[i];
    if (i > h && i < end && l.kind == Kind::Entry && EqualsNoCase(l.name, key)) {
      changed = true;
      continue;
    }
    lines.push_back(l.text);
  }
  return !changed || Store(path_, lines);
}

bool IniFile::DeleteSection(std::string_view section) {
  section = Trim(section);
  const std::shared_ptr<const Parsed> held = Load(path_);
  const Parsed& p = *held;
  if (!p.readable) return false;
  std::vector<std::string> lines;
  bool changed = false, dropping = false;
  for (const Line& l : p.lines) {
    if (l.kind == Kind::Section) dropping = EqualsNoCase(l.name, section);
    if (dropping) {
      changed = true;
      continue;
    }
    lines.push_back(l.text);
  }
  return !changed || Store(path_, lines);
}

}  // namespace qvn
