// Decoding of a JPEG into RGB rows with libjpeg, which reads every sampling
// the camera's pictures use (luminance 3 x 2).
#pragma once

#include <cstdint>
#include <vector>

namespace qvn::camerafile {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // top-down rows of R, G, B
};

// False when the bytes are no JPEG libjpeg can read, or the picture is
// larger than 16384 x 16384.
bool DecodeJpegRgb(const std::vector<uint8_t>& jpeg, RgbPicture& out);

}  // namespace qvn::camerafile
