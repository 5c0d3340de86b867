// The browser's settings readers: the input is its ini file, read as the
// configuration (albums with their plug-in names, option texts and titles,
// album kinds, view options) and merged over a configuration read before,
// then written to the registry and read back from there.
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "lxreg.h"
#include "qvn/settings/profile.h"
#include "qvn/settings/registry.h"
#include "qvn/ui/msgbox.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = qvn::test::MakeFuzzSettingsFolder("browser-settings");
    // A plug-in that cannot be found or bound says so in a box: answered at once.
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    return f;
  }();
  return folder;
}


void Check(const lorvex::TLxReg& reg) {
  if (reg.albumCount < 0 || reg.albumCount > lorvex::kMaxAlbums) std::abort();
  if (reg.DllNames.size() != reg.DllTitles.size()) std::abort();
  for (int n = 0; n < reg.albumCount; ++n) {
    if (!reg.albums[n]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string ini = Folder() + "/Lorvex4.ini";
  qvn::test::WriteFuzzFile(ini, data, size);
  const qvn::IniProfile file(ini);
  {
    lorvex::TLxReg reg;
    reg.LoadFrom(file);
    Check(reg);
    reg.MergeIni(file);
    Check(reg);
    qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, lorvex::kLxRegistryKey);
    qvn::RegistryProfile registry(qvn::RegRoot::CurrentUser, lorvex::kLxRegistryKey);
    reg.SaveTo(registry);
    lorvex::TLxReg again;
    again.LoadFrom(registry);
    Check(again);
    if (again.albumCount != reg.albumCount) std::abort();
  }
  return 0;
}
