// Metafile pictures are drawn by the drawing layer's player: a small
// hand-made placeable metafile reads at its natural size with its shapes
// where its records put them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

namespace {

namespace E = qvn::imaging_error;
namespace F = qvn::imaging_format;

struct Wmf {
  std::vector<uint8_t> b;
  void w16(uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
  void w32(uint32_t v) { w16(uint16_t(v)); w16(uint16_t(v >> 16)); }
  void record(uint16_t fn, std::vector<uint16_t> params) {
    w32(uint32_t(3 + params.size()));
    w16(fn);
    for (uint16_t p : params) w16(p);
  }
};

// A 200 x 100 picture at 96 units per inch (one unit, one pixel): a red box
// with the default black pen.
std::vector<uint8_t> RedBoxMetafile() {
  Wmf body;
  body.record(0x020B, {0, 0});        // SetWindowOrg(0, 0)
  body.record(0x020C, {100, 200});    // SetWindowExt(200, 100)
  body.record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CreateBrushIndirect(solid, RGB(255,0,0))
  body.record(0x012D, {0});           // SelectObject(brush)
  body.record(0x041B, {90, 150, 10, 50});  // Rectangle(50, 10, 150, 90)
  body.record(0x0000, {});            // end of file
  Wmf m;
  // Placeable header: bounds 0,0,200,100 at 96 per inch.
  m.w32(0x9AC6CDD7u);
  m.w16(0);
  m.w16(0); m.w16(0); m.w16(200); m.w16(100);
  m.w16(96);
  m.w32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(m.b[i] | (m.b[i + 1] << 8));
  m.w16(sum);
  // Metafile header.
  const uint32_t words = uint32_t(9 + body.b.size() / 2);
  m.w16(1); m.w16(9); m.w16(0x0300); m.w32(words); m.w16(1); m.w32(7); m.w16(0);
  m.b.insert(m.b.end(), body.b.begin(), body.b.end());
  return m.b;
}

TEST(MetafilePicture, ReadsAtItsNaturalSizeWithItsShapes) {
  const std::vector<uint8_t> bytes = RedBoxMetafile();
  const uint32_t hmem = qvn::GlobalFromBytes(bytes.data(), bytes.size());
  ASSERT_NE(hmem, 0u);
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  ASSERT_EQ(c.loadMemory(hmem, 0, 0, static_cast<int32_t>(bytes.size())), E::Ok);
  GlobalFree(hmem);
  EXPECT_EQ(c.bitmapWidth(), 200);
  EXPECT_EQ(c.bitmapHeight(), 100);

  const uint32_t dib = c.getDib();
  ASSERT_NE(dib, 0u);
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  {
    qvn::GlobalLockGuard lock(dib);
    ASSERT_TRUE(qvn::ParseDib(lock.data(), lock.size()).has_value());
    ASSERT_TRUE(qvn::DibToRgb32(lock.data(), lock.size(), &px, &w, &h));
  }
  GlobalFree(dib);
  auto at = [&](int x, int y) { return px[size_t(y) * w + x] & 0xFFFFFF; };
  EXPECT_EQ(at(100, 50), 0xFF0000u);  // inside the box: the brush
  EXPECT_EQ(at(50, 50), 0x000000u);   // its left edge: the default black pen
  EXPECT_EQ(at(20, 50), 0xFFFFFFu);   // outside: the white ground
  EXPECT_EQ(at(170, 95), 0xFFFFFFu);
}

TEST(MetafilePicture, DamagedRecordsGiveTheErrorCode) {
  std::vector<uint8_t> bytes = RedBoxMetafile();
  bytes.resize(22 + 18 + 6);  // a record cut in the middle
  const uint32_t hmem = qvn::GlobalFromBytes(bytes.data(), bytes.size());
  qvn::ImagingControl c;
  c.setEnableMethodErrors(false);
  EXPECT_LT(c.loadMemory(hmem, 0, 0, static_cast<int32_t>(bytes.size())), 0);
  GlobalFree(hmem);
  EXPECT_EQ(c.getDib(), 0u);
}

}  // namespace
