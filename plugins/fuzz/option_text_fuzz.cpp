// Feeds arbitrary bytes to the readers of the picture-source option text:
// the contract's parser, the folder plug-in applying a text to its album
// block. Values are parts of the text, the block's fields stay terminated
// inside their sizes, and a folder is taken only uncut.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qvn/picsource.h"
#include "settings.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qvn::cam::OptionParts parts = qvn::cam::ParseOptionText(text);
  for (const auto& value : {parts.root, parts.title}) {
    if (!value) continue;
    Check(text.find(*value) != std::string_view::npos);
    Check(value->find('\t') == std::string::npos);
  }

  snpfile::CamBlock block{};
  std::memcpy(block.DataPath, "/album", 7);
  const snpfile::ParseResult r = snpfile::ParseCamCommand(block, text);
  Check(r.found == parts.any());
  Check(Terminated(block.Title, sizeof block.Title) && Terminated(block.DataPath, sizeof block.DataPath) &&
        Terminated(block.Option, sizeof block.Option));
  if (parts.root && !r.refused) Check(std::string_view(block.DataPath) == *parts.root ||
                                  parts.root->find('\0') != std::string::npos);
  if (r.refused) Check(std::string_view(block.DataPath) == "/album");
  return 0;
}
