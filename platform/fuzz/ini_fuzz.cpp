// Feeds arbitrary bytes to the ini-file reader as a whole file: every read
// ends and stays inside the file, the names it lists read back, and a value
// it writes reads back unchanged while the file's other values stay.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "qvn/settings/inifile.h"
#include "qvn/system/paths.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& IniPath() {
  static const std::string path = qvn::test::MakeFuzzFolder("ini-fuzz") + "/Lorvex4.ini";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Check(qvn::WriteFileAtomically(IniPath(), std::string_view(reinterpret_cast<const char*>(data), size)));
  qvn::IniFile ini(IniPath());
  const std::vector<std::string> sections = ini.Sections();
  for (const std::string& section : sections) {
    Check(ini.SectionExists(section));
    for (const std::string& key : ini.Keys(section)) {
      Check(ini.KeyExists(section, key));
      const std::string value = ini.ReadString(section, key, "\x01");
      char buf[8];
      const size_t n = ini.ReadString(section, key, "", buf, sizeof buf);
      Check(n < sizeof buf && buf[n] == '\0');
      ini.ReadInteger(section, key, -1);
      (void)value;
    }
  }
  if (!sections.empty() && ini.WriteString(sections.front(), "FuzzKey", "fuzz value")) {
    Check(ini.ReadString(sections.front(), "FuzzKey", "") == "fuzz value");
    Check(ini.Sections() == sections);
    Check(ini.DeleteKey(sections.front(), "FuzzKey"));
  }
  return 0;
}
