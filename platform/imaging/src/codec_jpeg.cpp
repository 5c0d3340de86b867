// JPEG (formats 10, 21, 23 and the Exif form 98) through TurboJPEG, decoded
// straight into the picture's bottom-up rows.
#include <turbojpeg.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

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

// A TurboJPEG handle for one call. Each decode and each header read gets a
// fresh one: a handle that met a damaged file can stay in a state in which
// every later call fails, so none is kept between calls.
struct Handle {
  tjhandle h;
  explicit Handle(bool compress) : h(compress ? tjInitCompress() : tjInitDecompress()) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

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

// A JPEG that is read reports plain JPEG or Exif JPEG, whatever its sampling:
// the sampling codes are save choices only.
int16_t FormatOf(const uint8_t* d, size_t size) { return HasExif(d, size) ? F::ExifJpeg : F::Jpeg; }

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

// What a decode needs from the header.
struct Shape {
  int width = 0, height = 0;
  bool gray = false, cmyk = false;
  bool viaLibjpeg = false;  // the fast path does not take this file
};

// libjpeg errors jump back to the caller instead of ending the process;
// warnings (damaged or missing data past the headers) only count.
struct LibjpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

jpeg_error_mgr* SilentErrors(LibjpegErrors& e) {
  jpeg_error_mgr* m = jpeg_std_error(&e.base);
  m->error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<LibjpegErrors*>(c->err)->jump, 1); };
  m->emit_message = [](j_common_ptr c, int level) {
    if (level < 0) ++c->err->num_warnings;
  };
  m->output_message = [](j_common_ptr) {};
  return m;
}

// A libjpeg decompressor over some bytes; destroyed with its owner.
struct LibjpegReader {
  jpeg_decompress_struct cinfo;
  LibjpegErrors errors;
  LibjpegReader() {
    cinfo.err = SilentErrors(errors);
    jpeg_create_decompress(&cinfo);
  }
  ~LibjpegReader() { jpeg_destroy_decompress(&cinfo); }
  LibjpegReader(const LibjpegReader&) = delete;
  LibjpegReader& operator=(const LibjpegReader&) = delete;
};

// Reads the header through libjpeg; false when libjpeg refuses it. Holds no
// object with a destructor between the setjmp and the calls that may jump.
bool LibjpegHeader(LibjpegReader& r, const uint8_t* d, size_t size) {
  if (setjmp(r.errors.jump)) return false;
  jpeg_mem_src(&r.cinfo, d, static_cast<unsigned long>(size));
  return jpeg_read_header(&r.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The header through the fast path, else through libjpeg (sampling factors
// or colour spaces that the fast path does not take).
int16_t ReadShape(const uint8_t* d, size_t size, Shape* s) {
  if (size > 0xFFFFFFFFul) return E::TooLarge;
  {
    Handle h(false);
    if (!h.h) return E::NoMemory;
    int ss = 0, cs = 0;
    if (tjDecompressHeader3(h.h, d, static_cast<unsigned long>(size), &s->width, &s->height, &ss, &cs) == 0) {
      s->gray = cs == TJCS_GRAY;
      s->cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
      return E::Ok;
    }
  }
  LibjpegReader r;
  if (!LibjpegHeader(r, d, size)) return E::Corrupt;
  s->width = static_cast<int>(r.cinfo.image_width);
  s->height = static_cast<int>(r.cinfo.image_height);
  s->gray = r.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  s->cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
  s->viaLibjpeg = true;
  return E::Ok;
}

// The smallest scale of 1/8 steps (num / 8) whose larger side still reaches
// the wish; 8 for the full picture.
int ScaleFor(int w, int h, int32_t maxSide) {
  if (maxSide <= 0) return 8;
  for (int num = 1; num < 8; ++num) {
    const tjscalingfactor f{num, 8};
    if (std::max(TJSCALED(w, f), TJSCALED(h, f)) >= maxSide) return num;
  }
  return 8;
}

// Decodes through libjpeg into rows of `rowBytes` (top-down in `rows`);
// false on a fatal error. Warnings (a premature end, a missing end marker,
// damaged entropy data) keep what was decoded.
bool LibjpegDecode(LibjpegReader& r, const uint8_t* d, size_t size, int num, J_COLOR_SPACE out,
                   int wantW, int wantH, uint8_t* const* rows) {
  if (!LibjpegHeader(r, d, size)) return false;
  if (setjmp(r.errors.jump)) return false;
  r.cinfo.scale_num = static_cast<unsigned>(num);
  r.cinfo.scale_denom = 8;
  r.cinfo.out_color_space = out;
  jpeg_start_decompress(&r.cinfo);
  if (int(r.cinfo.output_width) != wantW || int(r.cinfo.output_height) != wantH) return false;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = rows[r.cinfo.output_scanline];
    if (jpeg_read_scanlines(&r.cinfo, &row, 1) != 1) break;
  }
  jpeg_abort_decompress(&r.cinfo);
  return true;
}

// CMYK rows (stored inverted, as the usual writers of CMYK JPEGs do) into
// the picture's BGR rows; `cmyk` holds the rows top-down.
void CmykToBgr(const std::vector<uint8_t>& cmyk, Picture* p) {
  const int w = p->width;
  for (int y = 0; y < p->height; ++y) {
    const uint8_t* s = cmyk.data() + size_t(y) * w * 4;
    uint8_t* o = p->row(y);
    for (int x = 0; x < w; ++x) {
      const int k = s[x * 4 + 3];
      o[x * 3] = static_cast<uint8_t>(s[x * 4 + 2] * k / 255);
      o[x * 3 + 1] = static_cast<uint8_t>(s[x * 4 + 1] * k / 255);
      o[x * 3 + 2] = static_cast<uint8_t>(s[x * 4] * k / 255);
    }
  }
}

class Jpeg final : public Codec {
 public:
  int16_t Info(const uint8_t* d, size_t size, int16_t, FileInfo* info) override {
    Shape s;
    if (int16_t rc = ReadShape(d, size, &s)) return rc;
    info->format = FormatOf(d, size);
    info->width = s.width;
    info->height = s.height;
    info->bits = s.gray ? 8 : 24;
    return E::Ok;
  }

  int16_t Decode(const uint8_t* d, size_t size, int16_t, const DecodeOptions& opt,
                 Picture* out) override {
    if (opt.page > 1) return E::NoPage;
    Shape s;
    if (int16_t rc = ReadShape(d, size, &s)) return rc;
    if (s.width <= 0 || s.height <= 0) return E::Corrupt;
    if (uint64_t(s.width) * uint64_t(s.height) > kMaxDibPixels) return E::TooLarge;
    if (!DataCanHoldPicture(d, size)) return E::Corrupt;
    const int num = ScaleFor(s.width, s.height, opt.maxSide);
    const tjscalingfactor f{num, 8};
    const int sw = TJSCALED(s.width, f), sh = TJSCALED(s.height, f);
    Picture p;
    if (int16_t rc = Allocate(&p, sw, sh, s.gray ? 8 : 24)) return rc;
    std::vector<uint8_t> cmykRows;
    if (s.cmyk) cmykRows.resize(size_t(sw) * 4 * sh);
    uint8_t* const base = s.cmyk ? cmykRows.data() : p.data.get();
    const size_t pitch = s.cmyk ? size_t(sw) * 4 : p.stride;
    bool ok;
    if (!s.viaLibjpeg) {
      Handle h(false);
      if (!h.h) return E::NoMemory;
      // Picture rows are bottom-up, CMYK scratch rows top-down.
      const int flags = (s.cmyk ? 0 : TJFLAG_BOTTOMUP) | TJFLAG_LIMITSCANS;
      const int pf = s.cmyk ? TJPF_CMYK : (s.gray ? TJPF_GRAY : TJPF_BGR);
      const int rc = tjDecompress2(h.h, d, static_cast<unsigned long>(size), base, sw, static_cast<int>(pitch),
                                   sh, pf, flags);
      // A warning (data cut short, a missing end marker) leaves the picture
      // with what was there; only an error refuses it.
      ok = rc == 0 || tjGetErrorCode(h.h) != TJERR_FATAL;
    } else {
      std::vector<uint8_t*> rows(static_cast<size_t>(sh));
      for (int y = 0; y < sh; ++y)
        rows[size_t(y)] = s.cmyk ? base + size_t(y) * pitch : p.row(y);
      const J_COLOR_SPACE cs = s.cmyk ? JCS_CMYK : (s.gray ? JCS_GRAYSCALE : JCS_EXT_BGR);
      LibjpegReader r;
      ok = LibjpegDecode(r, d, size, num, cs, sw, sh, rows.data());
    }
    if (!ok) return E::Corrupt;
    if (s.cmyk) CmykToBgr(cmykRows, &p);
    *out = std::move(p);
    return E::Ok;
  }

  int16_t Encode(const Picture& pic, int16_t format, int16_t quality,
                 std::vector<uint8_t>* out) override {
    Handle handle(true);
    tjhandle h = handle.h;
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
