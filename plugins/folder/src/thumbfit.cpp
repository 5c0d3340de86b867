/*
 * Scales a picture to fit a square, lowers its colour depth and finally empties the imaging
 * control, which the caller passes in and continues to own.
 */
#include "thumbfit.h"

#include <algorithm>

#include "qvn/imaging.h"

namespace snpfile {

void FitInto(qvn::ImagingControl& control, int32_t side, int32_t w, int32_t h) {
  if (w > side || h > side) {
    // The longer side becomes side: 300 x 200 into 64 gives 64 x 42. The 64-bit product cannot
    // overflow.
    if (w >= h) {
      h = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(h) * side / w));
      w = side;
    } else {
      w = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(w) * side / h));
      h = side;
    }
  }
  control.size(static_cast<float>(w), static_cast<float>(h), 1);
}

void FitInto(qvn::ImagingControl& control, int32_t side) {
  FitInto(control, side, control.bitmapWidth(), control.bitmapHeight());
}

void ReduceThumbnailColours(qvn::ImagingControl& control, int32_t bits) {
  if (bits < 9) {
    control.colorRes(static_cast<int16_t>(bits), qvn::imaging_palette::Fixed, qvn::imaging_dither::ErrorDiffusion,
                     0);
  } else {
    control.colorRes(static_cast<int16_t>(bits), qvn::imaging_palette::None, qvn::imaging_dither::Ordered, 0);
  }
}

ReleaseAtEnd::~ReleaseAtEnd() {
  // Method errors are off while the bitmap is cleared, since an exception leaving a destructor
  // would end the program.
  const bool errors = control_.enableMethodErrors();
  control_.setEnableMethodErrors(false);
  control_.setBitmap(0);
  control_.setEnableMethodErrors(errors);
}

}  // namespace snpfile
