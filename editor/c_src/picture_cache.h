// Pictures drawn on a display are kept, per DIB handle, as the pixels of
// their last drawn size, so a repaint copies pixels instead of decoding and
// stretching the whole picture again. An entry is used only while the DIB
// block it was made from is unchanged (same block, size, header and sampled
// bits); code that rewrites a DIB's bits in place calls PictureCacheForget.
// Printers, metafiles and scaled mappings always draw from the DIB itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_records.h"

// Draws the whole DIB (source: its natural rectangle) stretched over the
// destination exactly as DibDraw does, through the cache where it applies.
int32_t DibDrawCached(Handle32 dc, const Rect32& destination, Handle32 dib, const Rect32& source);
// Drops what is kept for a DIB (it is freed or its bits were rewritten).
void PictureCacheForget(Handle32 dib);
// A key of the DIB's content: a hash of all its bytes, worked out once per
// block and used again while the block keeps its fingerprint (until
// PictureCacheForget). The same pictures in two blocks have the same key;
// 0 for a handle that is not live.
uint64_t PictureContentKey(Handle32 dib);
void PictureCacheClear();
// Number of pictures kept and their bytes (tests, benchmark).
size_t PictureCacheCount();
size_t PictureCacheBytes();
