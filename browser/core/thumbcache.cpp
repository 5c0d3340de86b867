#include "thumbcache.h"

#include <algorithm>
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
std::string NativeOr(const std::string& sjisName, std::string (*fallback)()) {
  if (sjisName.empty()) return fallback();
  return qvn::NativePathFromSjis(sjisName);
}

}  // namespace

ThumbnailCache::ThumbnailCache(TLxReg& config, PictureCodec& codec) : config_(config), codec_(&codec) {}

ThumbnailCache::~ThumbnailCache() { CloseThumbnailCache(); }

bool ThumbnailCache::UseMemCache() const { return config_.fUseMemCache != 0; }

std::string ThumbnailCache::dataPath() const { return NativeOr(config_.CacheFileName, DefaultCacheDataPath); }
std::string ThumbnailCache::idxPath() const { return NativeOr(config_.CacheIdxName, DefaultCacheIdxPath); }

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

uint32_t ThumbnailCache::LookupThumbnail(std::string_view path, uint32_t fileSize, std::string_view date) {
  std::string key;
  if (UseMemCache()) {
    key = MakeCacheKey(fileSize, date, path);
    if (uint32_t dib = mem_.LookupCopy(key)) return dib;
  }
  if (!index_) LoadThumbnailIndex();
  if (!index_) return 0;

  std::string name = IdxNameOf(path);
  const IdxEntry* entry = index_->Find(name, fileSize, date);
  if (!entry) return 0;
  std::optional<std::string> bytes = ReadDataRecord(dataPath(), entry->offset);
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

void ThumbnailCache::StoreThumbnail(std::string_view path, uint32_t fileSize, std::string_view date,
                                    bool memoryOnly, uint32_t dib) {
  if (path.empty() || !dib) return;
  if (UseMemCache() && fileSize != 0) mem_.Insert(MakeCacheKey(fileSize, date, path), dib);
  if (fileSize == 0 || memoryOnly) return;

  if (!index_) LoadThumbnailIndex();
  if (!index_) return;
  std::string name = IdxNameOf(path);
  // A name that could not be read back would never be found again, and every
  // later visit would append the same thumbnail once more.
  if (!IdxNameStorable(name)) return;
  // One record per picture: an entry that is there already is not written
  // twice.
  if (index_->Find(name, fileSize, date)) return;

  std::string jpeg = codec_->EncodeJpeg(dib, kThumbJpegQuality);
  if (jpeg.empty()) return;
  std::optional<int32_t> offset = AppendDataRecord(dataPath(), jpeg);
  if (!offset) return;
  dataWritten_ = true;

  IdxEntry entry;
  entry.name = std::move(name);
  std::memcpy(entry.date.data(), date.data(), std::min(date.size(), kIdxDateBytes));
  entry.size = fileSize;
  entry.offset = *offset;
  index_->Add(std::move(entry));
}

bool ThumbnailCache::LoadThumbnailIndex() {
  FillDefaultNames();
  if (index_) return false;
  index_.emplace();
  index_->thumbSize = headerThumbSize_;
  index_->tag = headerTag_;
  std::string bytes;
  if (!qvn::ReadWholeFile(idxPath(), bytes)) return false;
  std::optional<ThumbIndex> parsed = ThumbIndex::Parse(bytes, FileSizeOf(dataPath()));
  if (!parsed) return false;  // a damaged header: an empty index
  index_ = std::move(parsed);
  headerThumbSize_ = index_->thumbSize;
  headerTag_ = index_->tag;
  return true;
}

void ThumbnailCache::SaveThumbnailIndex(bool release) {
  if (!index_) return;
  FillDefaultNames();
  // The records must be on the disk before an index that points at them.
  bool dataSafe = !dataWritten_ || SyncFile(dataPath());
  if (dataSafe) {
    dataWritten_ = false;
    qvn::WriteFileAtomically(idxPath(), index_->Serialize());
  }
  if (release) index_.reset();
}

void ThumbnailCache::CloseThumbnailCache() {
  mem_.Clear();
  SaveThumbnailIndex(true);
}

void ThumbnailCache::OpenForFirstRecord() {
  index_.reset();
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
