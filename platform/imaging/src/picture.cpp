/*
 * Stores DIB-shaped pictures and converts them to and from packed DIBs, QImages and other depths.
 * The functions that return an error code, apart from Allocate itself, fill a local Picture and
 * move it into the output as their last step, so a failure leaves the caller's picture as it was.
 * Allocate sets the shape, a grey palette and the rows, whose memory comes from AllocatePixels and
 * goes back through PixelFree. Those two share one process-wide spare buffer under a mutex.
 * GetRaw, SetRaw and RawToRgb hold the per-depth pixel layout that the converters rely on.
 */
#include "picture.h"

#include <QImage>
#include <cstring>
#include <mutex>
#include <new>

#include "qvn/memory/dibpixels.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace E = imaging_error;

namespace {
// Buffers below 1 MiB go straight to new and delete and don't take the lock.
constexpr size_t kRecycleMin = size_t(1) << 20;
// Holds at most one buffer. buf points at the pixels, past the kHead bytes, and bytes is its
// capacity, which means something only while buf is set.
struct Spare {
  std::mutex mu;
  uint8_t* buf = nullptr;
  size_t bytes = 0;
};
Spare& TheSpare() {
  // Since it is not destroyed, a picture freed during static destruction can still lock the mutex.
  static Spare* s = new Spare;  // lives to the end of the process
  return *s;
}
// Capacity of each allocated buffer, kept just before it.
constexpr size_t kHead = 64;
}  // namespace

// The contents are not cleared: a recycled buffer still holds an earlier picture's pixels. Returns
// null when memory runs out.
uint8_t* AllocatePixels(size_t bytes) {
  if (bytes >= kRecycleMin) {
    Spare& s = TheSpare();
    std::lock_guard<std::mutex> lock(s.mu);
    // The spare must be big enough but at most about twice the request, so an 8 MiB spare serves 4
    // to 8 MiB and a small picture doesn't tie up a huge block. Its head keeps the real capacity,
    // not the size asked for now, so PixelFree later files it correctly.
    if (s.buf && s.bytes >= bytes && s.bytes / 2 <= bytes) {
      uint8_t* b = s.buf;
      s.buf = nullptr;
      return b;
    }
  }
  uint8_t* raw = new (std::nothrow) uint8_t[bytes + kHead];
  if (!raw) return nullptr;
  std::memcpy(raw, &bytes, sizeof(bytes));
  return raw + kHead;
}

// Accepts only pointers from AllocatePixels, because it reads the capacity from the head before p.
void PixelFree::operator()(uint8_t* p) const {
  if (!p) return;
  uint8_t* raw = p - kHead;
  size_t bytes;
  std::memcpy(&bytes, raw, sizeof(bytes));
  if (bytes >= kRecycleMin) {
    Spare& s = TheSpare();
    std::lock_guard<std::mutex> lock(s.mu);
    // After the swap p is the previous spare, or null if there was none. The newest buffer stays
    // and the older one is deleted below, once the lock is released.
    std::swap(s.buf, p);
    s.bytes = bytes;
    if (!p) return;
    raw = p - kHead;
  }
  delete[] raw;
}

// Counts a full colour table of 2^bits entries. A 10 x 10 picture of 1 bit has 4-byte rows: 40 + 8
// + 40 = 88 bytes. The sum is 64-bit so that large shapes don't wrap.
uint64_t DibBytesFor(int32_t width, int32_t height, uint16_t bits) {
  if (width <= 0 || height <= 0) return 0;
  const uint32_t stride = DibStride(width, bits);
  if (!stride) return 0;
  const uint64_t pal = bits <= 8 ? (1ull << bits) * 4 : 0;
  return sizeof(BITMAPINFOHEADER) + pal + uint64_t(stride) * uint64_t(height);
}

// Uses the entries really present, so a short palette gives less than DibBytesFor.
size_t Picture::dibBytes() const {
  return sizeof(BITMAPINFOHEADER) + palette.size() * sizeof(RGBQUAD) + bytes();
}

std::vector<RGBQUAD> GreyPalette(uint16_t bits) {
  std::vector<RGBQUAD> pal;
  if (bits > 8) return pal;
  const uint32_t n = 1u << bits;
  pal.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Spreads the ramp evenly from 0 to 255: 1 bit gives 0 and 255, 4 bits give steps of 17. bits
    // must be at least 1, or n - 1 would divide by zero; Allocate checks the depth before it calls
    // this.
    const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
    pal[i] = RGBQUAD{v, v, v, 0};
  }
  return pal;
}

// Compares whole entries, so a difference in the reserved byte alone makes palettes unequal.
bool SamePalette(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0);
}

int16_t Allocate(Picture* p, int32_t width, int32_t height, uint16_t bits, bool zero) {
  if (width <= 0 || height <= 0) return E::InvalidArgument;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return E::BitsNotSupported;
  // Multiplied in 64 bits, as the product of two int32_t sizes can exceed 32 bits.
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return E::TooLarge;
  const uint64_t total = DibBytesFor(width, height, bits);
  if (!total || total > kGlobalMaxBytes) return E::TooLarge;
  p->width = width;
  p->height = height;
  p->bits = bits;
  p->stride = DibStride(width, bits);
  p->palette = GreyPalette(bits);
  uint8_t* mem = AllocatePixels(p->bytes());
  if (!mem) {
    // The shape has already changed, so old rows would no longer match it; the picture is left
    // empty instead.
    p->data.reset();
    return E::NoMemory;
  }
  if (zero) std::memset(mem, 0, p->bytes());
  p->data.reset(mem);
  return E::Ok;
}

// When memory runs out the copy has the shape and palette but no rows, so callers have to test
// empty().
Picture Clone(const Picture& p) {
  Picture c;
  c.width = p.width;
  c.height = p.height;
  c.bits = p.bits;
  c.stride = p.stride;
  c.palette = p.palette;
  c.xPelsPerMeter = p.xPelsPerMeter;
  c.yPelsPerMeter = p.yPelsPerMeter;
  if (p.data) {
    c.data.reset(AllocatePixels(p.bytes()));
    if (c.data) std::memcpy(c.data.get(), p.data.get(), p.bytes());
  }
  return c;
}

void WriteDib(const Picture& p, uint8_t* out) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  // A positive height means bottom-up rows, which is how data is stored, so the pixels below go
  // out in one copy.
  h.biWidth = p.width;
  h.biHeight = p.height;
  h.biPlanes = 1;
  h.biBitCount = p.bits;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<uint32_t>(p.bytes());
  h.biXPelsPerMeter = p.xPelsPerMeter;
  h.biYPelsPerMeter = p.yPelsPerMeter;
  h.biClrUsed = static_cast<uint32_t>(p.palette.size());
  h.biClrImportant = 0;
  std::memcpy(out, &h, sizeof(h));
  out += sizeof(h);
  if (!p.palette.empty()) {
    std::memcpy(out, p.palette.data(), p.palette.size() * sizeof(RGBQUAD));
    out += p.palette.size() * sizeof(RGBQUAD);
  }
  std::memcpy(out, p.data.get(), p.bytes());
}

namespace {
// The plain rows of a DIB, top row first.
void CopyRows(Picture& p, const DibLayout& L, const uint8_t* dib) {
  const uint8_t* bits = dib + L.bitsOffset;
  for (int32_t y = 0; y < L.height; ++y) {
    // Source row sr holds picture row y: in a bottom-up DIB of 10 rows, picture row 0 is source
    // row 9. p must have been allocated with L's width and depth, since p.stride also steps
    // through the source.
    const int32_t sr = L.topDown ? y : L.height - 1 - y;
    std::memcpy(p.row(y), bits + size_t(sr) * p.stride, p.stride);
  }
}
}  // namespace

int16_t PictureFromDib(const uint8_t* dib, size_t size, Picture* out) {
  const auto parsed = ParseDib(dib, size);
  if (!parsed) return E::Corrupt;
  const DibLayout& L = *parsed;
  const bool plain = L.compression == BI_RGB ||
                     L.compression == BI_RLE8 || L.compression == BI_RLE4;
  bool standardMasks = plain;
  if (L.compression == BI_BITFIELDS) {
    uint32_t m[3];
    // The three masks follow the 40-byte header; in the longer V4 and V5 headers the mask fields
    // start at the same offset.
    std::memcpy(m, dib + sizeof(BITMAPINFOHEADER), 12);
    standardMasks = (L.bitCount == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) ||
                    (L.bitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF);
  }
  if (!standardMasks) {
    // Other bit fields (5-6-5 and the like) are widened to plain pixels.
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!DibToRgb32(dib, size, &px, &w, &h)) return E::Corrupt;
    const uint16_t bits = L.bitCount == 16 ? 16 : (L.bitCount == 32 ? 32 : 24);
    Picture p;
    if (int16_t rc = Allocate(&p, w, h, bits)) return rc;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = p.row(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = px[size_t(y) * w + x];
        if (bits == 16) {
          // Keeps the top five bits of each channel: 0xFF8000 gives 31, 16, 0 and so 0x7E00.
          const uint16_t v = static_cast<uint16_t>((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) |
                                                   ((c >> 3) & 31));
          r[x * 2] = static_cast<uint8_t>(v);
          r[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        } else if (bits == 32) {
          std::memcpy(r + x * 4, &c, 4);
          r[x * 4 + 3] = 0;
        } else {
          r[x * 3] = static_cast<uint8_t>(c);
          r[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
          r[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
        }
      }
    }
    *out = std::move(p);
    return E::Ok;
  }
  Picture p;
  if (int16_t rc = Allocate(&p, L.width, L.height, L.bitCount)) return rc;
  if (L.bitCount <= 8) {
    p.palette = DibPalette(L, dib);
    // Keeps the palette non-empty, which the size() - 1 and n - 1 clamps below depend on.
    if (p.palette.empty()) p.palette = GreyPalette(L.bitCount);
  }
  if (L.kind == DibHeaderKind::Info) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof(h));
    // A zero or negative resolution leaves the default of 96 dpi.
    if (h.biXPelsPerMeter > 0) p.xPelsPerMeter = h.biXPelsPerMeter;
    if (h.biYPelsPerMeter > 0) p.yPelsPerMeter = h.biYPelsPerMeter;
  }
  // Indices beyond a short colour table would read outside it: the last
  // entry is used instead.
  const bool shortTable = L.bitCount <= 8 && p.palette.size() < (1u << L.bitCount);
  if (L.compression == BI_RLE8 || L.compression == BI_RLE4) {
    // Straight into the picture's rows (zeroed: what the stream skips is
    // index 0), so a huge claim costs one picture, not two, and only the
    // pixels the stream writes are looked at.
    for (int32_t y = 0; y < L.height; ++y) std::memset(p.row(y), 0, p.stride);
    const bool topDown = L.topDown;
    const int32_t height = L.height;
    const uint8_t maxIndex = shortTable ? static_cast<uint8_t>(p.palette.size() - 1) : 255;
    // The expander's y counts rows in stored order, so row 0 of a bottom-up stream lands on the
    // picture's last row.
    if (!ExpandDibRleInto(
            L, dib, [&p, topDown, height](int32_t y) { return p.row(topDown ? y : height - 1 - y); }, maxIndex))
      return E::Corrupt;
  } else if (shortTable) {
    CopyRows(p, L, dib);
    // With 10 colours at 4 bits, index 12 becomes 9.
    const uint32_t n = static_cast<uint32_t>(p.palette.size());
    for (int32_t y = 0; y < p.height; ++y) {
      uint8_t* r = p.row(y);
      for (int32_t x = 0; x < p.width; ++x)
        if (GetRaw(p, r, x) >= n) SetRaw(p, r, x, n - 1);
    }
  } else {
    CopyRows(p, L, dib);
  }
  // Clears the fourth byte, so the raw value of a 32-bit pixel is plain 0x00RRGGBB.
  if (L.bitCount == 32)
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) p.row(y)[x * 4 + 3] = 0;
  *out = std::move(p);
  return E::Ok;
}

uint32_t GetRaw(const Picture& p, const uint8_t* row, int32_t x) {
  switch (p.bits) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. At 4 bits,
    // even x is the high nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return uint32_t(row[x * 2]) | (uint32_t(row[x * 2 + 1]) << 8);
    case 24: return uint32_t(row[x * 3]) | (uint32_t(row[x * 3 + 1]) << 8) | (uint32_t(row[x * 3 + 2]) << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, row + x * 4, 4);
      return v;
    }
  }
}

void SetRaw(Picture& p, uint8_t* row, int32_t x, uint32_t v) {
  switch (p.bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // Any non-zero v sets the bit. Here and at 4 bits the neighbours in the same byte are kept.
      row[x >> 3] = v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
      row[x * 2] = static_cast<uint8_t>(v);
      row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 24:
      row[x * 3] = static_cast<uint8_t>(v);
      row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
      break;
    default: std::memcpy(row + x * 4, &v, 4); break;
  }
}

uint32_t RawToRgb(const Picture& p, uint32_t raw) {
  if (p.bits <= 8) {
    // An index past the palette reads as black.
    if (raw >= p.palette.size()) return 0;
    const RGBQUAD& q = p.palette[raw];
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
  }
  if (p.bits == 16) {
    const uint32_t r = (raw >> 10) & 31, g = (raw >> 5) & 31, b = raw & 31;
    // Repeating the top bits in the low ones stretches 5 bits to the full range: 31 becomes 255
    // and 16 becomes 132.
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
  }
  return raw & 0xFFFFFF;
}

// bits must be 24 or 32, as at least three bytes are written per pixel. in and out may be the same
// picture, since out is assigned after the last read. Alpha in a 32-bit input is dropped.
int16_t WidenTo(const Picture& in, uint16_t bits, Picture* out) {
  Picture p;
  if (int16_t rc = Allocate(&p, in.width, in.height, bits)) return rc;
  p.xPelsPerMeter = in.xPelsPerMeter;
  p.yPelsPerMeter = in.yPelsPerMeter;
  const int bpp = bits / 8;
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* s = in.row(y);
    uint8_t* d = p.row(y);
    // Plain byte moves, without the per-pixel depth switch of the general loop.
    if (in.bits == 24 && bits == 32) {
      for (int32_t x = 0; x < in.width; ++x) {
        d[x * 4] = s[x * 3];
        d[x * 4 + 1] = s[x * 3 + 1];
        d[x * 4 + 2] = s[x * 3 + 2];
        d[x * 4 + 3] = 0;
      }
      continue;
    }
    for (int32_t x = 0; x < in.width; ++x) {
      const uint32_t c = RawToRgb(in, GetRaw(in, s, x));
      d[x * bpp] = static_cast<uint8_t>(c);
      d[x * bpp + 1] = static_cast<uint8_t>(c >> 8);
      d[x * bpp + 2] = static_cast<uint8_t>(c >> 16);
      if (bpp == 4) d[x * 4 + 3] = 0;
    }
  }
  *out = std::move(p);
  return E::Ok;
}

int16_t FromQImage(const QImage& in, Picture* out) {
  if (in.isNull()) return E::Clipboard;
  const bool alpha = in.hasAlphaChannel();
  const QImage src = in.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  Picture p;
  // A failed conversion yields a null image of width 0, which Allocate rejects.
  if (int16_t rc = Allocate(&p, src.width(), src.height(), alpha ? 32 : 24)) return rc;
  const int n = alpha ? 4 : 3;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* s = src.constScanLine(y);
    uint8_t* d = p.row(y);
    // Both formats store B, G, R, A in memory on a little-endian machine, so the first n bytes are
    // the pixel; with n = 3 the unused fourth byte is left out.
    for (int32_t x = 0; x < p.width; ++x) std::memcpy(d + x * n, s + x * 4, n);
  }
  *out = std::move(p);
  return E::Ok;
}

}  // namespace qvn::img
