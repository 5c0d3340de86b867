// Test fixtures for camera files: a picture compressed as the camera does
// (480 x 240, luminance sampled 3 x 2, one scan per component with the
// standard Huffman tables), cut into the parts a type-3 block holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvn::camerafile::test {

struct Rgb {
  uint8_t r, g, b;
};

// A JPEG of the camera's layout, pixels from `pixel`.
std::vector<uint8_t> MakeCameraJpeg(const std::function<Rgb(int x, int y)>& pixel);

// The parts of such a JPEG: the two quantisation tables (as stored) and the
// three entropy-coded scans.
struct ScanParts {
  std::vector<uint8_t> luminance, chrominance;
  std::vector<uint8_t> scans[3];
  std::vector<uint8_t> huffmanSegments;  // the DHT segments as written
};
ScanParts SplitJpeg(const std::vector<uint8_t>& jpeg);

// A type-3 block; `scanCount` is the count field written (3 normally).
std::vector<uint8_t> ScanBlock(const ScanParts& parts, uint16_t scanCount = 3);

// A camera file of blocks (type, bytes) in order.
std::vector<uint8_t> CameraFile(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks);

// Writes a camera file of `size` bytes whose one type-4 block is `head`
// followed by zeros to the end of the file. Only the head is written: the
// rest is a hole, so a huge file costs no disk. False when it cannot be made.
bool WriteSparseCameraFile(const std::string& path, uint64_t size, const std::vector<uint8_t>& head);

// Decodes a JPEG to top-down RGB rows; false when it does not decode.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::vector<uint8_t>& rgb);

// A gradient test picture.
Rgb TestPixel(int x, int y);

}  // namespace qvn::camerafile::test
