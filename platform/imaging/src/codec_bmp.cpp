// Windows and OS/2 bitmap files (formats 6, 14, 74), read and written here:
// a bitmap file is a file header before a packed DIB.
#include <cstdlib>
#include <cstring>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

// Run-length data may end early, so a file of a few bytes can claim any
// size: besides the area limit, neither side may pass this.
constexpr int64_t kMaxBmpSide = 65535;

// The top byte is widened before the shift because 0x80 or more shifted by 24 would not fit a
// signed int. The caller guarantees four readable bytes.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Rebuilds the file's DIB as one packed DIB with the bits right after the
// colour table (files may leave a gap before bfOffBits), turning an OS/2 2.x
// header into an info header.
int16_t PackedFromFile(const uint8_t* d, size_t size, std::vector<uint8_t>* packed,
                       int16_t* format) {
  // 26 bytes are the file header plus the smallest info header, so the fixed-offset reads below
  // stay inside the buffer.
  if (size < 14 + 12 || Le16(d) != kBmpSignature) return E::UnknownFormat;
  const uint32_t offBits = Le32(d + 10);
  const uint8_t* h = d + 14;
  const size_t rest = size - 14;
  const uint32_t hs = Le32(h);
  if (hs > rest) return E::Corrupt;
  uint32_t tableBytes = 0;
  std::vector<uint8_t> header;
  if (hs == 12) {
    *format = F::Os2Bmp;
    const uint16_t bits = Le16(h + 10);
    // Three bytes per entry and no used-colours field: 8 bits always means 256 * 3 = 768 bytes.
    tableBytes = bits <= 8 ? (1u << bits) * 3 : 0;
    header.assign(h, h + 12);
  } else if (hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124 || (hs >= 16 && hs <= 64)) {
    // Among the accepted lengths, those that are not Windows header sizes, such as 16 or 64, count
    // as OS/2 2.x.
    const bool os2 = !(hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124);
    *format = os2 ? F::Os2Bmp2 : F::Bmp;
    BITMAPINFOHEADER bih{};
    // A header shorter than 40 bytes leaves its missing fields zero, which reads as uncompressed
    // with a default colour table.
    std::memcpy(&bih, h, std::min<uint32_t>(hs, 40));
    if (os2) {
      // OS/2 2.x: compression 3 is Huffman 1D and 4 is RLE24, neither of
      // which a DIB can hold.
      if (bih.biCompression > BI_RLE4) return E::Corrupt;
      bih.biSize = 40;
      header.resize(40);
      std::memcpy(header.data(), &bih, 40);
    } else {
      header.assign(h, h + hs);
    }
    // Height may be negative for top-down rows; widening to 64 bits first keeps abs defined for
    // the lowest 32-bit value.
    if (int64_t{bih.biWidth} > kMaxBmpSide || std::abs(int64_t{bih.biHeight}) > kMaxBmpSide) return E::TooLarge;
    const uint32_t entries = DibColorEntries(bih);
    // A 4-bit file claiming 17 colours is refused here, which also caps the table of a palette
    // file at 1024 bytes.
    if (bih.biBitCount <= 8 && entries > (1u << bih.biBitCount)) return E::Corrupt;
    tableBytes = entries * 4;
    // After a plain 40-byte header the three channel masks sit before the colours, so they are
    // copied along with the table. Longer Windows headers hold them inside.
    if (hs == 40 && bih.biCompression == BI_BITFIELDS) tableBytes += 12;
  } else {
    return E::Corrupt;
  }
  if (uint64_t(hs) + tableBytes > rest) return E::Corrupt;
  const size_t tableStart = 14 + hs;
  size_t bitsStart = tableStart + tableBytes;
  // The stored offset counts only if it lies past the table and inside the file. With 8 bits and
  // 256 colours the table ends at 14 + 40 + 1024 = 1078: an offset of 1080 skips two gap bytes,
  // while 0 falls back to 1078.
  if (offBits >= bitsStart && offBits < size) bitsStart = offBits;
  packed->reserve(header.size() + tableBytes + (size - bitsStart));
  packed->assign(header.begin(), header.end());
  packed->insert(packed->end(), d + tableStart, d + tableStart + tableBytes);
  packed->insert(packed->end(), d + bitsStart, d + size);
  return E::Ok;
}

class Bmp final : public Codec {
 public:
  // From the headers only: the pixel data is not read.
  int16_t Info(const uint8_t* d, size_t size, int16_t, FileInfo* info) override {
    // 30 bytes reach the end of the depth field at offset 14 of the longer headers, the furthest
    // read made here.
    if (size < 14 + 16 || Le16(d) != kBmpSignature) return E::UnknownFormat;
    const uint8_t* h = d + 14;
    const uint32_t hs = Le32(h);
    if (hs > size - 14) return E::Corrupt;
    int64_t w, ht;
    if (hs == 12) {
      info->format = F::Os2Bmp;
      w = Le16(h + 4);
      ht = Le16(h + 6);
      info->bits = Le16(h + 10);
    } else if (hs >= 16 && hs <= 124) {
      info->format = (hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124) ? F::Bmp : F::Os2Bmp2;
      // Sign-extended through int32_t into 64 bits, so a top-down height can be negated below
      // without overflow.
      w = static_cast<int32_t>(Le32(h + 4));
      ht = static_cast<int32_t>(Le32(h + 8));
      info->bits = Le16(h + 14);
    } else {
      return E::Corrupt;
    }
    if (ht < 0) ht = -ht;
    if (w <= 0 || ht <= 0 || w > 0x7FFFFFFF || ht > 0x7FFFFFFF) return E::Corrupt;
    if (w > kMaxBmpSide || ht > kMaxBmpSide) return E::TooLarge;
    const uint16_t b = info->bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return E::Corrupt;
    info->width = static_cast<int32_t>(w);
    info->height = static_cast<int32_t>(ht);
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt, Picture* out) override {
    if (opt.page > 1) return E::NoPage;
    std::vector<uint8_t> packed;
    int16_t fmt = 0;
    if (int16_t rc = PackedFromFile(d, size, &packed, &fmt)) return rc;
    return PictureFromDib(packed.data(), packed.size(), out);
  }

  int16_t Encode(const Picture& p, int16_t format, int16_t, std::vector<uint8_t>* out) override {
    const bool os2 = format == F::Os2Bmp || format == F::Os2Bmp2;
    if (os2 && (p.bits == 16 || p.bits == 32)) return E::BitsNotSupported;
    const uint32_t entries = p.bits <= 8 ? (1u << p.bits) : 0;
    uint32_t headerBytes = 40, tableBytes = static_cast<uint32_t>(entries * 4);
    if (format == F::Os2Bmp) {
      headerBytes = 12;
      tableBytes = entries * 3;
    } else if (format == F::Os2Bmp2) {
      headerBytes = 64;
    }
    // Summed in 64 bits so that a huge picture is refused rather than wrapping the 32-bit size
    // fields.
    const uint64_t total = 14ull + headerBytes + tableBytes + p.bytes();
    if (total > 0x7FFFFFFFull) return E::TooLarge;
    // This header stores each side in 16 bits; a larger one would be cut off silently.
    if (format == F::Os2Bmp && (p.width > 0xFFFF || p.height > 0xFFFF)) return E::TooLarge;
    out->clear();
    out->reserve(total);
    Put16(out, kBmpSignature);
    Put32(out, static_cast<uint32_t>(total));
    Put32(out, 0);
    // Where the pixels start: 14 + 12 = 26 for a 24-bit OS/2 1.x file.
    Put32(out, 14 + headerBytes + tableBytes);
    if (format == F::Os2Bmp) {
      Put32(out, 12);
      Put16(out, static_cast<uint16_t>(p.width));
      Put16(out, static_cast<uint16_t>(p.height));
      Put16(out, 1);
      Put16(out, p.bits);
    } else {
      Put32(out, headerBytes);
      Put32(out, static_cast<uint32_t>(p.width));
      // A positive height declares bottom-up rows, the order in which the picture's data is copied
      // out below.
      Put32(out, static_cast<uint32_t>(p.height));
      Put16(out, 1);
      Put16(out, p.bits);
      Put32(out, BI_RGB);
      Put32(out, static_cast<uint32_t>(p.bytes()));
      Put32(out, static_cast<uint32_t>(p.xPelsPerMeter));
      Put32(out, static_cast<uint32_t>(p.yPelsPerMeter));
      Put32(out, entries);
      Put32(out, 0);
      // Zero-fills the 24 extra bytes of the 64-byte OS/2 header; adds nothing for Windows.
      out->resize(out->size() + (headerBytes - 40), 0);
    }
    for (uint32_t i = 0; i < entries; ++i) {
      // A short palette is padded with black, because the offset and total already written count a
      // full table.
      const RGBQUAD q = i < p.palette.size() ? p.palette[i] : RGBQUAD{0, 0, 0, 0};
      out->push_back(q.rgbBlue);
      out->push_back(q.rgbGreen);
      out->push_back(q.rgbRed);
      if (format != F::Os2Bmp) out->push_back(0);
    }
    out->insert(out->end(), p.data.get(), p.data.get() + p.bytes());
    return E::Ok;
  }
};

}  // namespace

Codec& BmpCodec() {
  // The codec has no fields, so one instance serves every caller.
  static Bmp codec;
  return codec;
}

}  // namespace qvn::img
