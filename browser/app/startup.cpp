#include "startup.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lxreg.h"
#include "messages.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"

namespace lorvex {

StartFlags& Flags() {
  static StartFlags flags;
  return flags;
}

uint64_t AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0, available = 0, swapFree = 0;
  bool any = false;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") available = value * 1024, any = true;
    if (key == "SwapFree:") swapFree = value * 1024;
  }
  // Without the file the check cannot tell: let the program run.
  return any ? available + swapFree : UINT64_MAX;
}

bool CheckStartup(qvn::NamedMutex& instance) {
  if (!MemoryEnough(AvailableMemory())) {
    qvn::ShowMessageBox(0, qvn::Sj("ﾒﾓﾘ不足のためﾛｰｳﾞｪｸｽは実行できません"), qvn::Sj("注意"),
                        qvn::MB_ICONWARNING | qvn::MB_SETFOREGROUND, true);
    return false;
  }
  if (instance.Create("Lorvex4.mtx") == qvn::NamedMutex::Result::AlreadyExists) {
    qvn::ShowMessageBox(0, qvn::Sj("すでに実行中です。\r\nﾛｰｳﾞｪｸｽは2重起動できません。"), LxCaption(),
                        qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND, true);
    return false;
  }
  // A mutex that cannot be created at all does not stop the start.
  return true;
}

const qvn::AutomationClass& LorvexClass() {
  static const qvn::AutomationClass cls{"Lorvex4.Lorvex4", "{B90EF340-01A3-11D1-99D8-00A0C92A5345}",
                                        "QVN2000 Lorvex4"};
  return cls;
}

bool ServeRegistrationSwitches(const std::vector<std::string>& args) {
  const qvn::AutomationSwitch sw = qvn::FindAutomationSwitch(args);
  if (sw == qvn::AutomationSwitch::UnregServer) {
    qvn::UnregisterAutomationClass(LorvexClass());
    return true;
  }
  // A program path with no CP932 form cannot be registered; the program
  // still runs.
  if (auto path = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "Lorvex4")))
    qvn::RegisterAutomationClass(LorvexClass(), *path);
  return sw == qvn::AutomationSwitch::RegServer;
}

void RunRegistrationPass() {
  TLxReg config;
  config.LoadRegistry();
  if (!config.fIgnoreIniFile) config.LoadIniFile();
  const std::string dataNative = qvn::JoinPath(qvn::DataFolder(), "Data");
  ::mkdir(dataNative.c_str(), 0755);  // an existing folder or a failure is ignored
  std::optional<std::string> dataSjis = qvn::SjisFromNativePath(dataNative);
  for (int i = 0; i < config.albumCount && i < kMaxAlbums; ++i) {
    TLxDll* album = config.albums[i].get();
    if (!album || qvn::AsciiUpper(album->DllName) != "SNPTWAIN.DLL") continue;
    // A data folder with no CP932 form cannot be named in an option text.
    if (dataSjis) album->Option = std::string(qvn::cam::kRootKey) + *dataSjis;
  }
  config.SaveRegistry();
}

}  // namespace lorvex
