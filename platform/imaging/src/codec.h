// One codec per format family behind one interface. Every codec is fed
// outside bytes: it checks sizes before it allocates, turns its library's
// errors into imaging error codes and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

namespace qvn::img {

struct FileInfo {
  int16_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;  // depth the load gives when not forced
};

struct DecodeOptions {
  // From 1. A format that holds one picture has no later page: its reader
  // answers NoPage for one without decoding anything.
  int32_t page = 1;
  int32_t maxSide = 0;   // 0: full size
  // Raw CCITT streams carry no header: the caller's answer.
  int16_t rawFormat = 0;
  int32_t rawWidth = 0, rawHeight = 0;
};

// Little-endian output of the writers.
inline void Put16(std::vector<uint8_t>* o, uint16_t v) {
  o->push_back(static_cast<uint8_t>(v));
  o->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>* o, uint32_t v) {
  Put16(o, static_cast<uint16_t>(v));
  Put16(o, static_cast<uint16_t>(v >> 16));
}

class Codec {
 public:
  virtual ~Codec() = default;
  // Format, size and depth from the header; 0 or an error code.
  virtual int16_t Info(const uint8_t* data, size_t size, int16_t format, FileInfo* info) = 0;
  virtual int16_t Decode(const uint8_t* data, size_t size, int16_t format,
                         const DecodeOptions& opt, Picture* out) = 0;
  // Encodes at the picture's depth (the control converts first); a depth the
  // format cannot hold gives BitsNotSupported.
  virtual int16_t Encode(const Picture& pic, int16_t format, int16_t quality,
                         std::vector<uint8_t>* out) = 0;
};

// The format code of some bytes, from their content; 0 when none matches.
int16_t DetectFormat(const uint8_t* data, size_t size);
// The codec that reads / writes a format code, or nullptr.
Codec* ReaderFor(int16_t format);
Codec* WriterFor(int16_t format);

Codec& BmpCodec();
Codec& JpegCodec();
// The formats of GraphicsMagick. The codec lives in its own module
// (qvnmagick.so), loaded on first need into a load group of its own: the
// library resolves its internal calls by name (among them "FormatString", a
// name a deliverable must export), so it must never share a load group with
// a deliverable. nullptr when the module cannot be loaded.
Codec* MagickCodec();
// The module's entry point.
#define QVN_MAGICK_CODEC_ENTRY "qvn_magick_codec"

// libjpeg quality for a quality factor (smaller is better).
QVN_EXPORT int JpegQuality(int16_t factor);
// Windows metafiles through the drawing layer's player.
Codec& WmfCodec();
Codec& OwnWritersCodec();
// Microsoft Paint, both versions (format 53).
Codec& MspCodec();
// Photoshop composite images (format 76).
Codec& PsdCodec();
// FlashPix (format 82), written only.
Codec& FpxCodec();
// The TIFF kinds of the JPEG rows (with their chroma sampling) and of CCITT
// modified Huffman, written on libtiff (one of the own writers).
int16_t EncodeTiffKind(const Picture& p, int16_t format, int16_t quality, std::vector<uint8_t>* out);

// Whether a pixel is dark (ink) for the one-bit formats.
bool Ink(const Picture& p, const uint8_t* row, int32_t x);
// Encapsulated PostScript through Ghostscript; nullptr when no interpreter
// is installed.
Codec* EpsCodec();

}  // namespace qvn::img
