// Display copies of pictures: each picture kept as the pixels of its last
// painting at the size it is drawn, so that a repaint of the screen copies
// pixels instead of converting the whole picture again (a photograph of
// many megapixels costs a second per paint). A copy is keyed by the
// picture's content, the drawn size, the adjust flag, the 8-bit flag and
// the device's depth, and the copies together stay within a byte budget.
// Printers, metafiles and mapped contexts are always painted directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine_records.h"

namespace tsly {

// Paints the DIB into `rect` of `dc` from its display copy, made first by
// `paint` into a bitmap of the rect's size at (0, 0) when missing; where no
// copy applies, `paint` paints the context itself. The result is `paint`'s
// (nonzero: painted).
int32_t PaintFromDisplayCopy(Handle32 dc, const Rect32& rect, Handle32 dib, int32_t keepEightBit, int32_t adjust,
                             const std::function<int32_t(Handle32 dc, const Rect32& rect)>& paint);

// The copies kept and their bytes; the budget (tests, benchmark).
size_t DisplayCopyCount();
size_t DisplayCopyBytes();
void DisplayCopyClear();
size_t DisplayCopyBudget();
void SetDisplayCopyBudget(size_t bytes);

}  // namespace tsly
