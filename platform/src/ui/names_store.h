// Session-wide tables kept in small files of the user's private runtime
// folder ($XDG_RUNTIME_DIR/qvn-session). A table belongs to no process: a
// reader holds a shared lock, a writer an exclusive one and replaces the
// whole file by renaming a finished copy over it, so a process that dies at
// any point (also the first one) leaves the last complete table behind.
// Not installed, not exported.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qvn::ui {

// The folder of the session tables; empty (with one warning on stderr) when
// it cannot be made safely.
std::string SessionFolder();

// Reads the table `name` under a shared lock; an absent table reads as empty.
// False when the folder or the file cannot be used.
bool ReadSessionTable(std::string_view name, std::string& contents);

// Runs `edit` on the table's contents under the exclusive lock and, when it
// returns true, writes the new contents in place of the old. False when the
// table could not be read or written (the old table then stays).
bool EditSessionTable(std::string_view name, const std::function<bool(std::string& contents)>& edit);

// Window handle numbers (the low 28 bits of a window handle), unique among
// the windows of all processes of the session while they live: handed out
// in blocks from a session counter that never goes back (it wraps only
// after 2^28 numbers), each block noted with the process that took it.
uint32_t AllocateWindowNumber();
// The process that took the block of a window number; 0 when unknown.
int32_t ProcessOfWindowNumber(uint32_t number);

// Bytes as lower-case hexadecimal digits and back (nullopt-free: a malformed
// text gives false).
std::string HexEncode(std::string_view bytes);
bool HexDecode(std::string_view hex, std::string& out);

}  // namespace qvn::ui
