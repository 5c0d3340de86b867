// Feeds arbitrary bytes to the metafile header reader and holds it to its
// promise: whatever it accepts lies inside the bytes.
#include <cstdlib>

#include "metafile_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MetafileBits mb;
  if (ParseMetafileBits(data, size, mb)) {
    if (mb.offset > size || mb.length > size - mb.offset || mb.length < sizeof(MetaHeader)) std::abort();
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < mb.length; ++i) sum = sum + data[mb.offset + i];
  }
  return 0;
}
