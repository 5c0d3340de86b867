// The formats GraphicsMagick reads and writes. The library is set up once,
// without its signal handlers, with one thread and the platform's pixel
// limit, and without any outside program; each read is bound to its coder
// so that no other parser sees the bytes.
#include <Magick++.h>
#include <magick/api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "../src/codec.h"
#include "qvn/imaging.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;
namespace F = imaging_format;

// The library runs outside programs for what it cannot read itself, as its
// delegate table says: PostScript through Ghostscript (without a time limit),
// IFF pictures through netpbm, raw camera files, and more. A picture file
// must never start a program, so the table is loaded now (it is read once,
// on first need, and kept) and every entry is made unusable in place: names
// that match no format, no command. False when an entry could still run.
bool TurnOffDelegates() {
  MagickLib::ExceptionInfo ex;
  MagickLib::GetExceptionInfo(&ex);
  // "*" answers the first entry of the loaded table.
  auto* entry = const_cast<MagickLib::DelegateInfo*>(MagickLib::GetDelegateInfo("*", "*", &ex));
  MagickLib::DestroyExceptionInfo(&ex);
  while (entry && entry->previous) entry = entry->previous;
  auto unmatchable = [](char* name) {
    if (name) std::memset(name, '-', std::strlen(name));
  };
  for (MagickLib::DelegateInfo* d = entry; d; d = d->next) {
    unmatchable(d->decode);
    unmatchable(d->encode);
    if (d->commands) d->commands[0] = '\0';
  }
  for (const MagickLib::DelegateInfo* d = entry; d; d = d->next)
    if (d->commands && d->commands[0]) return false;
  for (const char* name : {"ps", "eps", "pdf", "gs-color", "gs-mono", "ilbm", "dcraw", "hpgl", "mpeg", "pnm"}) {
    MagickLib::GetExceptionInfo(&ex);
    const bool found = MagickLib::GetDelegateInfo(name, nullptr, &ex) || MagickLib::GetDelegateInfo(nullptr, name, &ex);
    MagickLib::DestroyExceptionInfo(&ex);
    if (found) return false;
  }
  return true;
}

// Set when a read met content it must refuse (see RefuseEmbedded).
thread_local bool metRefusedContent = false;

MagickLib::Image* RefuseEmbedded(const MagickLib::ImageInfo*, MagickLib::ExceptionInfo*) {
  metRefusedContent = true;
  return nullptr;
}

// Some formats embed pictures of any other kind, read by whichever coder
// their bytes suggest. PostScript and PDF would be interpreted without our
// time limit, and scene descriptions (SVG, MVG, MSL) and URLs name other
// files to read: their readers are replaced by a refusal that the read turns
// into "format not supported". Their writers stay.
void RefuseEmbeddedReaders() {
  for (const char* name : {"PS", "EPS", "EPSF", "EPSI", "EPI", "EPT", "EPT2", "EPT3", "PDF", "EPDF", "SVG", "SVGZ",
                           "MVG", "MSL", "HTTP", "FTP", "FILE", "URL"}) {
    MagickLib::ExceptionInfo ex;
    MagickLib::GetExceptionInfo(&ex);
    auto* info = const_cast<MagickLib::MagickInfo*>(MagickLib::GetMagickInfo(name, &ex));
    MagickLib::DestroyExceptionInfo(&ex);
    if (info) info->decoder = RefuseEmbedded;
  }
}

// True when the library is set up and safe to use.
bool EnsureMagick() {
  static const bool usable = [] {
    MagickLib::ExceptionInfo ex;
    MagickLib::GetExceptionInfo(&ex);
    MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &ex);
    MagickLib::DestroyExceptionInfo(&ex);
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, static_cast<MagickLib::magick_int64_t>(kMaxDibPixels));
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 65535);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 65535);
    // Never spill a pixel cache to disk.
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
    RefuseEmbeddedReaders();
    if (TurnOffDelegates()) return true;
    std::fprintf(stderr, "imaging: the picture library could still start programs; its formats are off\n");
    return false;
  }();
  return usable;
}

constexpr unsigned kPhotoCdBase = 3;

const char* CoderOf(int16_t format) {
  switch (format) {
    case F::Pcx: return "PCX";
    case F::Gif: return "GIF";
    case F::Tif: case F::TifJpeg: case F::TifJpeg411: case F::TifJpeg422: case F::TifCcitt:
    case F::TifCcittG3_1D: case F::TifCcittG3_2D: case F::TifCcittG4: case F::ExifTifRgb:
    case F::ExifTifYcc:
      return "TIFF";
    case F::Tga: return "TGA";
    case F::Wmf: return "WMF";
    case F::Cals: return "CALS";
    case F::MacPaint: return "MAC";
    case F::Wpg: return "WPG";
    case F::SunRaster: return "SUN";
    case F::Pict: return "PICT";
    case F::PhotoCd: return "PCD";
    case F::Png: return "PNG";
    case F::Psd: return "PSD";
    case F::Eps: return "EPS";
    case F::FaxG3_1D: return "FAX";
    default: return nullptr;
  }
}

uint8_t Q8(Magick::Quantum q) { return static_cast<uint8_t>(q * 255u / MaxRGB); }

uint16_t BitsForColors(size_t n) { return n <= 2 ? 1 : (n <= 16 ? 4 : 8); }

bool IsGreyRamp(const std::vector<RGBQUAD>& pal) { return SamePalette(pal, GreyPalette(8)); }
bool IsBlackWhite(const std::vector<RGBQUAD>& pal) {
  if (pal.size() != 2) return false;
  auto is = [](const RGBQUAD& q, uint8_t v) { return q.rgbRed == v && q.rgbGreen == v && q.rgbBlue == v; };
  return (is(pal[0], 0) && is(pal[1], 255)) || (is(pal[0], 255) && is(pal[1], 0));
}

// The picture of a read image. headerBits, when the format's header tells
// it (HeaderBits), fixes the depth, so that a load gives what the file
// information said; otherwise the depth follows the image's content.
int16_t FromImage(Magick::Image& img, uint16_t headerBits, Picture* out) {
  const uint64_t w = img.columns(), h = img.rows();
  if (!w || !h) return E::Corrupt;
  if (w * h > kMaxDibPixels) return E::TooLarge;
  // Ink samples (a separated TIFF) become light by the library's own
  // transform; its pixels would otherwise be read as red, green and blue.
  if (img.colorSpace() == MagickLib::CMYKColorspace) img.colorSpace(MagickLib::RGBColorspace);
  const bool matte = img.matte() || headerBits == 32;
  const bool pseudo = img.classType() == MagickLib::PseudoClass && img.colorMapSize() > 0 &&
                      img.colorMapSize() <= 256 && !matte;
  uint16_t bits = matte ? 32 : 24;
  if (pseudo) {
    bits = std::max(BitsForColors(img.colorMapSize()), headerBits);
  } else if (headerBits) {
    bits = headerBits;
  } else if (!matte) {
    const auto t = img.type();
    if (t == MagickLib::BilevelType) bits = 1;
    else if (t == MagickLib::GrayscaleType) bits = 8;
  }
  Picture p;
  if (int16_t rc = Allocate(&p, static_cast<int32_t>(w), static_cast<int32_t>(h), bits, true)) return rc;
  if (pseudo) {
    p.palette.resize(img.colorMapSize());
    for (size_t i = 0; i < p.palette.size(); ++i) {
      const Magick::Color c = img.colorMap(static_cast<unsigned>(i));
      p.palette[i] = RGBQUAD{Q8(c.blueQuantum()), Q8(c.greenQuantum()), Q8(c.redQuantum()), 0};
    }
  } else if (bits == 1) {
    p.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  }
  for (int32_t y = 0; y < p.height; ++y) {
    const Magick::PixelPacket* px = img.getConstPixels(0, y, static_cast<unsigned>(w), 1);
    if (!px) return E::Corrupt;
    const Magick::IndexPacket* idx = pseudo ? img.getConstIndexes() : nullptr;
    uint8_t* r = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) {
      const Magick::PixelPacket& c = px[x];
      if (pseudo) {
        const uint32_t i = idx ? idx[x] : 0;
        SetRaw(p, r, x, i < p.palette.size() ? i : 0);
      } else if (bits == 1) {
        SetRaw(p, r, x, Q8(c.red) >= 128 ? 1 : 0);
      } else if (bits == 8) {
        r[x] = Q8(c.red);
      } else if (bits == 24) {
        r[x * 3] = Q8(c.blue);
        r[x * 3 + 1] = Q8(c.green);
        r[x * 3 + 2] = Q8(c.red);
      } else {
        r[x * 4] = Q8(c.blue);
        r[x * 4 + 1] = Q8(c.green);
        r[x * 4 + 2] = Q8(c.red);
        r[x * 4 + 3] = static_cast<uint8_t>(255 - Q8(c.opacity));
      }
    }
  }
  *out = std::move(p);
  return E::Ok;
}

// The depth a load gives, from the header of a PNG or TIFF file: what
// FromImage makes of the image the library reads from it. 0 when the header
// does not tell (other formats, or damage the read will report).
uint16_t HeaderBits(const uint8_t* d, size_t size, int16_t format);

// The control's code for an error of the library, by its kind: a coder or
// module this build lacks, a resource limit, or damaged data.
int16_t CodeOf(const Magick::Exception& e) {
  if (dynamic_cast<const Magick::ErrorMissingDelegate*>(&e) || dynamic_cast<const Magick::ErrorModule*>(&e) ||
      dynamic_cast<const Magick::ErrorDelegate*>(&e))
    return E::FormatNotSupported;
  if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) || dynamic_cast<const Magick::ErrorCache*>(&e))
    return E::TooLarge;
  return E::Corrupt;
}

// Whether this build of the library has the coder, for reading or writing.
// A blob read with a missing coder fails as a blob error, which would tell
// it apart from damaged data only by its text.
bool HasCoder(const char* coder, bool write) {
  MagickLib::ExceptionInfo ex;
  MagickLib::GetExceptionInfo(&ex);
  const MagickLib::MagickInfo* info = MagickLib::GetMagickInfo(coder, &ex);
  MagickLib::DestroyExceptionInfo(&ex);
  return info && (write ? info->encoder != nullptr : info->decoder != nullptr);
}

// The header's facts through the library's ping, straight from the caller's
// bytes (which may be a mapped file: a copy would read all of it).
int16_t Ping(const uint8_t* d, size_t size, int16_t format, const char* coder, int32_t page, Magick::Image* img) {
  MagickLib::ImageInfo* info = MagickLib::CloneImageInfo(nullptr);
  if (!info) return E::NoMemory;
  std::snprintf(info->magick, sizeof info->magick, "%s", coder);
  // "CODER:" binds the ping to the coder, as it binds reads.
  std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
  // One image, as Magick++ reads one: the page asked for (the base
  // resolution of a Photo-CD pack).
  info->subimage = format == F::PhotoCd ? kPhotoCdBase : static_cast<unsigned long>(std::max(page, 1) - 1);
  info->subrange = 1;
  MagickLib::ExceptionInfo ex;
  MagickLib::GetExceptionInfo(&ex);
  MagickLib::Image* image = MagickLib::PingBlob(info, d, size, &ex);
  const MagickLib::ExceptionType severity = ex.severity;
  MagickLib::DestroyExceptionInfo(&ex);
  MagickLib::DestroyImageInfo(info);
  if (!image) {
    if (severity == MagickLib::MissingDelegateError || severity == MagickLib::ModuleError) return E::FormatNotSupported;
    if (severity == MagickLib::ResourceLimitError) return E::TooLarge;
    return page > 1 ? E::NoPage : E::Corrupt;
  }
  // The image of the page asked for is kept. A coder that knows pages
  // gives that one (its scene number is the page's); others give their
  // images from the first on, a format of one picture its only one,
  // whatever page was asked for.
  MagickLib::Image* kept = image;
  if (format != F::PhotoCd && page > 1) {
    while (kept && kept->scene != static_cast<unsigned long>(page - 1)) kept = kept->next;
    if (!kept) {
      MagickLib::DestroyImageList(image);
      return E::NoPage;
    }
  }
  MagickLib::Image* rest = kept == image ? kept->next : image;
  if (kept->previous) kept->previous->next = kept->next;
  if (kept->next) kept->next->previous = kept->previous;
  kept->next = kept->previous = nullptr;
  if (rest) MagickLib::DestroyImageList(rest);
  *img = Magick::Image(kept);
  return E::Ok;
}

// The most pixel cache one read may take. The library keeps every pixel at
// its own sample size whatever the file's depth, so a tiny file can claim
// gigabytes; such a picture is refused from its header before any pixel.
constexpr uint64_t kMaxPixelCacheBytes = uint64_t{1} << 30;

// The bytes of the library's pixel cache for a pinged image: one pixel
// packet (four samples of the installed library's quantum) per pixel, and
// an index sample more where the library keeps indexes (colour-mapped and
// CMYK images).
uint64_t PixelCacheBytes(const Magick::Image& img) {
  const MagickLib::Image* i = img.constImage();
  const bool indexed = i->storage_class == MagickLib::PseudoClass || i->colorspace == MagickLib::CMYKColorspace;
  const uint64_t perPixel = sizeof(MagickLib::PixelPacket) + (indexed ? sizeof(MagickLib::IndexPacket) : 0);
  return uint64_t(img.columns()) * img.rows() * perPixel;
}

int16_t ReadWithCoder(const uint8_t* d, size_t size, const char* coder, int16_t format, int32_t page,
                      bool pingOnly, Magick::Image* img) {
  if (!HasCoder(coder, false)) return E::FormatNotSupported;
  if (pingOnly) {
    if (int16_t rc = Ping(d, size, format, coder, 1, img)) return rc;
    if (!img->isValid() || img->columns() == 0 || img->rows() == 0) return E::Corrupt;
    return uint64_t(img->columns()) * img->rows() > kMaxDibPixels ? int16_t{E::TooLarge} : int16_t{E::Ok};
  }
  {
    // The header first: what the read would cost.
    Magick::Image header;
    if (int16_t rc = Ping(d, size, format, coder, page, &header)) return rc;
    if (!header.isValid() || header.columns() == 0 || header.rows() == 0) return page > 1 ? E::NoPage : E::Corrupt;
    if (uint64_t(header.columns()) * header.rows() > kMaxDibPixels || PixelCacheBytes(header) > kMaxPixelCacheBytes)
      return E::TooLarge;
  }
  try {
    img->quiet(true);
    img->magick(coder);
    // "CODER:" binds the read to the coder; else the library picks another
    // one by the bytes' signature.
    img->fileName(std::string(coder) + ":");
    // Metafiles draw at the display's 96 dots per inch.
    if (format == F::Wmf) img->density(Magick::Geometry(96, 96));
    if (format == F::PhotoCd) {
      // The third resolution of the image pack is the base (768 x 512), the
      // size the file information gives.
      img->subImage(kPhotoCdBase);
      img->subRange(1);
    } else if (page > 1) {
      img->subImage(static_cast<unsigned>(page - 1));
      img->subRange(1);
    }
    Magick::Blob blob(d, size);
    if (pingOnly) img->ping(blob);
    else img->read(blob);
  } catch (const Magick::Warning&) {
    // A readable picture with a complaint: keep it when it has pixels.
  } catch (const Magick::Exception& e) {
    const int16_t code = CodeOf(e);
    return code == E::Corrupt && page > 1 ? int16_t{E::NoPage} : code;
  } catch (...) {
    return E::Corrupt;
  }
  if (!img->isValid() || img->columns() == 0 || img->rows() == 0) return page > 1 ? E::NoPage : E::Corrupt;
  if (uint64_t(img->columns()) * img->rows() > kMaxDibPixels) return E::TooLarge;
  return E::Ok;
}

int16_t ReadImage(const uint8_t* d, size_t size, int16_t format, int32_t page, bool pingOnly,
                  Magick::Image* img) {
  const char* coder = CoderOf(format);
  if (!coder || !EnsureMagick()) return E::FormatNotSupported;
  metRefusedContent = false;
  const int16_t rc = ReadWithCoder(d, size, coder, format, page, pingOnly, img);
  if (metRefusedContent) return E::FormatNotSupported;
  return rc;
}

// A raw CCITT stream wrapped into a one-strip TIFF, so that the TIFF reader's
// fax decoders read it.
std::vector<uint8_t> WrapRawFax(const uint8_t* d, size_t size, int16_t format, int32_t w, int32_t h) {
  std::vector<uint8_t> t;
  auto p16 = [&](uint16_t v) { t.push_back(uint8_t(v)); t.push_back(uint8_t(v >> 8)); };
  auto p32 = [&](uint32_t v) { p16(uint16_t(v)); p16(uint16_t(v >> 16)); };
  const uint16_t entries = 9;
  t = {'I', 'I', 42, 0};
  p32(8);
  p16(entries);
  const uint32_t dataOff = 8 + 2 + entries * 12 + 4;
  auto tag = [&](uint16_t id, uint16_t type, uint32_t value) {
    p16(id);
    p16(type);
    p32(1);
    if (type == 3) {
      p16(uint16_t(value));
      p16(0);
    } else {
      p32(value);
    }
  };
  tag(256, 4, static_cast<uint32_t>(w));
  tag(257, 4, static_cast<uint32_t>(h));
  tag(258, 3, 1);
  tag(259, 3, format == F::FaxG4 ? 4 : 3);
  tag(262, 3, 0);  // white is zero
  tag(273, 4, dataOff);
  tag(278, 4, static_cast<uint32_t>(h));
  tag(279, 4, static_cast<uint32_t>(size));
  if (format == F::FaxG4) tag(293, 4, 0);
  else tag(292, 4, format == F::FaxG3_2D ? 1 : 0);
  p32(0);
  t.insert(t.end(), d, d + size);
  return t;
}

// The TIFF kinds differ by the first directory's compression.
int16_t TiffKind(const uint8_t* d, size_t size) {
  if (size < 8) return F::Tif;
  const bool le = d[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 > size ? 0 : (le ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const uint32_t ifd = u32(4);
  if (ifd < 8 || ifd > size - 2) return F::Tif;
  const uint32_t n = u16(ifd);
  uint32_t compression = 1, t4 = 0;
  for (uint32_t i = 0; i < n && ifd + 2 + (i + 1) * 12 <= size; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2);
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 259) compression = value;
    if (tag == 292) t4 = value;
  }
  switch (compression) {
    case 2: return F::TifCcitt;
    case 3: return (t4 & 1) ? F::TifCcittG3_2D : F::TifCcittG3_1D;
    case 4: return F::TifCcittG4;
    case 6: case 7: return F::TifJpeg;
    default: return F::Tif;
  }
}

uint16_t PngHeaderBits(const uint8_t* d, size_t size) {
  auto be32 = [&](size_t at) { return (uint32_t(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3]; };
  if (size < 33 || std::memcmp(d + 12, "IHDR", 4) != 0) return 0;
  const uint8_t depth = d[24], type = d[25];
  // A transparency chunk before the data makes any kind 32 bits.
  for (size_t at = 33; at + 8 <= size;) {
    const uint32_t len = be32(at);
    if (std::memcmp(d + at + 4, "tRNS", 4) == 0) return 32;
    if (std::memcmp(d + at + 4, "IDAT", 4) == 0 || len > size) break;
    at += 12 + size_t(len);
  }
  switch (type) {
    case 0: return depth == 1 ? 1 : (depth <= 4 ? 4 : 8);  // grey
    case 2: return 24;                                       // RGB
    case 3: return depth == 1 ? 1 : (depth <= 4 ? 4 : 8);  // palette
    case 4: case 6: return 32;                               // with alpha
    default: return 0;
  }
}

uint16_t TiffHeaderBits(const uint8_t* d, size_t size) {
  if (size < 8) return 0;
  const bool le = d[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 > size ? 0 : (le ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const uint32_t ifd = u32(4);
  if (ifd < 8 || ifd > size - 2) return 0;
  const uint32_t n = u16(ifd);
  uint32_t bps = 1, spp = 1, photometric = 2, extra = 0;
  for (uint32_t i = 0; i < n && ifd + 2 + (i + 1) * 12 <= size; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    // Several 16-bit values that do not fit the entry lie elsewhere: the first.
    if (type == 3 && count > 2) value = u16(u32(e + 8));
    if (tag == 258) bps = value;
    if (tag == 277) spp = value;
    if (tag == 262) photometric = value;
    if (tag == 338) extra = count;
  }
  if (!bps || !spp) return 0;
  if (extra || ((photometric == 0 || photometric == 1) && spp >= 2) || (photometric == 2 && spp >= 4))
    return 32;
  switch (photometric) {
    case 0: case 1: case 3: return bps == 1 ? 1 : (bps <= 4 ? 4 : 8);
    default: return 24;
  }
}

// Whether the bytes can hold the picture their header declares, before the
// library is asked for its memory: uncompressed data needs every pixel's
// bytes, and where a format caps its compression the file needs at least
// the bytes of the longest runs. A header that lies is refused (a 34-byte
// file must not cost gigabytes).
bool SizeJustified(const uint8_t* d, size_t size, int16_t format) {
  auto le16 = [d](size_t at) { return uint32_t(d[at] | (d[at + 1] << 8)); };
  auto be32 = [d](size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
  };
  if (format == F::Tga) {
    if (size < 18) return false;
    const uint32_t type = d[2], width = le16(12), height = le16(14), depth = d[16];
    const uint64_t mapBytes = d[1] ? uint64_t(le16(5)) * ((d[7] + 7u) / 8u) : 0;
    const uint64_t at = 18ull + d[0] + mapBytes;
    if (at > size) return false;
    const uint64_t pixels = uint64_t(width) * height, pixelBytes = std::max(1u, (depth + 7) / 8);
    const uint64_t data = size - at;
    if (type >= 1 && type <= 3) return data >= pixels * pixelBytes;
    // A run-length packet is a count byte and one pixel for at most 128.
    if (type >= 9 && type <= 11) return data >= (pixels + 127) / 128 * (1 + pixelBytes);
    return true;
  }
  if (format == F::SunRaster) {
    if (size < 32) return false;
    const uint64_t width = be32(4), height = be32(8), depth = be32(12), type = be32(20), mapBytes = be32(28);
    if (32 + mapBytes > size) return false;
    const uint64_t row = ((width * depth + 15) / 16) * 2, data = size - 32 - mapBytes;
    if (type == 0 || type == 1 || type == 3) return data >= row * height;
    // Run-length: three bytes repeat one byte at most 256 times.
    if (type == 2) return data >= (row * height + 255) / 256 * 3;
    return true;
  }
  if (format == F::Pcx) {
    if (size < 128) return false;
    if (le16(10) < le16(6)) return true;  // the library refuses such a header itself
    const uint64_t height = uint64_t(le16(10)) - le16(6) + 1;
    const uint64_t bytes = uint64_t(le16(66)) * std::max<uint32_t>(1, d[65]) * height;
    if (d[2] == 0) return size - 128 >= bytes;
    // Run-length: two bytes repeat one byte at most 63 times.
    return size - 128 >= (bytes + 62) / 63 * 2;
  }
  return true;
}

uint16_t HeaderBits(const uint8_t* d, size_t size, int16_t format) {
  if (format == F::Png) return PngHeaderBits(d, size);
  if (CoderOf(format) && std::strcmp(CoderOf(format), "TIFF") == 0) return TiffHeaderBits(d, size);
  return 0;
}

class MagickCodecImpl final : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t format, FileInfo* info) override {
    if (!EnsureMagick()) return E::FormatNotSupported;
    Magick::Image img;
    if (int16_t rc = ReadImage(d, size, format, 1, true, &img)) return rc;
    info->format = format;
    info->width = static_cast<int32_t>(img.columns());
    info->height = static_cast<int32_t>(img.rows());
    if (const uint16_t bits = HeaderBits(d, size, format)) info->bits = bits;
    else if (img.matte()) info->bits = 32;
    else if (img.classType() == MagickLib::PseudoClass && img.colorMapSize() > 0 && img.colorMapSize() <= 256)
      info->bits = BitsForColors(img.colorMapSize());
    else if (img.depth() == 1) info->bits = 1;
    else info->bits = 24;
    if (format == F::Tif) info->format = TiffKind(d, size);
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t format, const DecodeOptions& opt,
                 Picture* out) override {
    if (!EnsureMagick()) return E::FormatNotSupported;
    Magick::Image img;
    if (format == F::FaxG3_1D || format == F::FaxG3_2D || format == F::FaxG4) {
      if (opt.rawWidth <= 0 || opt.rawHeight <= 0 || opt.rawWidth > 65535 || opt.rawHeight > 65535)
        return E::LoadInfoMissing;
      const std::vector<uint8_t> tiff = WrapRawFax(d, size, format, opt.rawWidth, opt.rawHeight);
      if (int16_t rc = ReadImage(tiff.data(), tiff.size(), F::Tif, 1, false, &img)) return rc;
    } else if (!SizeJustified(d, size, format)) {
      return E::Corrupt;
    } else if (int16_t rc = ReadImage(d, size, format, opt.page, false, &img)) {
      return rc;
    }
    try {
      return FromImage(img, HeaderBits(d, size, format), out);
    } catch (...) {
      return E::Corrupt;
    }
  }

  int16_t Encode(const Picture& pic, int16_t format, int16_t,
                 std::vector<uint8_t>* out) override {
    const char* coder = CoderOf(format);
    if (!coder || !EnsureMagick() || !HasCoder(coder, true)) return E::FormatNotSupported;
    try {
      // Top-down BGR(A) rows for the library.
      const int n = pic.bits == 32 ? 4 : 3;
      std::vector<uint8_t> buf(size_t(pic.width) * pic.height * n);
      for (int32_t y = 0; y < pic.height; ++y) {
        const uint8_t* r = pic.row(y);
        uint8_t* o = buf.data() + size_t(y) * pic.width * n;
        for (int32_t x = 0; x < pic.width; ++x) {
          if (pic.bits == 24 || pic.bits == 32) {
            std::memcpy(o + x * n, r + x * n, n);
            if (n == 4) o[x * 4 + 3] = 255;
          } else {
            const uint32_t c = RawToRgb(pic, GetRaw(pic, r, x));
            o[x * 3] = uint8_t(c);
            o[x * 3 + 1] = uint8_t(c >> 8);
            o[x * 3 + 2] = uint8_t(c >> 16);
          }
        }
      }
      Magick::Image img(static_cast<unsigned>(pic.width), static_cast<unsigned>(pic.height),
                        n == 4 ? "BGRA" : "BGR", Magick::CharPixel, buf.data());
      img.quiet(true);
      img.depth(8);
      if (n == 4) img.matte(false);
      if (pic.bits == 1 && IsBlackWhite(pic.palette)) {
        img.type(MagickLib::BilevelType);
      } else if (pic.bits == 8 && IsGreyRamp(pic.palette)) {
        img.type(MagickLib::GrayscaleType);
      } else if (pic.bits <= 8) {
        img.quantizeDither(false);
        img.quantizeColors(static_cast<unsigned>(pic.palette.size()));
        img.quantize();
        img.type(MagickLib::PaletteType);
      }
      if (format == F::Eps) {
        // One pixel per point, the resolution PostScript is read back at, so
        // that a picture keeps its pixel size.
        img.density(Magick::Geometry(72, 72));
      } else {
        img.density(Magick::Geometry(static_cast<unsigned>(pic.xPelsPerMeter * 254 / 10000),
                                     static_cast<unsigned>(pic.yPelsPerMeter * 254 / 10000)));
      }
      img.resolutionUnits(MagickLib::PixelsPerInchResolution);
      switch (format) {
        case F::Tif: img.compressType(MagickLib::LZWCompression); break;
        case F::TifCcittG3_1D: img.compressType(MagickLib::FaxCompression); break;
        case F::TifCcittG3_2D:
          img.compressType(MagickLib::FaxCompression);
          img.defineValue("tiff", "group-three-options", "1");
          break;
        case F::TifCcittG4: img.compressType(MagickLib::Group4Compression); break;
        case F::Png: img.quality(95); break;
        default: break;
      }
      if ((format == F::TifCcittG3_1D || format == F::TifCcittG3_2D ||
           format == F::TifCcittG4 || format == F::FaxG3_1D || format == F::Cals ||
           format == F::MacPaint) && pic.bits != 1)
        return E::BitsNotSupported;
      img.magick(coder);
      Magick::Blob blob;
      img.write(&blob);
      const uint8_t* data = static_cast<const uint8_t*>(blob.data());
      out->assign(data, data + blob.length());
      return out->empty() ? E::Failure : E::Ok;
    } catch (const Magick::Exception& e) {
      const int16_t code = CodeOf(e);
      return code == E::Corrupt ? int16_t{E::Failure} : code;
    } catch (...) {
      return E::Failure;
    }
  }
};

}  // namespace

}  // namespace qvn::img

extern "C" QVN_EXPORT qvn::img::Codec* qvn_magick_codec() {
  static qvn::img::MagickCodecImpl codec;
  return &codec;
}
