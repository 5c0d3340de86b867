// Reads a fuzz target's input as a stream of small decisions: bytes,
// big-endian 32-bit values and short byte strings; past the end every read
// gives zeros (or nothing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvn::test {

struct FuzzInput {
  const uint8_t* d;
  size_t n;
  size_t at = 0;

  bool more() const { return at < n; }
  uint8_t byte() { return at < n ? d[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // A length byte (times `unit`, at most `max`), then that many bytes.
  std::string bytes(size_t max, size_t unit = 1) {
    const size_t len = std::min<size_t>(byte() * unit, max);
    std::string s;
    while (s.size() < len && at < n) s.push_back(static_cast<char>(d[at++]));
    return s;
  }
};

}  // namespace qvn::test
