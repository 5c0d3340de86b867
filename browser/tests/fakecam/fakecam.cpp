// A picture-source plug-in for the browser's tests: serves a folder of BMP and
// JPEG files as an album, without the DIB capability (so the host uses the
// byte entries), and records every call it gets.
//
// Environment, read at each call:
//   LXFAKE_LOG            file to which each call is appended as one line
//   LXFAKE_CAPS           capability word (default 0x2401 | notify)
//   LXFAKE_CLOSE_RESULT   what CloseCam answers (default 1)
//   LXFAKE_LIST_ERROR     result of the counting GetPicInfo
//   LXFAKE_FILL_ERROR     result of the filling GetPicInfo
//   LXFAKE_FILL_LIMIT     the filling GetPicInfo writes at most this many
//   LXFAKE_FILL_OVERCOUNT the filling GetPicInfo claims this many more than it wrote
//   LXFAKE_PICDATA_DIB    GetPicData writes a packed DIB (data kind 1)
//   LXFAKE_IDX_OVERSIZE   GetPicIdx claims to have written this many bytes
//
// Built three ways: complete; without the optional entries
// (LXFAKE_NO_OPTIONAL); without the required GetPicSize (LXFAKE_NO_PICSIZE).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/picsource.h"
#include "tjthumb.h"

using namespace qvn::cam;

namespace {

struct AlbumSettings {
  std::string root;  // native folder
  std::string title = "fake";
};

// Keyed by album number, not by handle: a root or title outlives CloseCam, and two handles open on
// one album share it.
std::map<int, AlbumSettings> g_settings;
// Entries test count() before they index this map, because operator[] on an unknown handle would
// insert it as album 0 and make it look open.
std::map<uint32_t, int> g_open;  // handle -> album number
CamNotifyProc g_proc = nullptr;
void* g_user = nullptr;

// Base 0 lets the variable be decimal, hex or octal: "0x10" gives 16 and "010" gives 8. An unset
// or empty variable gives the default, but text without a number gives 0.
long EnvNumber(const char* name, long def) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 0) : def;
}

// The file is opened for appending and closed again on each call, so a line can be read as soon as
// the call returns.
void Log(const std::string& line) {
  if (const char* file = std::getenv("LXFAKE_LOG")) {
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
  }
}

// Cuts the text to size - 1 bytes and always ends it with a null; size must be at least 1, as size
// - 1 would wrap at 0.
void CopyField(char* field, size_t size, const std::string& s) {
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(field, s.data(), n);
  field[n] = 0;
}

// A contract path ("\sub\name" below the album folder) as a native path.
std::string Native(int album, const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  // A path without a leading backslash is taken as native already and gets no root. The empty path
  // is the album folder itself: with root "/r", "" gives "/r" and "\sub\a.bmp" gives
  // "/r/sub/a.bmp".
  if (!path.empty() && path.front() != '\\') return p;
  return g_settings[album].root + p;
}

bool HasExt(const std::string& name, const char* ext) {
  size_t n = std::strlen(ext);
  // Without this check the comparison below would start before the beginning of a short name.
  if (name.size() < n) return false;
  return strncasecmp(name.c_str() + name.size() - n, ext, n) == 0;
}
bool IsJpeg(const std::string& n) { return HasExt(n, ".jpg") || HasExt(n, ".jpeg"); }
bool IsPicture(const std::string& n) { return HasExt(n, ".bmp") || IsJpeg(n); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DateText(char* field, time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  // Two digits per part, with seconds rounded down to an even number: 14:07:59 ends in "14:07:58".
  // The result is 17 characters, which with the null fills the 18-byte field.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d:%02d:%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec & ~1);
  CopyField(field, 18, buf);
}

struct Listed {
  std::string name;
  bool folder;
};

std::vector<Listed> ListFolder(const std::string& native) {
  std::vector<Listed> out;
  if (DIR* d = opendir(native.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // stat follows links, so a link to a folder is listed as a folder, and a link that leads
      // nowhere is left out.
      if (stat((native + "/" + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) out.push_back({name, true});
      else if (IsPicture(name)) out.push_back({name, false});
    }
    closedir(d);
  }
  // readdir promises no order; sorting by name gives the counting and filling calls the same
  // sequence and makes a limited fill predictable.
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return out;
}

// The thumbnail bytes of a picture: a BMP file is its own thumbnail; a JPEG
// is made small.
std::string ThumbBytes(const std::string& native) {
  std::string file = ReadAll(native);
  if (IsJpeg(native)) return lxtest::MakeJpegThumbnail(file, 96);
  return file;
}

}  // namespace

// Once this has run no handle counts as open, and LxFakeNotify answers -1 until a callback is
// registered again.
QVN_MODULE_DETACH_HOOK {
  g_settings.clear();
  g_open.clear();
  g_proc = nullptr;
  g_user = nullptr;
}

QVN_API uint32_t OpenCam(uint32_t, int32_t album, const char* option, uint32_t* caps) {
  // Only the low 16 bits name the album: 0x10002 is album 2. SetupCam masks in the same way, so
  // both reach the same settings.
  int number = album & 0xFFFF;
  Log("OpenCam " + std::to_string(number));
  if (caps) *caps = static_cast<uint32_t>(EnvNumber("LXFAKE_CAPS", 0x0001 | CAMCAP_DELETE | CAMCAP_ADDBMP | CAMCAP_NOTIFY));
  if (option && *option) {
    // An option without a root leaves the one from an earlier SetupCam or OpenCam in place.
    if (auto root = OptionValue(option, kRootKey)) g_settings[number].root = *root;
  }
  // The memory block only supplies a unique nonzero handle; no entry here reads its contents. If
  // the allocation fails, nothing is registered and the caller gets 0.
  uint32_t h = GlobalAlloc(GHND, 16);
  if (h) g_open[h] = number;
  return h;
}

QVN_API int32_t CloseCam(uint32_t, uint32_t handle) {
  Log("CloseCam");
  if (!handle) return 0;
  int32_t result = static_cast<int32_t>(EnvNumber("LXFAKE_CLOSE_RESULT", 1));
  // With any other result the handle stays registered and its memory allocated, so the album
  // remains usable and can be closed again.
  if (result == 1) {
    g_open.erase(handle);
    GlobalFree(handle);
  }
  return result;
}

QVN_API int32_t SetupCam(uint32_t, int32_t album, const char* text) {
  Log(std::string("SetupCam ") + std::to_string(album & 0xFFFF) + " " + (text ? text : "(dialog)"));
  if (!text || !*text) return 2;  // no dialog here: cancelled
  OptionParts parts = ParseOptionText(text);
  // Creates the settings on first use, so an album can be set up before it is opened. Parts absent
  // from the text keep their earlier values.
  AlbumSettings& s = g_settings[album & 0xFFFF];
  if (parts.root) s.root = *parts.root;
  if (parts.title) s.title = *parts.title;
  return 1;
}

QVN_API int32_t GetCamInfo(uint32_t, uint32_t handle, CamInfo* info) {
  Log("GetCamInfo");
  if (!handle || !info || info->size != kCamInfoSize || !g_open.count(handle)) return 0;
  const AlbumSettings& s = g_settings[g_open[handle]];
  // The size field works both ways: the caller must put kCamInfoSize in it to pass the check
  // above, and the answer overwrites it.
  info->size = kCamInfoAnsweredSize;
  info->kind = kCamInfoKind;
  CopyField(info->sourceKind, sizeof info->sourceKind, "fake");
  CopyField(info->title, sizeof info->title, s.title);
  CopyField(info->option, sizeof info->option, MakeRootOption(s.root));
  struct stat st {};
  // A missing root folder is reported through the state only; the call itself still succeeds.
  info->state = stat(s.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kCamStateReady : kCamStateMissing;
  return 1;
}

// Called in two steps: with null records it stores the number of items in *count; with records,
// *count is the room on entry and the number claimed on return.
QVN_API int32_t GetPicInfo(uint32_t, uint32_t handle, int32_t, int16_t* count, const char* folder,
                           PicInfo* records) {
  Log(std::string("GetPicInfo ") + (records ? "fill " : "count ") + (folder ? folder : ""));
  if (!handle || !count || !folder || !g_open.count(handle)) return CAM_ERR_PARAM;
  int album = g_open[handle];
  std::string native = Native(album, folder);
  if (!records) {
    if (long e = EnvNumber("LXFAKE_LIST_ERROR", 0)) return static_cast<int32_t>(e);
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) return CAM_ERR_NOTFOUND;
    *count = static_cast<int16_t>(ListFolder(native).size());
    return CAM_OK;
  }
  // Only the first record's size is checked; the others may be uninitialised, since each record
  // used is cleared and filled below.
  if (records[0].size != kPicInfoSize) return CAM_ERR_PARAM;
  if (long e = EnvNumber("LXFAKE_FILL_ERROR", 0)) return static_cast<int32_t>(e);
  // The folder is read anew, so it may have changed since the counting call; the room given by the
  // caller still bounds what is written.
  std::vector<Listed> list = ListFolder(native);
  int room = std::min<int>(*count, static_cast<int>(EnvNumber("LXFAKE_FILL_LIMIT", 32767)));
  // With room for 10, a limit of 4 and 6 files, 4 records are written; an overcount of 2 then
  // makes *count 6, though the last two were never touched.
  int n = std::min<int>(room, static_cast<int>(list.size()));
  for (int i = 0; i < n; ++i) {
    PicInfo& r = records[i];
    std::memset(&r, 0, sizeof r);
    // The memset has just wiped the size, so it is set again. For folders, the file size,
    // thumbnail size and format stay zero.
    r.size = kPicInfoSize;
    r.kind = kPicInfoKind;
    // Builds a contract path that the other entries accept: folder "" gives "\a.bmp" and "\sub"
    // gives "\sub\a.bmp".
    std::string path = std::string(folder) + "\\" + list[i].name;
    CopyField(r.path, sizeof r.path, path);
    CopyField(r.name, sizeof r.name, list[i].name);
    struct stat st {};
    stat((native + "/" + list[i].name).c_str(), &st);
    r.entryKind = list[i].folder ? kEntryFolder : kEntryPicture;
    if (!list[i].folder) {
      r.fileSize = static_cast<uint32_t>(st.st_size);
      // A BMP is its own thumbnail, so its size is exact. For a JPEG a constant stands in, as the
      // thumbnail is made only when GetPicIdx asks for it.
      r.thumbSize = IsJpeg(list[i].name) ? lxtest::kJpegThumbnailBound : static_cast<uint32_t>(st.st_size);
      CopyField(r.format, sizeof r.format, IsJpeg(list[i].name) ? "JPEG" : "BMP");
    }
    DateText(r.shotDate, st.st_mtime);
    DateText(r.editDate, st.st_mtime);
  }
  *count = static_cast<int16_t>(n + EnvNumber("LXFAKE_FILL_OVERCOUNT", 0));
  return CAM_OK;
}

QVN_API int32_t GetPicIdx(uint32_t, uint32_t handle, const char* path, uint32_t* size, void* buffer) {
  Log(std::string("GetPicIdx ") + (path ? path : ""));
  if (!handle || !path || !size || !g_open.count(handle)) return CAM_ERR_PARAM;
  std::string bytes = ThumbBytes(Native(g_open[handle], path));
  if (bytes.empty()) return CAM_ERR_READ;
  // A call without a buffer only asks for the size. The thumbnail is built again on the second
  // call, when *size is the capacity of the buffer.
  if (!buffer) {
    *size = static_cast<uint32_t>(bytes.size());
    return CAM_OK;
  }
  // Tested before the copy, so LXFAKE_IDX_OVERSIZE changes only the size reported afterwards,
  // never the number of bytes written.
  if (bytes.size() > *size) return CAM_ERR_FAIL;
  std::memcpy(buffer, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(EnvNumber("LXFAKE_IDX_OVERSIZE", static_cast<long>(bytes.size())));
  return CAM_OK;
}

#ifndef LXFAKE_NO_PICSIZE
// Never gives a size: complete arguments get CAM_ERR_FAIL, and *size is left untouched.
QVN_API int32_t GetPicSize(uint32_t, uint32_t handle, const char* path, uint32_t* size) {
  Log("GetPicSize");
  if (!handle || !path || !size) return CAM_ERR_PARAM;
  return CAM_ERR_FAIL;
}
#endif

// Unlike GetPicIdx, this has no size query: a null buffer is a parameter error, and the caller
// must bring enough room at once.
QVN_API int32_t GetPicData(uint32_t, uint32_t handle, const char* path, uint32_t* length, void* buffer,
                           PicDataInfo* info) {
  Log(std::string("GetPicData ") + (path ? path : ""));
  if (!handle || !path || !length || !buffer || !g_open.count(handle)) return CAM_ERR_PARAM;
  std::string file = ReadAll(Native(g_open[handle], path));
  if (file.empty()) return CAM_ERR_FAIL;
  // The length counts 3-byte units.
  uint64_t room = uint64_t{*length} * 3;
  uint8_t kind = 0;
  if (EnvNumber("LXFAKE_PICDATA_DIB", 0) && file.size() > sizeof(qvn::BITMAPFILEHEADER)) {
    // Dropping the file header leaves the info header, colours and pixels, which is a packed DIB.
    // This comes before the room check, so the shorter length is the one compared.
    file.erase(0, sizeof(qvn::BITMAPFILEHEADER));
    kind = 1;
  }
  // Room is whole 3-byte units: a 10-byte file fails with *length 3 (9 bytes) but fits with 4 (12
  // bytes), and (10 + 2) / 3 reports 4 back.
  if (file.size() > room) return CAM_ERR_FAIL;
  std::memcpy(buffer, file.data(), file.size());
  *length = static_cast<uint32_t>((file.size() + 2) / 3);
  if (info) info->dataKind = kind;
  return CAM_OK;
}

#ifndef LXFAKE_NO_OPTIONAL
QVN_API uint32_t GetBmpData(uint32_t, uint32_t handle, const char* path, PicInfo*) {
  Log(std::string("GetBmpData ") + (path ? path : ""));
  if (!handle || !path || !g_open.count(handle)) return 0;
  std::string file = ReadAll(Native(g_open[handle], path));
  return qvn::BmpFileToDibHandle(file.data(), file.size());
}

// Hands over the picture at full size, just as GetBmpData does; only GetPicIdx makes a smaller
// one.
QVN_API uint32_t GetBmpIdx(uint32_t window, uint32_t handle, const char* path) {
  Log(std::string("GetBmpIdx ") + (path ? path : ""));
  if (!handle || !path || !g_open.count(handle)) return 0;
  std::string file = ReadAll(Native(g_open[handle], path));
  (void)window;
  return qvn::BmpFileToDibHandle(file.data(), file.size());
}

QVN_API int32_t DeletePicData(uint32_t, uint32_t handle, const char* path) {
  Log(std::string("DeletePicData ") + (path ? path : ""));
  if (!handle || !path || !g_open.count(handle)) return CAM_ERR_PARAM;
  // unlink removes files but not folders, so a folder path ends in CAM_ERR_FAIL.
  return ::unlink(Native(g_open[handle], path).c_str()) == 0 ? CAM_OK : CAM_ERR_FAIL;
}

// Both refuse without writing a log line, so LXFAKE_LOG does not show that they were called.
QVN_API int32_t MovePicData(uint32_t, uint32_t, uint32_t, uint32_t) { return CAM_ERR_FAIL; }
QVN_API int32_t CopyPicData(uint32_t, uint32_t, uint32_t, uint32_t) { return CAM_ERR_FAIL; }

QVN_API int32_t AddBmpData(uint32_t, uint32_t handle, char* name, uint32_t dib, PicDataInfo*) {
  Log(std::string("AddBmpData ") + (name ? name : ""));
  if (!handle || !name || !dib || !g_open.count(handle)) return CAM_ERR_PARAM;
  // The DIB is only locked and read here, and the guard unlocks it on each way out; the handle is
  // not freed.
  qvn::GlobalLockGuard lock(dib);
  std::vector<uint8_t> bmp = qvn::DibToBmpFile(lock.data(), lock.size());
  if (bmp.empty()) return CAM_ERR_PARAM;
  // The name goes directly below the root without passing through Native: "x" becomes root/x.bmp,
  // and a file already there is overwritten.
  std::string target = g_settings[g_open[handle]].root + "/" + name + ".bmp";
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  return out ? CAM_OK : CAM_ERR_FAIL;
}

QVN_API int32_t SetNotifyProc(uint32_t, CamNotifyProc proc, void* user) {
  Log("SetNotifyProc");
  // Null does not unregister: it is refused with 1 and the earlier callback stays. There is one
  // callback for the whole module, so a later one replaces it for all albums.
  if (!proc) return 1;
  g_proc = proc;
  g_user = user;
  return 0;
}
#endif

// Tests: raise a notification as the plug-in would.
QVN_API int32_t LxFakeNotify(int32_t code) { return g_proc ? g_proc(code, 0, g_user) : -1; }
