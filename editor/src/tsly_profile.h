// The editor's settings: its own store (registry key or ini file), the
// framework profile in the same registry key, the folder lists, options,
// sender records and window placement. Strings are CP932 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/sender_record.h"

namespace tsly {

// "SOFTWARE\Halvern Brastel\QVN2000\ﾃｯｻﾘｰ32" under the user's root (CP932).
const std::string& TslyRegistryKey();

// One store: registry sections below the editor's key (strings as string
// values, numbers as number values), or the ini file "Tsly4.ini".
class TslyProfile {
 public:
  static TslyProfile Registry();
  static TslyProfile Ini(std::string nativePath);
  // The registry when its key has the sub-key "BasePath", else the ini file.
  static TslyProfile Active();
  // The ini file "Tsly4.ini" where the program's folder or the data folder
  // holds it; a missing file reads as empty.
  static std::string IniPath();
  static bool IsRegistryProfile();

  bool isRegistry() const { return ini_.empty(); }
  // Strings up to 260 bytes; a missing value gives the default; a value of
  // the other type is read all the same.
  std::string ReadStr(std::string_view section, std::string_view key, std::string_view def) const;
  int32_t ReadNum(std::string_view section, std::string_view key, int32_t def) const;
  bool WriteStr(std::string_view section, std::string_view key, std::string_view value) const;
  bool WriteNum(std::string_view section, std::string_view key, int32_t value) const;

 private:
  std::string ini_;  // empty: the registry
};

struct FolderListEntry {
  std::string title, path;
  int32_t type = 0;
};
constexpr int kFolderListSize = 64;

struct FolderLists {
  std::vector<FolderListEntry> layout, text, clipart;
};

// The program's own settings as the start settles them.
struct TslySettings {
  std::string illust, sample, text;  // base folders, each with a trailing separator when not empty
  FolderLists folders;
  std::string illustDrive = "C:";
  int32_t fInitLorvex = 0;
  int32_t nFastBmpSize = 256;
  int32_t fAutoDither = 0;
  std::string defFaceName;  // "ＭＳ 明朝" when stored empty or missing
  int32_t defFaceSize = 12;
  std::string winTitle;  // framework profile "WinTitle"/"name", at most 31 bytes
};

// Adds a separator to a non-empty path whose last character (double-byte
// aware) is none; true when it changed the path.
bool EnsureTrailingSeparator(std::string& path);
// A full native-form path: absolute ones kept, relative ones taken below
// `base` (the program's folder), "." and ".." segments resolved.
std::string MakeFullPath(std::string_view path, std::string_view base);
// True for "X:..." and "/..." forms.
bool IsRootedPath(std::string_view path);

// Reads the settings: `store` the active store, `ini` the ini file (for the
// illustration folder), `base` the folder relative paths are made full in.
TslySettings ReadTslySettings(const TslyProfile& store, const TslyProfile& ini, std::string_view base);
// Writes them to the registry store (and "WinTitle" to the framework
// profile, the same key).
void WriteTslySettings(const TslyProfile& registry, const TslySettings& settings);

// The sender records (records/sender_record.h) in the profile.

std::array<SenderRecord, 2> ReadSenderRecords(const TslyProfile& framework);
void WriteSenderRecords(const TslyProfile& framework, const std::array<SenderRecord, 2>& records);

struct WindowPlacement {
  int32_t showCmd = 5;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int32_t left = 0, top = 0, right = 640, bottom = 480;
};
// A stored minimise (6 or 2) reads as show (5).
WindowPlacement ReadWindowPlacement(const TslyProfile& framework);
void WriteWindowPlacement(const TslyProfile& framework, const WindowPlacement& placement);

// The recent-file list of the framework profile: four entries ("Recent File
// List", "File1" to "File4"), CP932 paths, newest first. Paths compare
// double-byte aware and without regard to ASCII case.
class RecentFileList {
 public:
  static constexpr int kSize = 4;
  void Read(const TslyProfile& framework);
  void Write(const TslyProfile& framework) const;
  // Puts the path first (an equal entry moves there); the oldest falls off.
  void Add(const std::string& sjisPath);
  // Removes every entry equal to the path.
  void Remove(const std::string& sjisPath);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace tsly
