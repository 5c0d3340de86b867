/*
 * Builds camera files for tests by running the format in reverse: a synthetic picture is
 * compressed by libjpeg, cut into tables and scans, packed into a block and placed in a file. The
 * usual path is MakeCameraJpeg, SplitJpeg, ScanBlock and CameraFile, each building on the result
 * of the one before. DecodeJpeg turns a picture file back into pixels. Compression and splitting
 * report failure by an exception, sparse-file writing and decoding by false.
 */
#include "camfixture.h"

#include "camerafile.h"
#include "jpegdecode.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

#include "jpegerrors.h"

namespace qvn::camerafile::test {

// Red runs from 0 to 255 across the columns and green down the rows, while blue alternates between
// 40 and 200 in 40-pixel squares: (0, 0) gives 0, 0, 40 and (40, 0) gives 21, 0, 200.
Rgb TestPixel(int x, int y) {
  return {static_cast<uint8_t>(x * 255 / 479), static_cast<uint8_t>(y * 255 / 239),
          static_cast<uint8_t>(((x / 40) + (y / 40)) % 2 ? 200 : 40)};
}

std::vector<uint8_t> MakeCameraJpeg(const std::function<Rgb(int x, int y)>& pixel) {
  const int w = 480, h = 240;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb p = pixel(x, y);
      uint8_t* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      d[0] = p.r;
      d[1] = p.g;
      d[2] = p.b;
    }
  jpeg_compress_struct cinfo;
  JpegErrors err;
  cinfo.err = SilentJpegErrors(err);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  static jpeg_scan_info script[3];
  // Each scan carries one component with all its coefficients, 0 to 63, at full precision. This
  // gives three separate sequential scans instead of one interleaved scan.
  for (int i = 0; i < 3; ++i) script[i] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    throw std::runtime_error("libjpeg failed to compress");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  // The factors must follow jpeg_set_defaults, which sets its own. With 3 x 2 against 1 x 1, each
  // chrominance plane is 160 x 120 samples.
  cinfo.comp_info[0].h_samp_factor = 3;
  cinfo.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.scan_info = script;
  cinfo.num_scans = 3;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * w * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(mem, mem + memSize);
  free(mem);
  return out;
}

ScanParts SplitJpeg(const std::vector<uint8_t>& j) {
  ScanParts parts;
  size_t p = 2;
  int scan = 0;
  while (p + 4 <= j.size()) {
    if (j[p] != 0xFF) throw std::runtime_error("bad marker");
    const uint8_t m = j[p + 1];
    if (m == 0xD9) break;
    // The length counts its own two bytes but not the marker, so the next segment starts at p + 2
    // + len.
    const size_t len = (static_cast<size_t>(j[p + 2]) << 8) | j[p + 3];
    const uint8_t* seg = &j[p + 4];
    if (m == 0xDB) {
      // A segment may hold several tables, each one byte of precision and index followed by 64
      // one-byte values, hence the step of 65.
      for (size_t q = 0; q < len - 2; q += 65) {
        std::vector<uint8_t> table(seg + q + 1, seg + q + 65);
        (seg[q] & 0x0F) == 0 ? parts.luminance = table : parts.chrominance = table;
      }
    } else if (m == 0xC4) {
      parts.huffmanSegments.insert(parts.huffmanSegments.end(), &j[p], &j[p] + 2 + len);
    }
    p += 2 + len;
    if (m == 0xDA) {
      // Scan data has no length field. A 0xFF within it is followed by a stuffed 0x00, so 0xFF
      // before another value is the next marker and ends the scan.
      size_t end = p;
      while (end + 1 < j.size() && !(j[end] == 0xFF && j[end + 1] != 0x00)) ++end;
      if (scan < 3) parts.scans[scan++].assign(&j[p], &j[p] + (end - p));
      p = end;
    }
  }
  if (scan != 3 || parts.luminance.size() != 64 || parts.chrominance.size() != 64)
    throw std::runtime_error("not a camera-layout JPEG");
  return parts;
}

std::vector<uint8_t> ScanBlock(const ScanParts& parts, uint16_t scanCount) {
  std::vector<uint8_t> b;
  auto be16 = [&](size_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  be16(scanCount);
  // Counts above three get zero sizes for the extra scans; counts below three still leave all
  // three scans' bytes in the block. With three, scan data starts at 2 + 6 + 128 = 136.
  for (uint16_t i = 0; i < scanCount; ++i) be16(i < 3 ? parts.scans[i].size() : 0);
  b.insert(b.end(), parts.luminance.begin(), parts.luminance.end());
  b.insert(b.end(), parts.chrominance.begin(), parts.chrominance.end());
  for (const auto& s : parts.scans) b.insert(b.end(), s.begin(), s.end());
  return b;
}

std::vector<uint8_t> CameraFile(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks) {
  std::vector<uint8_t> f = {0x07, 0x20, 0x4D, 0x4D};
  f.push_back(static_cast<uint8_t>(blocks.size() >> 8));
  f.push_back(static_cast<uint8_t>(blocks.size()));
  for (const auto& [type, bytes] : blocks) {
    f.push_back(static_cast<uint8_t>(type >> 8));
    f.push_back(static_cast<uint8_t>(type));
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(n >> s));
    f.insert(f.end(), 10, 0xEE);  // not read
  }
  for (const auto& [type, bytes] : blocks) f.insert(f.end(), bytes.begin(), bytes.end());
  return f;
}

bool WriteSparseCameraFile(const std::string& path, uint64_t size, const std::vector<uint8_t>& head) {
  std::vector<uint8_t> file = CameraFile({{kBlockCopy, head}});
  // Header and one directory entry take 6 + 16 = 22 bytes, so a 1000-byte file declares a block of
  // 978. A size below 22 wraps here and is refused by the next test.
  const uint64_t blockSize = size - (file.size() - head.size());
  if (size < file.size() || blockSize > UINT32_MAX) return false;
  // The size field follows the signature (4 bytes), block count (2) and type (2), so it starts at
  // offset 8.
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(blockSize >> (24 - 8 * i));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
                  ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}

bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::vector<uint8_t>& rgb) {
  RgbPicture picture;
  if (!DecodeJpegRgb(jpeg, picture)) return false;
  width = picture.width;
  height = picture.height;
  rgb = std::move(picture.pixels);
  return true;
}

}  // namespace qvn::camerafile::test
