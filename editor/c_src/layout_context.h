// The layout context: one per document, with 100 page slots (slot 0 the base
// page, drawn under every other page), view and grid settings and the life
// cycle of its pages.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "engine_records.h"

// A new context for a window with its first page. With first nonzero (the
// first document of the run) it remembers the current directory and builds
// the templates. The first window given becomes the engine's drop window,
// which takes dropped files from then on.
LayoutContext* LayoutOpen(Handle32 window, int32_t first);
// A zero-filled context with the window, zoom 100, grid and rulers shown,
// grid 10 x 10 mm, no snap, empty printable rectangle; nullptr on failure.
LayoutContext* LayoutContextNew(Handle32 window);
// A new page in the first free slot, made current; nullptr when all slots
// are used or no block could be had.
LayoutPage* LayoutAddPage(LayoutContext* context);
// Deletes the page's items, frees the page and its slot, chooses the new
// current page and compacts the slots; returns the current page afterwards.
// With recreate nonzero, dropping the last page leaves a fresh base page.
LayoutPage* LayoutDropPage(LayoutContext* context, LayoutPage* page, int32_t recreate);
// Moves pages down into free slots, keeping their order and the current one.
void LayoutCompactPages(LayoutContext* context);
// Drops every page and frees the context (0; 1 for nullptr). With all
// nonzero also the templates and every engine block.
int32_t LayoutClose(LayoutContext* context, int32_t all);
// The item list of the lowest slot whose page has items, and that slot in
// *index; nullptr and index 100 when there is none.
ItemNode* LayoutFirstUsedPage(const LayoutContext* context, int32_t* index);
// Stores the modified flag; 0 (saved or fresh) also frees the undo copy.
void LayoutSetModified(LayoutContext* context, int32_t value);

// The page of a slot and the current page (nullptr when free or none).
LayoutPage* LayoutPageAt(const LayoutContext* context, int slot);
LayoutPage* LayoutCurrentPage(const LayoutContext* context);

// The moment a page is named by, broken down: with no TZ in the environment
// Japan time (UTC+9), whatever the machine's zone; otherwise local time. The
// process's time zone is never changed.
std::tm PageNameTime(int64_t unixSeconds);
// A new page's name: the page template's date format expanded by that
// moment (CP932; empty without templates). The page name field takes at
// most 63 bytes of it.
std::string PageDefaultName(int64_t unixSeconds);
// The directory remembered by the first LayoutOpen (native path).
const std::string& EngineStartDirectory();
// The engine's drop window (0 once a context with a window was closed).
Handle32 EngineDropWindow();
