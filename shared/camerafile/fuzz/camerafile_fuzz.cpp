// Feeds arbitrary bytes to the camera-file conversion: whatever the directory
// and blocks claim, it stays inside the bytes, and what it gives is either
// nothing or a picture file of the kind it names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "camerafile.h"

namespace cf = qvn::camerafile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const cf::Conversion c = cf::ConvertCameraFile(data, size);
  switch (c.result) {
    case cf::kNothing:
      if (!c.bytes.empty()) std::abort();
      break;
    case cf::kJfif:
      if (c.bytes.size() < 4 || c.bytes[0] != 0xFF || c.bytes[1] != 0xD8) std::abort();
      break;
    case cf::kCopied:
      // A copied block is a part of the input, unchanged.
      if (c.bytes.size() > size ||
          (!c.bytes.empty() && std::search(data, data + size, c.bytes.begin(), c.bytes.end()) == data + size))
        std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
