// The thumbnail cache: the memory cache of recently used thumbnails and the
// disk cache of a data file and an index file (thumbfiles.h).
//
// The disk files are written so that a crash at any moment leaves an index
// that points only at data that is on the disk: records are appended to the
// data file, the data file is flushed before an index is written, and the
// index is written whole to a temporary name and renamed into place.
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

  // A thumbnail from the memory cache or the disk cache (a new DIB the
  // caller frees), or 0.
  uint32_t LookupThumbnail(std::string_view path, uint32_t fileSize, std::string_view date);
  // Keeps a copy in the memory cache and, unless memoryOnly, appends it to the
  // disk cache. dib stays the caller's. Nothing is kept for an empty path or
  // a file size of 0.
  void StoreThumbnail(std::string_view path, uint32_t fileSize, std::string_view date, bool memoryOnly,
                      uint32_t dib);
  // Fills in the default file names and reads the index file; false when the
  // index was already loaded or the file could not be read.
  bool LoadThumbnailIndex();
  // Writes the index file (after flushing the data file); with release the
  // in-memory index is dropped as well. Nothing happens without an index.
  void SaveThumbnailIndex(bool release);
  // Frees the memory cache and saves and drops the index.
  void CloseThumbnailCache();
  // The first node record of a run: forget the index, load it anew, and give
  // an empty one with the current thumbnail size when there is no file.
  void OpenForFirstRecord();

  // For views and tests.
  const ThumbIndex* index() const { return index_ ? &*index_ : nullptr; }
  const MemThumbCache& memory() const { return mem_; }
  std::string dataPath() const;
  std::string idxPath() const;

 private:
  void FillDefaultNames();
  bool UseMemCache() const;

  TLxReg& config_;
  PictureCodec* codec_;
  MemThumbCache mem_;
  std::optional<ThumbIndex> index_;
  int32_t headerThumbSize_ = 0;
  int32_t headerTag_ = kIdxTag;
  bool dataWritten_ = false;  // records appended since the data file was last flushed
};

}  // namespace lorvex
