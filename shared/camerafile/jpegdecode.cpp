#include "jpegdecode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

#include "jpegerrors.h"

namespace qvn::camerafile {

bool DecodeJpegRgb(const std::vector<uint8_t>& jpeg, RgbPicture& out) {
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  cinfo.err = SilentJpegErrors(err);
  // Nothing with a destructor is made between here and the last longjmp:
  // the rows go into `out`, which outlives this frame.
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

}  // namespace qvn::camerafile
