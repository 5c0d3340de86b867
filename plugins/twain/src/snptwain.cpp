// The exported entry points of the TWAIN plug-in.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "acquire.h"
#include "albumblock.h"
#include "albumpath.h"
#include "listing.h"  // the folder plug-in's time stamps
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/picsource.h"
#include "qvn/system/module.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "thumbfit.h"
#include "twainform.h"
#include "twainplugin.h"
#include "twainsettings.h"

using namespace qvn::cam;

namespace snptwain {
namespace {

using BlockLock = plugin::BlockLock<CamBlock>;
using OwnedBlock = plugin::OwnedBlock<CamBlock>;
using WorkingBlockScope = plugin::WorkingBlockScope<TSetupFrm, CamBlock>;

// A page path the host handed in, inside the block's save folder; "" when
// it leads elsewhere or names the folder itself.
std::string PageNative(const CamBlock& block, const char* path) {
  // The path is resolved against the save folder and then compared with that folder's canonical
  // form, so a path that leads back to the folder itself gives "" just as one outside it does.
  // GetBmpIdx, GetBmpData and DeletePicData test for that empty result before they load or delete
  // a page.
  const std::string folder = BlockDataPath(block);
  snpfile::ResolvedPath r = snpfile::ResolveInAlbum(folder, path);
  std::optional<std::string> root = snpfile::CanonicalAlbumFolder(folder);
  if (!r.ok() || !root || r.native == *root) return {};
  return r.native;
}

// Size and kind are written here because GetPicInfo checks the size of the first record only;
// later ones may arrive unset. Both dates take the file's write time. A path "/a/Twain001.bmp"
// gives the name "Twain001.bmp", and a path without a slash is its own name.
void FillPageRecord(PicInfo& rec, const CamBlock& block, const std::string& path) {
  rec.size = kPicInfoSize;
  rec.kind = kPicInfoKind;
  qvn::CopyToField(rec.path, sizeof rec.path, path);
  const size_t slash = path.rfind('/');
  qvn::CopyToField(rec.name, sizeof rec.name, slash == std::string::npos ? path : path.substr(slash + 1));
  qvn::CopyToField(rec.format, sizeof rec.format, "TWAIN Bitmap");
  rec.thumbSize = ThumbDataSize(block.ThumbNailSize, block.ThumbNailBits);
  rec.entryKind = kEntryPicture;
  rec.reserved = 0;
  rec.fileSize = GetFileSizeOf(path);
  const std::string stamp = snpfile::FileTimeToStamp(GetFileWriteTime(path));
  qvn::CopyToField(rec.shotDate, sizeof rec.shotDate, stamp);
  qvn::CopyToField(rec.editDate, sizeof rec.editDate, stamp);
}

}  // namespace
}  // namespace snptwain

using namespace snptwain;

QVN_MODULE_DETACH_HOOK {
  qvn::AtBoundary([] { ResetLibraryState(); });
}

// The stored settings are loaded first and the option text is applied over them, so a "/root:"
// given here wins for this handle without being saved. The block belongs to `owned` until
// release(), the last step; afterwards the host holds the handle until CloseCam. `caps` is filled
// in before anything can fail, so it is set even when the answer is 0.
QVN_API uint32_t OpenCam(uint32_t window, int32_t album, const char* option, uint32_t* caps) {
  if (caps) *caps = kCamCapsTwain;
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    TSetupFrm& form = PrepareForHost(window);
    OwnedBlock owned;
    if (!owned.handle) return 0u;
    BlockLock block(owned.handle);
    LoadCamSettings(*block, album);
    if (option && *option) ParseCamCommand(*block, option);
    OpenTwainSource(form, *block);
    return owned.release();
  });
}

// The call edits a block of its own, never the block behind an open handle, and stored settings
// change only through SaveCamSettings at the end. Without text the user edits the block in the
// form; with text the form is not shown.
QVN_API int32_t SetupCam(uint32_t window, int32_t album, const char* text) {
  return qvn::AtBoundary<int32_t>(qvn::IDCANCEL, [&]() -> int32_t {
    TSetupFrm& form = PrepareForHost(window);
    if (form.workingBlock()) return qvn::IDCANCEL;  // a settings call is already running
    OwnedBlock owned;
    if (!owned.handle) return qvn::IDCANCEL;
    BlockLock block(owned.handle);
    // Declared after the owner and the lock, so C++ ends this scope first, while the block it
    // refers to still exists.
    WorkingBlockScope working(form, *block);
    LoadCamSettings(*block, album);
    int32_t result = qvn::IDCANCEL;
    if (!text || !*text) {
      result = form.runForBlock(*block) == 1 ? qvn::IDOK : qvn::IDCANCEL;
    } else {
      const ParseResult parsed = ParseCamCommand(*block, text);
      // A text with a valid "/title:" but a refused folder counts as cancelled as a whole, so the
      // title is not stored either.
      result = parsed.found && !parsed.refused ? qvn::IDOK : qvn::IDCANCEL;
    }
    if (result == qvn::IDOK && !SaveCamSettings(*block, album)) result = qvn::IDCANCEL;
    return result;
  });
}

QVN_API int32_t CloseCam(uint32_t /*window*/, uint32_t handle) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    // A handle whose memory is not exactly the size of a CamBlock (848 bytes) is turned down
    // before anything is freed.
    if (!handle || GlobalSize(handle) != sizeof(CamBlock)) return 0;
    if (TSetupFrm* form = SetupForm()) CloseTwainSource(*form);
    return GlobalFree(handle) == 0 ? 1 : 0;
  });
}

QVN_API int32_t GetCamInfo(uint32_t /*window*/, uint32_t handle, CamInfo* info) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    // The size is checked on entry and replaced by kCamInfoAnsweredSize below, so a record used
    // again needs kCamInfoSize put back before the next call.
    if (!handle || !info || info->size != kCamInfoSize) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    TSetupFrm& form = TheForm();
    info->size = kCamInfoAnsweredSize;
    info->kind = kCamInfoKind;
    qvn::CopyToField(info->sourceKind, sizeof info->sourceKind, form.imaging().twainSourceName());
    info->state = kCamStateReady;
    const int pages = CountTwainFiles(form, BlockDataPath(*block), false);
    // The count field has 16 bits: 40000 pages are reported as 32767, where a plain cast would
    // give -25536.
    info->pictureCount = static_cast<int16_t>(std::min(pages, 32767));
    info->folderCount = 0;
    qvn::CopyToField(info->title, sizeof info->title, BlockSourceName(*block));
    qvn::CopyToField(info->option, sizeof info->option, BlockOption(*block));
    qvn::CopyToField(info->stamp, sizeof info->stamp, snpfile::GetNowStamp());
    return 1;
  });
}

// The host calls this twice. With null `records` it gets the page count, and a nonzero window lets
// the user acquire new pages first. With an array, `*count` is its capacity on entry and the
// number of records filled on return; this second call never asks.
QVN_API int32_t GetPicInfo(uint32_t window, uint32_t handle, int32_t /*reserved*/, int16_t* count,
                           const char* folder, PicInfo* records) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !count || !folder) return CAM_ERR_PARAM;
    if (records && records[0].size != kPicInfoSize) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    TSetupFrm& form = TheForm();
    // The option text is applied again at each listing, so DataPath has to be read after this
    // line. BlockOption returns a separate string, which lets ParseCamCommand overwrite the Option
    // field while it works from the text.
    ParseCamCommand(*block, BlockOption(*block));
    SelectTwainSource(form, BlockSourceName(*block));
    const std::string saveFolder = BlockDataPath(*block);
    const int pages = CountTwainFiles(form, saveFolder, !records && window != 0);
    if (!records) {
      *count = static_cast<int16_t>(std::min(pages, 32767));
      return CAM_OK;
    }
    // A negative capacity counts as 0. With 5 pages and room for 3, three records are filled.
    const int n = std::min(pages, std::max<int>(*count, 0));
    int written = 0;
    for (int i = 0; i < n; ++i) {
      std::string path;
      // The first index without a path ends the listing, so the filled records stay contiguous
      // from index 0.
      if (GetTwainFileName(form, i, saveFolder, path) != 0) break;
      FillPageRecord(records[written], *block, path);
      ++written;
    }
    *count = static_cast<int16_t>(written);
    return CAM_OK;
  });
}

QVN_API uint32_t GetBmpIdx(uint32_t /*window*/, uint32_t handle, const char* path) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    if (!handle || !path) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    TSetupFrm& form = TheForm();
    qvn::ImagingControl& control = form.imaging();
    SelectTwainSource(form, BlockSourceName(*block));
    // Declared outside the try block, so it is still alive while the message box is shown. On
    // success getDib() is evaluated before its destructor runs.
    snpfile::ReleaseAtEnd release(control);
    try {
      if (PageNative(*block, path).empty()) return 0;
      if (WaitAndLoadFile(control, BlockDataPath(*block), path) != 0) return 0;
      // The block may have been changed since it was loaded, so size and depth are made sane again
      // before the picture is fitted and then reduced in colours.
      const int32_t side = snpfile::SaneThumbSize(block->ThumbNailSize);
      snpfile::FitInto(control, side);
      snpfile::ReduceThumbnailColours(control, snpfile::SaneThumbBits(block->ThumbNailBits));
      return control.getDib();
    } catch (const std::exception&) {
      qvn::ShowMessageBox(App().ownerWindow(), "Load", "Error", qvn::MB_OK | qvn::MB_SETFOREGROUND);
      return 0;
    }
  });
}

QVN_API uint32_t GetBmpData(uint32_t /*window*/, uint32_t handle, const char* path, PicInfo* info) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    if (info && info->size != kPicInfoSize) return 0;
    if (!handle || !path) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    TSetupFrm& form = TheForm();
    qvn::ImagingControl& control = form.imaging();
    snpfile::ReleaseAtEnd release(control);
    if (PageNative(*block, path).empty()) return 0;
    if (WaitAndLoadFile(control, BlockDataPath(*block), path) != 0) return 0;
    return control.getDib();
  });
}

QVN_API int32_t DeletePicData(uint32_t /*window*/, uint32_t handle, const char* path) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !path) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    const std::string native = PageNative(*block, path);
    if (native.empty()) return CAM_ERR_PARAM;
    struct stat st;
    // lstat looks at the entry itself and unlink removes that entry, so for a symbolic link the
    // link goes and its target stays. Directories and special files are refused.
    if (lstat(native.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return CAM_ERR_FAIL;
    return unlink(native.c_str()) == 0 ? CAM_OK : CAM_ERR_FAIL;
  });
}

// This entry point and the five after it answer CAM_ERR_FAIL without reading their arguments, so
// the caller's buffers stay as they were.
QVN_API int32_t GetPicIdx(uint32_t, uint32_t, const char*, uint32_t*, void*) { return CAM_ERR_FAIL; }
QVN_API int32_t GetPicSize(uint32_t, uint32_t, const char*, uint32_t*) { return CAM_ERR_FAIL; }
QVN_API int32_t GetPicData(uint32_t, uint32_t, const char*, uint32_t*, void*, PicDataInfo*) { return CAM_ERR_FAIL; }
QVN_API int32_t MovePicData(uint32_t, uint32_t, uint32_t, uint32_t) { return CAM_ERR_FAIL; }
QVN_API int32_t CopyPicData(uint32_t, uint32_t, uint32_t, uint32_t) { return CAM_ERR_FAIL; }
QVN_API int32_t AddBmpData(uint32_t, uint32_t, char*, uint32_t, PicDataInfo*) { return CAM_ERR_FAIL; }

// Answers 0 when the pair was kept. A null procedure answers 1 and leaves an earlier pair in
// place.
QVN_API int32_t SetNotifyProc(uint32_t /*handle*/, CamNotifyProc proc, void* user) {
  return qvn::AtBoundary<int32_t>(1, [&]() -> int32_t {
    if (!proc) return 1;
    KeepNotifyPair(proc, user);
    return 0;
  });
}
