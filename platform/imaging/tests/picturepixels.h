// What the imaging tests read back from the control: its picture as
// top-down 0xRRGGBB pixels.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"

namespace imagingtest {

// Carries pictures between the control and plain vectors by way of global-memory DIBs, so that
// tests can compare colours pixel by pixel; at() drops the top byte, which holds no colour.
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
  // Freed only after the guard's block has ended, so the handle is no longer locked.
  GlobalFree(dib);
  return p;
}

// Makes a 24-bit picture of top-down 0xRRGGBB pixels the control's picture.
inline void LoadRgb(qvn::ImagingControl& c, int w, int h, const std::vector<uint32_t>& px) {
  ASSERT_EQ(px.size(), size_t(w) * size_t(h));
  const uint32_t dib = qvn::CreateDib(w, h, 24);
  ASSERT_NE(dib, 0u);
  {
    qvn::GlobalLockGuard lock(dib);
    auto layout = qvn::ParseDib(lock.data(), lock.size());
    ASSERT_TRUE(layout);
    uint8_t* base = static_cast<uint8_t*>(lock.data()) + layout->bitsOffset;
    const uint32_t stride = qvn::DibStride(w, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The DIB's rows run bottom up with bytes in blue, green, red order: in a picture 4 high,
        // y = 0 goes to row 3, and 0x804020 is stored as 20 40 80.
        uint8_t* p = base + size_t(h - 1 - y) * stride + size_t(x) * 3;
        const uint32_t v = px[size_t(y) * w + x];
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      }
  }
  EXPECT_EQ(c.setDib(dib), 0);
  ::GlobalFree(dib);
}

}  // namespace imagingtest
