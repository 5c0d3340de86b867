// The camera maker's converter: turns a ".CAM" file into a 24-bit BMP file.
// A type-3 picture is framed as JFIF and decoded; a type-4 block that is a
// JPEG is decoded as well, any other type-4 block is written as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camerafile.h"
#include "jpegdecode.h"
#include "qvn/memory/dib.h"
#include "qvn/boundary.h"
#include "qvn/export.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"

namespace {

// A BMP file image of the picture (bottom-up, 24 bits); empty on failure.
std::string BmpFile(const qvn::camerafile::RgbPicture& rgb) {
  const uint32_t dib = qvn::CreateDib(rgb.width, rgb.height, 24);
  if (!dib) return {};
  std::string file;
  {
    qvn::GlobalLockGuard lock(dib);
    const std::optional<qvn::DibLayout> layout = qvn::ParseDib(lock.data(), lock.size());
    if (layout) {
      for (int y = 0; y < rgb.height; ++y) {
        const uint8_t* src = rgb.pixels.data() + static_cast<size_t>(y) * rgb.width * 3;
        const int row = layout->topDown ? y : rgb.height - 1 - y;
        uint8_t* dst = lock.data() + layout->bitsOffset + static_cast<size_t>(row) * layout->stride;
        for (int x = 0; x < rgb.width; ++x) {
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
        }
      }
      const std::vector<uint8_t> bytes = qvn::DibToBmpFile(lock.data(), lock.size());
      file.assign(bytes.begin(), bytes.end());
    }
  }
  GlobalFree(dib);
  return file;
}

}  // namespace

// window: the caller's window (not used: the conversion asks nothing);
// source, destination: CP932 paths; flag: 1. Returns 1 when the
// destination was written, else 0 (nothing written).
QVN_API int32_t ConvQV10(uint32_t window, const char* source, const char* destination, int32_t flag) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    (void)window;
    (void)flag;
    if (!source || !destination || !*source || !*destination) return 0;
    const qvn::camerafile::Conversion c = qvn::camerafile::ConvertCameraFileAt(qvn::NativePathFromSjis(source));
    if (c.result == qvn::camerafile::kNothing) return 0;
    std::string out;
    const bool isJpeg = c.bytes.size() > 2 && c.bytes[0] == 0xFF && c.bytes[1] == 0xD8;
    if (isJpeg) {
      qvn::camerafile::RgbPicture rgb;
      if (!qvn::camerafile::DecodeJpegRgb(c.bytes, rgb)) return 0;
      out = BmpFile(rgb);
      if (out.empty()) return 0;
    } else {
      out.assign(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    }
    return qvn::WriteFileAtomically(qvn::NativePathFromSjis(destination), out) ? 1 : 0;
  });
}
