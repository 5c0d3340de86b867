// Shared pieces of the browser engine's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "albumaccess.h"
#include "albumtree.h"
#include "codec.h"
#include "lxreg.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"
#include "testenv.h"
#include "thumbcache.h"
#include "tjthumb.h"

namespace lxtest {

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A 24-bit DIB whose pixel (x, y) has the colour rgb(x, y) (0xRRGGBB).
template <class Colour>
uint32_t MakeDib(int w, int h, Colour rgb) {
  uint32_t dib = qvn::CreateDib(w, h, 24);
  auto layout = qvn::ParseDibHandle(dib);
  qvn::GlobalLockGuard lock(dib);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = lock.data() + layout->bitsOffset + static_cast<size_t>(y) * layout->stride + x * 3;
      const uint32_t c = rgb(x, y);
      p[0] = static_cast<unsigned char>(c & 0xFF);
      p[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
      p[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
    }
  }
  return dib;
}

// A 24-bit DIB with a pattern that depends on seed.
inline uint32_t MakePatternDib(int w, int h, int seed) {
  return MakeDib(w, h, [seed](int x, int y) {
    return (static_cast<uint32_t>((128 + seed) & 0xFF) << 16) | (static_cast<uint32_t>((y * 16 + seed * 3) & 0xFF) << 8) |
           static_cast<uint32_t>((x * 16 + seed) & 0xFF);
  });
}

// The DIB as a BMP picture file; the DIB is freed.
inline void WriteBmpFile(const std::string& path, uint32_t dib) {
  {
    qvn::GlobalLockGuard lock(dib);
    std::vector<uint8_t> file = qvn::DibToBmpFile(lock.data(), lock.size());
    qvn::test::WriteFile(path, std::string(file.begin(), file.end()));
  }
  ::GlobalFree(dib);
}

// A BMP picture file with that pattern.
inline void WriteBmpPicture(const std::string& path, int w, int h, int seed) {
  WriteBmpFile(path, MakePatternDib(w, h, seed));
}

// A BMP picture file of one colour (0xRRGGBB).
inline void WriteSolidBmp(const std::string& path, int w, int h, uint32_t rgb) {
  WriteBmpFile(path, MakeDib(w, h, [rgb](int, int) { return rgb; }));
}

// Records every message box (texts in UTF-8) and answers `answer` (0: the
// default button).
class BoxRecorder {
 public:
  explicit BoxRecorder(int answer = 0) {
    qvn::SetMessageBoxHook([this, answer](const qvn::MessageBoxRequest& r) {
      boxes.push_back(r);
      return answer ? answer : qvn::MessageBoxDefault(r.style);
    });
  }
  ~BoxRecorder() { qvn::SetMessageBoxHook(nullptr); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }
  std::vector<qvn::MessageBoxRequest> boxes;
};

inline std::unique_ptr<lorvex::PictureCodec> MakeTestCodec() { return lorvex::MakeImagingCodec(); }

inline std::string U8(const std::string& sjis) { return qvn::SjisToUtf8(sjis); }

// The engine of one test: configuration, tree, cache and album access.
struct Engine {
  std::unique_ptr<lorvex::PictureCodec> codec = MakeTestCodec();
  lorvex::TLxReg config;
  lorvex::AlbumTree tree;
  lorvex::ThumbnailCache cache{config, *codec};
  lorvex::AlbumAccess access{tree, cache, *codec};
  ~Engine() { tree.Clear(); }
};

}  // namespace lxtest
