// Layout files of version 1.00: page blocks of the engine's own record
// images, read into a new context one page per block. The engine's current
// folder, in which relative file names are taken, is its own: the process's
// working directory never changes.
#pragma once

#include <cstdint>
#include <string>

#include "engine_records.h"

// The engine's current folder (CP932, native, '/'-separated): relative names
// of LayoutLoadFile resolve against it. It starts as the start directory of
// the first LayoutOpen. A null folder changes nothing and gives null; an
// empty folder stands for the current one; a relative folder is taken from
// the start directory. Returns the previous folder ending in '/' (held until
// the next call).
const char* ChangeDirectory(const char* folder);
// A CP932 path as a native path: a relative one taken from the engine's
// current folder.
std::string EngineResolvePath(const char* path);

// Replaces the context by the layout of the 1.00 file at path (CP932). The
// same context back when the path does not end in ".lay" or the user keeps
// the current data; a new context when the file was read (the old one is
// freed); null when it could not be read (the old one stays).
LayoutContext* LayoutLoadLegacy(Handle32 window, const char* path, LayoutContext* context);
// A new context of every page block of the file (a relative path taken
// from the first layout-file folder), or null.
LayoutContext* LayoutLoadFile(Handle32 window, const char* path);
// A new context of the page blocks from the file's position, at most 100;
// null when the first block fails.
LayoutContext* LayoutReadPages(Handle32 window, int fd);
// Reads one block into the context's current page: 1 / 0.
int32_t PageReadLegacy(LayoutContext* context, int fd);

// Where the last LayoutReadPages stopped before the file's end after reading
// earlier blocks: the block (counted from 1) and why (UTF-8). Block 0 when
// it read up to the end of the file.
struct LegacyStop {
  int32_t block = 0;
  const char* reason = "";
};
LegacyStop LayoutLegacyStop();

// A page image read from a file made safe to use: pointer and handle fields
// cleared, the select tool, paper sizes held within ten metres, and a
// paper under a millimetre (kMinPaperSize) given its paper table size.
void LayoutPageClearStored(LayoutPage& page);
constexpr int32_t kMaxPaperSize = 100000;  // 0.1 mm
constexpr int32_t kMinPaperSize = 10;
