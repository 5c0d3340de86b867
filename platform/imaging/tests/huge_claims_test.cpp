// Files of a few bytes that claim huge pictures: refused before anything is
// allocated, or decoded and shrunk without a full-size copy at 24 bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmpbuild.h"
#include "pngbuild.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;
namespace E = qvn::imaging_error;

// A 4-bit run-length BMP of the size whose data is an end-of-bitmap mark.
std::string Rle4Bmp(int32_t width, int32_t height) { return qvn::test::RleBmp(width, height, 4); }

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

// Runs `work` in a child process: its result (-1 when the child did not end
// within a minute, then it is killed) and the child's peak resident
// memory in KiB.
struct ChildRun {
  int result = -1;
  long peakKiB = 0;
};
ChildRun RunInChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  ChildRun run;
  int status = 0;
  struct rusage usage{};
  for (int waited = 0; waited < 60000; waited += 20) {
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      run.result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.peakKiB = usage.ru_maxrss;
      return run;
    }
    usleep(20000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return run;
}

// How far `work`, run in a child process, raised the child's peak resident
// memory, in MiB (at most 250), or -1 when `work` failed.
long PeakMiBOf(const std::function<bool()>& work) {
  const ChildRun run = RunInChild([&work] {
    struct rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    const bool ok = work();
    getrusage(RUSAGE_SELF, &end);
    return ok ? static_cast<int>(std::min<long>((end.ru_maxrss - start.ru_maxrss) / 1024, 250)) : 255;
  });
  return run.result >= 0 && run.result != 255 ? run.result : -1;
}

// The picture library keeps 16 bits a sample whatever the file's depth: a
// 32 KB one-bit PNG of 16384 x 16384 would take 2 GiB of its pixel cache. A
// load takes at most 2^27 pixels (1 GiB at that library's 8 bytes a pixel),
// whichever decoder reads the file: a run-length bitmap of a kilobyte that
// claims 16384 x 16384 is refused from its header as the PNG is, and so is
// an uncompressed one whose every byte is there. Large pictures below that,
// and JPEG (not read by that library), still load.
TEST(HugeClaims, PicturesAboveTheLoadBoundAreRefusedFromTheirHeaders) {
  const std::string dir = qvn::test::MakeTempDir("huge");
  const std::string big = qvn::test::BlankGreyPng(16384, 16384, 1);
  EXPECT_LT(big.size(), 64u << 10);
  qvn::test::WriteFile(dir + "/big.png", big);
  qvn::test::WriteFile(dir + "/wide.png", qvn::test::BlankGreyPng(8000, 6000, 1));
  {
    ImagingControl c;
    ASSERT_EQ(c.createBitmap(8000, 6000, 24), 0);
    ASSERT_EQ(c.save(dir + "/photo.jpg", qvn::imaging_format::Jpeg, 24, 10), 0);
  }
  const std::string rle8 = qvn::test::RleBmp(16384, 16384, 8);
  EXPECT_EQ(rle8.size(), 1080u);
  qvn::test::WriteFile(dir + "/rle8.bmp", rle8);
  qvn::test::WriteFile(dir + "/rle4.bmp", qvn::test::RleBmp(16384, 16384, 4));
  qvn::test::WriteFile(dir + "/rle8-16000.bmp", qvn::test::RleBmp(16000, 16000, 8));
  qvn::test::WriteFile(dir + "/rle8-4000.bmp", qvn::test::RleBmp(4000, 3000, 8, qvn::test::SolidRowsRle8(4000, 3000)));
  // Every byte of the 256 MiB of rows is there, as zeros of a sparse file.
  const std::string flat = dir + "/flat8.bmp";
  const std::string headers = qvn::test::Bmp8Headers(16384, 16384);
  qvn::test::WriteFile(flat, headers);
  std::filesystem::resize_file(flat, headers.size() + (uintmax_t{16384} << 14));
  const struct Case {
    const char* name;
    int16_t expected;
    int32_t width, height;
    int16_t bits;  // 0: not checked
  } cases[] = {
      {"big.png", E::TooLarge, 0, 0, 0},       {"wide.png", 0, 8000, 6000, 0},
      {"photo.jpg", 0, 8000, 6000, 24},        {"rle8.bmp", E::TooLarge, 0, 0, 0},
      {"rle4.bmp", E::TooLarge, 0, 0, 0},      {"rle8-16000.bmp", E::TooLarge, 0, 0, 0},
      {"flat8.bmp", E::TooLarge, 0, 0, 0},     {"rle8-4000.bmp", 0, 4000, 3000, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir + "/" + k.name;
    const ChildRun run = RunInChild([&k, &path] {
      ImagingControl c;
      c.setEnableMethodErrors(false);
      const int16_t rc = c.load(path);
      if (rc != k.expected || c.hasBitmap() != (rc == 0)) return 1;
      return rc != 0 || (c.bitmapWidth() == k.width && c.bitmapHeight() == k.height &&
                                 (k.bits == 0 || c.bitmapBits() == k.bits))
                 ? 0
                 : 2;
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_LE(run.peakKiB, long(1.3 * 1024 * 1024));  // 1.3 GiB
  }
}

// A Macintosh PICT of a white width x height picture: one 8-bit packed pixel
// map of two colours, every row one PackBits run of zeros after another.
std::string BlankPict(uint16_t width, uint16_t height) {
  auto be16 = [](uint32_t v) { return std::string{char((v >> 8) & 255), char(v & 255)}; };
  auto be32 = [&](uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
  const std::string rect = be16(0) + be16(0) + be16(height) + be16(width);
  std::string f(512, '\0');
  f += be16(0) + rect;                                    // picture size (unused), frame
  f += be16(0x0011) + be16(0x02FF);                       // version 2
  f += be16(0x0C00) + be16(0xFFFE) + be16(0) + be32(0x480000) + be32(0x480000) + rect + be32(0);
  f += be16(0x0001) + be16(10) + rect;                    // clip region
  f += be16(0x0098) + be16(0x8000 | width) + rect;        // packed pixel map, its bounds
  f += be16(0) + be16(0) + be32(0) + be32(0x480000) + be32(0x480000);
  f += be16(0) + be16(8) + be16(1) + be16(8) + be32(0) + be32(0) + be32(0);
  f += be32(0) + be16(0) + be16(1);                       // colour table of two entries
  f += be16(0) + be16(0xFFFF) + be16(0xFFFF) + be16(0xFFFF);
  f += be16(1) + be16(0) + be16(0) + be16(0);
  f += rect + rect + be16(0);                             // source, destination, copy mode
  std::string row;
  for (uint32_t left = width; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, 128);
    row += std::string{char(257 - n), '\0'};                // n zeros (white)
    left -= n;
  }
  row = (width > 250 ? be16(uint32_t(row.size())) : std::string(1, char(row.size()))) + row;
  f.reserve(f.size() + row.size() * height + 2);
  for (uint32_t y = 0; y < height; ++y) f += row;
  return f + be16(0x00FF);
}

// The picture library's PICT reader decodes the whole picture when asked for
// the header of every image in the file; asked for one image, it reads the
// header only. The information of a PICT of 12000 x 12000 (2 MB, 1.1 GiB of
// pixel cache) costs little, and a load is refused from that header.
TEST(HugeClaims, APictIsMeasuredFromItsHeaderWithoutDecoding) {
  const std::string path = qvn::test::MakeTempDir("pict") + "/large.pct";
  qvn::test::WriteFile(path, BlankPict(12000, 12000));
  {
    ImagingControl c;
    c.setEnableMethodErrors(false);
    const std::string small = qvn::test::MakeTempDir("pict") + "/small.pct";
    qvn::test::WriteFile(small, BlankPict(300, 20));
    ASSERT_EQ(c.load(small), 0) << "the PICT builder makes a picture the library reads";
    EXPECT_EQ(c.bitmapWidth(), 300);
  }
  const long info = PeakMiBOf([&path] {
    ImagingControl c;
    c.setEnableMethodErrors(false);
    return c.getFileInfo(path) == 0 && c.infoWidth() == 12000.0f && c.infoHeight() == 12000.0f;
  });
  EXPECT_GE(info, 0);
  EXPECT_LT(info, 128);
  const long load = PeakMiBOf([&path] {
    ImagingControl c;
    c.setEnableMethodErrors(false);
    return c.load(path) == E::TooLarge;
  });
  EXPECT_GE(load, 0);
  EXPECT_LT(load, 128);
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
  // 32767 x 4096 stays just within the pixels a load takes.
  const Case cases[] = {
      {2, 32767, 4096, std::string(16, '\x10'), true},  // uncompressed: every pixel's bytes are needed
      {10, 32767, 4096, run128 + run128, true},          // run-length: 4 bytes cover at most 128 pixels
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
