// Stored settings of the folder plug-in: per-album title, folder and
// extension list, plug-in-wide thumbnail and format-check settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "camblock.h"
#include "qvn/picsource.h"

namespace snpfile {

// "software\Halvern Brastel\QVN2000\Lorvex4\snpfile" (CP932).
const char* SettingsKey();
// "Option" followed by the decimal low 16 bits of the album number.
std::string AlbumSection(int32_t album);

// Fills a block from the store; missing or unreadable values give the
// defaults, out-of-range numbers are made sane.
void LoadCamSettings(CamBlock& block, int32_t album);
// Writes the block back; false when the store could not be written.
bool SaveCamSettings(const CamBlock& block, int32_t album);

// The longest album folder (CP932 bytes) that the option text "/root:" +
// folder holds whole in its 256-byte field. A cut folder would name another
// folder when a host gives the text back.
constexpr size_t kMaxAlbumFolderBytes = sizeof(CamBlock::Option) - 1 - qvn::cam::kRootKey.size();

// Whether a text can be an album folder. Empty is an album without a folder.
enum class FolderCheck { Ok, TooLong, Relative, NoCp932Form };
// folderSjis: the CP932 text of an option or of the store.
FolderCheck CheckAlbumFolder(std::string_view folderSjis);
// The same for a folder typed as Unicode text (UTF-8) into the settings form;
// `sjis` receives its exact CP932 form when it has one.
FolderCheck CheckTypedAlbumFolder(std::string_view utf8, std::string& sjis);

// Applies an option text: "/root:" sets the album folder, "/title:" the title
// (cut to its field), and the block's option text becomes "/root:" + folder.
// A folder that CheckAlbumFolder refuses is not applied; `refused` reports it.
struct ParseResult {
  bool found = false;    // the text held "/root:" or "/title:"
  bool refused = false;  // the folder was left out
};
ParseResult ParseCamCommand(CamBlock& block, std::string_view text);

// The default album folder: "Data" in the per-user data folder; "" (no
// folder) when that path is no album folder (no CP932 form, too long).
std::string DefaultDataPath();

}  // namespace snpfile
