// The camera's ".CAM" picture files: a big-endian directory of blocks, of
// which a type-3 block holds a compressed picture (quantisation tables and
// three entropy-coded scans) that becomes a JFIF file when framed with the
// standard headers, and a type-4 block holds a picture file as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvn::camerafile {

constexpr uint8_t kSignature[4] = {0x07, 0x20, 0x4D, 0x4D};
constexpr uint16_t kBlockScan = 3;
constexpr uint16_t kBlockCopy = 4;
constexpr size_t kDirectoryEntrySize = 16;

// Results of a conversion.
constexpr int kNothing = 0;   // nothing written
constexpr int kJfif = 10;     // a type-3 block was framed as JFIF
constexpr int kCopied = 100;  // a type-4 block was written unchanged

// The picture a type-3 block holds: 480 x 240, luminance sampled 3 x 2.
constexpr int kScanWidth = 480;
constexpr int kScanHeight = 240;

struct Conversion {
  int result = kNothing;
  std::vector<uint8_t> bytes;  // the output file's bytes (empty for kNothing)
};

// Converts a whole camera file held in memory. The last type-3 or type-4
// block wins. A file that is not a camera file, holds no such block, or
// is damaged anywhere (a directory or block running past the end, a type-3
// block with fewer than three scans or scans past its end) gives kNothing.
Conversion ConvertCameraFile(const uint8_t* data, size_t size);

// Frames one type-3 block as a JFIF file; empty when the block is damaged.
std::vector<uint8_t> ScanBlockToJfif(const uint8_t* block, size_t size);

// The largest camera file read. The camera's own files are tens of
// kilobytes: a larger file is refused unread, so that a huge (or sparse)
// file costs neither the time nor the memory of reading it.
constexpr size_t kMaxFileBytes = size_t{64} << 20;

// Reads the camera file at a native path and converts it: kNothing for
// anything but a regular file of at most kMaxFileBytes (never waiting on a
// pipe or a device) and for what ConvertCameraFile refuses.
Conversion ConvertCameraFileAt(const std::string& nativePath);

// Converts `source` and writes the result to `destination` (native paths)
// by a temporary file renamed into place. Returns the conversion's result,
// kNothing (and nothing written) on any failure.
int CamFileToJpeg(const std::string& source, const std::string& destination);

}  // namespace qvn::camerafile
