#include "thumbcache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec.h"
#include "lxreg.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"

namespace lorvex {

std::string DefaultCacheDataPath() { return qvn::JoinPath(qvn::DataFolder(), "Lorvex4.dat"); }
std::string DefaultCacheIdxPath() { return qvn::JoinPath(qvn::DataFolder(), "Lorvex4.idx"); }

namespace {

// The native form of a configured file name; the default when it is empty.
// A name without a folder of its own lies in the data folder, not in the
// current folder, which is another one with every start.
std::string NativeOr(const std::string& sjisName, std::string (*fallback)()) {
  if (sjisName.empty()) return fallback();
  std::string native = qvn::NativePathFromSjis(sjisName);
  if (native.empty() || native.front() != '/') native = qvn::JoinPath(qvn::DataFolder(), native);
  return native;
}

// Nothing at all is there by that name (not a damaged or unreadable index).
bool IndexFileAbsent(const std::string& nativePath) {
  struct stat st {};
  return ::lstat(nativePath.c_str(), &st) != 0 && errno == ENOENT;
}

// Only a regular file is read as an index (a fifo would stop the reader).
bool IsRegularFile(const std::string& nativePath) {
  struct stat st {};
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ThumbnailCache::ThumbnailCache(TLxReg& config, PictureCodec& codec) : config_(config), codec_(&codec) {}

ThumbnailCache::~ThumbnailCache() { CloseThumbnailCache(); }

bool ThumbnailCache::UseMemCache() const { return config_.fUseMemCache != 0; }

std::string ThumbnailCache::dataPath() const {
  return index_ ? data_.path() : NativeOr(config_.CacheFileName, DefaultCacheDataPath);
}
std::string ThumbnailCache::idxPath() const {
  return index_ ? idxPath_ : NativeOr(config_.CacheIdxName, DefaultCacheIdxPath);
}

void ThumbnailCache::FillDefaultNames() {
  // The full default path goes into the configuration so that its next save
  // records it. A data folder that has no CP932 form leaves the name empty;
  // the default is then taken again next time.
  if (config_.CacheFileName.empty()) {
    config_.CacheFileName = qvn::SjisFromNativePath(DefaultCacheDataPath()).value_or(std::string());
  }
  if (config_.CacheIdxName.empty()) {
    config_.CacheIdxName = qvn::SjisFromNativePath(DefaultCacheIdxPath()).value_or(std::string());
  }
}

void ThumbnailCache::ReportFileError(const std::string& nativePath, const char* what, int error, bool& reported) {
  if (reported) return;
  reported = true;
  if (error) {
    std::fprintf(stderr, "thumbnail cache: \"%s\" %s (%s)\n", nativePath.c_str(), what, std::strerror(error));
  } else {
    std::fprintf(stderr, "thumbnail cache: \"%s\" %s\n", nativePath.c_str(), what);
  }
}

uint32_t ThumbnailCache::LookupThumbnail(std::string_view path, uint32_t fileSize, std::string_view date,
                                         bool memoryOnly) {
  if (UseMemCache()) {
    if (uint32_t dib = mem_.LookupCopy(MakeCacheKey(fileSize, date, path))) return dib;
  }
  if (memoryOnly) return 0;
  if (!index_) LoadThumbnailIndex();
  // Without its data file the index gives nothing and keeps its entries.
  if (!DiskUsable()) return 0;

  std::string name = IdxNameOf(path);
  const IdxEntry* entry = index_->Find(name, fileSize, date);
  if (!entry) return 0;
  std::optional<std::string> bytes = data_.Read(entry->offset);
  uint32_t dib = 0;
  if (bytes) dib = codec_->DecodePicture(bytes->data(), bytes->size());
  if (!dib) {
    // A record that is not there or does not decode: the entry goes, the
    // caller fetches the thumbnail anew and stores it again.
    index_->Remove(name, fileSize, date);
    return 0;
  }
  if (UseMemCache()) StoreThumbnail(path, fileSize, date, true, dib);
  return dib;
}

void ThumbnailCache::DropThumbnail(std::string_view path, uint32_t fileSize, std::string_view date,
                                   bool memoryOnly) {
  if (path.empty()) return;
  mem_.Remove(MakeCacheKey(fileSize, date, path));
  if (memoryOnly) return;
  if (!index_) LoadThumbnailIndex();
  if (index_) index_->Remove(IdxNameOf(path), fileSize, date);
}

void ThumbnailCache::StoreThumbnail(std::string_view path, uint32_t fileSize, std::string_view date,
                                    bool memoryOnly, uint32_t dib) {
  if (path.empty() || !dib) return;
  if (UseMemCache() && fileSize != 0) mem_.Insert(MakeCacheKey(fileSize, date, path), dib);
  if (fileSize == 0 || memoryOnly) return;

  if (!index_) LoadThumbnailIndex();
  if (!DiskUsable() || appendsHeld_) return;
  if (data_.readOnly()) {
    ReportFileError(data_.path(), "cannot be written", EACCES, dataReported_);
    return;
  }
  std::string name = IdxNameOf(path);
  // A name that could not be read back would never be found again, and every
  // later visit would append the same thumbnail once more.
  if (!IdxNameStorable(name)) return;
  // One record per picture: an entry that is there already is not written
  // twice.
  if (index_->Find(name, fileSize, date)) return;

  std::string jpeg = codec_->EncodeJpeg(dib, kThumbJpegQuality);
  if (jpeg.empty()) return;
  std::optional<int32_t> offset = data_.Append(jpeg);
  if (!offset) {
    // Another process holding the file that long is no error of the file:
    // this thumbnail is just not kept on disk.
    if (data_.error() != EWOULDBLOCK) ReportFileError(data_.path(), "cannot be written", data_.error(), dataReported_);
    return;
  }

  IdxEntry entry;
  entry.name = std::move(name);
  std::memcpy(entry.date.data(), date.data(), std::min(date.size(), kIdxDateBytes));
  entry.size = fileSize;
  entry.offset = *offset;
  index_->Add(std::move(entry));
}

void ThumbnailCache::OpenDataFile() {
  indexFrozen_ = false;
  appendsHeld_ = false;
  dataReported_ = idxReported_ = false;
  data_.Open(NativeOr(config_.CacheFileName, DefaultCacheDataPath));
}

bool ThumbnailCache::LoadThumbnailIndex() {
  FillDefaultNames();
  if (index_) return false;
  OpenDataFile();
  idxPath_ = NativeOr(config_.CacheIdxName, DefaultCacheIdxPath);
  index_.emplace();
  index_->thumbSize = headerThumbSize_;
  index_->tag = headerTag_;

  // Another process may append to the data file and save its index
  // meanwhile: the index is read, and the records it leaves out are cut,
  // under the data file's length lock.
  const ThumbDataFile::LengthLock lock = data_.LockLength();
  // A name set by hand may name any file of the user's: one that does not
  // begin as a data file of ours is neither cut, appended to nor given an
  // index beside it.
  if (data_.state() == ThumbDataFile::State::Open && !data_.BeginsAsDataFile()) {
    indexFrozen_ = true;
    ReportFileError(data_.path(), "is no thumbnail cache file; it is left as it is and thumbnails are not cached on disk",
                    0, dataReported_);
    return false;
  }
  bool loaded = false;
  bool foreignIndex = false;
  std::string bytes;
  if (IsRegularFile(idxPath_) && qvn::ReadWholeFile(idxPath_, bytes)) {
    // Entries past the end of a readable data file are damaged; without a
    // data file nothing can be told about them, so they are kept.
    std::optional<uint64_t> bound;
    if (data_.state() == ThumbDataFile::State::Open) bound = data_.size();
    if (std::optional<ThumbIndex> parsed = ThumbIndex::Parse(bytes, bound)) {
      index_ = std::move(parsed);
      headerThumbSize_ = index_->thumbSize;
      headerTag_ = index_->tag;
      loaded = true;
      if (index_->complete) CutUnindexedRecords(lock);
    } else {
      // An empty file holds nothing to lose; any other bytes are not ours.
      foreignIndex = !bytes.empty();
    }
  } else if (IndexFileAbsent(idxPath_)) {
    // No index was ever saved (a run killed before its first one): no
    // record of the data file is reachable.
    CutUnindexedRecords(lock);
  } else {
    // There but not read (no permission, a fifo ...): the index written at
    // the closing would replace it. A folder cannot be replaced; the save
    // fails and takes back the run's records.
    foreignIndex = !qvn::IsDirectory(idxPath_);
  }
  if (foreignIndex) {
    indexFrozen_ = true;
    ReportFileError(idxPath_,
                    "cannot be read as a thumbnail index; it is left as it is and thumbnails are not cached on disk", 0,
                    idxReported_);
    return false;
  }
  // A data file that is there but cannot be used, or that is gone while the
  // index points into it: the disk cache rests for this run.
  bool unreadable = data_.state() == ThumbDataFile::State::Unreadable;
  bool missing = data_.state() == ThumbDataFile::State::Absent && index_->count() > 0;
  if (unreadable || missing) {
    indexFrozen_ = true;
    ReportFileError(data_.path(), "cannot be opened; thumbnails are not cached on disk in this run", data_.error(),
                    dataReported_);
  }
  return loaded;
}

void ThumbnailCache::CutUnindexedRecords(const ThumbDataFile::LengthLock& lock) {
  if (data_.state() != ThumbDataFile::State::Open || data_.readOnly()) return;
  // Records that no index points at may be those of a browser still running
  // on the same files, not yet indexed: only a cache alone with the file
  // takes them for a killed run's.
  if (!lock || !data_.Alone()) return;
  // A first record cut short by the file's end (a first run killed while
  // writing it) leaves nothing to tell: the file is left as it is.
  if (data_.size() > 0 && !data_.RecordEnd(0)) return;
  // Records are only appended, so the record that starts last ends last.
  int64_t last = -1;
  index_->ForEachEntry([&](const IdxEntry& e) { last = std::max<int64_t>(last, e.offset); });
  uint64_t end = 0;
  if (last >= 0) {
    std::optional<uint64_t> recordEnd = data_.RecordEnd(last);
    if (!recordEnd) return;  // a damaged record: nothing can be told about the rest
    end = *recordEnd;
  }
  if (!data_.CutTo(end, lock)) ReportFileError(data_.path(), "cannot be shortened", data_.error(), dataReported_);
}

void ThumbnailCache::TakeBackAppended() {
  index_->RemoveFromOffset(data_.CutBack());
  appendsHeld_ = true;
}

void ThumbnailCache::WriteIndex() {
  if (data_.state() == ThumbDataFile::State::Open && !data_.StillNamed()) {
    // The data file was removed or replaced while open: an index written
    // now would point into another file.
    ReportFileError(data_.path(), "was replaced or removed; the index is not saved", 0, dataReported_);
    indexFrozen_ = true;
    return;
  }
  // The records must be on the disk before an index that points at them.
  // (The index needs no lock: it is replaced whole by a rename, and its
  // entries point only at records on the disk that no process cuts.)
  if (data_.HasUncommitted() && !data_.Flush()) {
    ReportFileError(data_.path(), "cannot be flushed; the thumbnails of this run are not kept", data_.error(),
                    dataReported_);
    TakeBackAppended();
  }
  if (qvn::WriteFileAtomically(idxPath_, index_->Serialize())) {
    data_.Commit();
    appendsHeld_ = false;
    return;
  }
  ReportFileError(idxPath_, "cannot be written; the thumbnails of this run are not kept", errno, idxReported_);
  TakeBackAppended();
}

void ThumbnailCache::SaveThumbnailIndex(bool release) {
  if (!index_) return;
  FillDefaultNames();
  if (!indexFrozen_) WriteIndex();
  if (release) Forget();
}

void ThumbnailCache::Forget() {
  if (!index_) return;
  if (!indexFrozen_) data_.CutBack();  // records that no saved index points at
  data_.Close();
  index_.reset();
}

void ThumbnailCache::CloseThumbnailCache() {
  mem_.Clear();
  SaveThumbnailIndex(true);
}

void ThumbnailCache::OpenForFirstRecord() {
  Forget();
  if (!LoadThumbnailIndex()) {
    headerThumbSize_ = config_.nThumbNailSize;
    headerTag_ = kIdxTag;
    if (index_) {
      index_->thumbSize = headerThumbSize_;
      index_->tag = headerTag_;
    }
  }
}

}  // namespace lorvex
