// The picture exports' own arithmetic and conversions (images.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bytes.h"
#include "images.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"

namespace qvn::recordutil {

namespace {

// Cuts toward zero and saturates at the int32_t limits, because converting an out-of-range double
// to an integer is undefined in C++. NaN and infinities give 0.
int32_t Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}


// One channel of a 16-bit pixel: its mask's bits widened to 8 by repeating
// them, so that a full channel gives 255 (0x1F -> 0xFF, 0x3F -> 0xFF).
struct Channel {
  uint32_t mask = 0;
  int shift = 0, width = 0;
  // Moves the channel's bits to the top of a byte and fills the rest with copies of them. With
  // mask 0x7C00, the pixel 0x4000 gives c = 0x10, x = 0x80, and after one round 0x80 | 0x04 =
  // 0x84.
  uint8_t expand(uint16_t v) const {
    // An empty mask must leave here: with width 0 the loop below would never advance.
    if (width == 0) return 0;
    uint32_t c = (v & mask) >> shift;
    uint32_t x = width >= 8 ? c >> (width - 8) : c << (8 - width);
    for (int filled = width; filled < 8; filled += width) x |= x >> width;
    return static_cast<uint8_t>(x);
  }
};

// A mask of contiguous bits (or none); nullopt for a broken one.
std::optional<Channel> ChannelOf(uint32_t mask) {
  Channel c;
  // A pixel is one 16-bit word, so mask bits above it are dropped.
  c.mask = mask & 0xFFFF;
  if (c.mask == 0) return c;
  c.shift = std::countr_zero(c.mask);
  const uint32_t bits = c.mask >> c.shift;
  // Contiguous bits plus one make a power of two that shares no bit with them: 0x1F & 0x20 is 0,
  // while 0b101 & 0b110 is not.
  if (bits & (bits + 1)) return std::nullopt;
  c.width = std::popcount(bits);
  return c;
}

}  // namespace

// Tries the full box width first and falls back to the full height when the result is too tall.
// 400 x 300 into 100 x 50 gives h = 75, over 50, so the answer is 66 x 50. A very flat or narrow
// picture can come out with a side of 0, which ResizeFits refuses.
PictureSize FitInto(double width, double height, int32_t maxW, int32_t maxH) {
  // Written as negated comparisons so that NaN is caught along with zero and negative sizes,
  // before either is used as a divisor.
  if (!(width > 0) || !(height > 0)) return {Trunc(width), Trunc(height)};
  const int32_t h = Trunc(maxW / width * height);
  if (h > maxH) return {Trunc(width * maxH / height), maxH};
  return {maxW, h};
}

// The smaller of the two scales wins and the spare room is halved. A 50 x 50 DIB in the rectangle
// 0, 0, 200, 100 gets scale 2 and lands at 50, 0, 150, 100.
DcRect RenderTarget(const DcRect& rect, int32_t dibW, int32_t dibH) {
  // Widened before subtracting, so that far apart edges cannot overflow int32_t.
  const double rw = double(rect.right) - rect.left, rh = double(rect.bottom) - rect.top;
  if (dibW <= 0 || dibH <= 0) return {rect.left, rect.top, rect.left, rect.top};
  const double s = std::min(rw / dibW, rh / dibH);
  const int32_t tw = Trunc(dibW * s), th = Trunc(dibH * s);
  const int32_t left = rect.left + Trunc((rw - tw) / 2), top = rect.top + Trunc((rh - th) / 2);
  return {left, top, left + tw, top + th};
}

// The source is only read. The result is a separate moveable block that the caller must free.
uint32_t ConvertDib16To24(uint32_t hdib) {
  GlobalLockGuard source(hdib);
  if (!source) return 0;
  const std::optional<DibLayout> layout = ParseDib(source.data(), source.size());
  if (!layout || layout->kind != DibHeaderKind::Info || layout->bitCount != 16) return 0;
  if (layout->compression != BI_RGB && layout->compression != BI_BITFIELDS) return 0;
  // The masks stand right after the first 40 bytes of the header.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (layout->compression == BI_BITFIELDS)
    for (int i = 0; i < 3; ++i) masks[i] = Dword(source.data() + 40 + 4 * i);
  Channel channels[3];
  for (int i = 0; i < 3; ++i) {
    std::optional<Channel> c = ChannelOf(masks[i]);
    if (!c) return 0;
    channels[i] = *c;
  }
  // The size is worked out in 64 bits, so the limit check sees the true total before it is
  // narrowed for GlobalAlloc.
  const uint32_t stride = DibStride(layout->width, 24);
  const uint64_t total = 40 + uint64_t(stride) * uint64_t(layout->height);
  if (stride == 0 || total > kGlobalMaxBytes) return 0;
  // Zero-filled, so the padding at the end of each row is 0.
  const uint32_t out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<uint32_t>(total));
  if (!out) return 0;
  GlobalLockGuard dest(out);
  if (!dest) {
    GlobalFree(out);
    return 0;
  }
  BITMAPINFOHEADER bih;
  // Width, signed height and resolution carry over from the source; the fields that depend on the
  // depth are replaced. No masks or colour table follow, so the pixels start at byte 40.
  std::memcpy(&bih, source.data(), sizeof bih);
  bih.biSize = 40;
  bih.biBitCount = 24;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = static_cast<uint32_t>(total - 40);
  bih.biClrUsed = 0;
  bih.biClrImportant = 0;
  std::memcpy(dest.data(), &bih, sizeof bih);
  // Rows keep their order, so a top-down source stays top-down.
  for (int32_t y = 0; y < layout->height; ++y) {
    const uint8_t* s = source.data() + layout->bitsOffset + size_t(y) * layout->stride;
    uint8_t* d = dest.data() + 40 + size_t(y) * stride;
    for (int32_t x = 0; x < layout->width; ++x, s += 2, d += 3) {
      const uint16_t v = Word(s);
      // A 24-bit DIB stores blue, green, red, while the masks come in the order red, green, blue.
      // In 5-5-5, 0x7C00 becomes 0, 0, 255.
      d[0] = channels[2].expand(v);
      d[1] = channels[1].expand(v);
      d[2] = channels[0].expand(v);
    }
  }
  return out;
}

// Rebuilds the DIB behind a fresh 40-byte header, whichever of the two header kinds the block has.
// No length is passed, so the caller must supply every byte the header implies.
std::optional<MemoPicture> ReadMemoBlock(const uint8_t* block) {
  if (!block) return std::nullopt;
  const uint8_t* h = block + kMemoBlockDib;
  const uint32_t headerSize = Dword(h);
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  uint32_t compression = BI_RGB;
  if (headerSize == sizeof(BITMAPINFOHEADER)) {
    width = static_cast<int32_t>(Dword(h + 4));
    height = static_cast<int32_t>(Dword(h + 8));
    bits = Word(h + 14);
    compression = Dword(h + 16);
  } else if (headerSize == sizeof(BITMAPCOREHEADER)) {
    width = Word(h + 4);
    height = Word(h + 6);
    bits = Word(h + 10);
  } else {
    return std::nullopt;
  }
  // Bit fields carry no masks in this block; RLE sizes are not known.
  if (compression != BI_RGB && compression != BI_BITFIELDS) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  // A negative height means top-down rows and is kept. INT32_MIN is refused because std::abs
  // cannot represent its opposite.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  const int32_t rows = std::abs(height);
  if (uint64_t(width) * uint64_t(rows) > kMaxDibPixels) return std::nullopt;
  const uint32_t table = bits < 16 ? (1u << bits) * 4 : 0;
  const uint32_t stride = DibStride(width, bits);
  const uint64_t pixels = uint64_t(stride) * uint64_t(rows);
  if (stride == 0 || 40 + table + pixels > kGlobalMaxBytes) return std::nullopt;

  MemoPicture out;
  out.dib.resize(40 + table + pixels);
  // Fields not set below stay 0; a biClrUsed of 0 stands for a full colour table.
  BITMAPINFOHEADER bih{};
  bih.biSize = 40;
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = bits;
  bih.biCompression = BI_RGB;
  std::memcpy(out.dib.data(), &bih, sizeof bih);
  std::memcpy(out.dib.data() + 40, h + headerSize, table + pixels);
  if (!ParseDib(out.dib.data(), out.dib.size())) return std::nullopt;
  // Clamped from above only: a zero or negative size passes through, and Memo2Bitmap rejects it.
  out.width = std::min(static_cast<int32_t>(Dword(block + kMemoBlockWidth)), width);
  out.height = std::min(static_cast<int32_t>(Dword(block + kMemoBlockHeight)), rows);
  return out;
}

const std::vector<FilterPair>& PictureFileFilter() {
  // Built once, on the first call, and never freed, so the returned reference stays valid until
  // the process ends. A new format needs its own row and an entry in the first row's combined
  // pattern.
  static const std::vector<FilterPair>* table = [] {
    struct Row {
      const char* label;
      const char* pattern;
    };
    static const Row rows[] = {
        {"画像ﾌｧｲﾙ(全て)",
         "*.bmp;*.cal;*.cam;*.cmp;*.eps;*.fax;*.fpx;*.fxs;*.ica;*.img;*.jpg;*.mac;*.msp;*.pcd;*.pct;*.pcx;"
         "*.png;*.psd;*.ras;*.rle;*.tga;*.tif;*.wmf;*.wpg"},
        {"ﾋﾞｯﾄﾏｯﾌﾟﾌｧｲﾙ(*.bmp)", "*.bmp"},
        {"CALS ﾗｽﾀ ﾌｧｲﾙ(*.cal)", "*.cal"},
        {"QV-10 ﾌｧｲﾙ(*.cam)", "*.cam"},
        {"CMP ﾌｧｲﾙ(*.cmp)", "*.cmp"},
        {"PostScript ﾌｧｲﾙ(*.eps)", "*.eps"},
        {"Raw FAX(CCITT) ﾌｧｲﾙ(*.fax)", "*.fax"},
        {"Flash Pix G ﾌｧｲﾙ(*.fpx)", "*.fpx"},
        {"WinFax(CCITT) ﾌｧｲﾙ(*.fxs)", "*.fxs"},
        {"IOCA(CCITT) ﾌｧｲﾙ(*.ica)", "*.ica"},
        {"GEM image ﾌｧｲﾙ(*.img)", "*.img"},
        {"JPEG ﾌｧｲﾙ(*.jpg)", "*.jpg"},
        {"MacPaint ﾌｧｲﾙ(*.mac)", "*.mac"},
        {"Microsoft Paint ﾌｧｲﾙ(*.msp)", "*.msp"},
        {"Kodak Photo-CD ﾌｧｲﾙ(*.pcd)", "*.pcd"},
        {"MacPict ﾌｧｲﾙ(*.pct)", "*.pct"},
        {"ZSoft PCX ﾌｧｲﾙ(*.pcx)", "*.pcx"},
        {"ﾎﾟｰﾀﾌﾞﾙ ﾈｯﾄﾜｰｸ ｸﾞﾗﾌｨｸｽ ﾌｧｲﾙ(*.png)", "*.png"},
        {"Adobe Photoshop 3.0 ﾌｧｲﾙ(*.psd)", "*.psd"},
        {"Sun ﾗｽﾀ ﾌｧｲﾙ(*.ras)", "*.ras"},
        {"ﾋﾞｯﾄﾏｯﾌﾟ(RLE) ﾌｧｲﾙ(*.rle)", "*.rle"},
        {"TARGA ﾌｧｲﾙ(*.tga)", "*.tga"},
        {"TIFF(CCITT) ﾌｧｲﾙ(*.tif)", "*.tif"},
        {"Windows ﾒﾀ ﾌｧｲﾙ(*.wmf)", "*.wmf"},
        {"Word Perfect ﾌｧｲﾙ(*.wpg)", "*.wpg"},
    };
    auto* t = new std::vector<FilterPair>;
    for (const Row& r : rows) t->push_back({Sj(r.label), r.pattern});
    return t;
  }();
  return *table;
}

// Dots in folder names do not count: "C:\a.b\photo.cam" gives ".CAM", "C:\a.b\photo" gives "".
// File2Bmp relies on the upper case to recognise camera files.
std::string UpperExtensionOf(const std::string& pathSjis) {
  const size_t slash = FindLastByte(pathSjis, '/'), back = FindLastByte(pathSjis, '\\');
  size_t start = 0;
  if (slash != std::string::npos) start = slash + 1;
  // Both separators may occur in one path; the later one starts the name.
  if (back != std::string::npos && back + 1 > start) start = back + 1;
  const std::string_view name = std::string_view(pathSjis).substr(start);
  const size_t dot = FindLastByte(name, '.');
  return dot == std::string_view::npos ? std::string() : AsciiUpper(name.substr(dot));
}

}  // namespace qvn::recordutil
