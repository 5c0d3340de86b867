// The acquisition stand-in's readers of what it is handed: its one argument
// and the page-name pattern in it (from the plug-in), and frames with the
// parameters a scanner backend reports (any format, depth, sizes, and data
// of any length). A page put together from accepted frames is a valid BMP.
#include <sane/sane.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "pages.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"

namespace {

constexpr SANE_Frame kFrames[] = {SANE_FRAME_GRAY, SANE_FRAME_RGB, SANE_FRAME_RED, SANE_FRAME_GREEN,
                                  SANE_FRAME_BLUE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  // The argument runs to the first zero byte; the frames follow.
  const size_t end = std::min(size, static_cast<size_t>(std::find(data, data + size, 0) - data));
  const std::string arg(reinterpret_cast<const char*>(data), end);
  std::string error;
  if (auto request = kestrin::ParseAcquireArgument(arg, error)) {
    if (auto pattern = kestrin::PagePattern::Parse(request->pattern)) {
      for (uint32_t n : {0u, 1u, 42u, 999999999u, 0xFFFFFFFFu}) {
        const std::string name = pattern->format(n);
        if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
      }
    }
  }
  const size_t globals = qvn::GlobalLiveCount();
  {
    qvn::test::FuzzInput in{data, size, end + 1};
    kestrin::PageAssembler page;
    for (int frames = 0; frames < 4 && in.at < size; ++frames) {
      SANE_Parameters p{};
      p.format = kFrames[in.byte() % std::size(kFrames)];
      p.last_frame = in.byte() & 1;
      p.depth = std::vector<int>{1, 8, 16, 0, 2, 24}[in.byte() % 6];
      p.pixels_per_line = static_cast<int32_t>(in.u32()) % 4096;
      p.lines = static_cast<int32_t>(in.u32()) % 4096;
      p.bytes_per_line = static_cast<int32_t>(in.u32()) % 65536;
      const size_t len = std::min<size_t>(static_cast<uint16_t>(in.u32()), size - std::min(size, in.at));
      std::vector<uint8_t> bytes(data + in.at, data + in.at + len);
      in.at += len;
      page.addFrame(p, bytes, error);
    }
    const std::vector<uint8_t> bmp = page.bmpFile();
    if (!page.empty()) {
      if (bmp.size() < 14) std::abort();
      const uint32_t h = qvn::BmpFileToDibHandle(bmp.data(), bmp.size());
      if (!h || !qvn::ParseDibHandle(h)) std::abort();
      GlobalFree(h);
    }
  }
  if (qvn::GlobalLiveCount() != globals) std::abort();
  return 0;
}
