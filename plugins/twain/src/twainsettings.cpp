#include "twainsettings.h"

#include "qvn/picsource.h"
#include "qvn/settings/profile.h"
#include "qvn/text/text.h"
#include "camblock.h"
#include "settings.h"  // the folder plug-in's album sections and folder checks

namespace snptwain {

namespace {

qvn::RegistryProfile Store() { return qvn::RegistryProfile(qvn::RegRoot::CurrentUser, SettingsKey()); }

void SetRootOption(CamBlock& block) {
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
}

}  // namespace

const char* SettingsKey() { return "software\\Halvern Brastel\\QVN2000\\Lorvex4\\SnpTwain"; }

void LoadCamSettings(CamBlock& block, int32_t album) {
  const qvn::RegistryProfile store = Store();
  const std::string section = snpfile::AlbumSection(album);
  block.ThumbNailSize =
      snpfile::SaneThumbSize(store.ReadInteger("Option", "ThumbNailSize", snpfile::kDefaultThumbSize));
  block.ThumbNailBits =
      snpfile::SaneThumbBits(store.ReadInteger("Option", "ThumbNailBits", snpfile::kDefaultThumbBits));
  const std::string dataPath = store.ReadString(section, "DataPath", snpfile::DefaultDataPath());
  const bool usable = snpfile::CheckAlbumFolder(dataPath) == snpfile::FolderCheck::Ok;
  qvn::CopyToField(block.DataPath, sizeof block.DataPath, usable ? dataPath : std::string());
  qvn::CopyToField(block.Title, sizeof block.Title, store.ReadString(section, "Title", "QV DIGITAL"));
  qvn::CopyToField(block.SourceName, sizeof block.SourceName, BlockTitle(block));
  SetRootOption(block);
}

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
  if (parts.root) {
    if (snpfile::CheckAlbumFolder(*parts.root) == snpfile::FolderCheck::Ok) {
      qvn::CopyToField(block.DataPath, sizeof block.DataPath, *parts.root);
    } else {
      r.refused = true;
    }
  }
  if (parts.title) qvn::CopyToField(block.Title, sizeof block.Title, *parts.title);
  // A cut text could end inside the folder and name another one when it is
  // applied again at the next listing.
  if (r.refused || !qvn::CopyToField(block.Option, sizeof block.Option, text)) SetRootOption(block);
  return r;
}

}  // namespace snptwain
