// The control's inner state, shared by its units (imaging.cpp, floater.cpp).
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>

#include "picture.h"
#include "qvn/imaging.h"
#include "regions.h"

namespace qvn {

using img::Picture;

struct ImagingControl::Impl {
  Picture pic;
  uint32_t ownHandle = 0;  // the handle bitmap() gave out
  std::unique_ptr<QImage> dcImage;
  uint32_t dcHandle = 0;
  bool dcDetached = false;  // the picture changed size while the context was out

  void freeHandle();
  // While a device context of the picture is out, drawing goes into its
  // 32-bit copy. Every operation first takes that drawing into the picture
  // (fold) and hands its own result back to the copy (push), so that drawing
  // and operations compose in the order they were called and the release
  // keeps both.
  int16_t fold();
  void push();

  // Region, floater and display state (floater.cpp).
  img::Region region;
  int16_t markingMode = 0, frameType = 0;
  Picture floater;
  uint32_t floaterHandle = 0;  // the handle floater() gave out
  bool floaterVisible = false;
  float floaterDst[4] = {0, 0, 0, 0};      // left, top, width, height
  float floaterDstClip[4] = {0, 0, 0, 0};  // empty: no clip
  float dst[4] = {0, 0, 0, 0}, dstClip[4] = {0, 0, 0, 0}, src[4] = {0, 0, 0, 0};
  float bitmapLeft = 0, bitmapTop = 0;
  int32_t shownWidth = 0, shownHeight = 0;  // the picture size the rectangles follow
  std::function<void(ImagingControl&, int32_t, int32_t, int32_t, int32_t, bool)> onRepaint;

  void freeFloaterHandle();
  // The display rectangles follow a picture of a new size.
  void followPictureSize(float zoomPercent);
};

// The region of the control that gave out a Bitmap handle (empty for any
// other handle), so that a combine through the source's region finds it.
img::Region RegionOfBitmapHandle(uint32_t handle);
void RegisterBitmapHandle(uint32_t handle, const img::Region* region);


}  // namespace qvn
