/*
 * Converts the DIB's pixels to 32-bit RGB and copies them row by row into an image with its own
 * buffer, so the result stays valid after the lock is released.
 */
#include "dibimage.h"

#include <cstring>
#include <vector>

#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"

namespace lorvex {

QImage DibHandleToImage(uint32_t hdib) {
  qvn::GlobalLockGuard lock(hdib);
  if (!lock) return {};
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!qvn::DibToRgb32(lock.data(), lock.size(), &px, &w, &h) || w <= 0 || h <= 0) return {};
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < h; ++y)
    std::memcpy(img.scanLine(y), px.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
  return img;
}

}  // namespace lorvex
