// The four small exports that both dialog libraries carry, and the folder
// test built into both.
#pragma once

#include <cstdint>

#include "qvn/export.h"

QVN_API int32_t SetParentWnd(uint32_t hwnd);
QVN_API int16_t ProcessMessages();
// Expands the date formats of the template in `buffer` in place (see
// ExpandDateTemplate); the result is cut to fit a buffer of
// kFormatStringBufferSize bytes (or of the template's own size when that is
// larger) and always terminated.
QVN_API void FormatString(char* buffer, int32_t daysAhead);
// `folder`: a 260-byte CP932 buffer, in and out. 1 when a folder was
// confirmed, else 0 (the buffer unchanged).
QVN_API int32_t DoChgDirDlg(char* folder);

namespace qvn::shared {
// True when the CP932 path's attributes can be read and say "directory".
bool IsDirectory(const char* pathSjis);
}  // namespace qvn::shared
