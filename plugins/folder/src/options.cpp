// Option text applied to an album block (no store involved).
#include "qvn/system/paths.h"
#include "qvn/picsource.h"
#include "qvn/text/text.h"
#include "settings.h"

namespace snpfile {

ParseResult ParseCamCommand(CamBlock& block, std::string_view text) {
  ParseResult r;
  qvn::CopyToField(block.Option, sizeof block.Option, text);
  const qvn::cam::OptionParts parts = qvn::cam::ParseOptionText(text);
  r.found = parts.any();
  if (parts.root) {
    if (qvn::FitLength(*parts.root, sizeof block.DataPath) == parts.root->size()) {
      qvn::CopyToField(block.DataPath, sizeof block.DataPath, *parts.root);
    } else {
      r.cut = true;
    }
  }
  // A long title is only cut: it names nothing else.
  if (parts.title) qvn::CopyToField(block.Title, sizeof block.Title, *parts.title);
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
  return r;
}

std::string DefaultDataPath() {
  const std::string native = qvn::JoinPath(qvn::DataFolder(), "Data");
  return qvn::Utf8ToSjisLossy(native);
}

}  // namespace snpfile
