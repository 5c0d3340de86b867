/*
 * Turns the program's argument into a folder, pattern and source, and turns frames into numbered
 * BMP files. A parsed pattern is kept as prefix, number field and suffix, from which format builds
 * each name. PageAssembler draws the frames into one 24-bit DIB in global memory, which it owns
 * until its destructor, and bmpFile makes the file bytes from it. StorePage writes those bytes
 * under a temporary name and then tries numbers until a name is free.
 */
#include "pages.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace kestrin {

namespace {

constexpr uint32_t kMaxPageNumber = 999999;

// One sample of a frame row scaled to 8 bits (bits: 1, 8 or 16).
uint8_t Sample(const uint8_t* row, int index, int bits) {
  switch (bits) {
    case 1:
      // The leftmost pixel is the highest bit: index 10 reads byte 1, shifted right by 7 - 2 = 5.
      return (row[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
    case 8:
      return row[index];
    default: {
      // Copied because the row may not be aligned for 16-bit reads; the upper byte is kept, so
      // 0x1234 becomes 0x12.
      uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);
      return static_cast<uint8_t>(v >> 8);
    }
  }
}

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Gives the temporary file a name without replacing anything; EEXIST when
// the name is taken.
int LinkNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so two programs saving into one folder cannot both
  // take a name.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // After the link both names lead to the same file; dropping the temporary one completes the
  // move.
  unlink(from.c_str());
  return 0;
}

// The mode a new file gets with the process's umask.
mode_t OrdinaryFileMode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::optional<AcquireRequest> ParseAcquireArgument(std::string_view arg, std::string& error) {
  const size_t slash = arg.find('\\');
  if (slash == std::string_view::npos) {
    error = "the argument names no page-name pattern (folder\\pattern&source)";
    return std::nullopt;
  }
  // The search starts at the backslash, so an ampersand in the folder's name does not split it.
  const size_t amp = arg.find('&', slash);
  if (amp == std::string_view::npos) {
    error = "the argument names no source (folder\\pattern&source)";
    return std::nullopt;
  }
  AcquireRequest r{std::string(arg.substr(0, slash)), std::string(arg.substr(slash + 1, amp - slash - 1)),
                   std::string(arg.substr(amp + 1))};
  if (r.folder.empty() || r.folder.front() != '/') {
    error = "the save folder is no full path";
    return std::nullopt;
  }
  return r;
}

std::optional<PagePattern> PagePattern::Parse(std::string_view pattern) {
  // A slash would let the name lead out of the save folder, and a zero byte would cut the path
  // short in the system calls.
  if (pattern.empty() || pattern.find('/') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
    return std::nullopt;
  PagePattern p;
  bool conversion = false;
  // Plain characters go to the prefix until the conversion is read, then to the suffix.
  // "p%%%02d.bmp" gives the prefix "p%", zero padding, width 2 and the suffix ".bmp".
  std::string* out = &p.prefix_;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *out += '%';
      ++i;
      continue;
    }
    if (conversion) return std::nullopt;
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      p.zeroPad_ = true;
      ++j;
    }
    // One digit at most: in "%10d" the 0 after the 1 is not a "d", so the pattern is refused.
    if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9') p.width_ = pattern[j++] - '0';
    if (j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    conversion = true;
    out = &p.suffix_;
    i = j;
  }
  // A leading dot would hide the page file; the rule also keeps page names apart from the
  // ".kestrin-" temporary names.
  if (!conversion || p.prefix_.empty() || p.prefix_.front() == '.') return std::nullopt;
  return p;
}

std::string PagePattern::format(uint32_t n) const {
  std::string digits = std::to_string(n);
  // The width is a minimum. 1234 at width 3 keeps all its digits, so different numbers never share
  // a name.
  if (static_cast<int>(digits.size()) < width_)
    digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeroPad_ ? '0' : ' ');
  return prefix_ + digits + suffix_;
}

PageAssembler::~PageAssembler() {
  if (dib_) GlobalFree(dib_);
}

// The first accepted frame fixes the page's size and creates the DIB; later frames write into the
// same pixels. Kind, depth and sizes are checked before anything is allocated.
bool PageAssembler::addFrame(const SANE_Parameters& p, const std::vector<uint8_t>& data, std::string& error) {
  const bool single = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                      p.format == SANE_FRAME_BLUE;
  if (!single && p.format != SANE_FRAME_RGB) {
    error = "the device sends frames of an unknown kind";
    return false;
  }
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) {
    error = "the device sends samples of " + std::to_string(p.depth) + " bits";
    return false;
  }
  const int channels = single ? 1 : 3;
  const int64_t width = p.pixels_per_line;
  const int64_t rowBits = width * channels * p.depth;
  // A line must hold all its samples: one 8-bit RGB pixel needs 24 bits, so 2 bytes a line are
  // refused. The 64-bit sums keep large widths from overflowing.
  if (width <= 0 || p.bytes_per_line <= 0 || rowBits > int64_t{p.bytes_per_line} * 8) {
    error = "the device's line sizes do not fit together";
    return false;
  }
  // Only whole lines that really arrived count, which keeps the row reads below inside the data. 6
  // bytes at 3 a line make 2 lines, even if more were announced.
  int64_t lines = static_cast<int64_t>(data.size()) / p.bytes_per_line;
  if (p.lines >= 0) lines = std::min<int64_t>(lines, p.lines);
  if (lines <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(lines) > qvn::kMaxDibPixels) {
    error = lines <= 0 ? "the device sent no picture" : "the picture is too large";
    return false;
  }
  if (dib_ == 0) {
    dib_ = qvn::CreateDib(static_cast<int32_t>(width), static_cast<int32_t>(lines), 24);
    if (!dib_) {
      error = "no memory for the picture";
      return false;
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(lines);
  } else if (width != width_ || lines != height_) {
    error = "the frames of the page differ in size";
    return false;
  }
  qvn::GlobalLockGuard lock(dib_);
  const std::optional<qvn::DibLayout> layout = qvn::ParseDib(lock.data(), lock.size());
  if (!layout) {
    error = "no picture";
    return false;
  }
  // The DIB's bytes are blue, green, red; a single-colour frame sets one.
  const int only = p.format == SANE_FRAME_RED ? 2 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 0 : -1;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = data.data() + static_cast<size_t>(y) * static_cast<size_t>(p.bytes_per_line);
    // In a bottom-up DIB the frame's first line goes to the last row, height_ - 1.
    const int row = layout->topDown ? y : height_ - 1 - y;
    uint8_t* dst = lock.data() + layout->bitsOffset + static_cast<size_t>(row) * layout->stride;
    for (int x = 0; x < width_; ++x, dst += 3) {
      if (p.format == SANE_FRAME_RGB) {
        for (int c = 0; c < 3; ++c) dst[2 - c] = Sample(src, 3 * x + c, p.depth);
      } else if (only >= 0) {
        // The other two bytes stay as they are, so the passes before this one survive.
        dst[only] = Sample(src, x, p.depth);
      } else {
        uint8_t v = Sample(src, x, p.depth);
        if (p.depth == 1) v = static_cast<uint8_t>(255 - v);  // a bilevel 1 is black
        dst[0] = dst[1] = dst[2] = v;
      }
    }
  }
  return true;
}

std::vector<uint8_t> PageAssembler::bmpFile() const {
  if (!dib_) return {};
  qvn::GlobalLockGuard lock(dib_);
  return qvn::DibToBmpFile(lock.data(), lock.size());
}

std::string StorePage(const std::string& folder, const PagePattern& pattern, const std::vector<uint8_t>& bytes,
                      std::string& error) {
  // The temporary file lies in the save folder because a rename cannot cross file systems.
  // mkostemp replaces the X's in the string itself, so temp then holds the real name.
  std::string temp = folder + "/.kestrin-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot write into the save folder: ") + std::strerror(errno);
    return {};
  }
  // Flushed before it is named, so a page name does not appear ahead of its contents.
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // Closed even after a failed write; close can itself report a late write error.
  const int closed = close(fd);
  if (!written || closed != 0) {
    error = "cannot write the page file";
    unlink(temp.c_str());
    return {};
  }
  chmod(temp.c_str(), OrdinaryFileMode());  // mkostemp made it private
  for (uint32_t n = 1; n <= kMaxPageNumber; ++n) {
    const std::string target = folder + "/" + pattern.format(n);
    const int r = LinkNoReplace(temp, target);
    if (r == 0) return target;
    if (r != EEXIST) {
      error = std::string("cannot name the page file: ") + std::strerror(r);
      break;
    }
  }
  // A reason set in the loop is kept, so this one appears only if the caller passed in an empty
  // string.
  if (error.empty()) error = "every page number is taken";
  unlink(temp.c_str());
  return {};
}

}  // namespace kestrin
