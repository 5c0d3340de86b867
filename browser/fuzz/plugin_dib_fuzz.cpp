// Feeds arbitrary bytes to the browser as a DIB handle from a plug-in
// (GetBmpIdx, GetBmpData, or a packed DIB written by GetPicData): it keeps
// only what the DIB check accepts, and what it keeps it can cache (a copy in
// the memory cache, a JPEG for the disk cache) and decode again.
#include <cstdint>
#include <cstdlib>

#include "codec.h"
#include "memcache.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

lorvex::PictureCodec& Codec() {
  static auto* codec = lorvex::MakeImagingCodec().release();
  return *codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;
  const uint32_t dib = qvn::GlobalFromBytes(data, size);
  if (!dib) return 0;
  if (qvn::ParseHandedOverDib(dib)) {
    {
      lorvex::MemThumbCache memory;
      memory.Insert("\\a.jpg", dib);
      const uint32_t copy = memory.LookupCopy("\\a.jpg");
      Check(copy != 0 && qvn::ParseDibHandle(copy).has_value());
      GlobalFree(copy);
    }
    const std::string jpeg = Codec().EncodeJpeg(dib, 20);
    if (!jpeg.empty()) {
      const uint32_t back = Codec().DecodePicture(jpeg.data(), jpeg.size());
      Check(back != 0 && qvn::ParseDibHandle(back).has_value());
      GlobalFree(back);
    }
  }
  GlobalFree(dib);
  return 0;
}
