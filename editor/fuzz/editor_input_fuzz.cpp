// The editor's readers of settings and of what arrives from the bus: the
// input is an ini file ("Tsly4.ini") read through the editor's profile as
// its own settings, sender records and window placement, the same values
// stored in the registry under the type the input picks, the last line
// as a URI handed to the shell's open check, and the whole input (its first
// four bytes the record number) as a sender block from a sibling program.
#include <QString>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzfolder.h"
#include "qvn/settings/inifile.h"
#include "qvn/settings/registry.h"
#include "qvn/ui/msgbox.h"
#include "sender_sheet.h"
#include "shell_open.h"
#include "tsly_profile.h"

namespace {

const std::string& Folder() {
  static const std::string folder = qvn::test::MakeFuzzSettingsFolder("editor-input");
  return folder;
}


// Every "key=value" of the ini file stored again in the registry below the
// editor's key, as a string or as a number by the value's first byte.
void MirrorIntoRegistry(const std::string& ini) {
  qvn::RegDeleteKey(qvn::RegRoot::CurrentUser, tsly::TslyRegistryKey());
  qvn::RegKey base;
  if (qvn::RegKey::Create(qvn::RegRoot::CurrentUser, tsly::TslyRegistryKey(), base) != qvn::RegStatus::Ok) return;
  std::string section;
  size_t at = 0;
  for (int lines = 0; at < ini.size() && lines < 64; ++lines) {
    size_t end = ini.find('\n', at);
    if (end == std::string::npos) end = ini.size();
    const std::string line = ini.substr(at, end - at);
    at = end + 1;
    if (line.size() > 2 && line[0] == '[') {
      section = line.substr(1, line.find(']') == std::string::npos ? line.size() - 1 : line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    qvn::RegKey key;
    if (base.CreateSub(section, key) != qvn::RegStatus::Ok) continue;
    const std::string value = line.substr(eq + 1);
    if (!value.empty() && (value[0] & 1)) {
      key.WriteNumber(line.substr(0, eq), static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0)));
    } else {
      key.WriteString(line.substr(0, eq), value);
    }
  }
}

void ReadAll(const tsly::TslyProfile& store) {
  const tsly::TslySettings settings = tsly::ReadTslySettings(store, store, Folder() + "/");
  if (settings.winTitle.size() > 31) std::abort();
  tsly::ReadSenderRecords(store);
  tsly::ReadWindowPlacement(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string ini = Folder() + "/Tsly4.ini";
  qvn::test::WriteFuzzFile(ini, data, size);
  ReadAll(tsly::TslyProfile::Ini(ini));
  const std::string text(reinterpret_cast<const char*>(data), size);
  MirrorIntoRegistry(text);
  ReadAll(tsly::TslyProfile::Registry());

  // A sender block: taken whole when it has exactly the records' size,
  // else refused; every field stays terminated and the number 0 or 1.
  static const bool quiet = [] {
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    return true;
  }();
  (void)quiet;
  tsly::SenderData senders;
  uint32_t number = 0;
  if (size >= 4) std::memcpy(&number, data, 4);
  const qvn::COPYDATASTRUCT block{number, static_cast<uint32_t>(size), data};
  const intptr_t took = tsly::OnSenderDataCopy(senders, 0, &block);
  if ((took == 1) != (size == tsly::kSenderBlockSize) || senders.current < 0 || senders.current > 1) std::abort();
  for (const SenderRecord& r : senders.records) {
    if (r.name[31] || r.address[191] || r.renmei[5][31] || r.tel[63]) std::abort();
    if (tsly::SenderText(r).size() > sizeof r) std::abort();
  }

  const size_t last = text.rfind('\n');
  const QString uri = QString::fromUtf8(text.substr(last == std::string::npos ? 0 : last + 1));
  std::string why;
  if (const auto file = tsly::LocalFileOfUri(uri, &why); file && file->empty()) std::abort();
  return 0;
}
