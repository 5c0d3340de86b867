/*
 * Loads BMP images into packed DIBs held in global blocks, answers questions about such blocks,
 * and converts and draws them. The readers meet in ReadBmpBody, which hands out a block only after
 * the bytes in it parse as a DIB. No state is kept between calls: the header queries lock and
 * parse the handle anew through Head, and the palette and drawing code parse it themselves. A
 * nonzero DIB handle returned by a reader or by DibFromBitmap is a new block that the caller must
 * free.
 */
#include "engine_dib.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine_file.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/app.h"
#include "qvn/memory/globalmem.h"

namespace {

// Bytes left between the position and the end of fd; -1 when unknown (a
// pipe), which leaves the short read to tell.
int64_t BytesLeft(int fd) {
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  int64_t length = FileLength(fd);
  if (here < 0 || length < 0) return -1;
  return length - here;
}

// Reads the BMP file header and the packed DIB of `dibBytes` bytes that
// follows it; the result must be a valid DIB.
uint32_t ReadBmpBody(int fd, int64_t dibBytes) {
  qvn::BITMAPFILEHEADER fh;
  if (ReadChunked(fd, &fh, sizeof fh) != 1) return 0;
  if (fh.bfType != qvn::kBmpSignature) return 0;
  // The range check comes before the narrowing to 32 bits below, which could otherwise turn a huge
  // length into a small one.
  if (dibBytes <= 0 || dibBytes > qvn::kGlobalMaxBytes) return 0;
  // Asked only after the file header has been consumed, so both figures exclude it. For a
  // 1078-byte file, dibBytes is 1064 and so is the distance from position 14 to the end.
  const int64_t left = BytesLeft(fd);
  if (left >= 0 && dibBytes > left) return 0;  // the header claims more than is there
  const uint32_t n = static_cast<uint32_t>(dibBytes);
  uint32_t block = GlobalAlloc(GHND, n);
  if (!block) return 0;
  bool ok = false;
  {
    // The inner scope ends the lock before the block is freed or handed to the caller.
    qvn::GlobalLockGuard lock(block);
    ok = lock && ReadChunked(fd, lock.data(), n) == 1 && qvn::ParseDib(lock.data(), n).has_value();
  }
  if (!ok) {
    GlobalFree(block);
    return 0;
  }
  return block;
}

// Width and height are kept raw beside the parsed layout, so an info header's negative height,
// which marks a top-down picture, reaches DibHeight with its sign.
struct DibHead {
  qvn::DibLayout layout;
  int32_t width, height;  // as the header stores them
  uint32_t clrUsed;       // 0 for a core header
};

std::optional<DibHead> Head(uint32_t hdib) {
  qvn::GlobalLockGuard lock(hdib);
  if (!lock) return std::nullopt;
  auto layout = qvn::ParseDib(lock.data(), lock.size());
  if (!layout) return std::nullopt;
  DibHead h{*layout, 0, 0, 0};
  // The two header kinds store their sizes in fields of different width, so each is copied into
  // its own structure. A core header has no colour count, and clrUsed keeps its initial 0.
  if (layout->kind == qvn::DibHeaderKind::Core) {
    qvn::BITMAPCOREHEADER c;
    std::memcpy(&c, lock.data(), sizeof c);
    h.width = c.bcWidth;
    h.height = c.bcHeight;
  } else {
    qvn::BITMAPINFOHEADER i;
    std::memcpy(&i, lock.data(), sizeof i);
    h.width = i.biWidth;
    h.height = i.biHeight;
    h.clrUsed = i.biClrUsed;
  }
  return h;
}

}  // namespace

// Expects fd at the start of the file, because the size comes from the whole length. A descriptor
// without a length, such as a pipe, gives -1 and is refused here, while DibReadBmp can still read
// from one.
uint32_t DibReadBmpFile(int fd) {
  const int64_t length = FileLength(fd);
  if (length < static_cast<int64_t>(sizeof(qvn::BITMAPFILEHEADER))) return 0;
  return ReadBmpBody(fd, length - static_cast<int64_t>(sizeof(qvn::BITMAPFILEHEADER)));
}

// The length includes the file header. A length of exactly 14 passes this test but leaves 0 bytes
// for the DIB, which ReadBmpBody refuses.
uint32_t DibReadBmp(int fd, uint32_t length) {
  if (length < sizeof(qvn::BITMAPFILEHEADER)) return 0;
  return ReadBmpBody(fd, static_cast<int64_t>(length) - static_cast<int64_t>(sizeof(qvn::BITMAPFILEHEADER)));
}

uint32_t DibLoadFile(const std::string& nativePath) {
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint32_t dib;
  {
    qvn::WaitCursor wait;
    dib = DibReadBmpFile(fd);
  }
  ::close(fd);
  return dib;
}

int32_t DibWidth(uint32_t hdib) {
  auto h = Head(hdib);
  return h ? h->width : 0;
}

int32_t DibHeight(uint32_t hdib) {
  auto h = Head(hdib);
  return h ? h->height : 0;
}

namespace {
// An explicit count wins at any depth: an 8-bit info header with biClrUsed 16 gives 16, and with 0
// it gives 256.
uint32_t ColorCountOf(const DibHead& h) {
  if (h.layout.kind == qvn::DibHeaderKind::Info && h.clrUsed != 0) return h.clrUsed;
  switch (h.layout.bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}
uint32_t TableSizeOf(const DibHead& h) {
  return ColorCountOf(h) * (h.layout.kind == qvn::DibHeaderKind::Info ? 4 : 3);
}
}  // namespace

uint32_t DibColorCount(uint32_t hdib) {
  auto h = Head(hdib);
  return h ? ColorCountOf(*h) : 0;
}

uint32_t DibColorTableSize(uint32_t hdib) {
  auto h = Head(hdib);
  return h ? TableSizeOf(*h) : 0;
}

uint32_t DibBitsOffset(uint32_t hdib) {
  auto h = Head(hdib);
  // Header plus colour table; the three bit-field masks that follow a 40-byte
  // header of a BI_BITFIELDS picture are skipped too, or its rows would be
  // read 12 bytes early.
  return h ? h->layout.bitsOffset : 0;
}

void DibInitHeader(qvn::BITMAPINFOHEADER& header, int32_t width, int32_t height, int32_t depth) {
  std::memset(&header, 0, sizeof header);
  // Rounds up to the next depth offered, so 2 becomes 4, and both 16 and 32 become 24.
  const uint16_t bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  // Rows are padded to whole 32-bit units. A width of 5 at 24 bits is 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes. The 64-bit product keeps a large width from overflowing.
  const int64_t stride = ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
  header.biSizeImage = static_cast<uint32_t>(stride * height);
}

Handle32 DibCreatePalette(uint32_t hdib) {
  qvn::GlobalLockGuard lock(hdib);
  const auto l = lock ? qvn::ParseDib(lock.data(), lock.size()) : std::nullopt;
  if (!l || l->colorEntries == 0) return 0;
  const uint32_t entrySize = l->kind == qvn::DibHeaderKind::Info ? 4 : 3;
  std::vector<qvn::PALETTEENTRY> entries(l->colorEntries);
  const unsigned char* table = lock.data() + l->colorTableOffset;
  for (uint32_t i = 0; i < l->colorEntries; ++i) {
    // The table stores blue first and the palette red first, hence the reversed indexes. Bytes 0,
    // 128, 255 become red 255, green 128, blue 0; the fourth byte of an info entry is stepped
    // over.
    const unsigned char* e = table + size_t(i) * entrySize;  // blue, green, red
    entries[i] = qvn::PALETTEENTRY{e[2], e[1], e[0], 0};
  }
  return qvn::CreatePalette(entries.data(), l->colorEntries);
}

uint32_t DibFromBitmap(Handle32 bitmap, Handle32 /*palette*/) {
  int32_t width = 0, height = 0;
  if (!bitmap || !qvn::GetBitmapSize(bitmap, &width, &height)) return 0;
  // Bitmaps here are one plane of 32 bits, which the header takes as 24.
  qvn::BITMAPINFOHEADER header;
  DibInitHeader(header, width, height, 32);
  const uint32_t dib = qvn::BitmapToDib(bitmap, header.biBitCount);
  if (!dib) return 0;
  {
    qvn::GlobalLockGuard lock(dib);
    const auto l = lock ? qvn::ParseDib(lock.data(), lock.size()) : std::nullopt;
    // The prepared header may replace the block's own only if it describes the same layout: equal
    // size, rows from the bottom up and no colour table between header and pixels. Otherwise the
    // pixels would be read from the wrong place or upside down.
    if (l && l->kind == qvn::DibHeaderKind::Info && l->headerSize == sizeof header && !l->topDown &&
        l->colorTableBytes == 0) {
      std::memcpy(lock.data(), &header, sizeof header);
      return dib;
    }
  }
  GlobalFree(dib);
  return 0;
}

int32_t DibDraw(Handle32 dc, const Rect32& destination, uint32_t hdib, const Rect32& source) {
  qvn::GlobalLockGuard lock(hdib);
  const auto l = lock ? qvn::ParseDib(lock.data(), lock.size()) : std::nullopt;
  if (!l) return 0;
  qvn::SetStretchBltMode(dc, qvn::COLORONCOLOR);
  // Differences are taken in 64 bits because two valid 32-bit edges can lie further apart than 32
  // bits hold, such as -2000000000 and 2000000000. Sizes that do not fit are refused before the
  // casts below.
  const int64_t sw = int64_t(source.right) - source.left, sh = int64_t(source.bottom) - source.top;
  const int64_t dw = int64_t(destination.right) - destination.left;
  const int64_t dh = int64_t(destination.bottom) - destination.top;
  if (sw < INT32_MIN || sw > INT32_MAX || sh < INT32_MIN || sh > INT32_MAX || dw < INT32_MIN || dw > INT32_MAX ||
      dh < INT32_MIN || dh > INT32_MAX)
    return 0;
  // The source counted from the bottom line, as the platform's calls take it:
  // the picture's height less the source's bottom.
  const int32_t fromBottom = static_cast<int32_t>(
      std::clamp<int64_t>(l->topDown ? int64_t(source.top) : int64_t(l->height) - source.bottom, INT32_MIN,
                          INT32_MAX));
  // With equal sizes no scaling is needed. In a bottom-up picture 100 lines high, source rows 10
  // to 30 start at 100 - 30 = 70; a top-down one uses 10 directly. This call takes unsigned sizes,
  // so zero or negative ones end here, while the stretching call below takes signed extents.
  if (sw == dw && sh == dh) {
    if (sw <= 0 || sh <= 0) return 0;
    return qvn::SetDIBitsToDevice(dc, destination.left, destination.top, static_cast<uint32_t>(sw),
                                  static_cast<uint32_t>(sh), source.left, fromBottom, 0,
                                  static_cast<uint32_t>(l->height), lock.data(), lock.size(),
                                  qvn::DIB_RGB_COLORS);
  }
  return qvn::StretchDIBits(dc, destination.left, destination.top, static_cast<int32_t>(dw),
                            static_cast<int32_t>(dh), source.left, fromBottom, static_cast<int32_t>(sw),
                            static_cast<int32_t>(sh), lock.data(), lock.size(), qvn::DIB_RGB_COLORS,
                            qvn::SRCCOPY);
}
