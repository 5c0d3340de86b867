// Picture checks of the folder plug-in that need no imaging control: the
// placeable-metafile header check and the names of the control's format codes.
#pragma once

#include <string>

namespace snpfile {

// Result of CheckWmfHeader.
enum WmfCheck : int {
  kWmfOk = 0,
  kWmfBadChecksum = 1,
  kWmfBadUnits = 2,
  kWmfCannotOpen = 3,
  kWmfTooLarge = 4,
  kWmfNotPlaceable = 5,
};

// Checks the 22-byte placeable header at the start of a metafile (native
// path). A short file reads as if the missing bytes were zero.
int CheckWmfHeader(const std::string& nativePath);

// The name (CP932) of one of the imaging control's format codes, "" for a
// code not in the table.
const char* GetFormatName(int code);

constexpr int kFormatWindowsBmp = 6;
constexpr int kFormatWindowsMetafile = 15;

}  // namespace snpfile
