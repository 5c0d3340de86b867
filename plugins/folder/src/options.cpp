// Option text applied to an album block, album sections and folder checks
// (no store involved).
#include "qvn/system/paths.h"
#include "qvn/picsource.h"
#include "qvn/text/text.h"
#include "albumpath.h"
#include "settings.h"

namespace snpfile {

ParseResult ParseCamCommand(CamBlock& block, std::string_view text) {
  ParseResult r;
  // The raw text stored here lasts only until the end of this function, where the field is
  // rebuilt.
  qvn::CopyToField(block.Option, sizeof block.Option, text);
  const qvn::cam::OptionParts parts = qvn::cam::ParseOptionText(text);
  r.found = parts.any();
  if (parts.root) {
    if (CheckAlbumFolder(*parts.root) == FolderCheck::Ok) {
      qvn::CopyToField(block.DataPath, sizeof block.DataPath, *parts.root);
    } else {
      r.refused = true;
    }
  }
  // A long title is only cut: it names nothing else.
  if (parts.title) qvn::CopyToField(block.Title, sizeof block.Title, *parts.title);
  // Rebuilt from the block's folder, not from the text: after a refused folder both DataPath and
  // Option still name the previous one, and a title never stays in Option.
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
  return r;
}

// Album -1 gives "Option65535", and albums 1 and 65537 share "Option1".
std::string AlbumSection(int32_t album) {
  return "Option" + std::to_string(static_cast<uint16_t>(album & 0xFFFF));
}

FolderCheck CheckAlbumFolder(std::string_view folderSjis) {
  // Must come first, since front() below is undefined on an empty text.
  if (folderSjis.empty()) return FolderCheck::Ok;
  if (folderSjis.size() > kMaxAlbumFolderBytes) return FolderCheck::TooLong;
  if (folderSjis.front() != '/') return FolderCheck::Relative;
  std::optional<std::string> native = ToNativePath(folderSjis);
  if (!native) return FolderCheck::NoCp932Form;
  return FolderCheck::Ok;
}

FolderCheck CheckTypedAlbumFolder(std::string_view utf8, std::string& sjis) {
  std::optional<std::string> exact = qvn::Utf8ToSjis(utf8);
  // The way back must reproduce the typed text, or a lookalike character could name another
  // folder. On this return `sjis` is untouched; for TooLong and Relative it is already set.
  if (!exact || qvn::SjisToUtf8(*exact) != utf8) return FolderCheck::NoCp932Form;
  sjis = *exact;
  return CheckAlbumFolder(sjis);
}

std::string DefaultDataPath() {
  std::optional<std::string> sjis = qvn::SjisFromNativePath(qvn::JoinPath(qvn::DataFolder(), "Data"));
  return sjis && CheckAlbumFolder(*sjis) == FolderCheck::Ok ? *sjis : std::string();
}

}  // namespace snpfile
