/*
 * Holds the program's settings and its album entries, and moves them between memory, the registry
 * and an ini file. LoadRegistry replaces everything through LoadFrom; LoadIniFile then lays the
 * ini file over it through MergeIni, so it has to be called second for its values to count. Both
 * fill the album slots with ReplaceAlbum, which loads and binds the plug-in at once. SaveRegistry
 * writes the current state back, leaving out temporary and deleted albums. Replacing or freeing an
 * album destroys its TLxDll, so pointers to it must not be kept across a load.
 */
#include "lxreg.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "qvn/system/paths.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/text/text.h"

namespace lorvex {

const char* const kLxRegistryKey = "software\\Halvern Brastel\\QVN2000\\Lorvex4";
const char* const kLxIniName = "Lorvex4.ini";

namespace {

constexpr const char* kSecBasePath = "BasePath";
constexpr const char* kSecAlbums = "SnpCamDll";
constexpr const char* kSecKinds = "DllNames";
constexpr const char* kSecOption = "Option";
constexpr std::string_view kIllustKey = "/illust:";

// Gives "DllName3" for "DllName" and 3.
std::string Numbered(const char* key, int n) { return key + std::to_string(n); }

// Keeps a stored count within the album array: -2 becomes 0, and a count above kMaxAlbums becomes
// kMaxAlbums.
int32_t ClampAlbumCount(int32_t n) { return std::clamp<int32_t>(n, 0, kMaxAlbums); }

// The numeric keys of section "Option" with their registry defaults.
struct NumberKey {
  // Name, field and default stand together, so loading and saving walk the same table and a new
  // number needs just one row here.
  const char* name;
  int32_t TLxReg::*field;
  int32_t def;
};
constexpr NumberKey kNumberKeys[] = {
    {"nThumbNailSize", &TLxReg::nThumbNailSize, 64},
    {"nThumbNailSpaceX", &TLxReg::nThumbNailSpaceX, 12},
    {"nThumbNailSpaceY", &TLxReg::nThumbNailSpaceY, 24},
    {"nThumbNailMargin", &TLxReg::nThumbNailMargin, 8},
    {"fInFrame", &TLxReg::fInFrame, 1},
    {"fViewToolBar", &TLxReg::fViewToolBar, 1},
    {"fViewStatusBar", &TLxReg::fViewStatusBar, 1},
    {"fUseMemCache", &TLxReg::fUseMemCache, 1},
    {"fShowSplash", &TLxReg::fShowSplash, 1},
    {"fIgnoreIniFile", &TLxReg::fIgnoreIniFile, 0},
};

}  // namespace

TLxReg::TLxReg() {
  // The two lists run in parallel: a title belongs to the name at the same index.
  DllNames = {"snpfile.dll", "snppcd.dll", "snptwain.dll"};
  DllTitles = {qvn::Sj("画像ﾌｧｲﾙ"), "Photo CD", "TWAIN"};
}

TLxReg::~TLxReg() { FreeDlls(); }

std::string TLxReg::DefaultOption() {
  // The program's folder for writing is the data folder. A folder whose name
  // has no CP932 form gives no album folder: a mangled name would lead to
  // another folder.
  const std::string native = qvn::DataFolder();
  std::optional<std::string> folder = qvn::SjisFromNativePath(native);
  if (!folder) {
    std::fprintf(stderr, "Lorvex4: the data folder \"%s\" has no CP932 name; albums get no default folder\n",
                 native.c_str());
    return std::string(qvn::cam::kRootKey);
  }
  return std::string(qvn::cam::kRootKey) + *folder + "/" + "Data";
}

std::string TLxReg::IniFilePath() { return qvn::FindReadOnlyFile(kLxIniName); }

// Turns the short form into a full root option. With BasePath "/pics/", the option "/illust:a"
// becomes the root key followed by "/pics/a". No slash is added between the parts, and the prefix
// must match in case.
std::string TLxReg::ExpandOption(std::string_view option) const {
  if (option.substr(0, kIllustKey.size()) != kIllustKey) return std::string(option);
  return std::string(qvn::cam::kRootKey) + BasePath + std::string(option.substr(kIllustKey.size()));
}

void TLxReg::ReplaceAlbum(int slot, std::string dllName, std::string option, std::string title) {
  // The old entry goes first, so its handle is closed and its library released before the new
  // plug-in is loaded. When Bind fails, the entry stays in its slot unbound.
  albums[slot].reset();
  albums[slot] = std::make_unique<TLxDll>(std::move(dllName), std::move(option), std::move(title));
  albums[slot]->Bind(static_cast<int16_t>(slot));
}

void TLxReg::LoadKinds(const qvn::ProfileStore& store) {
  // The list has no stored count; the first missing or empty name ends it, and names after a gap
  // are not read.
  for (int n = 0;; ++n) {
    std::string name = store.ReadString(kSecKinds, Numbered("DllName", n), "");
    if (name.empty()) break;
    name = qvn::AsciiLower(name);
    // A name already held keeps its title, so a stored "SNPFILE.DLL" adds nothing beside the
    // built-in "snpfile.dll". The name and title of a new one are added together, which keeps the
    // lists aligned even when n and the list index differ.
    bool known = std::any_of(DllNames.begin(), DllNames.end(),
                             [&](const std::string& k) { return qvn::EqualsNoCase(k, name); });
    if (known) continue;
    DllNames.push_back(std::move(name));
    DllTitles.push_back(store.ReadString(kSecKinds, Numbered("DllTitles", n), ""));
  }
}

void TLxReg::LoadOptions(const qvn::ProfileStore& store, bool fromIni) {
  // From the ini file a missing key keeps the value held; from the registry
  // it gives the default.
  for (const NumberKey& k : kNumberKeys) {
    // With no nThumbNailSize stored, the registry gives 64, while the ini file leaves the size as
    // it was.
    this->*k.field = store.ReadInteger(kSecOption, k.name, fromIni ? this->*k.field : k.def);
  }
  nFolderViewMode = static_cast<uint8_t>(store.ReadInteger(kSecOption, "nFolderViewMode", fromIni ? nFolderViewMode : 1));
  nLorvexMode = static_cast<uint8_t>(store.ReadInteger(kSecOption, "nLorvexMode", fromIni ? nLorvexMode : 0));
  CacheFileName = store.ReadString(kSecOption, "CacheFileName", fromIni ? CacheFileName : "");
  CacheIdxName = store.ReadString(kSecOption, "CacheIdxName", fromIni ? CacheIdxName : "");
  // The ini file does not name itself; LoadIniFile has set this field before merging.
  if (!fromIni) sIniFileName = store.ReadString(kSecOption, "sIniFileName", "");
}

void TLxReg::LoadFrom(const qvn::ProfileStore& store) {
  // Read before the albums, since ExpandOption builds their options from it.
  BasePath = store.ReadString(kSecBasePath, "Illust", "");
  int32_t count = ClampAlbumCount(store.ReadInteger(kSecAlbums, "nDllNum", 0));
  std::optional<std::string> defaultOption;  // made once, when first needed
  for (int n = 0; n < count; ++n) {
    const std::string optionKey = Numbered("Option", n);
    // DefaultOption may print a warning, so it is made only when an option is really missing.
    // While it is unset, the key exists and the empty fallback below is not used.
    if (!defaultOption && !store.ValueExists(kSecAlbums, optionKey)) defaultOption = DefaultOption();
    ReplaceAlbum(n, store.ReadString(kSecAlbums, Numbered("DllName", n), "SnpFile.dll"),
                 ExpandOption(store.ReadString(kSecAlbums, optionKey, defaultOption.value_or(std::string()))),
                 store.ReadString(kSecAlbums, Numbered("Title", n), qvn::Sj("ﾀｲﾄﾙ")));
  }
  // Entries above the new count would never be unloaded or saved.
  for (int n = count; n < kMaxAlbums; ++n) albums[n].reset();
  albumCount = count;
  LoadKinds(store);
  LoadOptions(store, false);
}

// Albums are replaced, not merged: an ini file without nDllNum counts 0 and empties every slot.
// Only the plug-in kinds and the options build on what is held.
void TLxReg::MergeIni(const qvn::ProfileStore& ini) {
  BasePath = ini.ReadString(kSecBasePath, "Illust", "");
  int32_t count = ClampAlbumCount(ini.ReadInteger(kSecAlbums, "nDllNum", 0));
  for (int n = 0; n < count; ++n) {
    ReplaceAlbum(n, ini.ReadString(kSecAlbums, Numbered("DllName", n), ""),
                 ExpandOption(ini.ReadString(kSecAlbums, Numbered("Option", n), "")),
                 ini.ReadString(kSecAlbums, Numbered("Title", n), ""));
  }
  for (int n = count; n < kMaxAlbums; ++n) albums[n].reset();
  albumCount = count;
  LoadKinds(ini);
  LoadOptions(ini, true);
}

void TLxReg::SaveTo(qvn::ProfileStore& store) const {
  // One transaction for the pass: a list of thousands of plug-ins would
  // otherwise commit (and sync) every value on its own.
  const std::unique_ptr<qvn::RegWriteBatch> batch = store.Batch();
  store.WriteString(kSecBasePath, "Illust", BasePath);
  int32_t k = 0;
  for (int n = 0; n < albumCount; ++n) {
    const TLxDll* a = albums[n].get();
    // Skipped albums leave no gap, because k numbers the written ones. With slots 0, 1 and 2 and a
    // temporary album in 1, the keys end in 0 and 1 and nDllNum is 2. Older keys above that count
    // are not read as albums.
    if (!a || a->temporary || a->deleted) continue;
    store.WriteString(kSecAlbums, Numbered("DllName", k), a->DllName);
    store.WriteString(kSecAlbums, Numbered("Option", k), a->Option);
    store.WriteString(kSecAlbums, Numbered("Title", k), a->Title);
    ++k;
  }
  store.WriteInteger(kSecAlbums, "nDllNum", k);
  for (size_t i = 0; i < DllNames.size(); ++i) {
    store.WriteString(kSecKinds, Numbered("DllName", static_cast<int>(i)), DllNames[i]);
    store.WriteString(kSecKinds, Numbered("DllTitles", static_cast<int>(i)),
                      i < DllTitles.size() ? DllTitles[i] : std::string());
  }
  for (const NumberKey& key : kNumberKeys) store.WriteInteger(kSecOption, key.name, this->*key.field);
  store.WriteString(kSecOption, "CacheFileName", CacheFileName);
  store.WriteString(kSecOption, "CacheIdxName", CacheIdxName);
  store.WriteInteger(kSecOption, "nFolderViewMode", nFolderViewMode);
  store.WriteInteger(kSecOption, "nLorvexMode", nLorvexMode);
  store.WriteString(kSecOption, "sIniFileName", sIniFileName);
}

void TLxReg::LoadRegistry() {
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kLxRegistryKey);
  LoadFrom(store);
}

void TLxReg::LoadIniFile() {
  std::string path = IniFilePath();
  // Without an ini file, the name it would have in the program's folder is noted and the settings
  // already loaded stay, apart from fIgnoreIniFile.
  if (path.empty()) {
    sIniFileName = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), kLxIniName)).value_or(std::string());
    fIgnoreIniFile = 0;
    return;
  }
  sIniFileName = qvn::SjisFromNativePath(path).value_or(sIniFileName);
  qvn::IniProfile ini(path);
  MergeIni(ini);
}

void TLxReg::SaveRegistry() {
  qvn::RegistryProfile store(qvn::RegRoot::CurrentUser, kLxRegistryKey);
  SaveTo(store);
}

// An album is the same only when plug-in, title and option all match, ignoring case. The option is
// compared and stored as given, so the caller must pass it already expanded.
TLxDll* TLxReg::FindOrAddDll(std::string_view dllName, std::string_view option, std::string_view title) {
  for (int n = 0; n < albumCount; ++n) {
    TLxDll* a = albums[n].get();
    if (a && qvn::EqualsNoCase(a->DllName, dllName) && qvn::EqualsNoCase(a->Title, title) &&
        qvn::EqualsNoCase(a->Option, option)) {
      return a;
    }
  }
  for (int n = 0; n < kMaxAlbums; ++n) {
    if (albums[n]) continue;
    ReplaceAlbum(n, std::string(dllName), std::string(option), std::string(title));
    // The free slot may lie below the count: with a count of 3, filling slot 1 leaves 3, and
    // filling slot 3 makes it 4.
    albumCount = std::max(albumCount, n + 1);
    return albums[n].get();
  }
  return nullptr;
}

// Destroying the entries closes their handles and unloads the plug-ins. The kinds go as well,
// including those the constructor put in, and a later load brings back only the stored ones.
void TLxReg::FreeDlls() {
  for (auto& album : albums) album.reset();
  albumCount = 0;
  DllNames.clear();
  DllTitles.clear();
}

}  // namespace lorvex
