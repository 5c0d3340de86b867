// The record utility's parsers of outside text: the text codec both ways
// (what decodes is what was encoded; any characters decode without
// overrunning the promised room) and the date parser with and without an
// era, whose stored dates always lie in the library's years.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec.h"
#include "dates.h"

namespace ru = qvn::recordutil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const int32_t n = static_cast<int32_t>(size);

  // Any characters decode into the room the codec asks for.
  std::vector<uint8_t> decoded(size * 3 / 4 + 2);
  const int32_t got = ru::Decode4To3(reinterpret_cast<const char*>(data), decoded.data(), n, nullptr, 0, 100);
  if (got < 0 || static_cast<size_t>(got) > decoded.size()) std::abort();

  // Any bytes encode and decode back to themselves.
  std::vector<char> text(size * 4 / 3 + 3);
  const int32_t chars = ru::Encode3To4(data, text.data(), n, nullptr, 0, 100);
  if (chars < 0 || static_cast<size_t>(chars) > text.size()) std::abort();
  std::vector<uint8_t> back(static_cast<size_t>(chars) * 3 / 4 + 2);
  const int32_t again = ru::Decode4To3(text.data(), back.data(), chars, nullptr, 0, 100);
  if (again != n || (n && std::memcmp(back.data(), data, size) != 0)) std::abort();

  // Dates: whatever is stored lies in the library's years.
  const std::string field(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  ru::LeadingNumber(field);
  for (int clamp : {0, 1}) {
    int64_t t = 0;
    const int ok = ru::ParseDateStr(field, t, clamp);
    if (ok || clamp) {
      const ru::Ymd d = ru::LocalYmd(t);
      if (d.year < ru::kFirstYear - 1 || d.year > ru::kLastYear + 1) std::abort();
      ru::DateText(t);
    }
  }
  return 0;
}
