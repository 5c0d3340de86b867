#include "metafile_header.h"

#include <cstring>

bool ParseMetafileBits(const void* data, size_t size, MetafileBits& out) {
  if (!data) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out = MetafileBits{Rect32{0, 0, 0, 0}, 0, 0};
  if (size >= sizeof(PlaceableHeader)) {
    PlaceableHeader ph;
    std::memcpy(&ph, bytes, sizeof ph);
    if (ph.key == kPlaceableKey) {
      if (ph.unitsPerInch == 0) return false;
      const int inch = ph.unitsPerInch;
      out.bounds = Rect32{ph.left * 96 / inch, ph.top * 96 / inch, ph.right * 96 / inch,
                          ph.bottom * 96 / inch};
      out.offset = sizeof(PlaceableHeader);
    }
  }
  if (size - out.offset < sizeof(MetaHeader)) return false;
  MetaHeader mh;
  std::memcpy(&mh, bytes + out.offset, sizeof mh);
  if ((mh.type != 1 && mh.type != 2) || mh.headerSize < sizeof(MetaHeader) / 2) return false;
  const uint64_t length = static_cast<uint64_t>(mh.sizeWords) * 2;
  if (length < sizeof(MetaHeader) || length > size - out.offset) return false;
  out.length = static_cast<size_t>(length);
  return true;
}
