// Feeds arbitrary bytes to the packed-DIB checks, both as a packed DIB and as
// a BMP file, and holds the results to their promises: whatever is accepted
// lies inside its bytes and survives a round trip unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void AsPackedDib(const uint8_t* data, size_t size) {
  const auto layout = qvn::ParseDib(data, size);
  if (!layout) return;
  Check(layout->totalBytes <= size);
  Check(layout->bitsOffset + uint64_t{layout->imageBytes} == layout->totalBytes);
  Check(layout->colorTableOffset + uint64_t{layout->colorTableBytes} == layout->bitsOffset);
  // Touch every byte the layout vouches for, so the sanitizer sees any overrun.
  volatile uint8_t sum = 0;
  for (uint32_t i = 0; i < layout->totalBytes; ++i) sum = sum + data[i];

  const std::vector<uint8_t> file = qvn::DibToBmpFile(data, size);
  Check(file.size() == sizeof(qvn::BITMAPFILEHEADER) + layout->totalBytes);
  const uint32_t h = qvn::BmpFileToDibHandle(file.data(), file.size());
  Check(h != 0);
  {
    qvn::GlobalLockGuard g(h);
    Check(g.size() == layout->totalBytes);
    Check(std::memcmp(g.data(), data, layout->totalBytes) == 0);
  }
  Check(GlobalFree(h) == 0);
}

void AsBmpFile(const uint8_t* data, size_t size) {
  const uint32_t h = qvn::BmpFileToDibHandle(data, size);
  if (!h) return;
  Check(qvn::ParseDibHandle(h).has_value());
  Check(GlobalFree(h) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AsPackedDib(data, size);
  AsBmpFile(data, size);
  Check(qvn::GlobalLiveCount() == 0);
  return 0;
}
