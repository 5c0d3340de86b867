// The clipboard, keyed by Windows format numbers and carried on the desktop
// clipboard as MIME types, so other programs of the desktop exchange with us:
//   CF_DIB / CF_BITMAP  packed DIB bytes    image/bmp (a BMP file), image/png also offered;
//                                           read back from image/bmp, else from any picture
//   CF_ENHMETAFILE      enhanced metafile   image/emf (the file's bytes)
//   CF_METAFILEPICT     Windows metafile    image/wmf (the file's bytes)
//   registered formats  their bytes         application/x-qvn-cf;name=<name>
// where <name> is the format's registered name (CP932) with every byte
// outside [A-Za-z0-9._-] written as %XX. Everything here belongs to the
// user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qvn/export.h"

namespace qvn {

constexpr uint32_t kCfBitmap = 2;
constexpr uint32_t kCfMetafilePict = 3;
constexpr uint32_t kCfDib = 8;
constexpr uint32_t kCfEnhMetafile = 14;

// Replaces the clipboard's contents by these formats, all at once. False (and
// the clipboard unchanged) when a format has no carrier, a DIB is not valid,
// or there is no clipboard.
QVN_EXPORT bool ClipboardSetFormats(const std::vector<std::pair<uint32_t, std::string>>& items);
// Empties the clipboard.
QVN_EXPORT bool ClipboardClear();
// The bytes of a format; nullopt when the clipboard does not hold it.
QVN_EXPORT std::optional<std::string> ClipboardGetFormat(uint32_t format);
QVN_EXPORT bool ClipboardHasFormat(uint32_t format);
// The formats the clipboard holds, in the order they are offered.
QVN_EXPORT std::vector<uint32_t> ClipboardFormats();

// A clipboard session as a copy command holds it: open, empty, hand over the
// formats one at a time, close. What was handed over is offered as a whole
// when the session closes, so no reader ever sees half of a copy. Only one
// session is open at a time; ClipboardOpen fails while one is.
QVN_EXPORT bool ClipboardOpen();
QVN_EXPORT bool ClipboardIsOpen();
// Forgets what the clipboard held: the close replaces it by what is handed
// over in this session (nothing at all when nothing is).
QVN_EXPORT bool ClipboardEmpty();
// Hands over one format (a later one of the same number replaces it). False
// when no session is open or the clipboard was not emptied in it.
QVN_EXPORT bool ClipboardSetData(uint32_t format, std::string bytes);
// Ends the session, placing what was handed over. False when no session was
// open or the formats could not be placed (the clipboard is then unchanged).
QVN_EXPORT bool ClipboardClose();

}  // namespace qvn
