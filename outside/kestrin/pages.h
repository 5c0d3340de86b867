// What the acquisition program does apart from talking to SANE: reading its
// one argument, naming the page files inside the pattern it is given, turning
// the frames of a page into a BMP file and storing it without replacing
// anything.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// "<save folder>\<page-name pattern>&<source name>": the folder (a native
// path, which holds no backslash) runs to the first backslash, the pattern
// from there to the next "&", and the source name is the rest (it may hold
// anything; empty means the first device there is).
struct AcquireRequest {
  std::string folder;
  std::string pattern;
  std::string source;
};
std::optional<AcquireRequest> ParseAcquireArgument(std::string_view arg, std::string& error);

// A page-name pattern: a plain file name with exactly one number
// conversion "%d", "%<w>d" or "%0<w>d" (width 1 to 9) and "%%" for a
// percent sign. Anything else is refused: the pattern comes from outside and
// is never handed to a formatting function.
class PagePattern {
 public:
  static std::optional<PagePattern> Parse(std::string_view pattern);
  std::string format(uint32_t n) const;

 private:
  std::string prefix_, suffix_;
  int width_ = 0;
  bool zeroPad_ = false;
};

// The frames of one page put together as a 24-bit picture. Gray (1, 8 or 16
// bits; a 1-bit gray sample of 1 is black), RGB (1, 8 or 16 bits per sample;
// 1 is full intensity) and separate red, green and blue frames are taken;
// 16-bit samples are in the host's order. A frame whose height is unknown
// (-1) takes as many lines as its data holds.
class PageAssembler {
 public:
  PageAssembler() = default;
  ~PageAssembler();
  PageAssembler(const PageAssembler&) = delete;
  PageAssembler& operator=(const PageAssembler&) = delete;

  // False (with a reason) for a frame of a kind not taken, sizes that lie or
  // do not match the page's earlier frames, or a picture too large.
  bool addFrame(const SANE_Parameters& params, const std::vector<uint8_t>& data, std::string& error);
  bool empty() const { return dib_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The page as a BMP file image; empty when there is no page.
  std::vector<uint8_t> bmpFile() const;

 private:
  uint32_t dib_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// Stores a page file in `folder`: written whole to a hidden temporary file
// there, flushed, and then given the first name the pattern makes for n = 1,
// 2, ... that names nothing yet (nothing is ever replaced). The final path,
// or "" with a reason.
std::string StorePage(const std::string& folder, const PagePattern& pattern, const std::vector<uint8_t>& bytes,
                      std::string& error);

}  // namespace kestrin
