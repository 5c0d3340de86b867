/*
 * Checks the placeable header of a metafile and looks up display names for format codes.
 * CheckWmfHeader reads the header bytes itself and tests key, checksum, units and size in that
 * order, returning the first failure. GetFormatName searches a constant table; the two functions
 * share no state.
 */
#include "formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "qvn/text/text.h"

namespace snpfile {

int CheckWmfHeader(const std::string& nativePath) {
  // O_NONBLOCK keeps the open from hanging when the path names a fifo without a writer.
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kWmfCannotOpen;
  uint8_t h[22] = {};
  size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the header is full. End of
  // file or an error stops it and leaves the rest zero; an empty file thus has key 0 and is
  // reported as not placeable.
  while (got < sizeof h) {
    ssize_t n = read(fd, h + got, sizeof h - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // Builds each word from its bytes, low byte first, so neither host byte order nor alignment
  // matters.
  auto u16 = [&](int at) { return static_cast<uint16_t>(h[at] | (h[at + 1] << 8)); };
  auto s16 = [&](int at) { return static_cast<int16_t>(u16(at)); };
  const uint32_t key = static_cast<uint32_t>(u16(0)) | (static_cast<uint32_t>(u16(2)) << 16);
  if (key != 0x9AC6CDD7u) return kWmfNotPlaceable;
  uint16_t sum = 0;
  // XORs the ten words at offsets 0 to 18; the word at offset 20 holds the expected result.
  for (int i = 0; i < 10; ++i) sum ^= u16(i * 2);
  if (sum != u16(20)) return kWmfBadChecksum;
  // Accepting only these values also rules out zero before the divisions below.
  const int units = u16(14);
  if (units != 72 && units != 96 && units != 300 && units != 576 && units != 1000) return kWmfBadUnits;
  // The corners are signed and may be given in either order, hence the absolute difference.
  const int width = std::abs(s16(10) - s16(6));
  const int height = std::abs(s16(12) - s16(8));
  // Scales to 96 units per inch: a width of 5000 at 1000 units per inch becomes 480. The product
  // stays below 6.3 million, so int is wide enough.
  if (width * 96 / units > 4095 || height * 96 / units > 4095) return kWmfTooLarge;
  return kWmfOk;
}

namespace {

struct FormatName {
  int code;
  const char* utf8;
};

constexpr FormatName kFormatNames[] = {
    {1, "ZSoft PCX"},
    {2, "CompuServe GIF"},
    {3, "TIFF(TIFF,TIFLZW,CCITT)"},
    {4, "TARGA"},
    {5, "CMP圧縮(24 -ﾋﾞｯﾄまたは8 -ﾋﾞｯﾄ)"},
    {6, "Windows BMP"},
    {10, "JPEG互換(YUV 4:4:4,4:2:2,4:1:1ｶﾗｰｽﾍﾟｰｽ)"},
    {11, "TIFF,JPEG圧縮(YUV 4:4:4,4:2:2,4:1:1ｶﾗｰｽﾍﾟｰｽ)"},
    {14, "OS/2 BMP version 1.x"},
    {15, "Windows Meta File"},
    {16, "Encapsulated PostScript"},
    {26, "CMP 1 -ﾋﾞｯﾄ圧縮"},
    {30, "CMP圧縮なし"},
    {50, "CALS Raster"},
    {51, "MacPaint"},
    {52, "GEM Image"},
    {53, "Microsoft Paint"},
    {54, "WordPerfect"},
    {55, "Sun Raster"},
    {56, "Macintosh Pict"},
    {57, "Kodak PhotoCD"},
    {63, "Encapsulated PostScript,TIFF形式"},
    {66, "FAX,CCITT Group3,1次元"},
    {67, "FAX,CCITT Group3,2次元"},
    {68, "FAX,CCITT Group4"},
    {69, "WinFax,CCITT Group3 1次元"},
    {70, "WinFax,CCITT Group4"},
    {71, "IOCA,CCITT Group3,1次元"},
    {72, "IOCA,CCITT Group3,2次元"},
    {73, "IOCA,CCITT Group4"},
    {74, "OS/2 BMP version 2.x"},
    {75, "Portable Network Graphics"},
    {76, "Adobe Photoshop 3.0"},
    {77, "IOCA,CCITT Group3,1次元,MO:DCAなし"},
    {78, "IOCA,CCITT Group3,2次元,MO:DCAなし"},
    {79, "IOCA,CCITT Group4,MO:DCAなし"},
    {96, "Exif TIFF,RGBｶﾗｰｽﾍﾟｰｽ"},
    {97, "Exif TIFF,YCbCrｶﾗｰｽﾍﾟｰｽ"},
    {98, "Exif JPEG"},
};
static_assert(sizeof kFormatNames / sizeof kFormatNames[0] == 39);

}  // namespace

const char* GetFormatName(int code) {
  for (const FormatName& f : kFormatNames) {
    if (f.code == code) return qvn::Sj(f.utf8);
  }
  return "";
}

}  // namespace snpfile
