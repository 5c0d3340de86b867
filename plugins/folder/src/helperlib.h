// A neighbouring library loaded by its system name for the life of a scope
// ("tsy_dll.dll", "QV10.DLL"): found beside this plug-in, then beside the
// program, then along QVN_MODULE_PATH, never in the current directory.
#pragma once

#include "qvn/system/module.h"
#include "qvn/system/paths.h"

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

}  // namespace snpfile
