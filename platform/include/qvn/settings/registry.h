// The per-user registry: one SQLite database holding the user's keys and the
// class registrations (ProgID, class id, program path).
//
// Keys are backslash-separated CP932 paths below a root. Key and value names
// compare after the double-byte-aware ASCII upper-casing of qvn::AsciiUpper
// (so "Option" and "OPTION" are one name, while two katakana that differ only
// in a letter-valued trail byte stay two names); the spelling first written is
// kept for enumeration. Values keep their type: a string of CP932 bytes or a
// 32-bit number. The empty value name is the key's default value.
//
// Every change is its own immediate transaction with a busy timeout, in
// write-ahead-log mode, so programs writing at the same time lose nothing.
// A database that cannot be opened or is damaged gives RegStatus::Failed;
// nothing here throws or aborts. The schema is documented in the README.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/export.h"

namespace qvn {

// The two roots of the tree (stored as the root keys' ids).
enum class RegRoot : uint8_t {
  CurrentUser = 1,  // the user's settings
  ClassesRoot = 2,  // class registrations
};

// Value types, numbered as the Windows registry numbers them.
enum class RegType : uint32_t {
  None = 0,    // no such value
  String = 1,  // CP932 bytes
  Number = 4,  // 32-bit number
};

enum class RegStatus {
  Ok,
  NotFound,     // the key or value does not exist (or the key was deleted meanwhile)
  WrongType,    // the value exists with another type; the caller learns which
  InvalidName,  // an empty key name where one is needed
  Failed,       // the database could not be opened, read or written
};

// One connection to a registry database file. Shared by the keys opened
// through it; safe to use from several threads (calls are serialised).
class QVN_EXPORT RegistryDb {
 public:
  ~RegistryDb();
  RegistryDb(const RegistryDb&) = delete;
  RegistryDb& operator=(const RegistryDb&) = delete;

  // Opens (creating when missing, with its folder made 0700) the database at
  // a native path. nullptr when it cannot be opened or is not a registry
  // database; *status then says Failed.
  static std::shared_ptr<RegistryDb> Open(const std::string& nativePath, RegStatus* status = nullptr);
  // The process's database at DefaultPath(), opened on first use, and opened
  // anew in a forked child or when DefaultPath() changed. nullptr while it
  // cannot be opened (retried on the next call).
  static std::shared_ptr<RegistryDb> Default();
  // $QVN_REGISTRY, else $XDG_CONFIG_HOME/halvernbrastel/registry.sqlite3,
  // else ~/.config/halvernbrastel/registry.sqlite3.
  static std::string DefaultPath();

  const std::string& path() const;

  struct Impl;

 private:
  friend class RegKey;
  friend class RegWriteBatch;
  explicit RegistryDb(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Holds one write transaction on a database while it lives: the changes
// made meanwhile (each still succeeding or failing on its own) reach the
// file together at Commit or at its end, so a pass of thousands of values
// pays for one commit, not one each. Other programs wait for it as for any
// change (up to the busy timeout). Batches on one database nest: the
// outermost commits. When the transaction cannot begin, every change is
// stored at once as without it.
class QVN_EXPORT RegWriteBatch {
 public:
  explicit RegWriteBatch(std::shared_ptr<RegistryDb> db);
  ~RegWriteBatch();
  RegWriteBatch(const RegWriteBatch&) = delete;
  RegWriteBatch& operator=(const RegWriteBatch&) = delete;
  // False when what was written could not be committed (it is then lost).
  bool Commit();

 private:
  std::shared_ptr<RegistryDb> db_;
  bool held_ = false;
};

// An open key. A default-constructed key is invalid. Copies refer to the same
// key. When another program deletes the key, operations give NotFound.
class QVN_EXPORT RegKey {
 public:
  RegKey() = default;

  // Opens an existing key (an empty path opens the root itself).
  static RegStatus Open(RegRoot root, std::string_view path, RegKey& out);
  // Opens the key, creating it and any missing parents. *created tells
  // whether the key itself was new.
  static RegStatus Create(RegRoot root, std::string_view path, RegKey& out, bool* created = nullptr);
  // The same on a given database instead of the process's one.
  static RegStatus Open(const std::shared_ptr<RegistryDb>& db, RegRoot root, std::string_view path,
                        RegKey& out);
  static RegStatus Create(const std::shared_ptr<RegistryDb>& db, RegRoot root, std::string_view path,
                          RegKey& out, bool* created = nullptr);

  bool valid() const { return db_ != nullptr; }
  // Key below this one (path of one or more names).
  RegStatus OpenSub(std::string_view path, RegKey& out) const;
  RegStatus CreateSub(std::string_view path, RegKey& out, bool* created = nullptr) const;
  bool SubKeyExists(std::string_view path) const;
  // Still present in the database.
  bool Exists() const;

  // Raw read: the type and the data (a string's bytes, or a number's four
  // bytes little-endian), as the Windows registry hands them out.
  RegStatus Query(std::string_view name, RegType& type, std::string& data) const;
  // A string value: its bytes up to the first zero byte. For a value of
  // another type: WrongType, *type tells the type, out is left alone.
  RegStatus ReadString(std::string_view name, std::string& out, RegType* type = nullptr) const;
  // A number value; for a string value: WrongType with *type = String.
  RegStatus ReadNumber(std::string_view name, uint32_t& out, RegType* type = nullptr) const;
  bool ValueExists(std::string_view name) const;

  // Writes (creates or replaces, also changing the type) a value.
  RegStatus WriteString(std::string_view name, std::string_view value) const;
  RegStatus WriteNumber(std::string_view name, uint32_t value) const;
  RegStatus DeleteValue(std::string_view name) const;
  // Deletes the key at the sub-path together with all its sub-keys and values.
  RegStatus DeleteSubKey(std::string_view path) const;

  // Sub-key names (as first spelt) in name order, by their upper-cased bytes.
  RegStatus SubKeyNames(std::vector<std::string>& out) const;
  // Value names (as first spelt) in the order the values were created; the
  // default value appears as the empty name.
  RegStatus ValueNames(std::vector<std::string>& out) const;

  RegRoot root() const { return root_; }
  const std::shared_ptr<RegistryDb>& db() const { return db_; }

 private:
  RegKey(std::shared_ptr<RegistryDb> db, RegRoot root, int64_t id) : db_(std::move(db)), root_(root), id_(id) {}
  std::shared_ptr<RegistryDb> db_;
  RegRoot root_ = RegRoot::CurrentUser;
  int64_t id_ = 0;
};

// Convenience on the process's database.
QVN_EXPORT bool RegKeyExists(RegRoot root, std::string_view path);
// Deletes a key with its sub-keys and values (a root itself cannot be deleted).
QVN_EXPORT RegStatus RegDeleteKey(RegRoot root, std::string_view path);

}  // namespace qvn
