// Layout files (".lay") as the document opens and saves them: the layout
// archive inside a compound file's "Contents" stream (or, for a file that is
// not a compound file, its whole content), saved beside the old file and
// renamed into place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine_records.h"

enum class LayoutFileStatus {
  Ok,
  OldFormat,  // a 1.00 file, shorter than a signature, or unreadable: the old-format import takes it
  Damaged,    // the archive or the compound file does not hold up
  Failed,     // the file system refused (open, write, rename)
};

// Which kind of error the document reports, and its code: the archive's
// cause code, the file system's cause code or the storage layer's status
// (none for memory).
enum class LayoutFileFault { None, Archive, File, Storage, Memory };

struct LayoutFileResult {
  LayoutFileStatus status = LayoutFileStatus::Failed;
  LayoutContext* context = nullptr;  // the read layout (Ok only); the caller owns it
  std::string error;                 // what went wrong, for the user (UTF-8)
  LayoutFileFault fault = LayoutFileFault::None;
  uint32_t faultCode = 0;
  // Ok, but the reading stopped at this page block (counted from 1): the
  // later pages were not read, and the document must not be saved over its
  // file. 0 when the whole layout was read.
  int stoppedAtPage = 0;
  std::string stopReason;  // UTF-8
  // Ok with every page, but the client section was in a form this program
  // cannot read: likewise saved only under another name.
  bool clientItemsUnread = false;
};

std::string LayoutClientItemsUnreadMessage();

// What the user is told of a layout read short (UTF-8).
std::string LayoutShortReadMessage(int page, const std::string& reason);
// The same on one line, as a print run reports it on standard error.
std::string LayoutShortReadNote(int page, const std::string& reason);
std::string LayoutClientItemsUnreadNote();

// Reads the layout file at a native path into a new context for the window.
// Without clientItems only the pages are read: a preview's reading, which
// makes no client item and so touches no other layout's.
LayoutFileResult LoadLayoutFile(Handle32 window, const std::string& nativePath, bool clientItems = true);
// The same over the bytes of a file already read (or mapped).
LayoutFileResult LoadLayoutBytes(Handle32 window, std::string file);
LayoutFileResult LoadLayoutView(Handle32 window, std::string_view file, bool clientItems = true);
// True when the file exists and its owner may not write it (by its mode,
// whoever runs the program): saving over it is refused as access denied.
bool IsReadOnlyFile(const std::string& nativePath);
// Writes the context as a compound file at the native path; on failure the
// old file is left as it was. A read-only file is never replaced.
LayoutFileResult SaveLayoutFile(LayoutContext* context, const std::string& nativePath);

// The message of a failed load or save: the action and the kind of error on
// the first line, the cause on the second (UTF-8).
std::string LayoutFileMessage(bool saving, LayoutFileFault fault, uint32_t code);
