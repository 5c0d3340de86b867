// A neighbouring library loaded by its system name for the life of a scope
// ("tsy_dll.dll", "QV10.DLL"): found beside this plug-in, then beside the
// program, then along QVN_MODULE_PATH, never in the current directory.
#pragma once

#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

#include <cstdint>
#include <string>

namespace snpfile {

class HelperLibrary {
 public:
  explicit HelperLibrary(const char* nameSjis)
      : module_(qvn::LoadModule(nameSjis, qvn::ModuleFolderOf(reinterpret_cast<const void*>(&Anchor)))) {}
  ~HelperLibrary() {
    if (module_) qvn::FreeModule(module_);
  }
  HelperLibrary(const HelperLibrary&) = delete;
  HelperLibrary& operator=(const HelperLibrary&) = delete;

  explicit operator bool() const { return module_ != 0; }
  // An export by name, nullptr when it is missing.
  template <class Fn>
  Fn bind(const char* name) const {
    return module_ ? reinterpret_cast<Fn>(qvn::FindExport(module_, name)) : nullptr;
  }

 private:
  static void Anchor() {}
  qvn::ModuleHandle module_;
};

// The dialogs library's folder dialog, owned by `window`, started at
// `folderSjis` (a 260-byte buffer's worth), as the settings forms' browse
// buttons ask it. True when the user chose a folder, which is then in
// `folderSjis`; false when the library or its exports are missing or the
// dialog was cancelled.
inline bool ChooseFolderWithDialogsLibrary(uint32_t window, std::string& folderSjis) {
  HelperLibrary lib("tsy_dll.dll");
  if (!lib) return false;
  using DoChgDirDlgFn = int32_t (*)(char*);
  using SetParentWndFn = int32_t (*)(uint32_t);
  auto doChgDir = lib.bind<DoChgDirDlgFn>("DoChgDirDlg");
  auto setParent = lib.bind<SetParentWndFn>("SetParentWnd");
  char buffer[260] = {};
  qvn::CopyToField(buffer, sizeof buffer, folderSjis);
  if (setParent) setParent(window);
  if (!doChgDir || doChgDir(buffer) != 1) return false;
  folderSjis = qvn::FieldText(buffer, sizeof buffer);
  return true;
}

}  // namespace snpfile
