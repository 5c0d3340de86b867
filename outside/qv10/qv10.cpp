// The camera maker's converter: turns a ".CAM" file into a 24-bit BMP file.
// A type-3 picture is framed as JFIF and decoded; a type-4 block that is a
// JPEG is decoded as well, any other type-4 block is written as it is.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

#include "camerafile.h"
#include "qvn/export.h"
#include "qvn/paths.h"
#include "qvn/text.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void SilentMessage(j_common_ptr) {}

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // top-down rows of R, G, B
};

// Decodes a JPEG into RGB rows; false when it is not one libjpeg can read.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, Rgb& out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = ErrorExit;
  err.base.output_message = SilentMessage;
  // Nothing with a destructor lives between here and the last longjmp: the
  // rows go into `out`, which outlives this frame.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || cinfo.output_width == 0 || cinfo.output_height == 0 ||
      static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height > 16384ull * 16384ull) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bottom-up 24-bit BMP file of the picture.
std::string BmpFile(const Rgb& rgb) {
  const uint32_t stride = (static_cast<uint32_t>(rgb.width) * 3 + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(rgb.height);
  std::string s;
  s.reserve(54 + image);
  s += "BM";
  Put32(s, 54 + image);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(rgb.width));
  Put32(s, static_cast<uint32_t>(rgb.height));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);
  Put32(s, image);
  Put32(s, 11811);  // 300 dpi
  Put32(s, 11811);
  Put32(s, 0);
  Put32(s, 0);
  for (int y = rgb.height - 1; y >= 0; --y) {
    const uint8_t* row = rgb.pixels.data() + static_cast<size_t>(y) * rgb.width * 3;
    for (int x = 0; x < rgb.width; ++x) {
      s += static_cast<char>(row[3 * x + 2]);
      s += static_cast<char>(row[3 * x + 1]);
      s += static_cast<char>(row[3 * x]);
    }
    s.append(stride - static_cast<uint32_t>(rgb.width) * 3, '\0');
  }
  return s;
}

}  // namespace

// window: the caller's window (not used: the conversion asks nothing);
// source, destination: CP932 paths; flag: 1. Returns 1 when the
// destination was written, else 0 (nothing written).
QVN_API int32_t ConvQV10(uint32_t window, const char* source, const char* destination, int32_t flag) {
  (void)window;
  (void)flag;
  if (!source || !destination || !*source || !*destination) return 0;
  std::string bytes;
  if (!qvn::ReadWholeFile(qvn::NativePathFromSjis(source), bytes)) return 0;
  qvn::camerafile::Conversion c =
      qvn::camerafile::ConvertCameraFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (c.result == qvn::camerafile::kNothing) return 0;
  std::string out;
  Rgb rgb;
  const bool isJpeg = c.bytes.size() > 2 && c.bytes[0] == 0xFF && c.bytes[1] == 0xD8;
  if (isJpeg) {
    if (!DecodeJpeg(c.bytes, rgb)) return 0;
    out = BmpFile(rgb);
  } else {
    out.assign(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
  }
  return qvn::WriteFileAtomically(qvn::NativePathFromSjis(destination), out) ? 1 : 0;
}
