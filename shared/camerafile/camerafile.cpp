/*
 * Turns a camera file into a JPEG or extracts an image it already holds. The file is a signature,
 * a block count, a directory of types and sizes, and then the blocks back to back, with big-endian
 * numbers. ConvertCameraFile checks the directory against the file, walks the blocks and passes
 * scan blocks to ScanBlockToJfif, which writes the JPEG headers that such a block lacks around its
 * data. The two functions that take paths add reading and writing. Bad input gives an empty result
 * at each level, not an exception.
 */
#include "camerafile.h"

#include <cstring>
#include <string_view>

#include "qvn/system/paths.h"
#include "qvn/system/regular_file.h"

namespace qvn::camerafile {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened first, because a byte from 0x80 up shifted by 24 would not fit a signed
// int.
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The standard Huffman tables (JPEG Annex K, tables K.3 to K.6): 16 counts
// of codes per length, then the symbols.
constexpr uint8_t kDcLuminance[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kDcChrominance[] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLuminance[] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};
constexpr uint8_t kAcChrominance[] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};
// 16 counts and 12 symbols make 28 bytes, 16 counts and 162 symbols make 178. A value lost from a
// table stops the build here.
static_assert(sizeof(kDcLuminance) == 28 && sizeof(kDcChrominance) == 28);
static_assert(sizeof(kAcLuminance) == 178 && sizeof(kAcChrominance) == 178);

class Writer {
 public:
  std::vector<uint8_t> out;
  void Byte(uint8_t b) { out.push_back(b); }
  void Word(uint16_t w) {
    Byte(static_cast<uint8_t>(w >> 8));
    Byte(static_cast<uint8_t>(w));
  }
  void Bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
  void Marker(uint8_t m) {
    Byte(0xFF);
    Byte(m);
  }
  // A segment's length counts its own two bytes but not the marker: 2 + 1 + 28 gives 31 for a DC
  // table, 2 + 1 + 178 gives 181 for an AC table.
  void Huffman(uint8_t classAndId, const uint8_t* table, size_t size) {
    Marker(0xC4);
    Word(static_cast<uint16_t>(2 + 1 + size));
    Byte(classAndId);
    Bytes(table, size);
  }
  // Writes a scan of a single component, so the three components follow one another and are not
  // interleaved. The header length 8 is made of 2 for itself, 1 for the count, 2 for the component
  // and 3 for the closing bytes. The data is copied as it is.
  void Scan(uint8_t component, uint8_t tables, const uint8_t* data, size_t size) {
    Marker(0xDA);
    Word(8);
    Byte(1);
    Byte(component);
    Byte(tables);
    Byte(0);     // spectral selection start
    Byte(63);    // spectral selection end
    Byte(0);     // successive approximation
    Bytes(data, size);
  }
};

}  // namespace

// The block holds a count, that many 16-bit scan sizes, two 64-byte quantization tables and then
// the scan data. An empty vector means that the block does not fit this layout.
std::vector<uint8_t> ScanBlockToJfif(const uint8_t* block, size_t size) {
  if (!block || size < 2) return {};
  const size_t count = Be16(block);
  // More than three sizes are accepted. The extra ones only move the tables further back; their
  // scans are not used.
  if (count < 3) return {};
  // With a count of 3 the header takes 8 bytes, so a block needs at least 136 before any scan
  // data.
  const size_t header = 2 + 2 * count;
  if (size < header + 128) return {};
  size_t scanSizes[3];
  size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    scanSizes[i] = Be16(block + 2 + 2 * i);
    total += scanSizes[i];
  }
  // The check above makes sure that this subtraction cannot wrap. Bytes left over after the three
  // scans are ignored.
  if (size - header - 128 < total) return {};
  const uint8_t* luminance = block + header;
  const uint8_t* chrominance = luminance + 64;
  const uint8_t* scan = chrominance + 64;

  Writer w;
  // The markers, headers and tables written below come to 641 bytes, so 700 spares the buffer from
  // growing.
  w.out.reserve(total + 700);
  w.Marker(0xD8);  // SOI
  w.Marker(0xE0);  // APP0
  w.Word(16);
  w.Bytes(reinterpret_cast<const uint8_t*>("JFIF"), 5);
  w.Byte(1);
  w.Byte(1);  // version 1.01
  w.Byte(1);  // dots per inch
  w.Word(300);
  w.Word(300);
  w.Byte(0);
  w.Byte(0);
  w.Marker(0xDB);  // DQT luminance
  // 2 for the length itself, 1 for the table number and 64 for the values.
  w.Word(67);
  w.Byte(0x00);
  w.Bytes(luminance, 64);
  w.Marker(0xDB);  // DQT chrominance
  w.Word(67);
  w.Byte(0x01);
  w.Bytes(chrominance, 64);
  w.Marker(0xC0);  // SOF0
  // 8 fixed bytes and 3 for each of the three components.
  w.Word(17);
  w.Byte(8);
  w.Word(kScanHeight);
  w.Word(kScanWidth);
  w.Byte(3);
  // Component id, sampling factors and quantization table. 0x32 means 3 across and 2 down, so each
  // chrominance component has a third of the luminance width and half its height.
  const uint8_t components[3][3] = {{1, 0x32, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
  for (const auto& c : components) w.Bytes(c, 3);
  // The high half of the first argument is the class, 0 for DC and 1 for AC, and the low half the
  // table number. The scans below choose by number: 0x00 takes both tables 0, 0x11 both tables 1.
  w.Huffman(0x00, kDcLuminance, sizeof kDcLuminance);
  w.Huffman(0x10, kAcLuminance, sizeof kAcLuminance);
  w.Huffman(0x01, kDcChrominance, sizeof kDcChrominance);
  w.Huffman(0x11, kAcChrominance, sizeof kAcChrominance);
  w.Scan(1, 0x00, scan, scanSizes[0]);
  w.Scan(2, 0x11, scan + scanSizes[0], scanSizes[1]);
  w.Scan(3, 0x11, scan + scanSizes[0] + scanSizes[1], scanSizes[2]);
  w.Marker(0xD9);  // EOI
  // A member of a local object is not moved by a plain return, so the move is spelled out to save
  // a copy.
  return std::move(w.out);
}

Conversion ConvertCameraFile(const uint8_t* data, size_t size) {
  Conversion none;
  // Four bytes of signature and two of block count are the least that can be read.
  if (!data || size < 6 || std::memcmp(data, kSignature, 4) != 0) return none;
  const size_t n = Be16(data + 4);
  if (n == 0) return none;
  const size_t directoryEnd = 6 + kDirectoryEntrySize * n;
  if (directoryEnd > size) return none;

  // Check every block against the file before converting any, so that a
  // damaged file converts nothing.
  uint64_t position = directoryEnd;
  for (size_t i = 0; i < n; ++i) {
    // An entry gives a type and a size but no offset, so a block's place is the sum of the sizes
    // before it. The sum is kept in 64 bits, where 65535 sizes of 32 bits cannot overflow.
    position += Be32(data + 6 + kDirectoryEntrySize * i + 2);
    if (position > size) return none;
  }

  Conversion result;
  position = directoryEnd;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* entry = data + 6 + kDirectoryEntrySize * i;
    const uint16_t type = Be16(entry);
    const uint32_t blockSize = Be32(entry + 2);
    const uint8_t* block = data + position;
    if (type == kBlockScan) {
      // One scan block that cannot be converted discards the whole result, even if an earlier
      // block had given one.
      std::vector<uint8_t> jfif = ScanBlockToJfif(block, blockSize);
      if (jfif.empty()) return none;
      // Each scan or copy block replaces the result so far, so the last one in the file counts.
      // Blocks of other types are passed over.
      result = {kJfif, std::move(jfif)};
    } else if (type == kBlockCopy) {
      result = {kCopied, std::vector<uint8_t>(block, block + blockSize)};
    }
    position += blockSize;
  }
  return result;
}

Conversion ConvertCameraFileAt(const std::string& nativePath) {
  std::string bytes;
  // A file that cannot be read gives the same empty result as one without an image.
  if (!ReadRegularFile(nativePath, bytes, kMaxFileBytes)) return {};
  return ConvertCameraFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int CamFileToJpeg(const std::string& source, const std::string& destination) {
  const Conversion c = ConvertCameraFileAt(source);
  // Returns before the destination is touched, so a file already there stays when the source
  // yields nothing.
  if (c.result == kNothing) return kNothing;
  const std::string_view out(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
  // A failed write also reports kNothing, so the caller cannot tell it from a source without an
  // image.
  if (!WriteFileAtomically(destination, out)) return kNothing;
  return c.result;
}

}  // namespace qvn::camerafile
