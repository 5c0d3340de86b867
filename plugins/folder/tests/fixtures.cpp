/*
 * Makes the tests' pictures at run time: Qt encodes the bitmaps, while the metafile is put
 * together word by word. All three writers go through WriteFile, so a path may name a folder that
 * does not exist yet. An encoding that fails is reported as a test failure.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <vector>

#include "qvn/ui/app.h"
#include "testenv.h"

namespace snpfile::test {

void WritePicture(const std::string& path, int w, int h, bool mono) {
  qvn::EnsureApplication();
  QImage img(w, h, mono ? QImage::Format_Mono : QImage::Format_RGB32);
  if (mono) {
    // A new QImage holds uninitialised pixels, so they are cleared first.
    img.fill(0);
    // The remainder keeps the column inside a picture taller than it is wide: with w = 10, row 14
    // sets x = 4.
    for (int y = 0; y < h; y += 7) img.setPixel(y % w, y, 1);
  } else {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < w; ++x) row[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF);
    }
  }
  const size_t dot = path.rfind('.');
  const std::string ext = path.substr(dot + 1);
  std::string dir = path.substr(0, path.rfind('/'));
  qvn::test::WriteFile(path, "");  // makes the folders
  // The extension is matched in lower case only, and anything else becomes BMP. A failed ASSERT
  // leaves this function, not the calling test.
  ASSERT_TRUE(img.save(QString::fromStdString(path), ext == "jpg" ? "JPEG" : ext == "png" ? "PNG" : "BMP", 90))
      << path;
}

void WriteMetafile(const std::string& path, int w, int h) {
  std::vector<uint16_t> words;
  auto add32 = [&](uint32_t v) {
    words.push_back(static_cast<uint16_t>(v & 0xFFFF));
    words.push_back(static_cast<uint16_t>(v >> 16));
  };
  // Placeable header.
  uint16_t head[11] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 96, 0, 0, 0};
  // Checksum: the XOR of the ten words before it, 0x5695 for 300 x 200.
  for (int i = 0; i < 10; ++i) head[10] ^= head[i];
  words.assign(head, head + 11);
  // Records: window origin and extent, a brush, a rectangle, the end.
  std::vector<uint16_t> recs = {
      5, 0, 0x020B, 0, 0,                                                   // SetWindowOrg(0, 0)
      5, 0, 0x020C, static_cast<uint16_t>(h), static_cast<uint16_t>(w),     // SetWindowExt(h, w)
      7, 0, 0x02FC, 0, 0x00FF, 0x0000, 0,                                   // CreateBrushIndirect red
      4, 0, 0x012D, 0,                                                      // SelectObject(0)
      7, 0, 0x041B, static_cast<uint16_t>(h), static_cast<uint16_t>(w), 0, 0,  // Rectangle
      3, 0, 0x0000,                                                         // end
  };
  // Counted in 16-bit words without the placeable header: 9 + 31 = 40.
  const uint32_t total = 9 + static_cast<uint32_t>(recs.size());
  words.push_back(1);       // in memory
  words.push_back(9);       // header words
  words.push_back(0x0300);  // version
  add32(total);
  words.push_back(1);  // objects
  add32(7);            // largest record
  words.push_back(0);
  words.insert(words.end(), recs.begin(), recs.end());
  qvn::test::WriteFile(path, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 2));
}

void WriteDamaged(const std::string& path) {
  // Opens with JPEG marker bytes, so only reading further shows the damage.
  qvn::test::WriteFile(path, std::string("\xFF\xD8\xFF\xE0 this is no picture at all", 30));
}

}  // namespace snpfile::test
