// The folder tables and the clip-art drive text.
#include "folder_tables.h"

#include <cstring>

#include "engine_memory.h"
#include "qvn/text/text.h"

namespace {

// Zeroed at start, so each title is null and each entry free. The wrappers further down merely
// choose one of these tables for the shared functions.
FolderTable g_clipart{};
FolderTable g_layout{};
FolderTable g_text{};
char g_illustDrive[260] = {};

// Index 64 is accepted on purpose: it is the entry that stays empty, so a caller stepping past 63
// still gets an answer.
bool InTable(int32_t index) { return index >= 0 && index <= kFolderEntries; }

// The text when its block is still the one the table stored, else null
// (the field is cleared so the browser never reads a released block).
char* Live(char*& text, uint32_t& id) {
  // The id must still lead to this very pointer; an id that now leads to a different block counts
  // as gone too.
  if (text && EngineBlock(id) != text) {
    text = nullptr;
    id = 0;
  }
  return text;
}

// Path and title are separate blocks and may vanish separately, so each is checked against its own
// id. Run this before trusting either pointer.
void Settle(FolderTable* table, int32_t index) {
  Live(table->entries[index].path, table->pathIds[index]);
  Live(table->entries[index].title, table->titleIds[index]);
}

// Overwrites the field without freeing what it held, so call Release first if a block may still be
// there.
void Store(char*& text, uint32_t& id, const char* value) {
  text = EngineStrDup(value);
  id = EngineIdOf(text);
}

void Release(char*& text, uint32_t& id) {
  // Going through Live keeps a block that was already released elsewhere from being freed a second
  // time.
  if (Live(text, id)) EngineFree(text);
  text = nullptr;
  id = 0;
}

// Pointers and ids must travel together, or Live would find a mismatch and drop the text. The
// source keeps its copies, so the caller has to overwrite it to leave one owner.
void MoveEntry(FolderTable* table, int32_t from, int32_t to) {
  table->entries[to] = table->entries[from];
  table->pathIds[to] = table->pathIds[from];
  table->titleIds[to] = table->titleIds[from];
}

}  // namespace

int32_t FolderTableAdd(FolderTable* table, const char* title, const char* path, int32_t type) {
  for (int32_t i = 0; i < kFolderEntries; ++i) {
    Settle(table, i);
    FolderEntry& e = table->entries[i];
    if (e.title) continue;
    // An entry counts as free by its title alone and may still hold a path, which would leak if
    // overwritten.
    Release(e.path, table->pathIds[i]);
    Store(e.path, table->pathIds[i], path);
    Store(e.title, table->titleIds[i], title);
    // Only a text that was given and could not be copied is a failure; both fields are then
    // released so the entry stays free.
    if ((path && !e.path) || (title && !e.title)) {
      Release(e.path, table->pathIds[i]);
      Release(e.title, table->titleIds[i]);
      return 0;
    }
    e.type = type;
    return i;
  }
  return 0;
}

// Takes the path before the title, the reverse of FolderTableAdd.
int32_t FolderTableInsertFirst(FolderTable* table, const char* path, const char* title) {
  const int32_t last = kFolderEntries - 1;
  Settle(table, last);
  // Only the last entry matters, because the shift overwrites it. A gap at entry 5 does not help
  // when 63 is in use.
  if (table->entries[last].path || table->entries[last].title) return 0;
  // Both copies are made before anything moves, so a failure leaves the order of the table
  // untouched.
  char* newPath = EngineStrDup(path);
  char* newTitle = EngineStrDup(title);
  if ((path && !newPath) || (title && !newTitle)) {
    EngineFree(newPath);
    EngineFree(newTitle);
    return 0;
  }
  const int32_t firstType = table->entries[0].type;
  // Runs from the end, 62 to 63 first and 0 to 1 last; going upwards would spread entry 0 over the
  // whole table.
  for (int32_t i = last; i > 0; --i) MoveEntry(table, i - 1, i);
  // The old texts now belong to entry 1, so they are replaced here without being freed. Entries 0
  // and 1 both end up with the old first type.
  table->entries[0] = FolderEntry{newPath, newTitle, firstType};
  table->pathIds[0] = EngineIdOf(newPath);
  table->titleIds[0] = EngineIdOf(newTitle);
  return 1;
}

const char* FolderTableTitle(FolderTable* table, int32_t index) {
  if (index == -1) return "";
  if (!InTable(index)) return nullptr;
  Settle(table, index);
  return table->entries[index].title;
}

const char* FolderTablePath(FolderTable* table, int32_t index) {
  if (index == -1) return "";
  if (!InTable(index)) return nullptr;
  Settle(table, index);
  // A free entry answers null, which ends the shell's loops.
  return table->entries[index].title ? table->entries[index].path : nullptr;
}

// Needs no Settle, as the type is a plain number that outlives the texts; a freed entry still
// reports its last one.
int32_t FolderTableType(const FolderTable* table, int32_t index) {
  return InTable(index) ? table->entries[index].type : 0;
}

int32_t ClipartFolderAdd(const char* title, const char* path, int32_t type) {
  return FolderTableAdd(&g_clipart, title, path, type);
}
const char* ClipartFolderTitle(int32_t index) { return FolderTableTitle(&g_clipart, index); }
const char* ClipartFolderPath(int32_t index) { return FolderTablePath(&g_clipart, index); }
int32_t ClipartFolderType(int32_t index) { return FolderTableType(&g_clipart, index); }

namespace {
void FreeTableTexts(FolderTable& table) {
  for (int32_t i = 0; i <= kFolderEntries; ++i) {
    Release(table.entries[i].path, table.pathIds[i]);
    Release(table.entries[i].title, table.titleIds[i]);
  }
}
}  // namespace

void ClipartFoldersFree() { FreeTableTexts(g_clipart); }

FolderEntry* GetClipartFolderTable() {
  // The receiver reads raw pointers without checking ids, so dead ones are cleared now. Texts
  // released later need another call.
  for (int32_t i = 0; i <= kFolderEntries; ++i) Settle(&g_clipart, i);
  return g_clipart.entries;
}

int32_t LayFolderAdd(const char* title, const char* path, int32_t type) {
  return FolderTableAdd(&g_layout, title, path, type);
}
const char* LayFolderTitle(int32_t index) { return FolderTableTitle(&g_layout, index); }
const char* LayFolderPath(int32_t index) { return FolderTablePath(&g_layout, index); }
int32_t LayFolderType(int32_t index) { return FolderTableType(&g_layout, index); }

int32_t TextFolderAdd(const char* title, const char* path, int32_t type) {
  return FolderTableAdd(&g_text, title, path, type);
}
const char* TextFolderTitle(int32_t index) { return FolderTableTitle(&g_text, index); }
const char* TextFolderPath(int32_t index) { return FolderTablePath(&g_text, index); }
int32_t TextFolderType(int32_t index) { return FolderTableType(&g_text, index); }
int32_t TextFolderInsertFirst(const char* path, const char* title) {
  return FolderTableInsertFirst(&g_text, path, title);
}
void TextFoldersFree() { FreeTableTexts(g_text); }

const char* GetIllustDrive() { return g_illustDrive; }

void SetIllustDrive(const char* text) {
  // Clearing first leaves an empty text for null. It also means text must not be the pointer from
  // GetIllustDrive, which would be wiped before the copy.
  std::memset(g_illustDrive, 0, sizeof g_illustDrive);
  if (text) qvn::CopyToField(g_illustDrive, sizeof g_illustDrive, text);
}
