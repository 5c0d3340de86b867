// What the browser's engine asks of the imaging control: decode a picture
// held in memory, and save a picture as a JPEG to memory. The browser's own
// control (on the hidden progress window) implements it; tests may put in
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lorvex {

class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  // Decodes an encoded picture (any format the control reads) at 24 bits per
  // pixel; a new DIB handle the caller frees, or 0.
  virtual uint32_t DecodePicture(const void* bytes, size_t size) = 0;
  // The DIB saved as a JPEG of 24 bits per pixel with the quality factor
  // given; empty on failure. The DIB stays the caller's.
  virtual std::string EncodeJpeg(uint32_t dib, int quality) = 0;
};

// The codec over the platform's imaging control.
std::unique_ptr<PictureCodec> MakeImagingCodec();

}  // namespace lorvex
