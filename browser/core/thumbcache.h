// The thumbnail cache: the memory cache of recently used thumbnails and the
// disk cache of a data file and an index file (thumbfiles.h).
//
// The disk files are written so that a crash at any moment leaves an index
// that points only at data that is on the disk: records are appended to the
// data file, the data file is flushed before an index is written, and the
// index is written whole to a temporary name and renamed into place.
//
// Nothing appended in a run outlives the run unless an index pointing at it
// is saved (records of a run that was killed are cut off at the next
// opening, when its index reads whole and no other process has the data
// file open): when the data file cannot be flushed or the index cannot be
// written, the records appended since the last saved index are cut off the
// data file and their entries dropped, and nothing more is appended until an
// index is saved again. A data file that cannot be opened serves nothing, is
// not appended to, and the index is then not rewritten in that run (its
// entries are kept for a run that has the data file back). The cache file
// names may be set to any file: a non-empty data file that does not begin
// as one of ours (BeginsAsDataFile), or anything at the index name that
// cannot be read as an index (an empty file and a folder excepted, which
// hold nothing to lose), is left byte for byte as it is, and the disk
// cache rests in that run in the same way. Each such file error is
// written once per run as one line on standard error naming the file.
//
// Another browser on the same data folder may use the same files at the same
// time: see ThumbDataFile for how the data file is shared. Each run saves
// its own index; the one saved last stays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "memcache.h"
#include "thumbfiles.h"

namespace lorvex {

class PictureCodec;
class TLxReg;

constexpr int kThumbJpegQuality = 20;

// Default file names (native), in the per-user data folder.
std::string DefaultCacheDataPath();
std::string DefaultCacheIdxPath();

class ThumbnailCache {
 public:
  // The configuration gives fUseMemCache, nThumbNailSize and the two file
  // names (empty names are filled in with the default paths when the cache
  // opens). Both must outlive the cache.
  ThumbnailCache(TLxReg& config, PictureCodec& codec);
  ~ThumbnailCache();
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  void setCodec(PictureCodec& codec) { codec_ = &codec; }

  // The disk cache knows a picture by its upper-cased file name, size and
  // date, so two names of one folder that differ only in case would be
  // taken for one picture: such pictures are kept in memory only (memoryOnly
  // below), whose keys hold the path as it is.
  //
  // A thumbnail from the memory cache or, unless memoryOnly, the disk cache
  // (a new DIB the caller frees), or 0.
  uint32_t LookupThumbnail(std::string_view path, uint32_t fileSize, std::string_view date,
                           bool memoryOnly = false);
  // Keeps a copy in the memory cache and, unless memoryOnly, appends it to the
  // disk cache. dib stays the caller's. Nothing is kept for an empty path or
  // a file size of 0.
  void StoreThumbnail(std::string_view path, uint32_t fileSize, std::string_view date, bool memoryOnly,
                      uint32_t dib);
  // Forgets the thumbnail of a picture whose file was replaced: its memory
  // entry and (unless memoryOnly) its index entry go (the record stays in
  // the data file unused).
  void DropThumbnail(std::string_view path, uint32_t fileSize, std::string_view date, bool memoryOnly = false);
  // Fills in the default file names, opens the data file and reads the index
  // file; false when the index was already loaded or the file could not be
  // read. The names are those of this moment until the cache closes.
  bool LoadThumbnailIndex();
  // Writes the index file (after flushing the data file); with release the
  // in-memory index is dropped as well. Nothing happens without an index.
  void SaveThumbnailIndex(bool release);
  // Frees the memory cache and saves and drops the index.
  void CloseThumbnailCache();
  // The first node record of a run: forget the index (and any record not yet
  // indexed), load it anew, and give an empty one with the current thumbnail
  // size when there is no file.
  void OpenForFirstRecord();

  // For views and tests.
  const ThumbIndex* index() const { return index_ ? &*index_ : nullptr; }
  const MemThumbCache& memory() const { return mem_; }
  // The files in use while the cache is open, else those configured.
  std::string dataPath() const;
  std::string idxPath() const;

 private:
  void FillDefaultNames();
  bool UseMemCache() const;
  // Opens the data file under the configured name and decides whether the
  // disk cache can be used in this run.
  void OpenDataFile();
  bool DiskUsable() const { return index_ && !indexFrozen_; }
  void WriteIndex();
  // At the opening, after an index was read whole: cuts the data file
  // behind the last record the index points at (records of a run that was
  // killed before it could save its index).
  void CutUnindexedRecords(const ThumbDataFile::LengthLock& lock);
  // Takes back the records appended since the last saved index.
  void TakeBackAppended();
  void Forget();
  // One line on standard error, once per file and run.
  void ReportFileError(const std::string& nativePath, const char* what, int error, bool& reported);

  TLxReg& config_;
  PictureCodec* codec_;
  MemThumbCache mem_;
  std::optional<ThumbIndex> index_;
  int32_t headerThumbSize_ = 0;
  int32_t headerTag_ = kIdxTag;
  ThumbDataFile data_;
  std::string idxPath_;        // fixed while the cache is open
  bool indexFrozen_ = false;   // no data file: nothing served or appended, the index kept as it is
  bool appendsHeld_ = false;   // an index save failed: nothing appended until one succeeds
  bool dataReported_ = false;
  bool idxReported_ = false;
};

}  // namespace lorvex
