// Reading files named by users or kept tables, where a device, a pipe or a
// huge file must neither block nor exhaust the program.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "qvn/export.h"

namespace qvn {

// Opens a regular file for reading: the one way to open a file that a user
// or a peer named. The open itself never blocks (a pipe without a writer
// would hold the caller for ever, a device may wait too); what is no regular
// file is refused, and the descriptor returned reads blocking again. -1 with
// errno set (EISDIR for a folder, EINVAL for any other kind of file);
// `st`, when given, receives the file's status. Close-on-exec.
QVN_EXPORT int OpenRegularFile(const std::string& nativePath, struct stat* st = nullptr);
// Reads from a descriptor's position to its end into `out`, at most
// `maxBytes`; false (`out` holding what was read) on a read error or when
// there is more (a file that grew while read).
QVN_EXPORT bool ReadToEnd(int fd, std::string& out, size_t maxBytes);
// Reads a regular file of at most `maxBytes`; false for anything else (a
// device, a pipe, a folder, a larger file). The open never blocks, so a pipe
// without a writer cannot hold the caller.
QVN_EXPORT bool ReadRegularFile(const std::string& nativePath, std::string& out, size_t maxBytes);
// True when the path names a regular file (following links); never opens it.
QVN_EXPORT bool IsRegularFile(const std::string& nativePath);

}  // namespace qvn
