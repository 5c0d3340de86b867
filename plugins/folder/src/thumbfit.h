// Thumbnail steps that every picture-source plug-in takes on its imaging
// control: fitting a picture into a square, reducing its colours, and
// leaving the control without a picture once a DIB has been handed out.
#pragma once

#include <cstdint>

namespace qvn {
class ImagingControl;
}

namespace snpfile {

// Fits the control's picture into a square of `side` (only larger pictures
// shrink; integer arithmetic, never below one pixel) and resizes with
// resampling. The proportion is taken from w x h, the picture's own size,
// which differs from the bitmap's when the decoder already shrank it.
void FitInto(qvn::ImagingControl& control, int32_t side, int32_t w, int32_t h);
// The same with the bitmap's own size.
void FitInto(qvn::ImagingControl& control, int32_t side);

// Reduces the picture to a thumbnail's depth: the fixed palette with error
// diffusion below 9 bits, else no palette with ordered dithering.
void ReduceThumbnailColours(qvn::ImagingControl& control, int32_t bits);

// Empties the control on every way out of the scope, an error included.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(qvn::ImagingControl& control) : control_(control) {}
  ~ReleaseAtEnd();
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

 private:
  qvn::ImagingControl& control_;
};

}  // namespace snpfile
