// The layout view's commands on OLE 2 client items: insert an object from
// a file, copy and paste an object under our own clipboard type, activate
// it, end in-place editing. The view and the frame call these; each does
// the whole command so that menu, button and script run the same code.
#pragma once

#include <cstdint>
#include <string>

#include "cntr_item.h"
#include "engine_records.h"

namespace tsly {

constexpr int32_t kUndoInsertObject = 5;
// Our clipboard type for one object (a registered format, so its MIME type
// is ours alone).
uint32_t ObjectClipboardFormat();

// Puts a new kind-18 record for the item on the current page (undo code 5
// recorded first, placed at 10,10-200,200, current item). False when there
// is no page or the record cannot be had: the item is then taken back.
bool InsertClientItem(LayoutContext* context, CTsy2CntrItem* item);
// Command 57856 with the file chosen: an object made from the file. On
// failure string 102 is shown and nothing is inserted.
bool InsertObjectFromFile(LayoutContext* context, const std::string& nativePath, Handle32 owner);

// The client item of the one selected kind-18 record of the current page.
CTsy2CntrItem* GetSelectedClientItem(LayoutContext* context);
// Command 57634 for a selected object: its storage under our type and its
// picture. False when no object is selected (the engine copies then).
bool CopySelectedClientItem(LayoutContext* context);
// Command 57637: our object type on the clipboard (and not the private
// layout format) is inserted as a new client item. False when there is
// none (the engine pastes then).
bool PasteClientItem(LayoutContext* context);
// Our object type on the clipboard as a new client item, whatever else is
// there (Paste Special's choice).
bool InsertObjectFromClipboard(LayoutContext* context);
// Double click: with one object selected, it is opened in the program
// registered for its class (ActivateSelectedItem). False when no object is
// selected (the engine handles the double click).
bool ActivateClientItem(LayoutContext* context, Handle32 owner);
// Command 1113: the object active in place is closed and every item of the
// current page is deselected.
void EndInPlaceEditing(LayoutContext* context);

}  // namespace tsly
