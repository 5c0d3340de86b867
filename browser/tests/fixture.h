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

// A 24-bit DIB with a pattern that depends on seed.
inline uint32_t MakePatternDib(int w, int h, int seed) {
  uint32_t dib = qvn::CreateDib(w, h, 24);
  auto layout = qvn::ParseDibHandle(dib);
  qvn::GlobalLockGuard lock(dib);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = lock.data() + layout->bitsOffset + static_cast<size_t>(y) * layout->stride + x * 3;
      p[0] = static_cast<unsigned char>(x * 16 + seed);
      p[1] = static_cast<unsigned char>(y * 16 + seed * 3);
      p[2] = static_cast<unsigned char>(128 + seed);
    }
  }
  return dib;
}

// A BMP picture file with that pattern.
inline void WriteBmpPicture(const std::string& path, int w, int h, int seed) {
  uint32_t dib = MakePatternDib(w, h, seed);
  qvn::GlobalLockGuard lock(dib);
  std::vector<uint8_t> file = qvn::DibToBmpFile(lock.data(), lock.size());
  qvn::test::WriteFile(path, std::string(file.begin(), file.end()));
  ::GlobalFree(dib);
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
