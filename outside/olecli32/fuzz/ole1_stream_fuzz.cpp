// The OLE 1.0 object stream as it comes from a layout file: an object is
// parsed, its end found and its presentation located inside what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ole1_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ole1::ParsedObject object;
  size_t used = 0;
  if (ole1::ParseObject(bytes, &object, &used) == OLE_OK) {
    if (used > size || object.dataOffset > used || object.dataSize > used - object.dataOffset) std::abort();
  }
  return 0;
}
