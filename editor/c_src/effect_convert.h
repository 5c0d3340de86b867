// The conversion between text items and effect-text items: the new item
// takes the old one's header, frame and place in the page's list, its text,
// face, colours and writing direction; the old item is deleted.
#pragma once

#include "engine_records.h"

// Converts the item (kind 8 or 17) on the context's current page; the new
// item becomes the page's current item. Returns it, or null when the item is
// of another kind, not on the page, or no new item could be had (the old
// one then stays).
ItemHeader* LayoutConvertTextItem(LayoutContext* context, ItemHeader* item);

// Shadow colours a converted text starts with: red and yellow.
constexpr ColorRef kConvertedShadowStart = 0x0000FF;
constexpr ColorRef kConvertedShadowEnd = 0x00FFFF;
