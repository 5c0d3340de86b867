// An album entry: the picture-source plug-in that serves one album, its
// configured texts, its open album handle and its 15 bound entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/system/module.h"
#include "qvn/picsource.h"

namespace lorvex {

struct TLxNodeInfo;

// The entry points of a plug-in. Required ones are null until bound;
// optional ones that the plug-in lacks are stubs that report once and
// answer 0.
struct CamEntries {
  qvn::cam::OpenCamFn OpenCam = nullptr;
  qvn::cam::CloseCamFn CloseCam = nullptr;
  qvn::cam::SetupCamFn SetupCam = nullptr;
  qvn::cam::GetCamInfoFn GetCamInfo = nullptr;
  qvn::cam::GetPicInfoFn GetPicInfo = nullptr;
  qvn::cam::GetPicIdxFn GetPicIdx = nullptr;
  qvn::cam::GetPicSizeFn GetPicSize = nullptr;
  qvn::cam::GetPicDataFn GetPicData = nullptr;
  qvn::cam::GetBmpDataFn GetBmpData = nullptr;
  qvn::cam::GetBmpIdxFn GetBmpIdx = nullptr;
  qvn::cam::DeletePicDataFn DeletePicData = nullptr;
  qvn::cam::MovePicDataFn MovePicData = nullptr;
  qvn::cam::CopyPicDataFn CopyPicData = nullptr;
  qvn::cam::AddBmpDataFn AddBmpData = nullptr;
  qvn::cam::SetNotifyProcFn SetNotifyProc = nullptr;
};

class TLxDll {
 public:
  TLxDll(std::string dllName, std::string option, std::string title);
  ~TLxDll();
  TLxDll(const TLxDll&) = delete;
  TLxDll& operator=(const TLxDll&) = delete;

  // Loads the plug-in (when not loaded yet) and binds its entry points; 1
  // when every required entry is there. The messages of a failure are shown
  // here (once per run for missing entries).
  int Bind(int16_t albumNumber);
  // Closes an open album handle (no window) and frees the library.
  void Unload();
  // True when the plug-in is loaded and all required entries are bound.
  bool bound() const { return bound_; }
  // True when an optional entry is the plug-in's own (not a stub).
  bool HasOwnEntry(std::string_view name) const;
  const CamEntries& fn() const { return fn_; }

  std::string DllName;  // as configured (CP932)
  std::string Option;   // "/root:" + album folder, further tab-separated parts
  std::string Title;
  int16_t albumNumber = 0;
  int32_t temporary = 0;
  int32_t deleted = 0;
  TLxNodeInfo* root = nullptr;  // the album's root node record, or none
  uint32_t handle = 0;          // open album handle, 0 while closed
  uint32_t CamCaps = 0;
  qvn::cam::CamInfo info{};     // the last successful GetCamInfo

 private:
  qvn::ModuleHandle module_ = 0;
  bool bound_ = false;
  uint32_t ownOptional_ = 0;  // bit i: optional entry i is the plug-in's own
  CamEntries fn_;
};

// Finds and loads a plug-in by its configured name: the program's folder
// with the name lower-cased, then the module search path. Shows the
// not-found messages; 0 when it cannot be loaded. A name with a folder part
// (a slash or a backslash) is refused as not found.
qvn::ModuleHandle LoadPluginLibrary(std::string_view dllNameSjis);
// True for a plug-in name without a folder part (double-byte aware).
bool IsPluginName(std::string_view dllNameSjis);

// Program-wide state of the binding.
struct BindState {
  std::string lastDllName;               // the plug-in name of the last bind
  bool missingEntryMessagePending = true;
  bool unsupportedMessagePending = true;
};
BindState& Binding();

}  // namespace lorvex
