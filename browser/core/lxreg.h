// The browser's configuration: the albums (up to 256, each a plug-in with
// its option text and title), the album kinds of the new-album dialog, the
// thumbnail grid, the cache file names and the view options. Loaded from the
// per-user registry, merged with the read-only ini file beside the program,
// written back to the registry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lxdll.h"

namespace qvn {
class ProfileStore;
}

namespace lorvex {

constexpr int kMaxAlbums = 256;
// "software\Halvern Brastel\QVN2000\Lorvex4" under the current user.
extern const char* const kLxRegistryKey;
// The ini file beside the program.
extern const char* const kLxIniName;

class TLxReg {
 public:
  TLxReg();
  ~TLxReg();  // unloads and frees every album entry
  TLxReg(const TLxReg&) = delete;
  TLxReg& operator=(const TLxReg&) = delete;

  int32_t albumCount = 0;
  std::array<std::unique_ptr<TLxDll>, kMaxAlbums> albums;

  int32_t nThumbNailSize = 64;
  int32_t nThumbNailSpaceX = 12;
  int32_t nThumbNailSpaceY = 24;
  int32_t nThumbNailMargin = 8;
  std::string CacheFileName;  // CP932; empty: the default data file
  std::string CacheIdxName;   // CP932; empty: the default index file
  int32_t fIgnoreIniFile = 0;
  std::string sIniFileName;
  std::string BasePath;
  int32_t sortColumn = -1;  // the report list's sort state, memory only
  int32_t sortDescending = 0;
  int32_t fInFrame = 1;
  int32_t fViewToolBar = 1;
  int32_t fViewStatusBar = 1;
  int32_t fUseMemCache = 1;
  int32_t fShowSplash = 1;
  std::vector<std::string> DllNames;   // album kinds, lower case
  std::vector<std::string> DllTitles;  // paired with DllNames by index
  uint8_t nFolderViewMode = 1;
  uint8_t nLorvexMode = 0;

  // The stores of a run: the registry key, the ini file.
  void LoadRegistry();
  void LoadIniFile();
  void SaveRegistry();
  // The same over any store (the ini rules when `ini` is set).
  void LoadFrom(const qvn::ProfileStore& store);
  void MergeIni(const qvn::ProfileStore& ini);
  void SaveTo(qvn::ProfileStore& store) const;
  // Where the ini file is read from (native), and its CP932 name as
  // recorded in sIniFileName.
  static std::string IniFilePath();

  // The album with these three texts (compared without regard to case), or
  // a new one in the first free slot, bound with that slot's number; null
  // when all 256 slots are taken.
  TLxDll* FindOrAddDll(std::string_view dllName, std::string_view option, std::string_view title);
  // Unloads and frees every album entry and the two kind lists.
  void FreeDlls();

  // "/illust:" + rest becomes "/root:" + BasePath + rest.
  std::string ExpandOption(std::string_view option) const;
  // The default option of an album: "/root:" + the data folder + "Data".
  static std::string DefaultOption();

 private:
  void ReplaceAlbum(int slot, std::string dllName, std::string option, std::string title);
  void LoadKinds(const qvn::ProfileStore& store);
  void LoadOptions(const qvn::ProfileStore& store, bool onlyPresent);
};

}  // namespace lorvex
