// The exported entry points of the folder plug-in.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "albumblock.h"
#include "albumpath.h"
#include "camblock.h"
#include "listing.h"
#include "pictures.h"
#include "plugin.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/ui/msgbox.h"
#include "qvn/system/paths.h"
#include "qvn/picsource.h"
#include "qvn/text/text.h"
#include "settings.h"
#include "setupform.h"

using namespace qvn::cam;

namespace snpfile {
namespace {

using BlockLock = plugin::BlockLock<CamBlock>;
using OwnedBlock = plugin::OwnedBlock<CamBlock>;
using WorkingBlockScope = plugin::WorkingBlockScope<TSetupFrm, CamBlock>;

// The plug-in's extension of the last component of a CP932 path.
std::string PathExtension(std::string_view sjisPath) {
  // cut marks the byte after the last separator, so the extension is sought in the last component
  // alone: for "\v1.2\scan" that is "scan", and the dot in the folder name plays no part.
  size_t cut = 0;
  for (size_t i = 0; i < sjisPath.size(); ++i) {
    // A byte for which IsImgByte holds takes the next one with it, because the second byte of a
    // CP932 character can be 0x5C. Without the skip, the character "\x95\x5c" would be split and
    // its second half taken for a backslash.
    if (qvn::IsImgByte(sjisPath[i]) && i + 1 < sjisPath.size()) {
      ++i;
    } else if (sjisPath[i] == '\\' || sjisPath[i] == '/') {
      cut = i + 1;
    }
  }
  return NameExtension(sjisPath.substr(cut));
}

// Resolves an entry's path inside the album; nullopt when it leads outside
// or does not convert.
std::optional<std::string> EntryPath(const CamBlock& block, const char* path) {
  ResolvedPath r = ResolveInAlbum(BlockDataPath(block), path);
  if (!r.ok()) return std::nullopt;
  // The album folder itself is no entry.
  std::optional<std::string> root = CanonicalAlbumFolder(BlockDataPath(block));
  // An empty path resolves to the album root. Without this test DeletePicData with "" would reach
  // rmdir on the album folder itself.
  if (!root || r.native == *root) return std::nullopt;
  return r.native;
}


// Moves a unique name for an added picture into `out`: the album folder,
// "LXD", the library counter in six digits, ".BMP"; the first name that names
// nothing yet.
bool MakeUniquePicName(const std::string& folderNative, std::string& out) {
  std::string folder = folderNative;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (int attempt = 0; attempt < 1000000; ++attempt) {
    char name[32];
    // A counter value of 7 gives "LXD000007.BMP". Six digits are a minimum width, so larger values
    // lengthen the name and still fit the 32 bytes.
    std::snprintf(name, sizeof name, "LXD%06u.BMP", TakePictureCounter());
    std::string candidate = qvn::JoinPath(folder, name);
    struct stat st;
    // lstat looks at a link itself, so a symbolic link whose target is missing also counts as a
    // taken name.
    if (lstat(candidate.c_str(), &st) != 0) {
      out = std::move(candidate);
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace snpfile

using namespace snpfile;

// Freeing the module deletes the settings form (and its imaging control) and
// starts the added-picture counter again.
QVN_MODULE_DETACH_HOOK {
  qvn::AtBoundary([] { ResetLibraryState(); });
}

QVN_API uint32_t OpenCam(uint32_t window, int32_t album, const char* option, uint32_t* caps) {
  // Written ahead of the boundary, so the host learns the capabilities even when the call goes on
  // to return 0.
  if (caps) *caps = kCamCapsFolder;
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    PrepareForHost(window);
    OwnedBlock owned;
    if (!owned.handle) return 0u;
    BlockLock block(owned.handle);
    LoadCamSettings(*block, album);
    // The option is parsed after the stored settings and so overrides them, for this handle alone,
    // since nothing is saved here. The parse result is not looked at: a refused option still
    // yields a handle.
    if (option && *option) ParseCamCommand(*block, option);
    return owned.release();
  });
}

// Changes the stored settings of an album, through the form when there is no text and by parsing
// the text otherwise. It works on a block of its own, so handles that are already open keep the
// settings they were loaded with.
QVN_API int32_t SetupCam(uint32_t window, int32_t album, const char* text) {
  return qvn::AtBoundary<int32_t>(qvn::IDCANCEL, [&]() -> int32_t {
    TSetupFrm& form = PrepareForHost(window);
    if (form.workingBlock()) return qvn::IDCANCEL;  // a settings call is already running
    OwnedBlock owned;
    if (!owned.handle) return qvn::IDCANCEL;
    BlockLock block(owned.handle);
    // Declared after the lock and the owner, the scope is destroyed before them, so the form lets
    // go of the block while it still exists.
    WorkingBlockScope working(form, *block);
    LoadCamSettings(*block, album);
    int32_t result = qvn::IDCANCEL;
    if (!text || !*text) {
      result = form.runForBlock(*block) == 1 ? qvn::IDOK : qvn::IDCANCEL;
    } else {
      ParseResult parsed = ParseCamCommand(*block, text);
      // A text without a known option, or with a refused one, ends as a cancel, and nothing of it
      // is stored, not even the parts that were applied to the working block.
      result = parsed.found && !parsed.refused ? qvn::IDOK : qvn::IDCANCEL;
    }
    // A failed save is reported as a cancel, so IDOK tells the host that the settings were stored.
    if (result == qvn::IDOK && !SaveCamSettings(*block, album)) result = qvn::IDCANCEL;
    return result;
  });
}

QVN_API int32_t CloseCam(uint32_t /*window*/, uint32_t handle) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    if (!handle) return 0;
    // Memory that is not exactly the size of a CamBlock did not come from OpenCam and is left
    // alone.
    if (GlobalSize(handle) != sizeof(CamBlock)) return 0;
    // GlobalFree returns 0 on success, which becomes the 1 that the host expects.
    return GlobalFree(handle) == 0 ? 1 : 0;
  });
}

QVN_API int32_t GetCamInfo(uint32_t /*window*/, uint32_t handle, CamInfo* info) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    if (!handle || !info) return 0;
    // The caller sets size before the call. A different value means another record layout, which
    // FillCamInfo could not fill correctly.
    if (info->size != kCamInfoSize) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    FillCamInfo(*info, *block);
    return 1;
  });
}

// Works in two passes. Without records it stores the number of entries in count; with records,
// count gives the room on entry and the number written on return. The first pass does not check
// formats, so with fCheckFormat set the second may write fewer entries than were announced.
QVN_API int32_t GetPicInfo(uint32_t window, uint32_t handle, int32_t /*reserved*/, int16_t* count,
                           const char* folder, PicInfo* records) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !count || !folder) return CAM_ERR_PARAM;
    if (records && records[0].size != kPicInfoSize) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    const std::string dataPath = BlockDataPath(*block);
    ResolvedPath where = ResolveInAlbum(dataPath, folder);
    std::optional<std::string> root = CanonicalAlbumFolder(dataPath);
    // A folder that cannot be searched (missing, outside the album, or an
    // album without a folder) is a failed search.
    std::optional<std::vector<FolderEntry>> entries;
    if (where.ok() && root) entries = ListFolder(*block, *root, where.native, folder);
    if (!entries) {
      *count = 0;
      return CAM_ERR_NOTFOUND;
    }
    if (!records) {
      *count = static_cast<int16_t>(std::min<size_t>(entries->size(), 32767));
      return CAM_OK;
    }
    // A negative count is taken as no room. With a count of 4 and ten entries, the loop stops
    // after the fourth record.
    const int room = std::max<int>(*count, 0);
    int written = 0;
    for (const FolderEntry& e : *entries) {
      if (written >= room) break;
      std::string format;
      // Folders skip the format check and are recorded with an empty format text.
      if (!e.isFolder) {
        const std::string ext = NameExtension(e.name);
        if (block->fCheckFormat) {
          bool abort = false;
          std::optional<std::string> checked = CheckedFormatText(e.native, ext, window != 0, abort);
          // An abort reports no entries at all, even if some records are already filled, and still
          // counts as a successful call.
          if (abort) {
            *count = 0;
            return CAM_OK;
          }
          // A picture without a checked format is passed over before written moves on, so the
          // filled records stay contiguous.
          if (!checked) continue;
          format = *checked;
        } else {
          format = ext;
        }
      }
      FillEntryRecord(records[written], *block, e, format);
      ++written;
    }
    *count = static_cast<int16_t>(written);
    return CAM_OK;
  });
}

QVN_API int32_t GetPicIdx(uint32_t window, uint32_t handle, const char* path, uint32_t* size,
                          void* buffer) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !path || !size) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return CAM_ERR_PARAM;
    // The extension is taken from the host's path, since PathExtension walks CP932 bytes and the
    // resolved path is no longer in that encoding.
    return ThumbnailBytes(*block, *native, PathExtension(path), window != 0, size, buffer);
  });
}

QVN_API int32_t GetPicSize(uint32_t window, uint32_t handle, const char* path, uint32_t* size) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !path || !size) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return CAM_ERR_PARAM;
    return PictureSize(*native, window != 0, size);
  });
}

QVN_API int32_t GetPicData(uint32_t window, uint32_t handle, const char* path, uint32_t* length,
                           void* buffer, PicDataInfo* info) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    // info is optional, but when given its size must match before anything else is looked at.
    if (info && info->size != kPicDataInfoSize) return CAM_ERR_PARAM;
    if (!handle || !path || !length) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return CAM_ERR_PARAM;
    return PictureBytes(*native, window != 0, length, buffer, info);
  });
}

// Returns a DIB handle that the caller frees with GlobalFree. Every failure, a wrong info size
// included, is a plain 0, as the return value has no place for an error code.
QVN_API uint32_t GetBmpData(uint32_t window, uint32_t handle, const char* path, PicInfo* info) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    if (info && info->size != kPicInfoSize) return 0;
    if (!handle || !path) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return 0;
    return PictureDib(*native, PathExtension(path), window != 0, info);
  });
}

QVN_API uint32_t GetBmpIdx(uint32_t window, uint32_t handle, const char* path) {
  return qvn::AtBoundary<uint32_t>(0u, [&]() -> uint32_t {
    if (!handle || !path) return 0;
    BlockLock block(handle);
    if (!block) return 0;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return 0;
    return ThumbnailDib(*block, *native, PathExtension(path), window != 0);
  });
}

QVN_API int32_t DeletePicData(uint32_t /*window*/, uint32_t handle, const char* path) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (!handle || !path) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    std::optional<std::string> native = EntryPath(*block, path);
    if (!native) return CAM_ERR_PARAM;
    struct stat st;
    if (lstat(native->c_str(), &st) != 0) return CAM_ERR_FAIL;
    // lstat and unlink both act on the link itself, so deleting a symbolic link leaves its target
    // in place.
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return unlink(native->c_str()) == 0 ? CAM_OK : CAM_ERR_FAIL;
    if (S_ISDIR(st.st_mode)) {
      // A hidden (dot-named) or read-only folder is kept, as the attribute rule asks.
      const size_t slash = native->rfind('/');
      const bool hidden = (*native)[slash + 1] == '.';
      // Only the owner's write bit counts: a folder with mode 0555 is kept, one with 0755 may go.
      const bool readOnly = (st.st_mode & S_IWUSR) == 0;
      if (hidden || readOnly) return CAM_ERR_FAIL;
      // rmdir removes empty folders only, so a folder that still holds files makes the call fail
      // with its contents untouched.
      return rmdir(native->c_str()) == 0 ? CAM_OK : CAM_ERR_FAIL;
    }
    return CAM_ERR_FAIL;
  });
}

QVN_API int32_t MovePicData(uint32_t /*window*/, uint32_t /*handle*/, uint32_t /*a*/, uint32_t /*b*/) {
  return CAM_ERR_FAIL;
}

QVN_API int32_t CopyPicData(uint32_t /*window*/, uint32_t /*handle*/, uint32_t /*a*/, uint32_t /*b*/) {
  return CAM_ERR_FAIL;
}

// name works both ways: a given path says where to store the picture, while an empty one asks for
// a generated name, which is written back into the same buffer.
QVN_API int32_t AddBmpData(uint32_t /*window*/, uint32_t handle, char* name, uint32_t dib, PicDataInfo* info) {
  return qvn::AtBoundary<int32_t>(CAM_ERR_FAIL, [&]() -> int32_t {
    if (info && info->size != kPicDataInfoSize) return CAM_ERR_PARAM;
    if (!handle || !name || !dib) return CAM_ERR_PARAM;
    BlockLock block(handle);
    if (!block) return CAM_ERR_PARAM;
    std::string target;
    const size_t given = qvn::FieldLength(name, kAddBmpNameBytes);
    if (given == 0) {
      // An empty album folder names no folder: the picture would land in the
      // current directory.
      std::optional<std::string> folder = ToNativePath(BlockDataPath(*block));
      if (!folder || folder->empty() || !MakeUniquePicName(*folder, target)) return CAM_ERR_FAIL;
      std::optional<std::string> sjis = qvn::Utf8ToSjis(target);
      // The host's buffer holds kAddBmpNameBytes; a name that would not fit is
      // not stored, since the host could not name the picture afterwards.
      if (!sjis || sjis->size() >= kAddBmpNameBytes) return CAM_ERR_FAIL;
      // The name is copied out before the picture is stored, so the buffer holds it even when
      // StorePicture then fails.
      qvn::CopyToField(name, kAddBmpNameBytes, *sjis);
      return StorePicture(target, dib);
    }
    // The string gives EntryPath a terminated copy of exactly the given bytes.
    std::optional<std::string> native = EntryPath(*block, std::string(name, given).c_str());
    if (!native) return CAM_ERR_PARAM;
    return StorePicture(*native, dib);
  });
}
