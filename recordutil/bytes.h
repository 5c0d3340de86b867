// Little-endian words of the database's blocks and of DIB headers, read
// from bytes that need not be aligned.
#pragma once

#include <cstdint>
#include <cstring>

namespace qvn::recordutil {

inline uint16_t Word(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Dword(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace qvn::recordutil
