// The picture-effect command (1135): the dialogs library's effect editor on
// the current item's picture (a picture item) or fill picture (a shape or
// polyline); the edited picture replaces it.
#pragma once

#include <cstdint>

#include "engine_records.h"

namespace tsly {

// The command's update rule: one item selected, a picture with a picture or
// a shape or polyline with a fill picture.
bool PictureEffectEnabled(const LayoutContext* context);

// Runs the command on the context's current page; frame: the editor's
// owner. True when the item took a new picture.
bool OnPictureEffect(LayoutContext* context, uint32_t frame);

// The box of a picture whose natural size went from (aw, ah) to (nw, nh):
// the corner (x1, y1) kept, the other scaled (integer arithmetic), the
// corners ordered.
Rect32 ScaledPictureBox(const Rect32& box, int32_t aw, int32_t ah, int32_t nw, int32_t nh);

}  // namespace tsly
