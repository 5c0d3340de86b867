// The paper previews of the paper list: one owner-drawn slot per paper.
#pragma once

#include <cstdint>

#include "engine_window.h"

// Draws paper `index` of the paper table into the owner-drawn item: the
// slot's background (0xFFFF00 when selected, else white), the paper scaled to
// the slot's width and centred in the square at its top, its shadow, and
// the paper's short name centred below the square. Nothing for an index
// outside the table.
void DrawPaperPreview(Handle32 ignored, const DRAWITEMSTRUCT* record, int32_t index, int32_t selected);
