// A valid PNG file of a blank grey picture of any size, written here: a huge
// picture costs a few kilobytes of file and no picture in memory.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

namespace qvn::test {

namespace pngbuild {

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline std::string Be32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
}

inline std::string Chunk(const char* type, const std::string& data) {
  const std::string body = std::string(type, 4) + data;
  return Be32(uint32_t(data.size())) + body + Be32(Crc32(body));
}

}  // namespace pngbuild

// A width x height grey PNG of `depth` bits a sample (1, 2, 4, 8 or 16),
// every pixel black.
inline std::string BlankGreyPng(uint32_t width, uint32_t height, uint8_t depth) {
  using namespace pngbuild;
  const size_t rowBytes = 1 + (size_t(width) * depth + 7) / 8;  // filter byte, samples
  // qCompress gives a zlib stream after a 4-byte length.
  const QByteArray packed = qCompress(QByteArray(qsizetype(rowBytes * height), '\0'), 9).mid(4);
  const std::string header = Be32(width) + Be32(height) + std::string{char(depth), 0, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) +
         Chunk("IDAT", std::string(packed.constData(), size_t(packed.size()))) + Chunk("IEND", "");
}

}  // namespace qvn::test
