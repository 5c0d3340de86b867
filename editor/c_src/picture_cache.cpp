#include "picture_cache.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "engine_dib.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/globalmem.h"

namespace {

// Pixels kept for all pictures together, and the largest picture kept.
constexpr size_t kCacheBudgetBytes = size_t(96) << 20;
constexpr int64_t kLargestKeptPixels = int64_t(4096) * 4096;

struct Fingerprint {
  const void* data = nullptr;
  uint32_t size = 0;
  uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

// FNV-1a over the header and colour table and 64 evenly spread 8-byte
// samples of the bits: cheap, and any other block or header differs.
Fingerprint FingerprintOf(const unsigned char* p, uint32_t size) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const uint32_t head = std::min<uint32_t>(size, 40 + 256 * 4);
  mix(p, head);
  if (size > head + 8) {
    const uint32_t span = size - head - 8;
    for (uint32_t i = 0; i < 64; ++i) mix(p + head + uint64_t(span) * i / 63, 8);
  }
  return Fingerprint{p, size, h};
}

// A hash of every byte: four lanes of 8-byte words, so that a picture of
// many megabytes takes a few milliseconds.
uint64_t HashAll(const unsigned char* p, uint32_t size) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {size, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull};
  auto mix = [](uint64_t h, uint64_t w) {
    h ^= w;
    h *= kMul;
    return h ^ (h >> 29);
  };
  uint32_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = mix(lane[k], w);
    }
  uint64_t h = lane[0];
  for (int k = 1; k < 4; ++k) h = mix(h, lane[k]);
  for (; i < size; ++i) h = mix(h, p[i]);
  h = mix(h, size);
  return h ? h : 1;
}

// Content keys of the blocks seen lately, most recent first.
struct ContentKey {
  Handle32 dib = 0;
  Fingerprint print;
  uint64_t key = 0;
};
constexpr size_t kContentKeysKept = 256;

std::list<ContentKey>& ContentKeys() {
  static auto* keys = new std::list<ContentKey>;
  return *keys;
}

void ForgetContentKey(Handle32 dib) {
  ContentKeys().remove_if([&](const ContentKey& k) { return k.dib == dib; });
}

struct Entry {
  Handle32 dib = 0;
  Fingerprint print;
  int32_t width = 0, height = 0;
  Handle32 memDc = 0, bitmap = 0;
  size_t bytes() const { return size_t(width) * size_t(height) * 4; }
};

struct Cache {
  std::list<Entry> entries;  // most recently used first
  size_t bytes = 0;
  static void Release(Entry& e) {
    if (e.memDc) qvn::DeleteDC(e.memDc);
    if (e.bitmap) qvn::DeleteObject(e.bitmap);
  }
  void Erase(std::list<Entry>::iterator it) {
    bytes -= it->bytes();
    Release(*it);
    entries.erase(it);
  }
  void Clear() {
    while (!entries.empty()) Erase(entries.begin());
  }
  std::list<Entry>::iterator Find(Handle32 dib) {
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.dib == dib; });
  }
};

Cache& TheCache() {
  // Never destroyed: its device contexts and bitmaps live in the platform's
  // tables, which may be gone when static destructors run.
  static Cache* cache = new Cache;
  return *cache;
}

// The drawing the cache stands in for: the whole picture stretched onto a
// rectangle of a display image in device pixels one to one.
bool Cacheable(Handle32 dc, const Rect32& dst, Handle32 dib, const Rect32& src) {
  const int64_t w = int64_t(dst.right) - dst.left, h = int64_t(dst.bottom) - dst.top;
  if (w <= 0 || h <= 0 || w * h > kLargestKeptPixels) return false;
  if (qvn::GetDeviceCaps(dc, qvn::TECHNOLOGY) != qvn::DT_RASDISPLAY || qvn::GetMapMode(dc) != qvn::MM_TEXT)
    return false;
  const qvn::DeviceContext* d = qvn::DcFromHandle(dc);
  if (!d || d->kind() == qvn::DcKind::Metafile || d->pathOpen()) return false;
  return src.left == 0 && src.top == 0 && src.right == DibWidth(dib) && src.bottom == DibHeight(dib);
}

// A new entry holding the picture stretched to w x h by the same call that
// would draw it, so its pixels are the ones a direct drawing gives.
bool Fill(Entry& e, Handle32 dib, const Rect32& src, int32_t w, int32_t h) {
  e.memDc = qvn::CreateCompatibleDC(0);
  e.bitmap = qvn::CreateCompatibleBitmap(0, w, h);
  if (!e.memDc || !e.bitmap || !qvn::SelectObject(e.memDc, e.bitmap)) return false;
  e.width = w;
  e.height = h;
  return DibDraw(e.memDc, Rect32{0, 0, w, h}, dib, src) != 0;
}

}  // namespace

int32_t DibDrawCached(Handle32 dc, const Rect32& destination, Handle32 dib, const Rect32& source) {
  if (!Cacheable(dc, destination, dib, source)) return DibDraw(dc, destination, dib, source);
  Fingerprint print;
  {
    qvn::GlobalLockGuard lock(dib);
    if (!lock) return 0;
    print = FingerprintOf(lock.data(), lock.size());
  }
  const int32_t w = destination.right - destination.left, h = destination.bottom - destination.top;
  Cache& cache = TheCache();
  auto it = cache.Find(dib);
  if (it != cache.entries.end() && (it->print != print || it->width != w || it->height != h)) {
    cache.Erase(it);
    it = cache.entries.end();
  }
  if (it == cache.entries.end()) {
    Entry e;
    e.dib = dib;
    e.print = print;
    if (!Fill(e, dib, source, w, h)) {
      Cache::Release(e);
      return DibDraw(dc, destination, dib, source);
    }
    cache.entries.push_front(e);
    cache.bytes += e.bytes();
    while (cache.bytes > kCacheBudgetBytes && cache.entries.size() > 1) cache.Erase(std::prev(cache.entries.end()));
    it = cache.entries.begin();
  } else if (it != cache.entries.begin()) {
    cache.entries.splice(cache.entries.begin(), cache.entries, it);
  }
  qvn::SetStretchBltMode(dc, qvn::COLORONCOLOR);
  return qvn::BitBlt(dc, destination.left, destination.top, w, h, it->memDc, 0, 0, qvn::SRCCOPY) ? h : 0;
}

uint64_t PictureContentKey(Handle32 dib) {
  qvn::GlobalLockGuard lock(dib);
  if (!lock) return 0;
  const Fingerprint print = FingerprintOf(lock.data(), lock.size());
  std::list<ContentKey>& keys = ContentKeys();
  const auto it = std::find_if(keys.begin(), keys.end(), [&](const ContentKey& k) { return k.dib == dib; });
  if (it != keys.end() && it->print == print) {
    keys.splice(keys.begin(), keys, it);
    return it->key;
  }
  if (it != keys.end()) keys.erase(it);
  keys.push_front(ContentKey{dib, print, HashAll(lock.data(), lock.size())});
  if (keys.size() > kContentKeysKept) keys.pop_back();
  return keys.front().key;
}

void PictureCacheForget(Handle32 dib) {
  ForgetContentKey(dib);
  Cache& cache = TheCache();
  auto it = cache.Find(dib);
  if (it != cache.entries.end()) cache.Erase(it);
}

void PictureCacheClear() {
  TheCache().Clear();
  ContentKeys().clear();
}
size_t PictureCacheCount() { return TheCache().entries.size(); }
size_t PictureCacheBytes() { return TheCache().bytes; }
