// Stored settings of the folder plug-in: per-album title, folder and
// extension list, plug-in-wide thumbnail and format-check settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "camblock.h"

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

// Applies an option text: "/root:" sets the album folder, "/title:" the title
// (cut to its field), and the block's option text becomes "/root:" + folder.
// A folder that does not fit the block's field is not applied (a cut folder
// would name another one); `cut` reports that.
struct ParseResult {
  bool found = false;  // the text held "/root:" or "/title:"
  bool cut = false;    // the folder was left out
};
ParseResult ParseCamCommand(CamBlock& block, std::string_view text);

// The default album folder: "Data" in the per-user data folder.
std::string DefaultDataPath();

}  // namespace snpfile
