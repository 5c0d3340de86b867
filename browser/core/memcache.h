// The memory cache of the 100 most recently used thumbnails, keyed by file
// size, edit date and path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lorvex {

constexpr size_t kMemCacheCapacity = 100;

// "%08x%s%s": the file size as eight lower-case hexadecimal digits, the date
// text, the path.
std::string MakeCacheKey(uint32_t fileSize, std::string_view date, std::string_view path);

class MemThumbCache {
 public:
  MemThumbCache() = default;
  ~MemThumbCache() { Clear(); }
  MemThumbCache(const MemThumbCache&) = delete;
  MemThumbCache& operator=(const MemThumbCache&) = delete;

  // A copy of the cached DIB (a new block the caller frees) and the entry
  // moved to the front; 0 when the key is not cached. Keys compare exactly:
  // the file system tells names apart by case, and so does the cache.
  uint32_t LookupCopy(std::string_view key);
  bool Contains(std::string_view key) const;
  // Caches a copy of dib at the front unless the key is cached already; the
  // least recently used entry goes when the capacity is exceeded. dib stays
  // the caller's.
  void Insert(std::string_view key, uint32_t dib);
  // Drops the entry of the key (its DIB freed); false when it is not cached.
  bool Remove(std::string_view key);
  // Frees every cached DIB.
  void Clear();
  size_t size() const { return order_.size(); }
  // Keys, most recently used first.
  std::list<std::string> Keys() const;

 private:
  struct Item {
    std::string key;
    uint32_t dib;
  };
  std::list<Item> order_;
  std::unordered_map<std::string, std::list<Item>::iterator> byKey_;
};

// A new moveable block with the same size and bytes; 0 on failure.
uint32_t CopyGlobalBlock(uint32_t h);

}  // namespace lorvex
