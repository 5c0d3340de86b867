/*
 * Start-up helpers: the command line is turned into a TslyCommand, stop signals are counted for a
 * caller to read and clear, and the functions of tsy_dll.dll are loaded into a table. TsyDll::Load
 * fills slots_ by asking for the name TsySlotName gives each TsySlot, so the enum and the name
 * list must keep the same order. FindPostcardPaper picks a postcard from a list of paper names.
 */
#include "tsly_app.h"

#include <atomic>
#include <cctype>
#include <csignal>

#include "qvn/imaging.h"
#include "qvn/settings/registry.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"

namespace tsly {

namespace {

// "/p", "-Embedding": a slash or dash and letters only. An absolute path
// such as "/home/a.lay" is a file, and so is an existing file named "/p".
bool IsSwitch(const std::string& a) {
  if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return false;
  for (size_t i = 1; i < a.size(); ++i)
    if (!std::isalpha(static_cast<unsigned char>(a[i]))) return false;
  // A dash word is a switch even if a file has that name; just the slash form asks the disk.
  return a[0] == '-' || !qvn::FileExists(a);
}

std::atomic<int> g_stopSignals{0};

// This runs inside a signal handler, so it does no more than raise an atomic counter.
extern "C" void CountStopSignal(int) { g_stopSignals.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool IsLayoutFileName(const std::string& path) {
  if (path.size() < 4) return false;
  return qvn::AsciiUpper(path.substr(path.size() - 4)) == ".LAY";
}

void CatchStopSignals() {
  struct sigaction sa{};
  sa.sa_handler = CountStopSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted system calls are restarted where possible, so a blocked call need not return early
  // and the counter has to be polled.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

int StopSignalCount() { return g_stopSignals.load(std::memory_order_relaxed); }

void ClearStopSignals() { g_stopSignals.store(0, std::memory_order_relaxed); }

TslyCommand ParseTslyCommandLine(const std::vector<std::string>& args) {
  TslyCommand cmd;
  bool print = false;
  for (const std::string& a : args) {
    if (IsSwitch(a)) {
      const std::string flag = qvn::AsciiUpper(a.substr(1));
      if (flag == "P") print = true;
      else if (flag == "EMBEDDING" || flag == "AUTOMATION") cmd.kind = TslyCommand::Kind::Embedding;
      // other switches (DDE, print-to) are not ours to act on
      continue;
    }
    if (cmd.file.empty()) cmd.file = a;
  }
  // Embedding wins over file and print wherever its switch stood. "/p a.lay" gives Print, while
  // "/p" alone leaves the kind at its initial value.
  if (cmd.kind == TslyCommand::Kind::Embedding) return cmd;
  if (!cmd.file.empty()) cmd.kind = print ? TslyCommand::Kind::Print : TslyCommand::Kind::Open;
  return cmd;
}

const char* TsySlotName(TsySlot slot) {
  static const char* const names[] = {
      "DoChgDirDlg",  "DoNewGrpDlg",  "DoMntGrpDlg",   "DoFntEffectDlg", "DoPicFileDlg",
      "DoPicFileDlg2", "GetPicFileName", "DoPicEffectDlg", "DoPicConvDlg", "SetParentWnd",
      "ProcessMessages", "RotateDIB",  "Color256DIB",   "RenderDIB",      "RenderGrayDIB",
      "RealizeImgPalette", "OpenLorvex", "ShowLorvex", "CloseLorvex",    "FormatString"};
  // This checks the number of names, not their order.
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(TsySlot::Count));
  const int i = static_cast<int>(slot);
  return i >= 0 && i < static_cast<int>(TsySlot::Count) ? names[i] : "";
}

TsyDll& TsyDll::Instance() {
  static TsyDll dll;
  return dll;
}

void TsyDll::Load() {
  Free();
  if (!IsImgControlRegistered()) return;
  const std::string help = qvn::JoinPath(qvn::ProgramFolder(), "tsly4.hlp");
  const std::string found = qvn::FindReadOnlyFile("tsly4.hlp");
  // The help path is set before the library is looked for, so it is there even when the library is
  // missing.
  helpFile_ = qvn::SjisFromNativePath(found.empty() ? help : found).value_or("");
  if (qvn::FindModuleFile("tsy_dll.dll").empty()) {
    MissingLibraryStub();
    return;
  }
  module_ = qvn::LoadModule("tsy_dll.dll");
  if (!module_) return;
  for (int i = 0; i < static_cast<int>(TsySlot::Count); ++i)
    slots_[i] = qvn::FindExport(module_, TsySlotName(static_cast<TsySlot>(i)));
  loaded_ = true;
}

// helpFile_ and stubShown_ are kept, so a second Load does not repeat the message.
void TsyDll::Free() {
  if (module_) qvn::FreeModule(module_);
  module_ = 0;
  loaded_ = false;
  for (void*& s : slots_) s = nullptr;
}

void TsyDll::MissingLibraryStub() {
  if (stubShown_) return;
  stubShown_ = true;
  qvn::ShowMessageBox(0, qvn::Sj("ﾌｧｲﾙの読み込みに失敗しました。再ｲﾝｽﾄｰﾙしてください。"), qvn::Sj("情報"),
                      qvn::MB_ICONEXCLAMATION | qvn::MB_SETFOREGROUND, true);
}

bool IsImgControlRegistered() {
  return qvn::RegKeyExists(qvn::RegRoot::ClassesRoot, std::string("CLSID\\") + qvn::kImagingControlClsid);
}

int32_t FindPostcardPaper(const std::vector<std::pair<int16_t, std::string>>& papers) {
  static const char* const names[] = {"はがき (100 x 148 mm)", "はがき 100 x 148 mm", "ハガキ 100 x 147 mm",
                                      "ハガキ", "はがき"};
  int32_t found = -1;
  for (const auto& [number, name] : papers)
    for (const char* n : names)
      if (name == qvn::Sj(n)) {
        // The break leaves only the loop over names, so a later matching paper replaces this one:
        // the last match wins, and -1 means none.
        found = number;
        break;
      }
  return found;
}

}  // namespace tsly
