/*
 * Lists album folders and fills the records a host receives about them. ListFolderEntries reads a
 * directory, drops names the contract cannot carry and links that leave the album, then sorts what
 * remains; ListFolder adds the block's extension list as the filter. CountFolderItems runs the
 * same listing on the album folder, and FillCamInfo puts its counts into the album record.
 * FillEntryRecord turns one listed entry into a picture or folder record.
 */
#include "listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "albumpath.h"
#include "qvn/text/clock.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace snpfile {

namespace {

using qvn::cam::PicInfo;

// Lets unique_ptr close the directory on every way out of the listing.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Size, kind and times of what a path names (links followed).
bool StatEntry(const std::string& native, FolderEntry& e) {
  struct statx stx;
  if (statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
  const mode_t mode = stx.stx_mode;
  if (S_ISDIR(mode)) {
    e.isFolder = true;
  } else if (!S_ISREG(mode)) {
    return false;  // fifos, sockets and devices are no pictures (and could block a reader)
  }
  e.size = stx.stx_size;
  e.modified = stx.stx_mtime.tv_sec;
  // Not every file system records a birth time; the mask tells whether it was filled in, and the
  // modification time stands in when it was not.
  e.created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : e.modified;
  return true;
}

}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(const CamBlock& block, const std::string& albumRoot,
                                                   const std::string& nativeFolder,
                                                   std::string_view contractFolder) {
  return ListFolderEntries(albumRoot, nativeFolder, contractFolder, true,
                           [&block](std::string_view name) { return HasListedExtension(block, name); });
}

std::optional<std::vector<FolderEntry>> ListFolderEntries(const std::string& albumRoot,
                                                          const std::string& nativeFolder,
                                                          std::string_view contractFolder, bool keepFolders,
                                                          const FileNameFilter& keepFile) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(nativeFolder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<FolderEntry> out;
  while (struct dirent* d = readdir(dir.get())) {
    std::string_view name(d->d_name);
    // Drops "." and ".." together with hidden names.
    if (name.empty() || name.front() == '.') continue;
    // A backslash is legal in a native name but would be read as a separator in the contract path.
    if (name.find('\\') != std::string_view::npos) continue;
    std::optional<std::string> sjis = qvn::Utf8ToSjis(name);
    // Keeps only names that survive the conversion both ways, since a host could not hand back any
    // other name and reach the same file.
    if (!sjis || qvn::SjisToUtf8(*sjis) != name) continue;
    FolderEntry e;
    e.name = *sjis;
    e.contract = std::string(contractFolder);
    AppendPath(e.contract, e.name);
    // An equal length is too long as well, because the field needs a byte for the terminator.
    // Skipping the entry avoids a cut path that names something else.
    if (e.contract.size() >= sizeof(PicInfo::path)) continue;
    e.native = nativeFolder == "/" ? "/" + std::string(name) : nativeFolder + "/" + std::string(name);
    struct stat lst;
    if (lstat(e.native.c_str(), &lst) != 0) continue;
    if (S_ISLNK(lst.st_mode)) {
      char buf[PATH_MAX];
      // albumRoot must be canonical, because realpath's result is compared with it as text.
      // Dangling links fail in realpath and are skipped.
      if (!realpath(e.native.c_str(), buf) || !IsWithin(albumRoot, buf)) continue;
    }
    if (!StatEntry(e.native, e)) continue;
    // keepFile sees only names of regular files; folders depend on keepFolders alone.
    if (e.isFolder ? !keepFolders : !keepFile(e.name)) continue;
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    int c = qvn::CompareNoCase(a.name, b.name);
    // Names that differ only in case compare equal at first, so the byte comparison settles their
    // order and keeps the listing the same between calls.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

FolderCounts CountFolderItems(const CamBlock& block) {
  FolderCounts counts;
  const std::string dataPath = BlockDataPath(block);
  std::optional<std::string> root = CanonicalAlbumFolder(dataPath);
  // An empty contract path resolves to the album folder itself.
  ResolvedPath folder = ResolveInAlbum(dataPath, "");
  // An unusable or unreadable folder gives zero counts, just like an empty one; FillCamInfo tells
  // a missing folder apart through AlbumFolderExists.
  if (!root || !folder.ok()) return counts;
  auto entries = ListFolder(block, *root, folder.native, "");
  if (!entries) return counts;
  for (const FolderEntry& e : *entries) (e.isFolder ? counts.folders : counts.pictures)++;
  return counts;
}

bool AlbumFolderExists(const CamBlock& block) {
  std::optional<std::string> native = ToNativePath(BlockDataPath(block));
  return native && !native->empty() && qvn::IsDirectory(*native);
}

std::string FileTimeToStamp(int64_t unixSeconds) {
  const qvn::DosDateTime dos = qvn::ToDosDateTime(unixSeconds);
  char buf[32];
  // The date's year field counts from 1980, so 44 means 2024 and prints as "24". Seconds are
  // stored in steps of two, so a field of 29 prints as "58".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d:%02d:%02d", (((dos.date >> 9) & 0x7F) + 1980) % 100,
                (dos.date >> 5) & 0x0F, dos.date & 0x1F, (dos.time >> 11) & 0x1F, (dos.time >> 5) & 0x3F,
                (dos.time & 0x1F) * 2);
  return buf;
}

std::string GetNowStamp() { return qvn::TimeStampText(qvn::NowUnix()); }

bool FillEntryRecord(PicInfo& rec, const CamBlock& block, const FolderEntry& entry,
                     std::string_view formatText) {
  // Turns false when the path, name or format text does not fit its field; the record is still
  // filled to the end.
  bool whole = true;
  rec.size = qvn::cam::kPicInfoSize;
  rec.kind = qvn::cam::kPicInfoKind;
  whole &= qvn::CopyToField(rec.path, sizeof rec.path, entry.contract);
  whole &= qvn::CopyToField(rec.name, sizeof rec.name, entry.name);
  whole &= qvn::CopyToField(rec.format, sizeof rec.format, formatText);
  if (entry.isFolder) {
    rec.fileSize = 0;
    rec.thumbSize = 0;
    rec.entryKind = qvn::cam::kEntryFolder;
  } else {
    // The record's size field has 32 bits, so larger files report the highest value instead of a
    // wrapped, small one.
    rec.fileSize = entry.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.size);
    rec.thumbSize = ThumbDataSize(block.ThumbNailSize, block.ThumbNailBits);
    rec.entryKind = qvn::cam::kEntryPicture;
  }
  qvn::CopyToField(rec.shotDate, sizeof rec.shotDate, FileTimeToStamp(entry.created));
  qvn::CopyToField(rec.editDate, sizeof rec.editDate, FileTimeToStamp(entry.modified));
  return whole;
}

void FillCamInfo(qvn::cam::CamInfo& info, CamBlock& block) {
  info.size = qvn::cam::kCamInfoAnsweredSize;
  info.kind = qvn::cam::kCamInfoKind;
  qvn::CopyToField(info.sourceKind, sizeof info.sourceKind, qvn::Sj("画像ﾌｧｲﾙ"));
  info.state = qvn::cam::kCamStateReady;
  qvn::CopyToField(info.title, sizeof info.title, BlockTitle(block));
  // Rebuilds the option text from DataPath first, so the block and the copy sent to the host agree
  // with the current folder. This is why the block is not const.
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
  qvn::CopyToField(info.option, sizeof info.option, qvn::FieldText(block.Option, sizeof block.Option));
  const FolderCounts counts = CountFolderItems(block);
  // The counts are 16-bit signed fields; without the cap, 40000 pictures would show up as a
  // negative number.
  info.folderCount = static_cast<int16_t>(std::min(counts.folders, 32767));
  info.pictureCount = static_cast<int16_t>(std::min(counts.pictures, 32767));
  // Replaces the ready state set above when the album folder is not there, while title and option
  // stay filled in.
  if (!AlbumFolderExists(block)) info.state = qvn::cam::kCamStateMissing;
  qvn::CopyToField(info.stamp, sizeof info.stamp, GetNowStamp());
}

}  // namespace snpfile
