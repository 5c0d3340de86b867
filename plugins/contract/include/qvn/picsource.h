// The picture-source contract between the album browser and its plug-ins:
// the three size-tagged records that cross the boundary, the capability word,
// the result codes, the entry-point types and the option text.
//
// Every record is packed and little-endian; its text fields are
// zero-terminated CP932. The host sets the size field before each call and the
// plug-in refuses the call when it differs. Handles (windows, album blocks,
// DIBs) are 32-bit values; pointers stay native.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvn/export.h"

namespace qvn::cam {

#pragma pack(push, 1)

// Album information, filled by GetCamInfo.
struct CamInfo {
  int32_t size;          // host: 367; the plug-in overwrites it with 4
  int32_t kind;          // 1
  char sourceKind[32];   // what kind of store the album is
  char title[32];        // album title
  char option[256];      // "/root:" + album folder
  uint8_t state;         // kCamStateReady, or kCamStateMissing
  int16_t folderCount;   // sub-folders of the album folder
  int16_t pictureCount;  // pictures of the album folder
  char stamp[18];        // current local time "%y:%m:%d:%H:%M:%S"
  uint8_t unused[16];    // not written
};

// One folder or picture, filled by GetPicInfo and passed back to GetBmpData.
struct PicInfo {
  int32_t size;        // 310
  int32_t kind;        // 2
  char path[128];      // the text the host passes back to name this entry
  uint32_t fileSize;   // bytes; 0 for a folder
  uint32_t thumbSize;  // bytes a host needs for the thumbnail; 0 for a folder
  uint8_t reserved;
  uint8_t protect;
  uint8_t entryKind;   // kEntryFolder or kEntryPicture
  char format[73];     // format name or upper-cased extension; "" for a folder
  int32_t shutter;
  uint8_t quality;     // read only under CAMCAP_QUALITY
  uint8_t flash;
  char shotDate[18];   // "%02d:%02d:%02d:%02d:%02d:%02d" through the MS-DOS form
  char editDate[18];
  char name[48];       // display name: the name without folder
};

// Whole-picture data, passed to GetPicData and AddBmpData (null allowed).
struct PicDataInfo {
  int32_t size;         // 103
  uint8_t pad1[50];     // neither read nor written in this system
  uint8_t dataKind;     // 0 encoded picture file bytes, nonzero packed DIB
  uint8_t pad2[48];
};

#pragma pack(pop)

static_assert(sizeof(CamInfo) == 367);
static_assert(offsetof(CamInfo, size) == 0);
static_assert(offsetof(CamInfo, kind) == 4);
static_assert(offsetof(CamInfo, sourceKind) == 8);
static_assert(offsetof(CamInfo, title) == 40);
static_assert(offsetof(CamInfo, option) == 72);
static_assert(offsetof(CamInfo, state) == 328);
static_assert(offsetof(CamInfo, folderCount) == 329);
static_assert(offsetof(CamInfo, pictureCount) == 331);
static_assert(offsetof(CamInfo, stamp) == 333);
static_assert(offsetof(CamInfo, unused) == 351);

static_assert(sizeof(PicInfo) == 310);
static_assert(offsetof(PicInfo, size) == 0);
static_assert(offsetof(PicInfo, kind) == 4);
static_assert(offsetof(PicInfo, path) == 8);
static_assert(offsetof(PicInfo, fileSize) == 136);
static_assert(offsetof(PicInfo, thumbSize) == 140);
static_assert(offsetof(PicInfo, reserved) == 144);
static_assert(offsetof(PicInfo, protect) == 145);
static_assert(offsetof(PicInfo, entryKind) == 146);
static_assert(offsetof(PicInfo, format) == 147);
static_assert(offsetof(PicInfo, shutter) == 220);
static_assert(offsetof(PicInfo, quality) == 224);
static_assert(offsetof(PicInfo, flash) == 225);
static_assert(offsetof(PicInfo, shotDate) == 226);
static_assert(offsetof(PicInfo, editDate) == 244);
static_assert(offsetof(PicInfo, name) == 262);

static_assert(sizeof(PicDataInfo) == 103);
static_assert(offsetof(PicDataInfo, size) == 0);
static_assert(offsetof(PicDataInfo, dataKind) == 54);

constexpr int32_t kCamInfoSize = 367;
constexpr int32_t kCamInfoAnsweredSize = 4;  // what GetCamInfo leaves in the size field
constexpr int32_t kPicInfoSize = 310;
constexpr int32_t kPicDataInfoSize = 103;
constexpr int32_t kCamInfoKind = 1;
constexpr int32_t kPicInfoKind = 2;

constexpr uint8_t kCamStateReady = 1;
constexpr uint8_t kCamStateMissing = 0xFF;  // the album folder does not exist
constexpr uint8_t kEntryPicture = 0;
constexpr uint8_t kEntryFolder = 1;

// Capability word (written by OpenCam through its fourth argument).
constexpr uint32_t CAMCAP_QUALITY = 0x0020;  // PicInfo records carry a quality code
constexpr uint32_t CAMCAP_DELETE = 0x0400;   // DeletePicData works
constexpr uint32_t CAMCAP_ADDBMP = 0x2000;   // AddBmpData works
constexpr uint32_t CAMCAP_BMPDATA = 0x4000;  // GetBmpIdx / GetBmpData give DIB handles
constexpr uint32_t CAMCAP_NOTIFY = 0x8000;   // SetNotifyProc is accepted
// The whole words of the two plug-ins of this system (the further bits are
// set as they always were and read by nobody).
constexpr uint32_t kCamCapsFolder = 0x6783;
constexpr uint32_t kCamCapsTwain = 0xC685;

// Results of the data entries.
constexpr int32_t CAM_OK = 0;
constexpr int32_t CAM_ERR_PARAM = 1;
constexpr int32_t CAM_ERR_READ = 2;
constexpr int32_t CAM_ERR_NOTFOUND = 3;
constexpr int32_t CAM_ERR_FAIL = -1;

// Change notification.
constexpr int32_t CAMNOTIFY_CHANGED = 1;
using CamNotifyProc = int32_t (*)(int32_t code, int32_t param, void* user);

// Entry points, by their exported names. "window" is the host's main window
// (0 allowed); "handle" the album handle from OpenCam; paths are PicInfo paths.
using OpenCamFn = uint32_t (*)(uint32_t window, int32_t album, const char* option, uint32_t* caps);
using CloseCamFn = int32_t (*)(uint32_t window, uint32_t handle);
using SetupCamFn = int32_t (*)(uint32_t window, int32_t album, const char* text);
using GetCamInfoFn = int32_t (*)(uint32_t window, uint32_t handle, CamInfo* info);
using GetPicInfoFn = int32_t (*)(uint32_t window, uint32_t handle, int32_t reserved, int16_t* count,
                                 const char* folder, PicInfo* records);
using GetPicIdxFn = int32_t (*)(uint32_t window, uint32_t handle, const char* path, uint32_t* size,
                                void* buffer);
using GetPicSizeFn = int32_t (*)(uint32_t window, uint32_t handle, const char* path, uint32_t* size);
using GetPicDataFn = int32_t (*)(uint32_t window, uint32_t handle, const char* path, uint32_t* length,
                                 void* buffer, PicDataInfo* info);
using GetBmpDataFn = uint32_t (*)(uint32_t window, uint32_t handle, const char* path, PicInfo* info);
using GetBmpIdxFn = uint32_t (*)(uint32_t window, uint32_t handle, const char* path);
using DeletePicDataFn = int32_t (*)(uint32_t window, uint32_t handle, const char* path);
using MovePicDataFn = int32_t (*)(uint32_t window, uint32_t handle, uint32_t a, uint32_t b);
using CopyPicDataFn = int32_t (*)(uint32_t window, uint32_t handle, uint32_t a, uint32_t b);
using AddBmpDataFn = int32_t (*)(uint32_t window, uint32_t handle, char* name, uint32_t dib,
                                 PicDataInfo* info);
using SetNotifyProcFn = int32_t (*)(uint32_t handle, CamNotifyProc proc, void* user);

// Room of the name buffer that a host gives to AddBmpData (in and out).
constexpr size_t kAddBmpNameBytes = 260;
// Room of the text the browser builds for a non-interactive SetupCam.
constexpr size_t kSetupTextBytes = 512;

// ---- Option text -----------------------------------------------------------
// Tab-separated parts; "/root:" + folder names the album folder, "/title:" +
// title the album title; each value runs to the next tab or the end. Neither
// '/', ':' nor a tab can be the trail byte of a double-byte character, so a
// plain byte search finds only whole keys and whole separators.

inline constexpr std::string_view kRootKey = "/root:";
inline constexpr std::string_view kTitleKey = "/title:";

// The value after the first occurrence of key, up to the next tab; nullopt
// when the key is not there.
inline std::optional<std::string> OptionValue(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + key.size());
  return std::string(text.substr(0, text.find('\t')));
}

struct OptionParts {
  std::optional<std::string> root;
  std::optional<std::string> title;
  bool any() const { return root.has_value() || title.has_value(); }
};

inline OptionParts ParseOptionText(std::string_view text) {
  return OptionParts{OptionValue(text, kRootKey), OptionValue(text, kTitleKey)};
}

// "/root:" + folder, uncut (the caller cuts it to its field).
inline std::string MakeRootOption(std::string_view folder) {
  std::string s(kRootKey);
  s.append(folder);
  return s;
}

// The non-interactive settings text "<option>\t/title:<title>", uncut.
inline std::string MakeSetupText(std::string_view option, std::string_view title) {
  std::string s(option);
  s += '\t';
  s.append(kTitleKey);
  s.append(title);
  return s;
}

}  // namespace qvn::cam
