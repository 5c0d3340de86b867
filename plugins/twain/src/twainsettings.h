// Stored settings of the TWAIN plug-in: per album the save folder and the
// title (which names the TWAIN source), plug-in-wide the thumbnail size and
// depth. Album sections and folder checks are the folder plug-in's.
#pragma once

#include <cstdint>
#include <string_view>

#include "twainblock.h"

namespace snptwain {

// "software\Halvern Brastel\QVN2000\Lorvex4\SnpTwain".
const char* SettingsKey();

// Fills a block from the store; missing or unreadable values give the
// defaults, out-of-range numbers are made sane, a stored folder that is no
// album folder gives none. The source name is a copy of the title.
void LoadCamSettings(CamBlock& block, int32_t album);
// Writes the block back; false when the store could not be written.
bool SaveCamSettings(const CamBlock& block, int32_t album);

// Applies an option text: "/root:" sets the save folder, "/title:" the title
// (cut to its field). The text becomes the block's option text; a text that
// does not fit the field whole, or whose folder was refused, leaves
// "/root:" + folder instead, so that applying the option text again never
// names another folder.
struct ParseResult {
  bool found = false;    // the text held "/root:" or "/title:"
  bool refused = false;  // the folder was left out (see the folder plug-in's CheckAlbumFolder)
};
ParseResult ParseCamCommand(CamBlock& block, std::string_view text);

}  // namespace snptwain
