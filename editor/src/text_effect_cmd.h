// The text-effect command (1137): a selected text item is converted into
// effect text, or a selected effect text is edited, in the dialogs library's
// text-effect dialog, which previews every change on the page through the
// apply procedure; a cancelled or failed conversion gives the text item
// back as it was.
#pragma once

#include <cstdint>
#include <functional>

#include "engine_records.h"

namespace tsly {

// The command's update rule: exactly one item selected, a text or an effect
// text.
bool TextEffectEnabled(const LayoutContext* context);

// Runs the command on the context's current page. frame: the dialogs'
// owner; view: the window that shows the page. Returns true when the page
// changed (an effect text remains, or an empty one was deleted); false for
// Cancel with nothing applied, which leaves the modified flag as it was.
bool OnTextEffect(LayoutContext* context, uint32_t frame, uint32_t view);

// The apply procedure handed to the dialog: for mode 0 the page shows the
// item (swapped back from the undo copy when the flag asks) and is redrawn
// at once. Every mode answers the effect-draw error of that redraw.
int32_t OnTextEffectApply(int32_t mode, int32_t flag);

}  // namespace tsly
