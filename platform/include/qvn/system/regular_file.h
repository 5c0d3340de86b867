// Reading files named by users or kept tables, where a device, a pipe or a
// huge file must neither block nor exhaust the program.
#pragma once

#include <cstddef>
#include <string>

#include "qvn/export.h"

namespace qvn {

// Reads a regular file of at most `maxBytes`; false for anything else (a
// device, a pipe, a folder, a larger file). The open never blocks, so a pipe
// without a writer cannot hold the caller.
QVN_EXPORT bool ReadRegularFile(const std::string& nativePath, std::string& out, size_t maxBytes);
// True when the path names a regular file (following links); never opens it.
QVN_EXPORT bool IsRegularFile(const std::string& nativePath);

}  // namespace qvn
