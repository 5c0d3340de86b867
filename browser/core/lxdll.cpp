/*
 * Finds a plug-in library, binds its entry points and lets go of both again. Bind loads the
 * library through LoadPluginLibrary, looks up the required entries, then the optional ones, and
 * puts stubs where an optional one is lacking, so callers of a bound album need no null checks.
 * Unload closes the open handle before it frees the library. The flags in Binding are shared by
 * all albums, which limits two of the messages to one showing per run.
 */
#include "lxdll.h"

#include "messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace lorvex {

using namespace qvn::cam;

BindState& Binding() {
  static BindState state;
  return state;
}

namespace {

// Optional entries a plug-in may lack: each stub takes that entry's
// arguments, reports once per run and answers 0.
void ReportUnsupported() {
  BindState& b = Binding();
  if (!b.unsupportedMessagePending) return;
  // Cleared before the box opens, so a stub called while it is showing does not open a second one.
  b.unsupportedMessagePending = false;
  LxMessage(0, MsgUnsupported(), qvn::MB_ICONWARNING);
}

uint32_t StubGetBmpData(uint32_t, uint32_t, const char*, PicInfo*) { return ReportUnsupported(), 0; }
uint32_t StubGetBmpIdx(uint32_t, uint32_t, const char*) { return ReportUnsupported(), 0; }
int32_t StubDeletePicData(uint32_t, uint32_t, const char*) { return ReportUnsupported(), 0; }
int32_t StubMovePicData(uint32_t, uint32_t, uint32_t, uint32_t) { return ReportUnsupported(), 0; }
int32_t StubCopyPicData(uint32_t, uint32_t, uint32_t, uint32_t) { return ReportUnsupported(), 0; }
int32_t StubAddBmpData(uint32_t, uint32_t, char*, uint32_t, PicDataInfo*) { return ReportUnsupported(), 0; }
int32_t StubSetNotifyProc(uint32_t, CamNotifyProc, void*) { return ReportUnsupported(), 0; }

// A name's position is its bit in ownOptional_: DeletePicData is at 2, so its bit has the value 4.
// Bind must look the entries up in this same order.
constexpr const char* kOptionalNames[] = {"GetBmpData",  "GetBmpIdx",  "DeletePicData", "MovePicData",
                                          "CopyPicData", "AddBmpData", "SetNotifyProc"};

// The slot is written even when the export is missing; Bind relies on that null to see where a
// stub belongs.
template <class Fn>
bool Take(qvn::ModuleHandle module, const char* name, Fn& slot) {
  void* p = qvn::FindExport(module, name);
  slot = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

}  // namespace

TLxDll::TLxDll(std::string dllName, std::string option, std::string title)
    : DllName(std::move(dllName)), Option(std::move(option)), Title(std::move(title)) {}

TLxDll::~TLxDll() { Unload(); }

bool IsPluginName(std::string_view dllNameSjis) {
  // FindByte is used because the second byte of a CP932 character can have the value of a
  // backslash, which a plain search would take for a folder part.
  return !dllNameSjis.empty() && qvn::FindByte(dllNameSjis, '/') == std::string_view::npos &&
         qvn::FindByte(dllNameSjis, '\\') == std::string_view::npos;
}

qvn::ModuleHandle LoadPluginLibrary(std::string_view dllNameSjis) {
  // A plug-in is named, never given by path: a name with a folder part is
  // refused as one that is nowhere.
  if (!IsPluginName(dllNameSjis)) {
    LxMessage(0, MsgDllNotFound(dllNameSjis), qvn::MB_ICONWARNING);
    return 0;
  }
  // The program's folder, the name lower-cased; then the search path.
  std::string candidate = qvn::ModuleFileName(qvn::AsciiLower(dllNameSjis));
  if (candidate.empty() || candidate.front() != '/') candidate = qvn::JoinPath(qvn::ProgramFolder(), candidate);
  if (!qvn::FileExists(candidate)) {
    candidate = qvn::FindModuleFile(dllNameSjis);
    if (candidate.empty()) {
      LxMessage(0, MsgDllNotFound(dllNameSjis), qvn::MB_ICONWARNING);
      return 0;
    }
  }
  // LoadModule takes a CP932 path. A file whose path has no such form counts as not found, and its
  // lossy name serves only for the message.
  std::optional<std::string> sjis = qvn::SjisFromNativePath(candidate);
  qvn::ModuleHandle module = sjis ? qvn::LoadModule(*sjis) : 0;
  if (!module) {
    uint32_t error = sjis ? qvn::ModuleErrorCode() : qvn::kModuleNotFound;
    LxMessage(0, MsgDllNotLoadable(sjis.value_or(qvn::Utf8ToSjisLossy(candidate)), error), qvn::MB_ICONWARNING);
  }
  return module;
}

int TLxDll::Bind(int16_t number) {
  albumNumber = number;
  if (!module_) module_ = LoadPluginLibrary(DllName);
  Binding().lastDllName = DllName;
  // Binding again starts from nothing but keeps a library that is already loaded.
  bound_ = false;
  fn_ = CamEntries{};
  ownOptional_ = 0;
  if (!module_) return 0;

  // The chain stops at the first missing entry, so some slots may be filled and others not; the
  // failure branch clears them all.
  bool all = Take(module_, "OpenCam", fn_.OpenCam) && Take(module_, "CloseCam", fn_.CloseCam) &&
             Take(module_, "SetupCam", fn_.SetupCam) && Take(module_, "GetCamInfo", fn_.GetCamInfo) &&
             Take(module_, "GetPicInfo", fn_.GetPicInfo) && Take(module_, "GetPicIdx", fn_.GetPicIdx) &&
             Take(module_, "GetPicSize", fn_.GetPicSize) && Take(module_, "GetPicData", fn_.GetPicData);
  if (!all) {
    fn_ = CamEntries{};
    BindState& b = Binding();
    if (b.missingEntryMessagePending) {
      b.missingEntryMessagePending = false;
      LxMessage(0, MsgDllBindFailed(b.lastDllName), qvn::MB_ICONWARNING);
    }
    return 0;  // the library stays loaded
  }

  // Separate initialisers rather than a chain: one missing optional entry must not stop the search
  // for the others.
  const bool own[7] = {Take(module_, kOptionalNames[0], fn_.GetBmpData),
                       Take(module_, kOptionalNames[1], fn_.GetBmpIdx),
                       Take(module_, kOptionalNames[2], fn_.DeletePicData),
                       Take(module_, kOptionalNames[3], fn_.MovePicData),
                       Take(module_, kOptionalNames[4], fn_.CopyPicData),
                       Take(module_, kOptionalNames[5], fn_.AddBmpData),
                       Take(module_, kOptionalNames[6], fn_.SetNotifyProc)};
  // The bits are taken before the stubs go in, as afterwards no slot is null. A plug-in with only
  // GetBmpData and SetNotifyProc gives 1 + 64 = 65.
  for (int i = 0; i < 7; ++i) ownOptional_ |= own[i] ? (1u << i) : 0u;
  if (!fn_.GetBmpData) fn_.GetBmpData = StubGetBmpData;
  if (!fn_.GetBmpIdx) fn_.GetBmpIdx = StubGetBmpIdx;
  if (!fn_.DeletePicData) fn_.DeletePicData = StubDeletePicData;
  if (!fn_.MovePicData) fn_.MovePicData = StubMovePicData;
  if (!fn_.CopyPicData) fn_.CopyPicData = StubCopyPicData;
  if (!fn_.AddBmpData) fn_.AddBmpData = StubAddBmpData;
  if (!fn_.SetNotifyProc) fn_.SetNotifyProc = StubSetNotifyProc;
  bound_ = true;
  return 1;
}

bool TLxDll::HasOwnEntry(std::string_view name) const {
  for (int i = 0; i < 7; ++i) {
    if (name == kOptionalNames[i]) return (ownOptional_ >> i) & 1u;
  }
  // A name that is in neither group also ends here, so callers must spell it exactly.
  return bound_;  // a required entry is there exactly when the album is bound
}

void TLxDll::Unload() {
  // CloseCam is code inside the library and has to run before FreeModule. The fields are reset
  // afterwards, so a second Unload does nothing.
  if (bound_ && handle != 0) fn_.CloseCam(0, handle);
  handle = 0;
  bound_ = false;
  fn_ = CamEntries{};
  ownOptional_ = 0;
  if (module_) {
    qvn::FreeModule(module_);
    module_ = 0;
  }
}

}  // namespace lorvex
