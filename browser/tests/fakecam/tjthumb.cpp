/*
 * Makes JPEG thumbnails and synthetic photographs in memory. For a thumbnail, Decompress reads the
 * picture at a reduced scale, a nearest-pixel copy brings it to its final size and Compress
 * encodes the result. A synthetic photograph fills its own pixels and ends in the same Compress.
 * Pixels travel as RGB rows without padding, and a failure comes out as an empty string.
 */
#include "tjthumb.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>


namespace lxtest {

namespace {

struct Tj {
  tjhandle h;
  explicit Tj(bool compress) : h(compress ? tjInitCompress() : tjInitDecompress()) {}
  ~Tj() {
    if (h) tjDestroy(h);
  }
};

std::string Compress(const unsigned char* pixels, int w, int h, int pitch, int pixelFormat, int quality,
                     int flags) {
  Tj tj(true);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null and size 0, TurboJPEG allocates the buffer itself, so it must go back through
  // tjFree, on failure too.
  if (!tj.h || tjCompress2(tj.h, pixels, w, pitch, h, pixelFormat, &out, &size, TJSAMP_420, quality, flags) != 0) {
    if (out) tjFree(out);
    return {};
  }
  std::string s(reinterpret_cast<char*>(out), size);
  tjFree(out);
  return s;
}

// Decodes at the smallest scale whose larger side still reaches minSide
// (0: full size). RGB rows, top-down.
bool Decompress(const std::string& jpeg, int minSide, std::vector<unsigned char>& rgb, int& w, int& h) {
  Tj tj(false);
  int jw = 0, jh = 0, sub = 0, cs = 0;
  auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (!tj.h || tjDecompressHeader3(tj.h, src, jpeg.size(), &jw, &jh, &sub, &cs) != 0) return false;
  w = jw;
  h = jh;
  if (minSide > 0) {
    int n = 0;
    tjscalingfactor* f = tjGetScalingFactors(&n);
    for (int i = 0; i < n; ++i) {
      int sw = TJSCALED(jw, f[i]), sh = TJSCALED(jh, f[i]);
      // The area test keeps the smallest scale that qualifies, whatever the order of the factors,
      // and refuses enlargement. For 4000 x 3000 and minSide 64, 1/8 gives 500 x 375 and wins; a
      // picture already smaller than minSide stays at full size.
      if (std::max(sw, sh) >= minSide && sw * sh < w * h) {
        w = sw;
        h = sh;
      }
    }
  }
  rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  return tjDecompress2(tj.h, src, jpeg.size(), rgb.data(), w, w * 3, h, TJPF_RGB, 0) == 0;
}

}  // namespace

std::string MakeJpegThumbnail(const std::string& jpeg, int maxSide) {
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  if (!Decompress(jpeg, maxSide, rgb, w, h)) return {};
  int tw = w, th = h;
  if (std::max(w, h) > maxSide) {
    if (w >= h) {
      tw = maxSide;
      // 500 x 375 with maxSide 64 gives 375 * 64 / 500 = 48 rows; the floor of 1 keeps a very flat
      // picture from ending with none.
      th = std::max(1, h * maxSide / w);
    } else {
      th = maxSide;
      tw = std::max(1, w * maxSide / h);
    }
  }
  std::vector<unsigned char> small(static_cast<size_t>(tw) * th * 3);
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      const unsigned char* s = &rgb[(static_cast<size_t>(y * h / th) * w + x * w / tw) * 3];
      std::memcpy(&small[(static_cast<size_t>(y) * tw + x) * 3], s, 3);
    }
  }
  return Compress(small.data(), tw, th, tw * 3, TJPF_RGB, 75, 0);
}

std::string MakePhotoLikeJpeg(int width, int height, unsigned seed) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // Four bits of the generator give noise from -8 to 7, repeatable for the same seed.
      int noise = static_cast<int>((state >> 16) & 15) - 8;
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + noise, 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + noise, 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(static_cast<int>((seed * 37 + (x ^ y)) & 255) / 2 + noise, 0, 255));
    }
  }
  return Compress(rgb.data(), width, height, width * 3, TJPF_RGB, 90, 0);
}

}  // namespace lxtest
