// Which codec serves which format code, and the format of some bytes from
// their content.
#include <cstring>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace F = imaging_format;

namespace {
// The length is tested first, so short input gives false and is not read past its end. The magic's
// length is passed in because some signatures contain zero bytes, where strlen would stop.
bool Starts(const uint8_t* d, size_t size, const char* magic, size_t n, size_t at = 0) {
  return size >= at + n && std::memcmp(d + at, magic, n) == 0;
}
// Big-endian: the bytes 59 A6 6A 95 give 0x59A66A95.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
// Little-endian: the bytes 00 03 give 0x0300.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Targa has no signature: the header must be plausible throughout.
bool LooksLikeTga(const uint8_t* d, size_t size) {
  // The highest index read below is 17, so this one test covers them all.
  if (size < 18) return false;
  const uint8_t cmapType = d[1], type = d[2], depth = d[16];
  if (cmapType > 1) return false;
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  // The colour-mapped types 1 and 9 must come with a colour map, and the other types must come
  // without one. Type 2 with map type 1 is refused.
  if ((type == 1 || type == 9) != (cmapType == 1)) return false;
  if (!(depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) return false;
  if (cmapType == 1 && !(d[7] == 15 || d[7] == 16 || d[7] == 24 || d[7] == 32)) return false;
  return Le16(d + 12) > 0 && Le16(d + 14) > 0 && (d[17] & 0xC0) == 0;
}
// A MacPaint file in a MacBinary wrapper: the header's zero bytes, a name
// of 1 to 63 bytes, the type "PNTG" and a data fork that fits the file. Only
// the type would let the pixel bytes of a headerless picture (a TGA starts
// with a zero byte too) pass for a wrapper.
bool LooksLikeMacBinaryPaint(const uint8_t* d, size_t size) {
  // A size above 128 puts every header byte read here in range and keeps size - 128 below from
  // wrapping round.
  if (size <= 128 || d[0] != 0 || d[1] < 1 || d[1] > 63 || d[74] != 0 || d[82] != 0) return false;
  if (!Starts(d, size, "PNTG", 4, 65)) return false;
  const uint32_t dataFork = Be32(d + 83);
  // The data fork follows the 128-byte header, so in a file of 1000 bytes it may claim at most
  // 872.
  return dataFork > 0 && dataFork <= size - 128;
}
}  // namespace

// The order matters: clear signatures are tried first, weaker patterns later, and Targa last
// because it has none. The result 0 means unknown; decodeBytes() and getFileInfo() then ask the
// load-information handler.
int16_t DetectFormat(const uint8_t* d, size_t size) {
  if (!d || size < 4) return 0;
  if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return F::Jpeg;
  if (Starts(d, size, "BM", 2)) return F::Bmp;
  if (Starts(d, size, "\x89PNG\r\n\x1a\n", 8)) return F::Png;
  if (Starts(d, size, "GIF87a", 6) || Starts(d, size, "GIF89a", 6)) return F::Gif;
  // TIFF exists in both byte orders, II for little-endian and MM for big-endian.
  if (Starts(d, size, "II*\0", 4) || Starts(d, size, "MM\0*", 4)) return F::Tif;
  if (Be32(d) == 0x59A66A95u) return F::SunRaster;
  if (Starts(d, size, "8BPS", 4)) return F::Psd;
  if (Starts(d, size, "\xD7\xCD\xC6\x9A", 4)) return F::Wmf;
  // A metafile without the placeable header above: type 1 or 2, a header of 9 words, and version
  // 0x0300 or 0x0100.
  if (size >= 18 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0 &&
      (Le16(d + 4) == 0x0300 || Le16(d + 4) == 0x0100))
    return F::Wmf;
  if (Starts(d, size, "%!PS", 4) || Starts(d, size, "\xC5\xD0\xD3\xC6", 4)) return F::Eps;
  if (Starts(d, size, "\xFFWPC", 4)) return F::Wpg;
  if (Starts(d, size, "DanM", 4) || Starts(d, size, "LinS", 4)) return F::Msp;
  if (Starts(d, size, "\xB1\x68\xDE\x3A", 4)) return F::Pcx;  // multi-page PCX
  // Encoding 1 is run-length, 0 plain rows (as some writers store them).
  if (d[0] == 0x0A && d[1] <= 5 && d[1] != 1 && (d[2] == 0 || d[2] == 1) &&
      (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
    return F::Pcx;
  // The mark sits at offset 2048, so shorter files cannot match.
  if (Starts(d, size, "PCD_IPI", 7, 2048)) return F::PhotoCd;
  // A picture file starts with 512 free bytes, then a 2-byte size and an 8-byte frame, which puts
  // the version opcode at 522. The first pattern is version 2, the second version 1.
  if (size >= 528 && ((d[522] == 0x00 && d[523] == 0x11 && d[524] == 0x02 && d[525] == 0xFF) ||
                      (d[522] == 0x11 && d[523] == 0x01)))
    return F::Pict;
  if (Starts(d, size, "srcdocid:", 9) || Starts(d, size, "rtype: 1", 8)) return F::Cals;
  if (LooksLikeMacBinaryPaint(d, size)) return F::MacPaint;
  // The leading number 2 is a weak mark, so the size must also lie between 1232 and 53792 bytes.
  if (size >= 512 + 720 && Be32(d) == 2 && size <= 512 + 720 * 74) return F::MacPaint;
  if (LooksLikeTga(d, size)) return F::Tga;
  return 0;
}

// Gives nullptr for a format that cannot be read, and callers must test for it. The codecs from
// MagickCodec() and EpsCodec() come as pointers and are passed on as they are.
Codec* ReaderFor(int16_t format) {
  switch (format) {
    case F::Jpeg: case F::Jpeg411: case F::Jpeg422: case F::ExifJpeg:
      return &JpegCodec();
    case F::Bmp: case F::Os2Bmp: case F::Os2Bmp2:
      return &BmpCodec();
    case F::Pcx: case F::Gif: case F::Tif: case F::TifJpeg: case F::TifJpeg411:
    case F::TifJpeg422: case F::TifCcitt: case F::TifCcittG3_1D: case F::TifCcittG3_2D:
    case F::TifCcittG4: case F::ExifTifRgb: case F::ExifTifYcc: case F::Tga:
    case F::Cals: case F::MacPaint: case F::Wpg: case F::SunRaster: case F::Pict:
    case F::PhotoCd: case F::Png: case F::FaxG3_1D: case F::FaxG3_2D: case F::FaxG4:
      return MagickCodec();
    case F::Msp:
      return &MspCodec();
    case F::Psd:
      return &PsdCodec();
    case F::Wmf:
      return &WmfCodec();
    case F::Eps: case F::EpsTiff: case F::EpsWmf:
      return EpsCodec();
    default:
      return nullptr;
  }
}

// Not the mirror of ReaderFor(): FlashPix can only be written, Psd and PhotoCd can only be read,
// and Tga is read by one codec and written by another. A change to one switch does not carry over
// to the other.
Codec* WriterFor(int16_t format) {
  switch (format) {
    case F::Jpeg: case F::Jpeg411: case F::Jpeg422: case F::ExifJpeg:
      return &JpegCodec();
    case F::Bmp: case F::Os2Bmp: case F::Os2Bmp2:
      return &BmpCodec();
    case F::Pcx: case F::Gif: case F::Tif: case F::TifCcittG3_1D: case F::TifCcittG3_2D:
    case F::TifCcittG4: case F::ExifTifRgb: case F::ExifTifYcc: case F::Cals:
    case F::SunRaster: case F::Pict: case F::Png: case F::FaxG3_1D: case F::Eps:
      return MagickCodec();
    case F::Tga: case F::Wmf: case F::MacPaint: case F::TifJpeg: case F::TifJpeg411:
    case F::TifJpeg422: case F::TifCcitt:
      return &OwnWritersCodec();
    case F::FlashPix:
      return &FpxCodec();
    case F::Msp:
      return &MspCodec();
    default:
      return nullptr;
  }
}

}  // namespace qvn::img
