// Packed device-independent bitmaps: header, colour table (or bit-field
// masks), bits. A DIB handle is a global memory block holding one. Nothing
// reads a packed DIB before ParseDib has checked it against its block size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvn/export.h"

namespace qvn {

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
  uint16_t bfType;  // "BM"
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};
struct BITMAPCOREHEADER {
  uint32_t bcSize;  // 12
  uint16_t bcWidth;
  uint16_t bcHeight;
  uint16_t bcPlanes;
  uint16_t bcBitCount;
};
struct BITMAPINFOHEADER {
  uint32_t biSize;  // 40 (or 52, 56, 108, 124 for the later forms)
  int32_t biWidth;
  int32_t biHeight;  // negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct RGBTRIPLE {
  uint8_t rgbtBlue, rgbtGreen, rgbtRed;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;
constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"

enum class DibHeaderKind { Core, Info };

// What a validated packed DIB holds. All offsets are from the start of the
// packed DIB (the header), all sizes in bytes.
struct DibLayout {
  DibHeaderKind kind;
  uint32_t headerSize;
  int32_t width;
  int32_t height;        // always positive
  bool topDown;
  uint16_t bitCount;     // 1, 4, 8, 16, 24, 32
  uint32_t compression;  // BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS
  uint32_t colorEntries; // entries of the colour table (0 for none)
  uint32_t colorTableOffset;
  // Bytes between header and bits: entries * 4 (3 for core headers), plus 12
  // for bit-field masks after a 40-byte header. Masks always start at offset
  // 40 (inside the header of the longer forms); the entries end at bitsOffset.
  uint32_t colorTableBytes;
  uint32_t stride;           // bytes per row, 4-byte aligned
  uint32_t bitsOffset;
  uint32_t imageBytes;       // bytes of the bits (stride*height, or biSizeImage for RLE)
  uint32_t totalBytes;       // bitsOffset + imageBytes
};

// Bytes per row of a DIB, rounded to 4 bytes; 0 when it would overflow.
QVN_EXPORT uint32_t DibStride(int32_t width, uint16_t bitCount);
// Colour-table entries of an info header: biClrUsed when set (and allowed for
// the depth: up to 2^bits for depths up to 8, up to 256 above), else 2^bits
// for depths up to 8, 0 above. ParseDib refuses a biClrUsed over the limit.
QVN_EXPORT uint32_t DibColorEntries(const BITMAPINFOHEADER& bih);
// Checks a packed DIB of `size` bytes: header kind, plausible fields, colour
// table, bits (stride * height, or the RLE size) all inside the block, and no
// arithmetic overflow. nullopt when anything lies.
QVN_EXPORT std::optional<DibLayout> ParseDib(const void* data, size_t size);
// Checks the packed DIB inside a DIB handle.
QVN_EXPORT std::optional<DibLayout> ParseDibHandle(uint32_t hdib);
// The same, for a DIB handed over by another module (a plug-in): its block
// must also hold every byte its header declares, the whole uncompressed
// picture and biSizeImage, so that a few hundred run-length bytes claiming
// a huge picture are refused before anyone widens them.
QVN_EXPORT std::optional<DibLayout> ParseHandedOverDib(uint32_t hdib);

// Largest pixel count the platform makes a DIB for (guards sizes read from
// outside bytes): 16384 x 16384.
constexpr uint64_t kMaxDibPixels = 16384ull * 16384ull;

// A new zero-initialised DIB handle with an info header (bits 1, 4, 8: a
// colour table of 2^bits entries, grey ramp; 16: 5-5-5; 24; 32). Bottom-up.
// 0 on failure.
QVN_EXPORT uint32_t CreateDib(int32_t width, int32_t height, uint16_t bitCount);

// The 14-byte BMP file header that goes before a packed DIB of this layout.
QVN_EXPORT BITMAPFILEHEADER MakeBmpFileHeader(const DibLayout& layout);
// A whole BMP file image for a packed DIB; empty when the DIB is invalid.
QVN_EXPORT std::vector<uint8_t> DibToBmpFile(const void* packedDib, size_t size);
// The packed DIB inside a BMP file image, as a new DIB handle; 0 when the
// file is not a valid BMP.
QVN_EXPORT uint32_t BmpFileToDibHandle(const void* file, size_t size);

}  // namespace qvn
