// Packed DIB validation and the BMP file wrapping around it.
//
// Everything read from a packed DIB is copied out with memcpy (the bytes may
// sit at any alignment), and every size is computed in 64 bits and checked
// before it is narrowed, so no field of a lying header can make a reader run
// past its block.
#include "qvn/memory/dib.h"

#include <algorithm>
#include <cstring>

#include "qvn/memory/globalmem.h"

namespace qvn {
namespace {

template <class T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool IsDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Largest colour table an info header may declare for its depth: the full
// palette up to 8 bits, an optional 256-entry display palette above.
uint32_t MaxColorEntries(uint16_t bits) { return bits <= 8 ? (1u << bits) : 256u; }

// Bit-field masks: each channel present, none overlapping, all inside a pixel.
bool MasksPlausible(const unsigned char* p, uint16_t bits) {
  const uint32_t r = Load<uint32_t>(p), g = Load<uint32_t>(p + 4), b = Load<uint32_t>(p + 8);
  const uint32_t pixel = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  if (!r || !g || !b) return false;
  if ((r & g) || (r & b) || (g & b)) return false;
  return ((r | g | b) & ~pixel) == 0;
}

struct Fields {
  DibHeaderKind kind;
  uint32_t headerSize;
  int64_t width;
  int64_t height;  // signed as stored
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  uint32_t colorEntries;
  uint32_t entryBytes;
  uint32_t maskBytes;  // bit-field masks stored after a 40-byte header
};

std::optional<Fields> ReadHeader(const unsigned char* p, size_t size) {
  if (size < 4) return std::nullopt;
  Fields f{};
  f.headerSize = Load<uint32_t>(p);
  if (f.headerSize == sizeof(BITMAPCOREHEADER)) {
    if (size < sizeof(BITMAPCOREHEADER)) return std::nullopt;
    const auto h = Load<BITMAPCOREHEADER>(p);
    f.kind = DibHeaderKind::Core;
    f.width = h.bcWidth;
    f.height = h.bcHeight;
    f.planes = h.bcPlanes;
    f.bitCount = h.bcBitCount;
    f.compression = BI_RGB;
    if (f.bitCount == 16 || f.bitCount == 32) return std::nullopt;  // not in the core form
    f.colorEntries = IsDepth(f.bitCount) && f.bitCount <= 8 ? (1u << f.bitCount) : 0;
    f.entryBytes = sizeof(RGBTRIPLE);
    return f;
  }
  switch (f.headerSize) {
    case 40: case 52: case 56: case 108: case 124: break;
    default: return std::nullopt;
  }
  if (size < f.headerSize) return std::nullopt;
  const auto h = Load<BITMAPINFOHEADER>(p);
  f.kind = DibHeaderKind::Info;
  f.width = h.biWidth;
  f.height = h.biHeight;
  f.planes = h.biPlanes;
  f.bitCount = h.biBitCount;
  f.compression = h.biCompression;
  f.sizeImage = h.biSizeImage;
  if (h.biClrUsed > MaxColorEntries(h.biBitCount)) return std::nullopt;
  f.colorEntries = DibColorEntries(h);
  f.entryBytes = sizeof(RGBQUAD);
  if (f.compression == BI_BITFIELDS) {
    if (f.bitCount != 16 && f.bitCount != 32) return std::nullopt;
    if (f.headerSize == sizeof(BITMAPINFOHEADER)) f.maskBytes = 12;
    if (size < sizeof(BITMAPINFOHEADER) + 12) return std::nullopt;
    if (!MasksPlausible(p + sizeof(BITMAPINFOHEADER), f.bitCount)) return std::nullopt;
  }
  return f;
}

// Checks the header and colour table (which must lie inside `size`) and works
// out where the bits go; whether the bits are inside is the caller's test.
std::optional<DibLayout> ParseHeaderAndTable(const unsigned char* p, size_t size) {
  const auto f = ReadHeader(p, size);
  if (!f) return std::nullopt;
  if (f->planes != 1 || !IsDepth(f->bitCount)) return std::nullopt;
  const bool rle = f->compression == BI_RLE8 || f->compression == BI_RLE4;
  switch (f->compression) {
    case BI_RGB: case BI_BITFIELDS: break;  // bit fields checked with the header
    case BI_RLE8: if (f->bitCount != 8) return std::nullopt; break;
    case BI_RLE4: if (f->bitCount != 4) return std::nullopt; break;
    default: return std::nullopt;
  }
  if (f->width <= 0 || f->height == 0) return std::nullopt;
  const bool topDown = f->height < 0;
  const uint64_t width = static_cast<uint64_t>(f->width);
  const uint64_t height = static_cast<uint64_t>(topDown ? -f->height : f->height);  // int64: no overflow
  if (topDown && rle) return std::nullopt;
  if (width * height > kMaxDibPixels) return std::nullopt;  // both < 2^32: no overflow

  const uint32_t stride = DibStride(static_cast<int32_t>(width), f->bitCount);
  if (stride == 0) return std::nullopt;
  const uint64_t tableBytes = uint64_t{f->maskBytes} + uint64_t{f->colorEntries} * f->entryBytes;
  const uint64_t bitsOffset = f->headerSize + tableBytes;
  if (bitsOffset > size) return std::nullopt;
  uint64_t imageBytes;
  if (rle) {
    if (f->sizeImage == 0) return std::nullopt;  // the only measure of RLE bits
    imageBytes = f->sizeImage;
  } else {
    imageBytes = uint64_t{stride} * height;
  }
  const uint64_t total = bitsOffset + imageBytes;
  if (total > kGlobalMaxBytes) return std::nullopt;

  DibLayout l{};
  l.kind = f->kind;
  l.headerSize = f->headerSize;
  l.width = static_cast<int32_t>(width);
  l.height = static_cast<int32_t>(height);
  l.topDown = topDown;
  l.bitCount = f->bitCount;
  l.compression = f->compression;
  l.colorEntries = f->colorEntries;
  l.colorTableOffset = f->headerSize;
  l.colorTableBytes = static_cast<uint32_t>(tableBytes);
  l.stride = stride;
  l.bitsOffset = static_cast<uint32_t>(bitsOffset);
  l.imageBytes = static_cast<uint32_t>(imageBytes);
  l.totalBytes = static_cast<uint32_t>(total);
  return l;
}

}  // namespace

uint32_t DibStride(int32_t width, uint16_t bitCount) {
  if (width <= 0 || bitCount == 0) return 0;
  const uint64_t rowBits = static_cast<uint64_t>(width) * bitCount;
  const uint64_t stride = (rowBits + 31) / 32 * 4;
  return stride > UINT32_MAX ? 0 : static_cast<uint32_t>(stride);
}

uint32_t DibColorEntries(const BITMAPINFOHEADER& bih) {
  const uint16_t bits = bih.biBitCount;
  const uint32_t used = bih.biClrUsed;
  if (used != 0 && used <= MaxColorEntries(bits)) return used;
  return bits <= 8 ? (1u << bits) : 0;
}

std::optional<DibLayout> ParseDib(const void* data, size_t size) {
  if (!data) return std::nullopt;
  auto layout = ParseHeaderAndTable(static_cast<const unsigned char*>(data), size);
  if (!layout || layout->totalBytes > size) return std::nullopt;
  return layout;
}

std::optional<DibLayout> ParseDibHandle(uint32_t hdib) {
  GlobalLockGuard g(hdib);
  if (!g) return std::nullopt;
  return ParseDib(g.data(), g.size());
}

std::optional<DibLayout> ParseHandedOverDib(uint32_t hdib) {
  GlobalLockGuard g(hdib);
  if (!g) return std::nullopt;
  auto layout = ParseDib(g.data(), g.size());
  if (!layout) return std::nullopt;
  uint32_t declared = 0;
  if (layout->kind == DibHeaderKind::Info) {
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, g.data(), sizeof bih);
    declared = bih.biSizeImage;
  }
  const uint64_t whole = uint64_t{layout->bitsOffset} + std::max<uint64_t>(declared,
                         uint64_t{layout->stride} * uint64_t(layout->height));
  if (whole > g.size()) return std::nullopt;
  return layout;
}

uint32_t CreateDib(int32_t width, int32_t height, uint16_t bitCount) {
  if (width <= 0 || height <= 0 || !IsDepth(bitCount)) return 0;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return 0;
  const uint32_t stride = DibStride(width, bitCount);
  const uint32_t entries = bitCount <= 8 ? (1u << bitCount) : 0;
  const uint64_t tableBytes = uint64_t{entries} * sizeof(RGBQUAD);
  const uint64_t imageBytes = uint64_t{stride} * uint64_t(height);
  const uint64_t total = sizeof(BITMAPINFOHEADER) + tableBytes + imageBytes;
  if (stride == 0 || imageBytes > UINT32_MAX || total > kGlobalMaxBytes) return 0;

  const uint32_t h = GlobalAlloc(GHND, static_cast<uint32_t>(total));
  if (!h) return 0;
  GlobalLockGuard g(h);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = bitCount;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = static_cast<uint32_t>(imageBytes);
  std::memcpy(g.data(), &bih, sizeof bih);
  for (uint32_t i = 0; i < entries; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
    const RGBQUAD q{v, v, v, 0};
    std::memcpy(g.data() + sizeof bih + i * sizeof q, &q, sizeof q);
  }
  return h;
}

BITMAPFILEHEADER MakeBmpFileHeader(const DibLayout& layout) {
  BITMAPFILEHEADER fh{};
  fh.bfType = kBmpSignature;
  fh.bfSize = sizeof(BITMAPFILEHEADER) + layout.totalBytes;
  fh.bfOffBits = sizeof(BITMAPFILEHEADER) + layout.bitsOffset;
  return fh;
}

std::vector<uint8_t> DibToBmpFile(const void* packedDib, size_t size) {
  const auto layout = ParseDib(packedDib, size);
  if (!layout) return {};
  const BITMAPFILEHEADER fh = MakeBmpFileHeader(*layout);
  std::vector<uint8_t> out(sizeof fh + layout->totalBytes);
  std::memcpy(out.data(), &fh, sizeof fh);
  std::memcpy(out.data() + sizeof fh, packedDib, layout->totalBytes);
  return out;
}

uint32_t BmpFileToDibHandle(const void* file, size_t size) {
  if (!file || size < sizeof(BITMAPFILEHEADER)) return 0;
  const auto* bytes = static_cast<const unsigned char*>(file);
  const auto fh = Load<BITMAPFILEHEADER>(bytes);
  if (fh.bfType != kBmpSignature) return 0;
  // bfSize is not checked: writers often get it wrong, and the layout alone
  // says how many bytes are needed.
  const unsigned char* dib = bytes + sizeof fh;
  const auto layout = ParseHeaderAndTable(dib, size - sizeof fh);
  if (!layout) return 0;
  const uint64_t tableEnd = sizeof fh + uint64_t{layout->bitsOffset};
  const uint64_t bitsAt = fh.bfOffBits;
  if (bitsAt < tableEnd || bitsAt + layout->imageBytes > size) return 0;
  if (bitsAt == tableEnd) return GlobalFromBytes(dib, layout->totalBytes);

  // A gap between the table and the bits: the packed DIB is made contiguous.
  const uint32_t h = GlobalAlloc(GHND, layout->totalBytes);
  if (!h) return 0;
  GlobalLockGuard g(h);
  std::memcpy(g.data(), dib, layout->bitsOffset);
  std::memcpy(g.data() + layout->bitsOffset, bytes + bitsAt, layout->imageBytes);
  return h;
}

}  // namespace qvn
