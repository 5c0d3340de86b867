/*
 * Moves album settings between the registry store and a block, and applies option texts to a
 * block. Each folder passes through CheckSaveFolder on its way into DataPath, so the block holds a
 * normalised folder or, after loading an unusable one, an empty text. Option is derived from
 * DataPath or checked against it, so both name the same folder. Title and folder are stored per
 * album, thumbnail size and depth once for all albums.
 */
#include "twainsettings.h"

#include "qvn/picsource.h"
#include "qvn/settings/profile.h"
#include "qvn/text/text.h"
#include "camblock.h"
#include "settings.h"  // the folder plug-in's album sections and folder checks

#include <vector>

namespace snptwain {

namespace {

qvn::RegistryProfile Store() { return qvn::RegistryProfile(qvn::RegRoot::CurrentUser, SettingsKey()); }

// Reads DataPath from the block, so that field must be up to date before the call.
void SetRootOption(CamBlock& block) {
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
}

}  // namespace

std::string NormalSaveFolder(std::string_view folderSjis) {
  if (folderSjis.empty() || folderSjis.front() != '/') return std::string(folderSjis);
  // A slash is never the second byte of a double-byte character, nor is a
  // dot: the text splits at its slashes.
  std::vector<std::string_view> parts;
  size_t start = 1;
  // The bound includes the end of the text: for "/" the loop runs once with an empty part, which
  // is skipped, and the result is "/". As a full example, "/a//b/./../c/" collects a and b, drops
  // b at "..", adds c and gives "/a/c".
  while (start <= folderSjis.size()) {
    size_t end = folderSjis.find('/', start);
    if (end == std::string_view::npos) end = folderSjis.size();
    const std::string_view part = folderSjis.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? std::string("/") : normal;
}

// `normal` is filled in even when the folder is refused, so callers must look at the result before
// keeping it. The length limit applies to the normal form, not to the text as given.
snpfile::FolderCheck CheckSaveFolder(std::string_view folderSjis, std::string& normal) {
  normal = NormalSaveFolder(folderSjis);
  const snpfile::FolderCheck check = snpfile::CheckAlbumFolder(normal);
  if (check == snpfile::FolderCheck::Ok && normal.size() > kMaxSaveFolderBytes) return snpfile::FolderCheck::TooLong;
  return check;
}

const char* SettingsKey() { return "software\\Halvern Brastel\\QVN2000\\Lorvex4\\SnpTwain"; }

void LoadCamSettings(CamBlock& block, int32_t album) {
  const qvn::RegistryProfile store = Store();
  const std::string section = snpfile::AlbumSection(album);
  block.ThumbNailSize =
      snpfile::SaneThumbSize(store.ReadInteger("Option", "ThumbNailSize", snpfile::kDefaultThumbSize));
  block.ThumbNailBits =
      snpfile::SaneThumbBits(store.ReadInteger("Option", "ThumbNailBits", snpfile::kDefaultThumbBits));
  std::string dataPath;
  const bool usable = CheckSaveFolder(store.ReadString(section, "DataPath", snpfile::DefaultDataPath()), dataPath) ==
                      snpfile::FolderCheck::Ok;
  qvn::CopyToField(block.DataPath, sizeof block.DataPath, usable ? dataPath : std::string());
  qvn::CopyToField(block.Title, sizeof block.Title, store.ReadString(section, "Title", "QV DIGITAL"));
  // Copied from the block's field rather than from the store, so a title cut to its field gives
  // the same cut source name.
  qvn::CopyToField(block.SourceName, sizeof block.SourceName, BlockTitle(block));
  SetRootOption(block);
}

// A failed write does not stop the later ones, so false can mean that some values were stored.
// SourceName and Option are left out because LoadCamSettings derives them.
bool SaveCamSettings(const CamBlock& block, int32_t album) {
  qvn::RegistryProfile store = Store();
  const std::string section = snpfile::AlbumSection(album);
  bool ok = true;
  ok &= store.WriteInteger("Option", "ThumbNailSize", block.ThumbNailSize);
  ok &= store.WriteInteger("Option", "ThumbNailBits", block.ThumbNailBits);
  ok &= store.WriteString(section, "DataPath", BlockDataPath(block));
  ok &= store.WriteString(section, "Title", BlockTitle(block));
  return ok;
}

ParseResult ParseCamCommand(CamBlock& block, std::string_view text) {
  ParseResult r;
  const qvn::cam::OptionParts parts = qvn::cam::ParseOptionText(text);
  r.found = parts.any();
  bool normalised = false;
  if (parts.root) {
    std::string folder;
    if (CheckSaveFolder(*parts.root, folder) == snpfile::FolderCheck::Ok) {
      qvn::CopyToField(block.DataPath, sizeof block.DataPath, folder);
      // For "/a/../b" the folder kept is "/b", which differs from the text, so Option is rewritten
      // to name "/b" directly.
      normalised = folder != *parts.root;
    } else {
      r.refused = true;
    }
  }
  // The title is applied even when the folder was refused. If Option is then reduced to the root
  // text, the title remains in its own field.
  if (parts.title) qvn::CopyToField(block.Title, sizeof block.Title, *parts.title);
  // A cut text could end inside the folder and name another one when it is
  // applied again at the next listing; a folder given in another form is
  // kept in its normal form.
  if (r.refused || normalised || !qvn::CopyToField(block.Option, sizeof block.Option, text)) SetRootOption(block);
  return r;
}

}  // namespace snptwain
