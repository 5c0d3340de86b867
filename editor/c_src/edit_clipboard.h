// The layout view's clipboard commands: copy puts the selected items of the
// current page on the clipboard as an enhanced metafile, a bitmap made from
// it and (through the shell) the private format; paste takes the private
// format, else a bitmap as a picture item, else a metafile picture as a
// metafile item; clear deletes the selection; cut is copy and clear. Each
// changing command is one undo step.
#pragma once

#include <cstdint>
#include <string>

#include "engine_records.h"

constexpr int32_t kUndoClear = 2;
constexpr int32_t kUndoPaste = 20;
constexpr int32_t kUndoCut = 21;

// The private format's registered number (registers it on first use).
uint32_t PrivateClipboardFormat();
// The description of the copy's metafile (CP932, parts ended by zeros).
std::string CopyMetafileDescription();

// Copies the selected items of the context's current page; nothing happens
// without a selection.
void LayoutCopy(Handle32 window, LayoutContext* context);
// Copy, then the selected items deleted; one undo step.
void LayoutCut(Handle32 window, LayoutContext* context);
// format 0: the first of the private format, CF_BITMAP and CF_METAFILEPICT
// that the clipboard holds; another format only when it is one of these and
// held.
void LayoutPaste(Handle32 window, LayoutContext* context, uint32_t format);
// Deletes the selected items of the current page.
void LayoutClearSelection(LayoutContext* context);
// The same as part of a command that recorded its own undo step before:
// that step is kept (Undo gives back the page as before the command).
void LayoutClearSelectionInStep(LayoutContext* context);

// A bitmap of (w + 1) x (h + 1) pixels, white, with the metafile played
// stretched over all of it; 0 when it cannot be made.
Handle32 RenderEmfToBitmap(Handle32 window, Handle32 metafile, int32_t w, int32_t h);

// The natural rectangle of a clipboard metafile picture from its mapping
// mode and extents.
Rect32 MetafilePictNatural(int32_t mapMode, int32_t xExt, int32_t yExt);
// The page size of a pasted picture of w x h pixels: its size at 96 pixels
// per inch, reduced (aspect kept) to the paper.
void PastedPictureSize(int32_t w, int32_t h, int32_t paperWidth, int32_t paperHeight, int32_t* f, int32_t* g);
