/*
 * Keeps copies of thumbnail DIBs in a list ordered by last use, with a hash map from key to list
 * node to find them. Blocks are copied on the way in and on the way out, so the cache and its
 * callers each free only their own. List and map must change together, because the map holds
 * iterators into the list.
 */
#include "memcache.h"

#include <cstdio>

#include "qvn/memory/globalmem.h"

namespace lorvex {

std::string MakeCacheKey(uint32_t fileSize, std::string_view date, std::string_view path) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", fileSize);
  std::string key(hex);
  key.append(date);
  key.append(path);
  return key;
}

uint32_t CopyGlobalBlock(uint32_t h) {
  qvn::GlobalLockGuard lock(h);
  if (!lock) return 0;
  return qvn::GlobalFromBytes(lock.data(), lock.size());
}

uint32_t MemThumbCache::LookupCopy(std::string_view key) {
  auto it = byKey_.find(std::string(key));
  if (it == byKey_.end()) return 0;
  // Splicing relinks the node without moving it, so the iterator held in byKey_ stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return CopyGlobalBlock(it->second->dib);
}

bool MemThumbCache::Contains(std::string_view key) const { return byKey_.count(std::string(key)) != 0; }

bool MemThumbCache::Remove(std::string_view key) {
  auto it = byKey_.find(std::string(key));
  if (it == byKey_.end()) return false;
  ::GlobalFree(it->second->dib);
  order_.erase(it->second);
  byKey_.erase(it);
  return true;
}

void MemThumbCache::Insert(std::string_view key, uint32_t dib) {
  // A key already cached keeps its old DIB and its place in the order.
  if (byKey_.count(std::string(key))) return;
  uint32_t copy = CopyGlobalBlock(dib);
  if (!copy) return;
  order_.push_front(Item{std::string(key), copy});
  byKey_.emplace(std::string(key), order_.begin());
  if (order_.size() > kMemCacheCapacity) {
    Item& last = order_.back();
    ::GlobalFree(last.dib);
    // last.key lives in the list node, so the map entry must go before pop_back destroys it.
    byKey_.erase(last.key);
    order_.pop_back();
  }
}

void MemThumbCache::Clear() {
  for (Item& item : order_) ::GlobalFree(item.dib);
  order_.clear();
  byKey_.clear();
}

std::list<std::string> MemThumbCache::Keys() const {
  std::list<std::string> keys;
  for (const Item& item : order_) keys.push_back(item.key);
  return keys;
}

}  // namespace lorvex
