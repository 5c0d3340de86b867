#include "metafile_header.h"

#include "qvn/gdi/metafile.h"

// The platform's metafile player reads the same headers; one reader serves both.
bool ParseMetafileBits(const void* data, size_t size, MetafileBits& out) {
  out = MetafileBits{Rect32{0, 0, 0, 0}, 0, 0};
  qvn::DcRect bounds{};
  if (!qvn::FindMetafileBits(data, size, &out.offset, &out.length, &bounds)) return false;
  out.bounds = Rect32{bounds.left, bounds.top, bounds.right, bounds.bottom};
  return true;
}
