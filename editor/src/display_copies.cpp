#include "display_copies.h"

#include <algorithm>
#include <list>

#include "picture_cache.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/globalmem.h"

namespace tsly {

namespace {

// Enough for a few postcard pages of photographs at 200 %.
constexpr size_t kDefaultBudget = size_t(64) << 20;

struct Key {
  uint64_t content = 0;
  uint32_t bytes = 0;
  int32_t width = 0, height = 0;
  int32_t adjust = 0, keepEightBit = 0, depth = 0;
  bool operator==(const Key&) const = default;
};

struct Copy {
  Key key;
  Handle32 memDc = 0, bitmap = 0;
  size_t bytes() const { return size_t(key.width) * size_t(key.height) * 4; }
};

struct Copies {
  std::list<Copy> list;  // most recently used first
  size_t bytes = 0;
  size_t budget = kDefaultBudget;
  static void Release(Copy& c) {
    if (c.memDc) qvn::DeleteDC(c.memDc);
    if (c.bitmap) qvn::DeleteObject(c.bitmap);
  }
  void Erase(std::list<Copy>::iterator it) {
    bytes -= it->bytes();
    Release(*it);
    list.erase(it);
  }
  void Trim() {
    while (bytes > budget && !list.empty()) Erase(std::prev(list.end()));
  }
};

Copies& TheCopies() {
  // Never destroyed: the contexts and bitmaps live in the platform's tables,
  // which may be gone when static destructors run.
  static auto* copies = new Copies;
  return *copies;
}

int32_t Depth(Handle32 dc) { return qvn::GetDeviceCaps(dc, qvn::BITSPIXEL) * qvn::GetDeviceCaps(dc, qvn::PLANES); }

// A copy stands in only where pixels map one to one: a display's raster
// context in MM_TEXT, not recording and not building a path.
bool CopyApplies(Handle32 dc, int64_t w, int64_t h, size_t budget) {
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * 4 > budget) return false;
  if (qvn::GetDeviceCaps(dc, qvn::TECHNOLOGY) != qvn::DT_RASDISPLAY || qvn::GetMapMode(dc) != qvn::MM_TEXT)
    return false;
  const qvn::DeviceContext* d = qvn::DcFromHandle(dc);
  return d && d->kind() != qvn::DcKind::Metafile && !d->pathOpen();
}

// A new copy painted by `paint` exactly as the context would be; false when
// no bitmap of that depth could be made or the painting failed.
bool MakeCopy(Copy& c, Handle32 dc, const std::function<int32_t(Handle32, const Rect32&)>& paint) {
  c.memDc = qvn::CreateCompatibleDC(dc);
  c.bitmap = qvn::CreateCompatibleBitmap(dc, c.key.width, c.key.height);
  if (!c.memDc || !c.bitmap || !qvn::SelectObject(c.memDc, c.bitmap)) return false;
  if (Depth(c.memDc) != c.key.depth) return false;
  return paint(c.memDc, Rect32{0, 0, c.key.width, c.key.height}) != 0;
}

}  // namespace

int32_t PaintFromDisplayCopy(Handle32 dc, const Rect32& rect, Handle32 dib, int32_t keepEightBit, int32_t adjust,
                             const std::function<int32_t(Handle32 dc, const Rect32& rect)>& paint) {
  Copies& copies = TheCopies();
  const int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
  if (!CopyApplies(dc, w, h, copies.budget)) return paint(dc, rect);
  const uint64_t content = PictureContentKey(dib);
  if (!content) return paint(dc, rect);
  const Key key{content, ::GlobalSize(dib), int32_t(w), int32_t(h), adjust != 0, keepEightBit != 0, Depth(dc)};
  auto it = std::find_if(copies.list.begin(), copies.list.end(), [&](const Copy& c) { return c.key == key; });
  if (it == copies.list.end()) {
    Copy c;
    c.key = key;
    if (!MakeCopy(c, dc, paint)) {
      Copies::Release(c);
      return paint(dc, rect);
    }
    copies.list.push_front(c);
    copies.bytes += c.bytes();
    copies.Trim();
    it = copies.list.begin();
    if (it == copies.list.end() || !(it->key == key)) return paint(dc, rect);
  } else if (it != copies.list.begin()) {
    copies.list.splice(copies.list.begin(), copies.list, it);
  }
  return qvn::BitBlt(dc, rect.left, rect.top, key.width, key.height, it->memDc, 0, 0, qvn::SRCCOPY) ? 1 : 0;
}

size_t DisplayCopyCount() { return TheCopies().list.size(); }
size_t DisplayCopyBytes() { return TheCopies().bytes; }
void DisplayCopyClear() {
  Copies& copies = TheCopies();
  while (!copies.list.empty()) copies.Erase(copies.list.begin());
}
size_t DisplayCopyBudget() { return TheCopies().budget; }
void SetDisplayCopyBudget(size_t bytes) {
  Copies& copies = TheCopies();
  copies.budget = bytes;
  copies.Trim();
}

}  // namespace tsly
