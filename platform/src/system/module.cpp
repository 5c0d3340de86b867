/*
 * Loads shared objects requested by Windows-style names and counts their users. A name is turned
 * into a native file name, looked up in a fixed order of folders and resolved to its real path,
 * which is the key that gives one file one handle. Exports and resources are then found through
 * that handle, and the last release runs the module's detach hook. One recursive lock guards the
 * shared registry, while the error state set by loads and export lookups belongs to the calling
 * thread.
 */
#include "qvn/system/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qvn/memory/handles.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn {

namespace {

struct LoadedModule {
  std::string path;      // as found
  std::string realPath;  // the key: one count per file
  void* dl = nullptr;
  // Compared with the link map dladdr1 reports for a symbol; while this is null, OwnSymbol finds
  // nothing.
  const link_map* map = nullptr;
  int count = 0;
};

struct Registry {
  std::recursive_mutex mu;  // a module's constructor may load another module
  HandleTable<LoadedModule> table{HandleKind::Module};
  std::map<std::string, ModuleHandle> byFile;
};

Registry& Modules() {
  static Registry* r = new Registry;  // never destroyed: modules stay mapped to the end
  return *r;
}

// Kept per thread, so a failure in one thread cannot replace the result another is about to read.
thread_local uint32_t tlsErrorCode = 0;
thread_local std::string tlsErrorText;

void SetError(uint32_t code, std::string text) {
  tlsErrorCode = code;
  tlsErrorText = std::move(text);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// A Shift-JIS trail byte can equal a backslash and cut the name early, but the .exe ending
// survives the cut.
bool IsProgramName(std::string_view partsName) {
  std::string_view name = partsName;
  const size_t sep = name.find_last_of("/\\");
  if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
  return EndsWithNoCase(name, ".exe");
}

// The symbol, when it is defined by the module itself rather than by one of
// the libraries it links (dlsym on a handle searches those too).
void* OwnSymbol(const LoadedModule& m, const char* name) {
  void* sym = dlsym(m.dl, name);
  if (!sym) return nullptr;
  Dl_info info;
  void* extra = nullptr;
  if (!dladdr1(sym, &info, &extra, RTLD_DL_LINKMAP) || extra != m.map) return nullptr;
  return sym;
}

// The order is the priority, as FindModuleFile takes the first hit: the caller's folder, the
// program's, then the entries of QVN_MODULE_PATH from left to right.
std::vector<std::string> SearchFolders(std::string_view callerFolder) {
  std::vector<std::string> folders;
  if (!callerFolder.empty() && callerFolder.front() == '/') folders.emplace_back(callerFolder);
  folders.push_back(ProgramFolder());
  if (const char* extra = std::getenv("QVN_MODULE_PATH")) {
    std::string_view rest(extra);
    while (!rest.empty()) {
      // With "/a::b:/c" this adds /a and /c; the last entry has no colon, and substr up to npos
      // takes all of it.
      const size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      // Relative entries would mean the current directory: ignored.
      if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  return folders;
}

// A file of `folder` whose name equals `name` but for ASCII letter case.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (EqualsNoCase(e->d_name, name)) {
        std::string path = JoinPath(folder, e->d_name);
        // A folder with a matching name does not end the search. If several files match, the
        // directory order decides.
        if (FileExists(path)) {
          found = std::move(path);
          break;
        }
      }
    }
    closedir(d);
  }
  return found;
}

}  // namespace

// Only the last component is rewritten; folders keep their letter case. "C:\Lib\Foo.DLL" gives
// "/Lib/foo.so", "Foo" gives "foo.so", "Foo.ocx" gives "foo.ocx" and "Game.exe" gives "Game".
std::string ModuleFileName(std::string_view partsNameSjis) {
  const std::string native = NativePathFromSjis(partsNameSjis);
  const size_t slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return native;
  const size_t dot = name.find_last_of('.');
  if (EndsWithNoCase(name, ".exe")) {
    name.resize(name.size() - 4);  // programs keep their letter case
  } else if (EndsWithNoCase(name, ".dll")) {
    name = AsciiLower(name.substr(0, name.size() - 4)) + ".so";
  } else if (dot == std::string::npos) {
    name = AsciiLower(name) + ".so";  // the system adds ".dll" to a bare name
  } else if (dot == name.size() - 1) {
    name = AsciiLower(name.substr(0, dot));  // a trailing dot asks for no extension
  } else {
    name = AsciiLower(name);
  }
  return folder + name;
}

std::string FindModuleFile(std::string_view partsNameSjis, std::string_view callerFolder) {
  const std::string file = ModuleFileName(partsNameSjis);
  if (file.empty() || file.back() == '/') return {};
  // Programs keep their letter case, so only they get a second look that ignores it. Other files
  // must be stored under the lowercase name.
  const bool program = IsProgramName(partsNameSjis);
  auto lookIn = [&](const std::string& folder, const std::string& name) -> std::string {
    std::string path = JoinPath(folder, name);
    if (FileExists(path)) return path;
    if (program) {
      // Split again because the name may carry a folder: "sub/Game" under /opt is searched as
      // "Game" in /opt/sub.
      const size_t slash = path.find_last_of('/');
      return FindNoCase(path.substr(0, slash), path.substr(slash + 1));
    }
    return {};
  };
  if (file.front() == '/') {
    const size_t slash = file.find_last_of('/');
    return lookIn(slash == 0 ? "/" : file.substr(0, slash), file.substr(slash + 1));
  }
  // A bare name, or one with a relative folder: relative to each search
  // folder, never to the current directory.
  for (const std::string& folder : SearchFolders(callerFolder)) {
    std::string path = lookIn(folder, file);
    if (!path.empty()) return path;
  }
  return {};
}

ModuleHandle LoadModule(std::string_view partsNameSjis, std::string_view callerFolder) {
  const std::string path = FindModuleFile(partsNameSjis, callerFolder);
  if (path.empty()) {
    SetError(kModuleNotFound, "module not found: " + SjisToUtf8(partsNameSjis));
    return 0;
  }
  // Links to the same file resolve to one key and so share one handle. If realpath fails, the path
  // as found is the key.
  char* real = realpath(path.c_str(), nullptr);
  const std::string key = real ? real : path;
  std::free(real);

  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  auto it = r.byFile.find(key);
  if (it != r.byFile.end()) {
    if (LoadedModule* m = r.table.Get(it->second)) {
      ++m->count;
      SetError(0, {});
      return it->second;
    }
  }
  // Clears an older message, so the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
  // keeps the module's symbols from satisfying those of later ones. The lock is held while
  // constructors run.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!dl) {
    const char* why = dlerror();
    SetError(kBadModuleFormat, why ? why : ("cannot load " + path));
    return 0;
  }
  auto m = std::make_unique<LoadedModule>();
  m->path = path;
  m->realPath = key;
  m->dl = dl;
  m->count = 1;
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0) m->map = map;
  const ModuleHandle h = r.table.Add(std::move(m));
  // m has been moved from by now, so the local dl is what gets closed.
  if (!h) {
    dlclose(dl);
    SetError(kBadModuleFormat, "too many modules");
    return 0;
  }
  r.byFile[key] = h;
  SetError(0, {});
  return h;
}

const ModuleResource* FindModuleResource(ModuleHandle module, std::string_view type, std::string_view name) {
  const ModuleResource* table = nullptr;
  if (module == 0) {
    // The program's own table: the main program is the first object loaded.
    static void* self = dlopen(nullptr, RTLD_NOW);
    void* sym = self ? dlsym(self, QVN_MODULE_RESOURCES_NAME) : nullptr;
    Dl_info info;
    void* map = nullptr;
    // Only the program's own table, not one a loaded module exports.
    if (sym && dladdr1(sym, &info, &map, RTLD_DL_LINKMAP) && map == self)
      table = static_cast<const ModuleResource*>(sym);
  } else {
    // FindExport records an error when the table is absent; an entry missing from an existing
    // table records none.
    table = static_cast<const ModuleResource*>(FindExport(module, QVN_MODULE_RESOURCES_NAME));
  }
  if (!table) return nullptr;
  // An entry with a null type ends the table. Entries lacking a name or data are passed over, and
  // the first match wins.
  for (const ModuleResource* r = table; r->type; ++r) {
    if (r->name && r->data && EqualsNoCase(r->type, type) && EqualsNoCase(r->name, name)) return r;
  }
  return nullptr;
}

// The lock is held through the symbol lookup, so another thread cannot release the entry
// meanwhile. A null name is reported as an export not found.
void* FindExport(ModuleHandle module, const char* name) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  LoadedModule* m = r.table.Get(module);
  if (!m) {
    SetError(kModuleNotFound, "not a loaded module");
    return nullptr;
  }
  void* sym = name ? OwnSymbol(*m, name) : nullptr;
  if (!sym) {
    SetError(kExportNotFound, std::string("export not found: ") + (name ? name : "(null)"));
    return nullptr;
  }
  SetError(0, {});
  return sym;
}

// Each successful LoadModule needs one matching call; an unknown handle gives false.
bool FreeModule(ModuleHandle module) {
  Registry& r = Modules();
  std::unique_ptr<LoadedModule> gone;
  {
    std::lock_guard<std::recursive_mutex> lock(r.mu);
    LoadedModule* m = r.table.Get(module);
    if (!m) return false;
    if (--m->count > 0) return true;
    // Both entries go before the hook runs, so the handle is already invalid inside it, and
    // loading the same file again starts a new entry with a count of 1.
    r.byFile.erase(m->realPath);
    gone = r.table.Remove(module);
  }
  // Outside the lock: the hook may free the modules it loaded itself.
  using Hook = void (*)();
  if (void* hook = OwnSymbol(*gone, QVN_MODULE_DETACH_HOOK_NAME)) reinterpret_cast<Hook>(hook)();
  dlclose(gone->dl);  // RTLD_NODELETE keeps the code mapped
  return true;
}

// Gives the path as found, with links unresolved, or an empty string for an unknown handle.
std::string ModulePath(ModuleHandle module) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  const LoadedModule* m = r.table.Get(module);
  return m ? m->path : std::string();
}

// 0 after a successful load or export lookup on this thread; the next such call overwrites it.
uint32_t ModuleErrorCode() { return tlsErrorCode; }
std::string ModuleErrorText() { return tlsErrorText; }

}  // namespace qvn
