// Feeds arbitrary bytes to the reader of a memo's rich text: it stays inside
// the bytes and its plain text is never longer than the rich text, which the
// memo's text field relies on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "richtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  if (qvn::recordutil::RtfToPlainText(rtf).size() > size) std::abort();
  return 0;
}
