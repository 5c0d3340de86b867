// Photoshop files (format 76), read here: the composite image that follows
// the layers, raw or PackBits-compressed, in grey, indexed, RGB or CMYK at 8
// bits per channel. Layers are not read; writing is not offered.
#include <algorithm>
#include <cstring>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

enum Mode : uint16_t { kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4 };

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

struct Header {
  uint16_t channels = 0, depth = 0, mode = 0;
  int32_t width = 0, height = 0;
  size_t paletteAt = 0;  // the colour-mode data (768 bytes for indexed)
  size_t dataAt = 0;     // the composite image's compression word
};

// Reads the header and walks the three length-prefixed sections to the
// composite image; every length is checked against the size.
int16_t ReadHeader(const uint8_t* d, size_t size, Header* h) {
  if (size < 26 || std::memcmp(d, "8BPS", 4) != 0) return E::UnknownFormat;
  if (Be16(d + 4) != 1) return E::FormatNotSupported;  // the large-document kind
  h->channels = Be16(d + 12);
  h->height = static_cast<int32_t>(Be32(d + 14));
  h->width = static_cast<int32_t>(Be32(d + 18));
  h->depth = Be16(d + 22);
  h->mode = Be16(d + 24);
  if (h->channels == 0 || h->channels > 56 || h->width <= 0 || h->height <= 0) return E::Corrupt;
  if (h->mode != kGrey && h->mode != kIndexed && h->mode != kRgb && h->mode != kCmyk) return E::FormatNotSupported;
  if (h->depth != 8) return E::BitsNotSupported;
  const uint16_t need = h->mode == kRgb ? 3 : (h->mode == kCmyk ? 4 : 1);
  if (h->channels < need) return E::Corrupt;
  size_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > size) return E::Corrupt;
    const uint32_t len = Be32(d + at);
    if (section == 0) h->paletteAt = at + 4;
    if (len > size - at - 4) return E::Corrupt;
    at += 4 + size_t(len);
  }
  if (h->mode == kIndexed && h->paletteAt + 768 > size) return E::Corrupt;
  if (at + 2 > size) return E::Corrupt;
  h->dataAt = at;
  return E::Ok;
}

uint16_t BitsOf(const Header& h) { return h.mode == kGrey || h.mode == kIndexed ? 8 : 24; }

// One channel row of PackBits data into `out` (exactly `n` bytes); false
// when the data runs out or overflows the row.
bool UnpackRow(const uint8_t* s, size_t len, uint8_t* out, size_t n) {
  size_t i = 0, o = 0;
  while (o < n) {
    if (i >= len) return false;
    const int8_t c = static_cast<int8_t>(s[i++]);
    if (c >= 0) {
      const size_t k = size_t(c) + 1;
      if (i + k > len || o + k > n) return false;
      std::memcpy(out + o, s + i, k);
      i += k;
      o += k;
    } else if (c != -128) {
      const size_t k = size_t(1 - c);
      if (i >= len || o + k > n) return false;
      std::memset(out + o, s[i++], k);
      o += k;
    }
  }
  return true;
}

// The planes the picture needs (all rows of channel 0, then channel 1 ...),
// each width x height bytes.
int16_t ReadPlanes(const uint8_t* d, size_t size, const Header& h, uint16_t planes, std::vector<uint8_t>* out) {
  const size_t w = size_t(h.width), rows = size_t(h.height);
  const size_t plane = w * rows;
  out->assign(plane * planes, 0);
  const uint16_t compression = Be16(d + h.dataAt);
  const size_t start = h.dataAt + 2;
  if (compression == 0) {
    if (plane * planes > size - start) return E::Corrupt;
    std::memcpy(out->data(), d + start, plane * planes);
    return E::Ok;
  }
  if (compression != 1) return E::FormatNotSupported;
  // Row byte counts of every channel, then the rows.
  const size_t counts = rows * h.channels;
  if (counts * 2 > size - start) return E::Corrupt;
  size_t at = start + counts * 2;
  for (size_t r = 0; r < rows * planes; ++r) {
    const size_t len = Be16(d + start + r * 2);
    if (len > size - at) return E::Corrupt;
    if (!UnpackRow(d + at, len, out->data() + r * w, w)) return E::Corrupt;
    at += len;
  }
  return E::Ok;
}

class Psd final : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    Header h;
    if (int16_t rc = ReadHeader(d, size, &h)) return rc;
    info->format = format;
    info->width = h.width;
    info->height = h.height;
    info->bits = BitsOf(h);
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt, Picture* out) override {
    if (opt.page > 1) return E::NoPage;  // the composite image is the one picture
    Header h;
    if (int16_t rc = ReadHeader(d, size, &h)) return rc;
    if (uint64_t(h.width) * uint64_t(h.height) > kMaxDibPixels) return E::TooLarge;
    // Compressed rows hold at least one count byte each: a header promising
    // more rows than the file can hold is refused before allocating.
    if (uint64_t(h.height) * h.channels > size) return E::Corrupt;
    Picture p;
    if (int16_t rc = Allocate(&p, h.width, h.height, BitsOf(h))) return rc;
    const uint16_t planes = h.mode == kRgb ? 3 : (h.mode == kCmyk ? 4 : 1);
    std::vector<uint8_t> px;
    if (int16_t rc = ReadPlanes(d, size, h, planes, &px)) return rc;
    if (h.mode == kIndexed) {
      const uint8_t* pal = d + h.paletteAt;
      for (int i = 0; i < 256; ++i) p.palette[size_t(i)] = RGBQUAD{pal[512 + i], pal[256 + i], pal[i], 0};
    }
    const size_t plane = size_t(h.width) * h.height;
    for (int32_t y = 0; y < h.height; ++y) {
      uint8_t* o = p.row(y);
      const size_t line = size_t(y) * h.width;
      if (planes == 1) {
        std::memcpy(o, px.data() + line, size_t(h.width));
        continue;
      }
      for (int32_t x = 0; x < h.width; ++x) {
        const size_t i = line + size_t(x);
        uint8_t r = px[i], g = px[plane + i], b = px[2 * plane + i];
        if (h.mode == kCmyk) {
          // Stored inverted: 255 is no ink.
          const int k = px[3 * plane + i];
          r = static_cast<uint8_t>(r * k / 255);
          g = static_cast<uint8_t>(g * k / 255);
          b = static_cast<uint8_t>(b * k / 255);
        }
        o[x * 3] = b;
        o[x * 3 + 1] = g;
        o[x * 3 + 2] = r;
      }
    }
    *out = std::move(p);
    return E::Ok;
  }

  int16_t Encode(const Picture&, int16_t, int16_t, std::vector<uint8_t>*) override {
    return E::FormatNotSupported;
  }
};

}  // namespace

Codec& PsdCodec() {
  static Psd codec;
  return codec;
}

}  // namespace qvn::img
