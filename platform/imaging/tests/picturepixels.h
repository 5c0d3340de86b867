// What the imaging tests read back from the control: its picture as
// top-down 0xRRGGBB pixels.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qvn/imaging.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"

namespace imagingtest {

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};

inline Rgb PictureOf(qvn::ImagingControl& c) {
  Rgb p;
  const uint32_t dib = c.getDib();
  if (!dib) return p;
  {
    qvn::GlobalLockGuard lock(dib);
    EXPECT_TRUE(qvn::DibToRgb32(lock.data(), lock.size(), &p.px, &p.w, &p.h));
  }
  GlobalFree(dib);
  return p;
}

}  // namespace imagingtest
