// Feeds arbitrary bytes to the control's load from memory: every decoder
// must answer with a picture or an error code, never crash or hang.
#include <cstddef>
#include <cstdint>

#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;
  const uint32_t h = qvn::GlobalFromBytes(data, size);
  if (!h) return 0;
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  control.setLoadMaxSide(size & 1 ? 64 : 0);
  if (control.loadMemory(h, 0, 0, 0) == 0) {
    const uint32_t dib = control.getDib();
    if (dib) GlobalFree(dib);
  }
  GlobalFree(h);
  return 0;
}
