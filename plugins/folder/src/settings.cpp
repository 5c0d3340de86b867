// Album settings in the registry through the ini-style wrapper.
#include "settings.h"

#include <cstring>

#include "qvn/picsource.h"
#include "qvn/settings/profile.h"
#include "qvn/text/text.h"

namespace snpfile {

namespace {

// As many names as the default ExtNum of 5, so an album with nothing stored gets exactly this
// list.
constexpr const char* kDefaultExt[] = {"BMP", "WMF", "JPG", "PCD", "TIF"};

qvn::RegistryProfile Store() { return qvn::RegistryProfile(qvn::RegRoot::CurrentUser, SettingsKey()); }

}  // namespace

const char* SettingsKey() { return "software\\Halvern Brastel\\QVN2000\\Lorvex4\\snpfile"; }

// Thumbnail and format settings come from the unnumbered "Option" section, which all albums share;
// the rest comes from the album's own numbered section.
void LoadCamSettings(CamBlock& block, int32_t album) {
  const qvn::RegistryProfile store = Store();
  const std::string section = AlbumSection(album);
  block.ThumbNailSize = SaneThumbSize(store.ReadInteger("Option", "ThumbNailSize", kDefaultThumbSize));
  block.ThumbNailBits = SaneThumbBits(store.ReadInteger("Option", "ThumbNailBits", kDefaultThumbBits));
  block.fCheckFormat = store.ReadInteger("Option", "fCheckFormat", 1) != 0 ? 1 : 0;
  const int32_t n = ClampExtNum(store.ReadInteger(section, "ExtNum", 5));
  block.ExtNum = n;
  // Clears slots beyond the new count too, so no extension of an earlier load stays behind.
  std::memset(block.Ext, 0, sizeof block.Ext);
  for (int32_t i = 0; i < n; ++i) {
    // The bound keeps the index inside kDefaultExt: with a stored ExtNum of 7, missing "ext5" and
    // "ext6" read as empty.
    const std::string def = i < 5 ? kDefaultExt[i] : "";
    const std::string ext = store.ReadString(section, "ext" + std::to_string(i), def);
    qvn::CopyToField(block.Ext[i], sizeof block.Ext[i], ext);
  }
  // A stored folder that is no album folder (cut, relative, unconvertible)
  // gives an album without a folder, never another folder.
  const std::string dataPath = store.ReadString(section, "DataPath", DefaultDataPath());
  const bool usable = CheckAlbumFolder(dataPath) == FolderCheck::Ok;
  qvn::CopyToField(block.DataPath, sizeof block.DataPath, usable ? dataPath : std::string());
  qvn::CopyToField(block.Title, sizeof block.Title, store.ReadString(section, "Title", qvn::Sj("ﾀｲﾄﾙ")));
  // Has to follow the DataPath copy, because the text is built from the folder now in the block.
  qvn::CopyToField(block.Option, sizeof block.Option, qvn::cam::MakeRootOption(BlockDataPath(block)));
}

// Saving one album also changes the shared thumbnail and format settings of the others.
bool SaveCamSettings(const CamBlock& block, int32_t album) {
  qvn::RegistryProfile store = Store();
  const std::string section = AlbumSection(album);
  bool ok = true;
  // The &= does not short-circuit: a failed write is remembered and the later ones are still
  // tried.
  ok &= store.WriteInteger("Option", "ThumbNailSize", block.ThumbNailSize);
  ok &= store.WriteInteger("Option", "ThumbNailBits", block.ThumbNailBits);
  ok &= store.WriteInteger("Option", "fCheckFormat", block.fCheckFormat ? 1 : 0);
  // A shorter list leaves the old higher "ext" values in the store; ExtNum keeps them from being
  // read.
  const int32_t n = ClampExtNum(block.ExtNum);
  ok &= store.WriteInteger(section, "ExtNum", n);
  for (int32_t i = 0; i < n; ++i) {
    ok &= store.WriteString(section, "ext" + std::to_string(i), qvn::FieldText(block.Ext[i], sizeof block.Ext[i]));
  }
  ok &= store.WriteString(section, "DataPath", BlockDataPath(block));
  ok &= store.WriteString(section, "Title", BlockTitle(block));
  return ok;
}

}  // namespace snpfile
