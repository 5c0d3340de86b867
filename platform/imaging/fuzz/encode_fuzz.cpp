// Every encoder through a round trip: the input makes a small picture (its
// first bytes choose depth, width and height; the rest fills palette and
// pixels), which is saved in every format the control writes, at a depth
// and quality the input picks, and loaded back. A save either fails with an
// error code or gives bytes the control reads again at the same size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

namespace F = qvn::imaging_format;

// Every format the control writes; the first ones read back at the size
// written, the others (fixed-size, raw or vector formats) need only load
// or fail cleanly.
constexpr int16_t kExact[] = {F::Bmp, F::Os2Bmp, F::Os2Bmp2, F::Jpeg, F::Jpeg411, F::Jpeg422, F::ExifJpeg,
                              F::Pcx, F::Gif, F::Tif, F::TifCcittG3_1D, F::TifCcittG3_2D, F::TifCcittG4,
                              F::ExifTifRgb, F::ExifTifYcc, F::SunRaster, F::Png, F::Tga, F::TifJpeg,
                              F::TifJpeg411, F::TifJpeg422, F::TifCcitt};
constexpr int16_t kOthers[] = {F::Cals, F::Pict, F::FaxG3_1D, F::Eps, F::Wmf, F::MacPaint, F::Msp};
constexpr int16_t kBits[] = {1, 4, 8, 24};

// A packed DIB of the given depth and size, filled from the input.
uint32_t MakeDib(int16_t bits, int32_t width, int32_t height, const uint8_t* fill, size_t fillSize) {
  const uint32_t colors = bits <= 8 ? (1u << bits) : 0;
  const uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  const uint32_t total = 40 + colors * 4 + stride * static_cast<uint32_t>(height);
  std::vector<uint8_t> dib(total);
  qvn::BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biSizeImage = stride * static_cast<uint32_t>(height);
  std::memcpy(dib.data(), &h, sizeof h);
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = fillSize ? fill[(i - 40) % fillSize] : static_cast<uint8_t>(i);
  return qvn::GlobalFromBytes(dib.data(), dib.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const int16_t bits = kBits[data[0] & 3];
  const int32_t width = 1 + data[1] % 48;
  const int32_t height = 1 + data[2] % 48;
  const int16_t quality = static_cast<int16_t>(data[3] % 101);
  const size_t globals = qvn::GlobalLiveCount();

  const uint32_t dib = MakeDib(bits, width, height, data + 4, size - 4);
  if (!dib) std::abort();
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  if (control.setDib(dib) != 0) std::abort();
  GlobalFree(dib);
  auto roundTrip = [&](int16_t format, bool exact) {
    for (const int16_t saveBits : {int16_t{0}, kBits[(data[0] >> 2) & 3]}) {
      uint32_t block = 0;
      int32_t written = 0;
      if (control.saveMemory(&block, format, saveBits, quality, &written) != 0) {
        if (block) GlobalFree(block);
        continue;
      }
      if (!block || written <= 0 || GlobalSize(block) < static_cast<uint32_t>(written)) std::abort();
      qvn::ImagingControl again;
      again.setEnableMethodErrors(false);
      const int16_t rc = again.loadMemory(block, 0, 0, written);
      if (exact && (rc != 0 || again.bitmapWidth() != width || again.bitmapHeight() != height)) std::abort();
      GlobalFree(block);
    }
  };
  for (const int16_t format : kExact) roundTrip(format, true);
  for (const int16_t format : kOthers) roundTrip(format, false);
  control.setBitmap(0);
  if (qvn::GlobalLiveCount() != globals) std::abort();
  return 0;
}
