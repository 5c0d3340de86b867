// The class library's ini-style settings store: sections of named values,
// kept either under a registry key (each section a sub-key, a section with
// backslashes a path of sub-keys, every value written as a string) or in an
// ini file. Numbers are written as decimal text and read as decimal, or as
// hexadecimal after "0x"/"0X"; a value that is missing or is no such number
// gives the default. All names and values are CP932 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"
#include "qvn/settings/inifile.h"
#include "qvn/settings/registry.h"

namespace qvn {

// The number of a stored text: optional blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "0x"/"0X" (up to 32 bits, read
// as two's complement), and nothing after; `def` for anything else and for
// decimal numbers outside the 32-bit range.
QVN_EXPORT int32_t ProfileNumberOf(std::string_view text, int32_t def);

class QVN_EXPORT ProfileStore {
 public:
  virtual ~ProfileStore();

  // The value as text, or `def` when it is missing.
  virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const = 0;
  // False when the value could not be stored.
  virtual bool WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;
  virtual bool ValueExists(std::string_view section, std::string_view key) const = 0;
  virtual bool SectionExists(std::string_view section) const = 0;
  // Key names of a section; section names of the store.
  virtual std::vector<std::string> ReadSection(std::string_view section) const = 0;
  virtual std::vector<std::string> ReadSections() const = 0;
  // Removes a section with all its values (and, in the registry, its
  // sub-sections). True when it is gone afterwards.
  virtual bool EraseSection(std::string_view section) = 0;
  // True when the value is gone afterwards.
  virtual bool DeleteKey(std::string_view section, std::string_view key) = 0;

  // Writes made while the returned object lives are stored together (one
  // registry transaction); nullptr where each is stored at once anyway.
  virtual std::unique_ptr<RegWriteBatch> Batch();

  virtual int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // An integer other than 0 is true; written as 1 or 0.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool WriteBool(std::string_view section, std::string_view key, bool value);
};

// Sections as sub-keys of one registry key. Reading never creates the key;
// the first write does. A number value (written by other code) reads as its
// decimal text, and ReadInteger gives it as it is.
class QVN_EXPORT RegistryProfile : public ProfileStore {
 public:
  // `keyPath` below `root` in the process's database, or in `db`.
  RegistryProfile(RegRoot root, std::string keyPath, std::shared_ptr<RegistryDb> db = nullptr);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const override;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  bool ValueExists(std::string_view section, std::string_view key) const override;
  bool SectionExists(std::string_view section) const override;
  std::vector<std::string> ReadSection(std::string_view section) const override;
  std::vector<std::string> ReadSections() const override;
  bool EraseSection(std::string_view section) override;
  bool DeleteKey(std::string_view section, std::string_view key) override;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const override;
  std::unique_ptr<RegWriteBatch> Batch() override;

  const std::string& keyPath() const { return keyPath_; }

 private:
  RegStatus OpenSection(std::string_view section, RegKey& out) const;
  RegStatus OpenBase(RegKey& out) const;

  RegRoot root_;
  std::string keyPath_;
  std::shared_ptr<RegistryDb> db_;
};

// Sections of an ini file (see IniFile for its rules).
class QVN_EXPORT IniProfile : public ProfileStore {
 public:
  explicit IniProfile(std::string nativePath) : file_(std::move(nativePath)) {}

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const override;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  bool ValueExists(std::string_view section, std::string_view key) const override;
  bool SectionExists(std::string_view section) const override;
  std::vector<std::string> ReadSection(std::string_view section) const override;
  std::vector<std::string> ReadSections() const override;
  bool EraseSection(std::string_view section) override;
  bool DeleteKey(std::string_view section, std::string_view key) override;

  const IniFile& file() const { return file_; }

 private:
  IniFile file_;
};

}  // namespace qvn
