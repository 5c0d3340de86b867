// Drawing effect text: the outlines of the record's text built from the
// font's glyphs (effect_outline.h), kept with their painted fills in the
// item's two outline caches, and painted through the outline as a clip
// path: the shadow first (blurred on request), then the text. The shell's
// engine host hands the engine's drawing calls to these functions.
#pragma once

#include <cstdint>

#include "effect_outline.h"
#include "engine_records.h"

// Draws the record's effect text into the DC the context draws with
// (context->dc), filling the record's rectangle; keeps the caches and the
// working copy up to date. 1 for an empty text, else 0.
int32_t RenderEffectText(LayoutContext* context, TTextEffectRec* record, TTextEffectRec* workCopy,
                         OutlineCache* textCache, OutlineCache* shadowCache);
// Gives the destination its own copies of the source's point and polygon
// blocks and fill picture (its other fields already copied): 1 / 0.
int32_t CopyOutline(OutlineCache* destination, const OutlineCache* source);
// Frees what a cache owns (blocks and picture) and clears its fields.
void FreeOutlineBlocks(OutlineCache* cache);

// The error of the drawings since the last clear: kEffectError...
int32_t GetEffectDrawError();
void ClearEffectDrawError();

// Outlines built from the font (no caches), for tests and the benchmark:
// false when no outline can be made.
bool BuildTextOutline(Handle32 dc, const TTextEffectRec& record, EffectOutline& text, EffectOutline& shadow);

// The memory a drawing of a rectangle of w x h pixels needs (fill and blur
// pictures, their drawing copies and the outline blocks).
uint64_t EffectMemoryNeed(int64_t width, int64_t height, bool blur);

// A drawing refused for want of memory is not reported from inside the
// paint: the view (or the print run) calls this once the paint is over,
// which shows "メモリが足りません" once per record and need.
void ReportEffectMemoryWarning(Handle32 owner);

#include "engine_host.h"

// The engine's effect-text services answered by this renderer; the shell's
// host derives from it.
class EffectEngineHost : public EngineHost {
 public:
  int32_t RenderEffectText(LayoutContext* context, EffectTextItem* item, void* workCopy, void* textCache,
                           void* shadowCache) override;
  int32_t CopyOutline(void* destinationCache, const void* sourceCache) override;
};
