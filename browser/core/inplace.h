// Replacing a picture's file by an edited picture: whether it can be done
// and with which quality factor.
#pragma once

#include <cstdint>
#include <string>

namespace lorvex {

// True when the file exists, may be written, and its folder lets a new file
// be renamed over it (the save replaces the file that way).
bool CanReplaceFile(const std::string& nativePath);

// True when a picture file (CP932 path) has a page after its first, or when
// that cannot be told: a save in place writes one picture, so the other
// pages would be lost.
bool HasLaterPages(const std::string& pathSjis);

// True when a one-bit picture file stores two colours that are not black
// and white. A save at one bit takes black and white; such a file keeps two
// colours of the picture's own instead (formats that store no colours read
// as black and white).
bool StoresTwoOwnColours(const std::string& pathSjis);

// The quality factor of an in-place save by the file's format: 20 for the
// JPEG kinds 10, 11, 21 to 24, -9 for the one-bit kinds 26 and 66 to 68, -3
// for the others.
int16_t InPlaceQualityFactor(int16_t format);

}  // namespace lorvex
