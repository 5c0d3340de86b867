// Stored settings of the TWAIN plug-in: per album the save folder and the
// title (which names the TWAIN source), plug-in-wide the thumbnail size and
// depth. Album sections and folder checks are the folder plug-in's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/picsource.h"
#include "settings.h"  // the folder plug-in's folder checks
#include "twainblock.h"

namespace snptwain {

// "software\Halvern Brastel\QVN2000\Lorvex4\SnpTwain".
const char* SettingsKey();

// The longest save folder (CP932 bytes) whose page paths, the folder and
// "/Twain999.bmp", fit a listing record's path whole. A page of a longer
// folder could never be listed, and every acquisition would add a hidden
// file.
inline constexpr std::string_view kLongestPageName = "/Twain999.bmp";
inline constexpr size_t kMaxSaveFolderBytes = sizeof(qvn::cam::PicInfo::path) - 1 - kLongestPageName.size();

// The save folder as the album keeps it: "." and ".." resolved lexically
// (".." of the root stays the root), no doubled or trailing slash. Page
// paths are built from this form, so that each one is a plain path inside
// the folder. A relative or empty text is returned as it is.
std::string NormalSaveFolder(std::string_view folderSjis);
// Checks a save folder (the folder plug-in's checks, and at most
// kMaxSaveFolderBytes after normalising); `normal` receives the form to keep.
snpfile::FolderCheck CheckSaveFolder(std::string_view folderSjis, std::string& normal);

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
  bool refused = false;  // the folder was left out (see CheckSaveFolder)
};
ParseResult ParseCamCommand(CamBlock& block, std::string_view text);

}  // namespace snptwain
