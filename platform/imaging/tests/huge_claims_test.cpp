// Files of a few bytes that claim huge pictures: refused before anything is
// allocated, or decoded and shrunk without a full-size copy at 24 bits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;

void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// A 4-bit run-length BMP of the size whose data is `rle` (an end-of-bitmap
// mark alone leaves every pixel 0).
std::string Rle4Bmp(int32_t width, int32_t height, std::string rle = std::string("\x00\x01", 2)) {
  std::string s = "BM";
  Put32(s, 14 + 40 + 64 + uint32_t(rle.size()));
  Put32(s, 0);
  Put32(s, 14 + 40 + 64);
  Put32(s, 40);
  Put32(s, uint32_t(width));
  Put32(s, uint32_t(height));
  Put16(s, 1);
  Put16(s, 4);
  Put32(s, 2);  // BI_RLE4
  Put32(s, uint32_t(rle.size()));
  Put32(s, 3780);
  Put32(s, 3780);
  Put32(s, 16);
  Put32(s, 0);
  for (uint32_t i = 0; i < 16; ++i) Put32(s, i * 0x111111u);
  return s + rle;
}

// A TGA header (18 bytes) of the type and size with `data` after it.
std::string Tga(uint8_t type, uint16_t width, uint16_t height, const std::string& data) {
  std::string s(18, '\0');
  s[2] = static_cast<char>(type);
  std::memcpy(&s[12], &width, 2);
  std::memcpy(&s[14], &height, 2);
  s[16] = 24;
  s[17] = 0x20;
  return s + data;
}

int16_t LoadFromMemory(ImagingControl& c, const std::string& bytes) {
  const uint32_t h = qvn::GlobalFromBytes(bytes.data(), bytes.size());
  const int16_t rc = c.loadMemory(h, 0, 0, 0);
  GlobalFree(h);
  return rc;
}

// Runs `work` in a child process and gives how far it raised the child's
// peak resident memory, in MiB (at most 250), or -1 when `work` failed.
long PeakMiBOf(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    struct rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    const bool ok = work();
    getrusage(RUSAGE_SELF, &end);
    _exit(ok ? static_cast<int>(std::min<long>((end.ru_maxrss - start.ru_maxrss) / 1024, 250)) : 255);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(HugeClaims, ABmpSideAbove65535IsRefusedWhateverTheArea) {
  ImagingControl c;
  c.setEnableMethodErrors(false);
  const std::string tiny = Rle4Bmp(131072, 1280);
  EXPECT_LT(tiny.size(), 200u);
  EXPECT_EQ(LoadFromMemory(c, tiny), E::TooLarge);
  EXPECT_FALSE(c.hasBitmap());
  EXPECT_EQ(LoadFromMemory(c, Rle4Bmp(1280, 131072)), E::TooLarge);
  // The largest side taken.
  ASSERT_EQ(LoadFromMemory(c, Rle4Bmp(65535, 2)), 0);
  EXPECT_EQ(c.bitmapWidth(), 65535);
}

TEST(HugeClaims, ShrinkingAHugeFourBitPictureMakesNoFullSizeCopy) {
  // 16384 x 8192 at 4 bits: 64 MiB; at 24 bits it would be 384 MiB.
  const std::string file = Rle4Bmp(16384, 8192);
  const long peak = PeakMiBOf([&file] {
    ImagingControl c;
    c.setEnableMethodErrors(false);
    if (LoadFromMemory(c, file) != 0 || c.bitmapBits() != 4) return false;
    return c.size(64, 32, 1) == 0 && c.bitmapWidth() == 64 && c.bitmapHeight() == 32 && c.bitmapBits() == 24;
  });
  ASSERT_GE(peak, 0);
  EXPECT_LT(peak, 250);
}

TEST(HugeClaims, TgaSizesAreCheckedAgainstTheBytesBeforeDecoding) {
  struct Case {
    uint8_t type;
    uint16_t w, h;
    std::string data;
    bool refused;
  };
  const std::string run128("\xFF\x10\x20\x30", 4);  // one pixel repeated 128 times
  const Case cases[] = {
      {2, 63487, 4096, std::string(16, '\x10'), true},  // uncompressed: every pixel's bytes are needed
      {10, 63487, 4096, run128 + run128, true},          // run-length: 4 bytes cover at most 128 pixels
      {2, 4, 3, std::string(36, '\x10'), false},
      {10, 256, 1, run128 + run128, false},
      {10, 257, 1, run128 + run128, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " type " + std::to_string(k.type));
    const std::string file = Tga(k.type, k.w, k.h, k.data);
    const long peak = PeakMiBOf([&] {
      ImagingControl c;
      c.setEnableMethodErrors(false);
      const int16_t rc = LoadFromMemory(c, file);
      return k.refused ? rc == E::Corrupt : rc != E::Corrupt;
    });
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 64);
  }
}

}  // namespace
