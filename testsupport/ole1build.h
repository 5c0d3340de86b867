// OLE 1.0 object streams built field by field in the published layout, for
// tests: a static metafile picture, an embedded object with native data and
// a presentation, and the pieces they are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wmfbuild.h"

namespace qvn::test {

class Ole1Builder {
 public:
  Ole1Builder& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  // A length-prefixed string (the length counts the closing zero; an empty
  // string is a length of 0).
  Ole1Builder& Name(const std::string& s) {
    if (s.empty()) return U32(0);
    U32(static_cast<uint32_t>(s.size() + 1));
    bytes_ += s;
    bytes_.push_back('\0');
    return *this;
  }
  Ole1Builder& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  // A standard presentation's body: width, height, size, data (a metafile
  // picture's size counts its four reserved words).
  Ole1Builder& Standard(const std::string& className, int32_t w, int32_t h, const std::string& data) {
    const bool metafile = className == "METAFILEPICT";
    U32(static_cast<uint32_t>(w)).U32(static_cast<uint32_t>(h));
    U32(static_cast<uint32_t>(data.size() + (metafile ? 8 : 0)));
    if (metafile) bytes_.append(8, '\0');
    return Raw(data);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A metafile that fills its 100 x 50 window with one colour (0x00BBGGRR).
inline std::string FilledMetafile(uint32_t colorRef) {
  const std::vector<uint8_t> bits = WmfBuilder(1)
                                        .Record(0x020B, {0, 0})                // SETWINDOWORG
                                        .Record(0x020C, {50, 100})             // SETWINDOWEXT
                                        .Record(0x02FC, {0, uint16_t(colorRef & 0xFFFF), uint16_t(colorRef >> 16), 0})
                                        .Record(0x012D, {0})                   // SELECTOBJECT
                                        .Record(0x041B, {51, 101, 0, 0})       // RECTANGLE
                                        .Bits();
  return std::string(bits.begin(), bits.end());
}

// A static object (format 3) whose presentation is that metafile picture.
inline std::string StaticMetafileObject(uint32_t colorRef = 0x0000FF00u) {
  return Ole1Builder().U32(0x0501).U32(3).Name("METAFILEPICT").Standard("METAFILEPICT", 2540, 1270,
                                                                          FilledMetafile(colorRef)).bytes();
}

// An embedded object (format 2) of the class with native data and the
// metafile picture as its presentation.
inline std::string EmbeddedObject(const std::string& className, const std::string& native,
                                  uint32_t colorRef = 0x000000FFu) {
  return Ole1Builder()
      .U32(0x0501).U32(2).Name(className).Name("").Name("")
      .U32(static_cast<uint32_t>(native.size())).Raw(native)
      .U32(0x0501).U32(5).Name("METAFILEPICT").Standard("METAFILEPICT", 2540, 1270, FilledMetafile(colorRef))
      .bytes();
}

}  // namespace qvn::test
