// Writers no library offers for formats the save table lists: Targa at
// every depth, a placeable metafile holding one stretched DIB, MacPaint, and
// the TIFF kinds whose compression settings the rows name (codec_tiff.cpp).
#include <algorithm>
#include <cstring>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

bool Ink(const Picture& p, const uint8_t* row, int32_t x) {
  const uint32_t c = RawToRgb(p, GetRaw(p, row, x));
  const uint32_t lum = ((c >> 16) & 255) * 299 + ((c >> 8) & 255) * 587 + (c & 255) * 114;
  return lum < 128000;
}

namespace {

namespace E = imaging_error;
namespace F = imaging_format;


int16_t Tga(const Picture& p, std::vector<uint8_t>* o) {
  if (p.width > 0xFFFF || p.height > 0xFFFF) return E::TooLarge;
  const bool pal = p.bits <= 8;
  const bool grey = pal && SamePalette(p.palette, GreyPalette(8)) && p.bits == 8;
  const uint8_t depth = pal ? 8 : static_cast<uint8_t>(p.bits);
  o->clear();
  o->push_back(0);                                   // no id
  o->push_back(pal && !grey ? 1 : 0);                // colour map
  o->push_back(grey ? 3 : (pal ? 1 : 2));            // image type, uncompressed
  Put16(o, 0);                                       // first entry
  Put16(o, pal && !grey ? static_cast<uint16_t>(p.palette.size()) : 0);
  o->push_back(pal && !grey ? 24 : 0);               // entry size
  Put16(o, 0);
  Put16(o, 0);
  Put16(o, static_cast<uint16_t>(p.width));
  Put16(o, static_cast<uint16_t>(p.height));
  o->push_back(depth);
  o->push_back(p.bits == 32 ? 8 : 0);  // alpha bits; rows bottom-up
  if (pal && !grey)
    for (const RGBQUAD& q : p.palette) {
      o->push_back(q.rgbBlue);
      o->push_back(q.rgbGreen);
      o->push_back(q.rgbRed);
    }
  const size_t rowBytes = size_t(p.width) * (depth / 8);
  o->reserve(o->size() + rowBytes * p.height);
  for (int32_t y = p.height - 1; y >= 0; --y) {
    const uint8_t* r = p.row(y);
    if (pal && p.bits < 8) {
      for (int32_t x = 0; x < p.width; ++x) o->push_back(static_cast<uint8_t>(GetRaw(p, r, x)));
    } else if (p.bits == 32) {
      for (int32_t x = 0; x < p.width; ++x) {
        o->insert(o->end(), r + x * 4, r + x * 4 + 3);
        o->push_back(255);
      }
    } else {
      o->insert(o->end(), r, r + rowBytes);
    }
  }
  return E::Ok;
}

// A placeable metafile: window origin and extent, then one META_STRETCHDIB
// record drawing the whole picture at its size.
int16_t Wmf(const Picture& p, std::vector<uint8_t>* o) {
  if (p.width > 0x7FFF || p.height > 0x7FFF) return E::TooLarge;
  const size_t dib = p.dibBytes();
  const uint64_t stretchWords = 3 + 2 + 1 + 8 + dib / 2;
  if (stretchWords > 0x7FFFFFFF / 2) return E::TooLarge;
  const uint32_t recWords = static_cast<uint32_t>(stretchWords);
  const uint32_t totalWords = 9 + 5 + 5 + recWords + 3;
  o->clear();
  Put32(o, 0x9AC6CDD7u);
  Put16(o, 0);
  Put16(o, 0);
  Put16(o, 0);
  Put16(o, static_cast<uint16_t>(p.width));
  Put16(o, static_cast<uint16_t>(p.height));
  Put16(o, 96);
  Put32(o, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>((*o)[i] | ((*o)[i + 1] << 8));
  Put16(o, sum);
  // Metafile header.
  Put16(o, 1);
  Put16(o, 9);
  Put16(o, 0x0300);
  Put32(o, totalWords);
  Put16(o, 0);
  Put32(o, recWords);
  Put16(o, 0);
  // SETWINDOWORG (y, x), SETWINDOWEXT (h, w).
  Put32(o, 5); Put16(o, 0x020B); Put16(o, 0); Put16(o, 0);
  Put32(o, 5); Put16(o, 0x020C); Put16(o, static_cast<uint16_t>(p.height)); Put16(o, static_cast<uint16_t>(p.width));
  // STRETCHDIB: rop, usage, src h, w, y, x, dst h, w, y, x, the DIB.
  Put32(o, recWords);
  Put16(o, 0x0F43);
  Put32(o, 0x00CC0020u);
  Put16(o, 0);
  Put16(o, static_cast<uint16_t>(p.height));
  Put16(o, static_cast<uint16_t>(p.width));
  Put16(o, 0);
  Put16(o, 0);
  Put16(o, static_cast<uint16_t>(p.height));
  Put16(o, static_cast<uint16_t>(p.width));
  Put16(o, 0);
  Put16(o, 0);
  const size_t at = o->size();
  o->resize(at + dib);
  WriteDib(p, o->data() + at);
  // End of file.
  Put32(o, 3);
  Put16(o, 0);
  return E::Ok;
}

// PackBits runs of one row.
void PackBits(const uint8_t* s, size_t n, std::vector<uint8_t>* o) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && s[i + run] == s[i]) ++run;
    if (run >= 2) {
      o->push_back(static_cast<uint8_t>(257 - run));
      o->push_back(s[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && s[i + lit] == s[i + lit + 1])) ++lit;
    o->push_back(static_cast<uint8_t>(lit - 1));
    o->insert(o->end(), s + i, s + i + lit);
    i += lit;
  }
}

// MacPaint: 576 x 720 pixels, ink is 1; larger pictures are cut, smaller
// ones lie on white.
int16_t MacPaint(const Picture& p, std::vector<uint8_t>* o) {
  if (p.bits != 1) return E::BitsNotSupported;
  o->assign(512, 0);
  (*o)[3] = 2;
  uint8_t row[72];
  for (int32_t y = 0; y < 720; ++y) {
    std::memset(row, 0, sizeof(row));
    if (y < p.height) {
      const uint8_t* r = p.row(y);
      for (int32_t x = 0; x < std::min<int32_t>(576, p.width); ++x)
        if (Ink(p, r, x)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    PackBits(row, sizeof(row), o);
  }
  return E::Ok;
}

class OwnWriters final : public Codec {
 public:
  int16_t Info(const uint8_t*, size_t, int16_t, FileInfo*) override { return E::FormatNotSupported; }
  int16_t Decode(const uint8_t*, size_t, int16_t, const DecodeOptions&, Picture*) override {
    return E::FormatNotSupported;
  }
  int16_t Encode(const Picture& p, int16_t format, int16_t quality, std::vector<uint8_t>* out) override {
    switch (format) {
      case F::Tga: return Tga(p, out);
      case F::Wmf: return Wmf(p, out);
      case F::MacPaint: return MacPaint(p, out);
      case F::TifJpeg: case F::TifJpeg411: case F::TifJpeg422: case F::TifCcitt:
        return EncodeTiffKind(p, format, quality, out);
      default: return E::FormatNotSupported;
    }
  }
};

}  // namespace

Codec& OwnWritersCodec() {
  static OwnWriters codec;
  return codec;
}

}  // namespace qvn::img
