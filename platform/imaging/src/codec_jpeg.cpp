// JPEG (formats 10, 21, 23 and the Exif form 98) through TurboJPEG, decoded
// straight into the picture's bottom-up rows.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec.h"
#include "qvn/imaging.h"

namespace qvn::img {


namespace {

namespace E = imaging_error;
namespace F = imaging_format;

#ifndef TJFLAG_LIMITSCANS
#define TJFLAG_LIMITSCANS 0
#endif

struct Handle {
  tjhandle h;
  explicit Handle(bool compress) : h(compress ? tjInitCompress() : tjInitDecompress()) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
};

tjhandle Decompressor() {
  thread_local Handle handle(false);
  return handle.h;
}
tjhandle Compressor() {
  thread_local Handle handle(true);
  return handle.h;
}

// An APP1 segment holding "Exif" right after the start marker (or after a
// JFIF APP0).
bool HasExif(const uint8_t* d, size_t size) {
  size_t pos = 2;
  for (int seg = 0; seg < 4 && pos + 4 <= size; ++seg) {
    if (d[pos] != 0xFF) return false;
    const uint8_t marker = d[pos + 1];
    const size_t len = (size_t(d[pos + 2]) << 8) | d[pos + 3];
    if (marker == 0xE1 && len >= 8 && pos + 10 <= size && std::memcmp(d + pos + 4, "Exif\0\0", 6) == 0)
      return true;
    if (marker < 0xE0 || marker > 0xEF) return false;
    pos += 2 + len;
  }
  return false;
}

int16_t FormatOf(const uint8_t* d, size_t size, int subsamp) {
  if (HasExif(d, size)) return F::ExifJpeg;
  switch (subsamp) {
    case TJSAMP_422: return F::Jpeg422;
    case TJSAMP_420:
    case TJSAMP_411: return F::Jpeg411;
    default: return F::Jpeg;
  }
}

// A decoder complaint that means the picture is damaged (as opposed to the
// harmless warnings cameras' files give, such as extra bytes before a marker).
bool Fatal(tjhandle h) {
#if defined(TJERR_FATAL)
  if (tjGetErrorCode(h) == TJERR_FATAL) return true;
#endif
  const std::string msg = tjGetErrorStr2(h);
  return msg.find("Premature end") != std::string::npos || msg.find("Bogus") != std::string::npos ||
         msg.find("Corrupt JPEG data: premature") != std::string::npos;
}

// Whether the bytes after the first scan header can hold the picture that
// the frame header promises. In a Huffman-coded picture every block of every
// component carries a DC code of at least one bit, so fewer bytes than
// blocks / 8 mean damage or a lie; the decoder would only find that out after
// allocating and filling the whole promised picture. Arithmetic-coded and
// other rare kinds are left to the decoder.
bool DataCanHoldPicture(const uint8_t* d, size_t size) {
  auto be16 = [&](size_t at) { return (uint32_t(d[at]) << 8) | d[at + 1]; };
  uint32_t w = 0, h = 0, hMax = 0, vMax = 0;
  uint8_t sampling[256][2];
  uint32_t components = 0;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (d[pos] != 0xFF) return true;
    const uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return true;
    const size_t len = be16(pos + 2);
    if (len < 2 || pos + 2 + len > size) return true;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (len < 8) return true;
      h = be16(pos + 5);
      w = be16(pos + 7);
      components = d[pos + 9];
      if (components == 0 || len < 8 + 3 * size_t(components)) return true;
      for (uint32_t i = 0; i < components; ++i) {
        const uint8_t f = d[pos + 11 + 3 * i];
        sampling[i][0] = static_cast<uint8_t>(f >> 4);
        sampling[i][1] = static_cast<uint8_t>(f & 15);
        if (!sampling[i][0] || !sampling[i][1]) return true;
        hMax = std::max<uint32_t>(hMax, sampling[i][0]);
        vMax = std::max<uint32_t>(vMax, sampling[i][1]);
      }
    } else if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return true;  // lossless, hierarchical or arithmetic coding
    } else if (marker == 0xDA) {
      if (!components || !w || !h) return true;
      uint64_t blocks = 0;
      for (uint32_t i = 0; i < components; ++i) {
        const uint64_t cw = (uint64_t(w) * sampling[i][0] + hMax - 1) / hMax;
        const uint64_t ch = (uint64_t(h) * sampling[i][1] + vMax - 1) / vMax;
        blocks += ((cw + 7) / 8) * ((ch + 7) / 8);
      }
      return uint64_t(size - pos) * 8 >= blocks;
    }
    pos += 2 + len;
  }
  return true;
}

int16_t Header(tjhandle h, const uint8_t* d, size_t size, int* w, int* hh, int* ss, int* cs) {
  if (!h) return E::NoMemory;
  if (size > 0xFFFFFFFFul ||
      tjDecompressHeader3(h, d, static_cast<unsigned long>(size), w, hh, ss, cs) != 0)
    return E::Corrupt;
  return E::Ok;
}

class Jpeg final : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t, FileInfo* info) override {
    tjhandle h = Decompressor();
    int w = 0, hh = 0, ss = 0, cs = 0;
    if (int16_t rc = Header(h, d, size, &w, &hh, &ss, &cs)) return rc;
    info->format = FormatOf(d, size, ss);
    info->width = w;
    info->height = hh;
    info->bits = cs == TJCS_GRAY ? 8 : 24;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt,
                 Picture* out) override {
    tjhandle h = Decompressor();
    int w = 0, hh = 0, ss = 0, cs = 0;
    if (int16_t rc = Header(h, d, size, &w, &hh, &ss, &cs)) return rc;
    if (w <= 0 || hh <= 0) return E::Corrupt;
    if (uint64_t(w) * uint64_t(hh) > kMaxDibPixels) return E::TooLarge;
    if (!DataCanHoldPicture(d, size)) return E::Corrupt;
    int sw = w, sh = hh;
    if (opt.maxSide > 0) {
      // The smallest scale of 1/8 steps whose larger side still reaches the wish.
      for (int num = 1; num <= 8; ++num) {
        const tjscalingfactor f{num, 8};
        const int tw = TJSCALED(w, f), th = TJSCALED(hh, f);
        if (std::max(tw, th) >= opt.maxSide || num == 8) {
          sw = tw;
          sh = th;
          break;
        }
      }
    }
    const bool gray = cs == TJCS_GRAY;
    const bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
    Picture p;
    if (int16_t rc = Allocate(&p, sw, sh, gray ? 8 : 24)) return rc;
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
    int rc;
    std::vector<uint8_t> cmykRows;
    if (cmyk) {
      cmykRows.resize(size_t(sw) * 4 * sh);
      rc = tjDecompress2(h, d, static_cast<unsigned long>(size), cmykRows.data(), sw, sw * 4, sh,
                         TJPF_CMYK, flags);
    } else {
      rc = tjDecompress2(h, d, static_cast<unsigned long>(size), p.data.get(), sw,
                         static_cast<int>(p.stride), sh, gray ? TJPF_GRAY : TJPF_BGR, flags);
    }
    if (rc != 0 && Fatal(h)) return E::Corrupt;
    if (cmyk) {
      // Stored inverted, as the usual writers of CMYK JPEGs do.
      for (int y = 0; y < sh; ++y) {
        const uint8_t* s = cmykRows.data() + size_t(sh - 1 - y) * sw * 4;  // rows came bottom-up
        uint8_t* o = p.row(y);
        for (int x = 0; x < sw; ++x) {
          const int k = s[x * 4 + 3];
          o[x * 3] = static_cast<uint8_t>(s[x * 4 + 2] * k / 255);
          o[x * 3 + 1] = static_cast<uint8_t>(s[x * 4 + 1] * k / 255);
          o[x * 3 + 2] = static_cast<uint8_t>(s[x * 4] * k / 255);
        }
      }
    }
    *out = std::move(p);
    return E::Ok;
  }

  int16_t Encode(const Picture& pic, int16_t format, int16_t quality,
                 std::vector<uint8_t>* out) override {
    tjhandle h = Compressor();
    if (!h) return E::NoMemory;
    const Picture* src = &pic;
    Picture wide;
    bool gray = pic.bits == 8 && SamePalette(pic.palette, GreyPalette(8));
    if (!gray && pic.bits != 24) {
      if (int16_t rc = WidenTo(pic, 24, &wide)) return rc;
      src = &wide;
    }
    int subsamp = TJSAMP_444;
    if (gray) subsamp = TJSAMP_GRAY;
    else if (format == F::Jpeg422 || format == F::TifJpeg422) subsamp = TJSAMP_422;
    else if (format == F::Jpeg411 || format == F::TifJpeg411) subsamp = TJSAMP_420;
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    const int rc = tjCompress2(h, src->data.get(), src->width, static_cast<int>(src->stride),
                               src->height, gray ? TJPF_GRAY : TJPF_BGR, &buf, &len, subsamp,
                               JpegQuality(quality), TJFLAG_BOTTOMUP);
    if (rc != 0) {
      tjFree(buf);
      return E::Failure;
    }
    out->clear();
    out->insert(out->end(), buf, buf + 2);
    if (format == F::ExifJpeg) {
      // A minimal Exif segment: an empty little-endian TIFF directory.
      static const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I',
                                     0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      out->insert(out->end(), app1, app1 + sizeof(app1));
      // Drop the JFIF segment that would come first.
      size_t skip = 2;
      if (len > 6 && buf[2] == 0xFF && buf[3] == 0xE0) skip = 4 + ((size_t(buf[4]) << 8) | buf[5]);
      if (skip > len) skip = 2;
      out->insert(out->end(), buf + skip, buf + len);
    } else {
      out->insert(out->end(), buf + 2, buf + len);
    }
    tjFree(buf);
    return E::Ok;
  }
};

}  // namespace

int JpegQuality(int16_t factor) {
  if (factor <= 0) factor = 20;
  return std::clamp(100 - int(factor), 1, 99);
}

Codec& JpegCodec() {
  static Jpeg codec;
  return codec;
}

}  // namespace qvn::img
