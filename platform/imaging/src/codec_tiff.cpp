// TIFF kinds whose compression settings matter to the save rows: JPEG with
// the row's chroma sampling (YCbCr 1x1, 2x1 or 4x1; grey pictures as one
// grey component) and CCITT modified Huffman (compression 2). Written with
// libtiff into memory; reading stays with the general TIFF reader.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "codec.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

// A growing byte buffer that libtiff writes into as into a file.
struct MemoryFile {
  std::vector<uint8_t>* bytes;
  uint64_t at = 0;
};

MemoryFile& FileOf(thandle_t h) { return *static_cast<MemoryFile*>(h); }

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
  MemoryFile& f = FileOf(h);
  if (n < 0) return -1;
  const uint64_t size = f.bytes->size();
  const uint64_t take = f.at >= size ? 0 : std::min<uint64_t>(uint64_t(n), size - f.at);
  if (take) std::memcpy(buf, f.bytes->data() + f.at, take);
  f.at += take;
  return static_cast<tmsize_t>(take);
}

// No exception may leave through libtiff's C frames: a failed allocation is
// a failed write.
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
  MemoryFile& f = FileOf(h);
  if (n < 0) return -1;
  const uint64_t end = f.at + uint64_t(n);
  if (end > kGlobalMaxBytes) return -1;
  try {
    if (end > f.bytes->size()) f.bytes->resize(end);
  } catch (...) {
    return -1;
  }
  if (n) std::memcpy(f.bytes->data() + f.at, buf, size_t(n));
  f.at = end;
  return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  MemoryFile& f = FileOf(h);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = int64_t(f.at);
  else if (whence == SEEK_END) base = int64_t(f.bytes->size());
  const int64_t to = base + static_cast<int64_t>(off);
  if (to < 0 || uint64_t(to) > kGlobalMaxBytes) return static_cast<toff_t>(-1);
  f.at = uint64_t(to);
  return static_cast<toff_t>(to);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return FileOf(h).bytes->size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages of one write: noted, never printed.
int NoteMessage(TIFF*, void* failed, const char*, const char*, va_list) {
  if (failed) *static_cast<bool*>(failed) = true;
  return 1;
}
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// An open in-memory TIFF being written; closing flushes the directory.
class TiffWriter {
 public:
  explicit TiffWriter(std::vector<uint8_t>* out) : file_{out} {
    out->clear();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, NoteMessage, &failed_);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreMessage, nullptr);
    tif_ = TIFFClientOpenExt("picture", "wm", &file_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~TiffWriter() {
    if (tif_) TIFFClose(tif_);
  }
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;

  TIFF* tif() const { return tif_; }
  bool failed() const { return failed_; }
  // Writes the directory and closes; false when anything failed.
  bool finish() {
    const bool flushed = TIFFWriteDirectory(tif_) == 1;
    TIFFClose(tif_);
    tif_ = nullptr;
    return flushed && !failed_;
  }

 private:
  MemoryFile file_;
  TIFF* tif_ = nullptr;
  bool failed_ = false;
};

enum class Kind { Rgb, Grey, Bilevel };

// The horizontal chroma sampling of a JPEG kind.
uint16_t ChromaSampling(int16_t format) {
  switch (format) {
    case F::TifJpeg422: return 2;
    case F::TifJpeg411: return 4;
    default: return 1;
  }
}

bool SetCommonTags(TIFF* t, const Picture& p, Kind kind) {
  const uint16_t samples = kind == Kind::Rgb ? 3 : 1;
  const float xdpi = float(p.xPelsPerMeter) * 0.0254f, ydpi = float(p.yPelsPerMeter) * 0.0254f;
  return TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width)) &&
         TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height)) &&
         TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(kind == Kind::Bilevel ? 1 : 8)) &&
         TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
         TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH)) &&
         TIFFSetField(t, TIFFTAG_XRESOLUTION, xdpi > 0 ? xdpi : 96.f) &&
         TIFFSetField(t, TIFFTAG_YRESOLUTION, ydpi > 0 ? ydpi : 96.f);
}

// The compression and colour tags of the kind. Order matters for JPEG: the
// colour mode (RGB rows in, YCbCr out) follows the photometric and sampling.
bool SetCompressionTags(TIFF* t, int16_t format, int16_t quality, Kind kind) {
  if (kind == Kind::Bilevel)
    return TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTRLE)) &&
           TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE)) &&
           TIFFSetField(t, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_JPEG))) return false;
  if (kind == Kind::Grey) {
    if (!TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK))) return false;
  } else if (!TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_YCBCR)) ||
             !TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, ChromaSampling(format), uint16_t(1)) ||
             !TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, int(JPEGCOLORMODE_RGB))) {
    return false;
  }
  return TIFFSetField(t, TIFFTAG_JPEGQUALITY, JpegQuality(quality)) == 1;
}

// One picture row as the kind's samples: RGB bytes, grey bytes, or bits
// with ink set.
void FillRow(const Picture& p, int32_t y, Kind kind, std::vector<uint8_t>* line) {
  const uint8_t* r = p.row(y);
  if (kind == Kind::Bilevel) {
    std::fill(line->begin(), line->end(), 0);
    for (int32_t x = 0; x < p.width; ++x)
      if (Ink(p, r, x)) (*line)[size_t(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    return;
  }
  if (kind == Kind::Grey) {
    std::memcpy(line->data(), r, size_t(p.width));
    return;
  }
  uint8_t* o = line->data();
  for (int32_t x = 0; x < p.width; ++x, o += 3) {
    if (p.bits == 24 || p.bits == 32) {
      const uint8_t* s = r + size_t(x) * (p.bits / 8);
      o[0] = s[2];
      o[1] = s[1];
      o[2] = s[0];
    } else {
      const uint32_t c = RawToRgb(p, GetRaw(p, r, x));
      o[0] = static_cast<uint8_t>(c >> 16);
      o[1] = static_cast<uint8_t>(c >> 8);
      o[2] = static_cast<uint8_t>(c);
    }
  }
}

int16_t WriteTiff(const Picture& p, int16_t format, int16_t quality, Kind kind, std::vector<uint8_t>* out) {
  if (p.width > 0xFFFF || p.height > 0xFFFF) return E::TooLarge;
  TiffWriter w(out);
  TIFF* t = w.tif();
  if (!t) return E::Failure;
  if (!SetCommonTags(t, p, kind) || !SetCompressionTags(t, format, quality, kind)) return E::Failure;
  // The codec's own strip height (for JPEG a whole number of sample blocks).
  if (!TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0))) return E::Failure;
  const size_t lineBytes =
      kind == Kind::Bilevel ? (size_t(p.width) + 7) / 8 : size_t(p.width) * (kind == Kind::Rgb ? 3 : 1);
  if (TIFFScanlineSize64(t) != lineBytes) return E::Failure;
  std::vector<uint8_t> line(lineBytes);
  for (int32_t y = 0; y < p.height; ++y) {
    FillRow(p, y, kind, &line);
    if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) != 1) return E::Failure;
  }
  if (!w.finish() || out->empty()) return E::Failure;
  return E::Ok;
}

}  // namespace

int16_t EncodeTiffKind(const Picture& p, int16_t format, int16_t quality, std::vector<uint8_t>* out) {
  Kind kind;
  switch (format) {
    case F::TifCcitt:
      if (p.bits != 1) return E::BitsNotSupported;
      kind = Kind::Bilevel;
      break;
    case F::TifJpeg: case F::TifJpeg422: case F::TifJpeg411:
      kind = p.bits == 8 && SamePalette(p.palette, GreyPalette(8)) ? Kind::Grey : Kind::Rgb;
      break;
    default:
      return E::FormatNotSupported;
  }
  try {
    return WriteTiff(p, format, quality, kind, out);
  } catch (const std::bad_alloc&) {
    out->clear();
    return E::NoMemory;
  }
}

}  // namespace qvn::img
