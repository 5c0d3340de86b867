// The one-level undo: before a command or gesture changes the current page,
// a deep copy of the page's items is kept with a code naming the action;
// undoing swaps the page's list with the copy, so a second undo redoes.
#pragma once

#include <cstdint>

#include "engine_records.h"

// Codes 1..31 name an undoable action; code + 32 its redo; 0 nothing.
constexpr int32_t kUndoCodes = 32;
constexpr int32_t kUndoRedoOffset = 32;

constexpr int32_t kUndoFrontBack = 3;
constexpr int32_t kUndoApplyAttribute = 27;
constexpr int32_t kUndoRotate = 28;
constexpr int32_t kUndoGroup = 29;
constexpr int32_t kUndoUngroup = 30;
constexpr int32_t kUndoSelectAll = 31;

// The action names the shell builds its undo menu from (CP932), by code.
extern const char* const UndoNameTable[kUndoCodes];

// Frees the previous copy, then (unless recording is off or the page holds
// an OLE 1 item) copies every item of the current page in list order and
// stores the code. Answers 0 when recording is off, 1 for a page with an
// OLE 1 item, else the code (0 when the copy could not be had: nothing is
// then kept, never a partial page).
int32_t UndoBegin(LayoutContext* context, int32_t code);
// Deletes the stored items; the code becomes 0.
void UndoFree(LayoutContext* context);
// Frees the step when it was recorded on this page: a page that is dropped
// or moved to another slot takes its undo step with it.
void UndoForgetPage(LayoutContext* context, const LayoutPage* page);
// Exchanges the item list of the page the step was recorded on with the
// stored list; that page's current item becomes its first selected item (or
// none). Nothing when that page is no longer a page of the context.
void UndoSwap(LayoutContext* context);
// Undoes (or redoes) the stored action on its own page, whichever page is
// current: polyline entry ended first, UndoSwap, the code flipped between
// undo and redo, the whole window invalidated. Nothing when nothing is
// stored; a step whose page is gone is dropped.
void LayoutUndo(LayoutContext* context);

// The stored code, and the recording flag (1 at start) the shell clears and
// sets.
int32_t UndoCode();
// The stored items when the step was recorded on a page of the context
// (what an undo would bring back), else none.
const ItemNode* UndoStoredItems(const LayoutContext* context);
int32_t UndoRecording();
void UndoSetRecording(int32_t on);

// The stored step taken out of the engine (nothing stored afterwards) and
// put back later, so that reading another layout meanwhile (a file
// dialog's preview: every new page frees the step) keeps the open layout's
// undo. Putting back frees whatever was stored in between.
struct UndoStep {
  EngineId store = 0;
  EngineId page = 0;
  int32_t code = 0;
};
UndoStep UndoSetAside();
void UndoPutBack(LayoutContext* context, const UndoStep& step);
