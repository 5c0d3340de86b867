// A peer for the browser link tests: sends WM_COPYDATA blocks to the first
// window titled "ﾃｯｻﾘｰ32LxCtrl" and writes each answer on a line of a file.
//   lxsender <answers file> <dwData> <bytes> [<dwData> <bytes> ...]
// <bytes>: "text:<UTF-8>" (as CP932, no terminator), "file:<path>" (the
// file's bytes) or "none".
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0 || !qvn::EnsureApplication() || !qvn::BusAvailable()) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 2;
  const std::vector<uint32_t> found = qvn::BusFindWindowsByTitlePrefix(qvn::Sj("ﾃｯｻﾘｰ32LxCtrl"));
  if (found.empty()) return 3;
  QWidget self;
  const uint32_t from = qvn::WindowHandleOf(&self);
  for (int i = 2; i + 1 < argc; i += 2) {
    const auto dwData = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
    const std::string spec = argv[i + 1];
    std::string bytes;
    if (spec.rfind("text:", 0) == 0) {
      bytes = qvn::Utf8ToSjisLossy(spec.substr(5));
    } else if (spec.rfind("file:", 0) == 0) {
      if (!qvn::ReadWholeFile(spec.substr(5), bytes)) return 4;
    }
    const int32_t answer = qvn::BusSendCopyData(found.front(), from, dwData, bytes.empty() ? nullptr : bytes.data(),
                                                static_cast<uint32_t>(bytes.size()));
    std::fprintf(out, "%d\n", answer);
  }
  return std::fclose(out) == 0 ? 0 : 5;
}
