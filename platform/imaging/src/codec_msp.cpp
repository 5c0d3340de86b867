// Microsoft Paint files (format 53): version 1 (plain rows) and version 2
// (a table of row lengths, then run-length rows) are read; version 1 is
// written. A set bit is white in both.
#include <cstring>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

// Reads and writes one-bit pictures behind a 32-byte header. Info and Decode both start with
// ReadHeader, which settles the version and size; Decode then copies plain rows or passes each
// packed row to UnpackRow, using the length table that sits between header and rows. Encode goes
// the other way and works from the ink of each pixel, so the source palette's order does not
// matter.
constexpr size_t kHeaderBytes = 32;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Header {
  bool version2 = false;
  int32_t width = 0, height = 0;
};

int16_t ReadHeader(const uint8_t* d, size_t size, Header* h) {
  if (size < kHeaderBytes) return E::UnknownFormat;
  if (std::memcmp(d, "DanM", 4) == 0) h->version2 = false;
  else if (std::memcmp(d, "LinS", 4) == 0) h->version2 = true;
  else return E::UnknownFormat;
  h->width = Le16(d + 4);
  h->height = Le16(d + 6);
  if (h->width == 0 || h->height == 0) return E::Corrupt;
  return E::Ok;
}

// One version 2 row: records of a zero byte, a count and a value (a run),
// or a count and that many bytes.
bool UnpackRow(const uint8_t* s, size_t len, uint8_t* out, size_t n) {
  size_t i = 0, o = 0;
  while (o < n && i < len) {
    const uint8_t type = s[i++];
    if (type == 0) {
      if (i + 2 > len) return false;
      const size_t count = s[i];
      if (o + count > n) return false;
      std::memset(out + o, s[i + 1], count);
      o += count;
      i += 2;
    } else {
      if (i + type > len || o + type > n) return false;
      std::memcpy(out + o, s + i, type);
      o += type;
      i += type;
    }
  }
  return true;
}

class Msp final : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    Header h;
    if (int16_t rc = ReadHeader(d, size, &h)) return rc;
    info->format = format;
    info->width = h.width;
    info->height = h.height;
    info->bits = 1;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt, Picture* out) override {
    if (opt.page > 1) return E::NoPage;
    Header h;
    if (int16_t rc = ReadHeader(d, size, &h)) return rc;
    const size_t rowBytes = (size_t(h.width) + 7) / 8;
    const size_t rows = size_t(h.height);
    // ReadHeader has ensured at least 32 bytes, so this subtraction cannot wrap.
    if (!h.version2 && rowBytes * rows > size - kHeaderBytes) return E::Corrupt;
    if (h.version2 && rows * 2 > size - kHeaderBytes) return E::Corrupt;
    Picture p;
    if (int16_t rc = Allocate(&p, h.width, h.height, 1)) return rc;
    // Index 1 is white, as in the file, so row bytes are used without inversion.
    p.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    size_t at = kHeaderBytes + (h.version2 ? rows * 2 : 0);
    for (size_t y = 0; y < rows; ++y) {
      uint8_t* o = p.row(static_cast<int32_t>(y));
      std::memset(o, 0xFF, p.stride);  // a row cut short stays white
      if (!h.version2) {
        std::memcpy(o, d + at, rowBytes);
        at += rowBytes;
        continue;
      }
      const size_t len = Le16(d + kHeaderBytes + y * 2);
      // `at` never passes `size`: the table was checked above and each length is checked here
      // before it is added.
      if (len > size - at) return E::Corrupt;
      if (!UnpackRow(d + at, len, o, rowBytes)) return E::Corrupt;
      at += len;
    }
    *out = std::move(p);
    return E::Ok;
  }

  int16_t Encode(const Picture& p, int16_t, int16_t, std::vector<uint8_t>* o) override {
    if (p.bits != 1) return E::BitsNotSupported;
    if (p.width > 0xFFFF || p.height > 0xFFFF) return E::TooLarge;
    o->clear();
    const uint16_t w = static_cast<uint16_t>(p.width), h = static_cast<uint16_t>(p.height);
    // The first two words, stored low byte first, spell DanM, the version 1 mark ReadHeader looks
    // for.
    const uint16_t words[12] = {0x6144, 0x4D6E, w, h, 1, 1, 1, 1, w, h, 0, 0};
    uint16_t sum = 0;
    for (uint16_t v : words) {
      Put16(o, v);
      sum ^= v;
    }
    Put16(o, sum);
    // Twelve words and their XOR fill 26 bytes; zeros pad the header to 32, where the rows begin.
    o->resize(kHeaderBytes, 0);
    const size_t bytes = (size_t(p.width) + 7) / 8;
    for (int32_t y = 0; y < p.height; ++y) {
      const uint8_t* r = p.row(y);
      std::vector<uint8_t> line(bytes, 0);
      // Leftmost pixel is the high bit: a white pixel at x = 10 sets 0x20 in byte 1.
      for (int32_t x = 0; x < p.width; ++x)
        if (!Ink(p, r, x)) line[size_t(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      o->insert(o->end(), line.begin(), line.end());
    }
    return E::Ok;
  }
};

}  // namespace

Codec& MspCodec() {
  static Msp codec;
  return codec;
}

}  // namespace qvn::img
