// The engine's three folder tables (clip-art folders, layout-file folders,
// text folders) and the clip-art drive text. The shell fills them from the
// profile at start-up and writes them back at the end; entry 0 of the
// clip-art and layout-file tables is the current folder of its kind.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry, laid out as the browser link's album record: the clip-art table
// is handed to the picture browser as its album array as it stands. That
// record stays inside the process and holds native pointers, so the entry
// does too (24 bytes on a 64-bit host, 12 on a 32-bit one) rather than the
// 32-bit block ids of the engine's stored records: a table of ids could not
// be read by the browser link without a translated copy, and a copy would
// go stale whenever the group dialog refills the table. The texts are engine
// blocks owned by the table.
struct FolderEntry {
  char* path;   // CP932, native path; null when free
  char* title;  // CP932; null means the entry is free
  int32_t type; // kept for the shell, never interpreted here
};
static_assert(offsetof(FolderEntry, path) == 0);
static_assert(offsetof(FolderEntry, title) == sizeof(void*));
static_assert(offsetof(FolderEntry, type) == 2 * sizeof(void*));
static_assert(sizeof(FolderEntry) == (sizeof(void*) == 8 ? 24 : 12));

constexpr int32_t kFolderEntries = 64;

// 64 usable entries and one more that always stays empty, so that a full
// table still ends for a reader that walks to the first empty path.
struct FolderTable {
  FolderEntry entries[kFolderEntries + 1];
  // The block id of each text, so that texts freed behind the table's back
  // (all engine blocks are released at the end of the run) read as null
  // instead of as dangling pointers. Not part of what the browser reads.
  uint32_t pathIds[kFolderEntries + 1];
  uint32_t titleIds[kFolderEntries + 1];
};

// The add operation of every table: the first free entry (null title) gets
// copies of the texts and the type; its index, or 0 when the table is full
// or a copy cannot be had.
int32_t FolderTableAdd(FolderTable* table, const char* title, const char* path, int32_t type);
// The insert at the top of the text folders: 0 when entry 63 is in use,
// else entries 0..62 move down one place, entry 0 takes copies of the path
// and title (keeping its type) and 1 is returned.
int32_t FolderTableInsertFirst(FolderTable* table, const char* path, const char* title);
// An entry's texts: "" for index -1, null for a free entry or an index
// outside 0..64.
const char* FolderTableTitle(FolderTable* table, int32_t index);
const char* FolderTablePath(FolderTable* table, int32_t index);
// An entry's stored type (0 outside the table).
int32_t FolderTableType(const FolderTable* table, int32_t index);

// The clip-art folders (the editor's picture albums).
int32_t ClipartFolderAdd(const char* title, const char* path, int32_t type);
const char* ClipartFolderTitle(int32_t index);
const char* ClipartFolderPath(int32_t index);
int32_t ClipartFolderType(int32_t index);
// Frees every entry's texts (the types stay).
void ClipartFoldersFree();
// The table itself, not a copy: the album array of the picture browser.
FolderEntry* GetClipartFolderTable();

// The layout-file folders.
int32_t LayFolderAdd(const char* title, const char* path, int32_t type);
const char* LayFolderTitle(int32_t index);
const char* LayFolderPath(int32_t index);
int32_t LayFolderType(int32_t index);

// The text folders (sample-sentence files).
int32_t TextFolderAdd(const char* title, const char* path, int32_t type);
const char* TextFolderTitle(int32_t index);
const char* TextFolderPath(int32_t index);
int32_t TextFolderType(int32_t index);
int32_t TextFolderInsertFirst(const char* path, const char* title);
// Frees every entry's texts (the types stay).
void TextFoldersFree();

// The clip-art drive text (up to 259 bytes, empty until set).
const char* GetIllustDrive();
void SetIllustDrive(const char* text);
