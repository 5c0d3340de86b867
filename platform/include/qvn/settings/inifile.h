// Ini files ("profile files") read and written by the Windows rules:
//
// - "[section]" lines open sections; "key=value" lines inside them hold
//   values; lines starting with ';' and lines without '=' are not values.
// - Section and key names compare without regard to ASCII case (double-byte
//   aware); the first matching section, and in it the first matching key,
//   wins; later duplicates are never read.
// - Blanks and tabs around names and values are dropped; a value enclosed in
//   a pair of double or single quotes loses them.
// - CRLF or LF line ends, with or without a final line end; a missing file
//   reads as empty. CP932 bytes are kept as they are.
//
// Every call sees the file as it is now, so changes of other programs are
// seen (a parsed copy of a file is kept while its stamp and bytes show it
// unchanged).
// Writes keep every other line (comments, blank lines, order) and the names
// as first spelt, end every line with CRLF, and replace the file atomically
// (a temporary file in the same folder, flushed to disk, renamed over it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"

namespace qvn {

class QVN_EXPORT IniFile {
 public:
  // A native (UTF-8) file path.
  explicit IniFile(std::string nativePath) : path_(std::move(nativePath)) {}

  const std::string& path() const { return path_; }

  // The value, or `def` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // The same copied into buf (size bytes with the terminating zero), cut so
  // that no double-byte character is split; returns the bytes copied without
  // the zero. A size of 0 copies nothing and returns 0.
  size_t ReadString(std::string_view section, std::string_view key, std::string_view def, char* buf,
                    size_t size) const;
  // The value's leading decimal digits (after an optional sign) as a number,
  // wrapping at 32 bits; `def` when the key is missing or has no digits.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

  bool SectionExists(std::string_view section) const;
  bool KeyExists(std::string_view section, std::string_view key) const;
  // Section names in file order, first spelling of each, no duplicates.
  std::vector<std::string> Sections() const;
  // Key names of the first matching section in file order, no duplicates.
  std::vector<std::string> Keys(std::string_view section) const;

  // Sets a value: replaces the first matching key's value, else adds the key
  // after the section's last entry, else adds the section at the end.
  // False (and the file untouched) when the names or value would not read
  // back (empty or ill-formed names, line breaks) or the file cannot be
  // read or written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key in the first matching section. True when
  // the key is absent afterwards.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines. True when the
  // section is absent afterwards.
  bool DeleteSection(std::string_view section);

 private:
  std::string path_;
};

// GetPrivateProfileInt's reading of a value text: leading decimal digits
// after an optional sign; `def` when there are none.
QVN_EXPORT int32_t ProfileIntOf(std::string_view value, int32_t def);

}  // namespace qvn
