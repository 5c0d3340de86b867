// Layout files of version 1.00 built byte by byte, for tests: page blocks of
// a signature, an 816-byte page image and item records at their 1.00 sizes
// (each beginning with its 32-bit kind), ended by -1. The builder checks
// each record's size against its kind, so a fixture cannot drift from the
// file format when the in-memory records grow.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qvn::test {

class LegacyLayoutBuilder {
 public:
  static constexpr size_t kPageImageSize = 816;
  static inline const std::string kSignature{"[QVN-TESSALY-BIN 1.00]\n\x1a", 24};

  // The 1.00 record size of a kind; 0 for a kind the format does not hold.
  static size_t RecordSize(int32_t kind) {
    switch (kind) {
      case 1: return 212;    // shape
      case 6: return 2520;   // polyline
      case 8: return 1268;   // text
      case 9: return 344;    // picture, then a 32-bit length and a BMP file
      case 10: return 832;   // OLE 1 item, then its object stream
      case 11: return 344;   // metafile, then a 32-bit length and the bits
      case 12: return 188;   // group, then its own item list
      case 17: return 1340;  // effect text
      case 18: return 252;   // OLE 2 item
      default: return 0;
    }
  }

  // A new block: the signature and the page image (cut or padded to 816).
  LegacyLayoutBuilder& Page(std::string image) {
    image.resize(kPageImageSize, '\0');
    bytes_ += kSignature + image;
    return *this;
  }
  // A record image (from its first byte, the kind): the first RecordSize
  // bytes are stored. Its kind field is set to the kind.
  LegacyLayoutBuilder& Record(int32_t kind, std::string image) {
    const size_t size = RecordSize(kind);
    if (size == 0 || image.size() < size) throw std::invalid_argument("record of the wrong size");
    image.resize(size);
    std::memcpy(image.data(), &kind, 4);
    bytes_ += image;
    return *this;
  }
  // A record followed by a 32-bit length and that many bytes (a picture's
  // BMP file, a metafile's bits).
  LegacyLayoutBuilder& RecordWithBlob(int32_t kind, std::string image, const std::string& blob) {
    Record(kind, std::move(image));
    Int32(static_cast<int32_t>(blob.size()));
    bytes_ += blob;
    return *this;
  }
  // A record followed by raw bytes (an OLE 1 item's object stream).
  LegacyLayoutBuilder& RecordWithBytes(int32_t kind, std::string image, const std::string& after) {
    Record(kind, std::move(image));
    bytes_ += after;
    return *this;
  }
  // The end mark of an item list (a page's or a group's).
  LegacyLayoutBuilder& End() { return Int32(-1); }
  LegacyLayoutBuilder& Int32(int32_t v) {
    bytes_.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  LegacyLayoutBuilder& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace qvn::test
