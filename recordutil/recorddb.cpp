/*
 * Looks up the database's entry points by ordinal and turns the blocks they return into ordinary
 * C++ values. A lookup goes through DatabaseProc, which binds the module on first need and keeps
 * the result in g_binding; the readers then call the entry they got. A missing module, table or
 * entry reaches their callers as an empty list or false. UnbindDatabase drops the shared binding,
 * so entry pointers taken before it must not be called afterwards.
 */
#include "recorddb.h"

#include <cstring>

#include "bytes.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"

namespace qvn::recordutil {

namespace {

struct Binding {
  bool tried = false;
  ModuleHandle module = 0;
  const qvnfile::OrdinalExport* table = nullptr;
};
Binding g_binding;

void Bind() {
  // Set before the load, so a failed load is remembered and not repeated until UnbindDatabase
  // resets the binding.
  g_binding.tried = true;
  g_binding.module = LoadModule(qvnfile::kModuleName, ModuleFolderOf(reinterpret_cast<const void*>(&Bind)));
  if (!g_binding.module) return;
  auto tableFn = reinterpret_cast<qvnfile::OrdinalTableFn>(FindExport(g_binding.module, qvnfile::kOrdinalTableExport));
  if (tableFn) g_binding.table = tableFn();
}


}  // namespace

void* DatabaseProc(uint32_t ordinal) {
  if (!g_binding.tried) Bind();
  // Ordinal 0 closes the table, so it cannot name an entry.
  if (!g_binding.table || ordinal == 0) return nullptr;
  for (const qvnfile::OrdinalExport* e = g_binding.table; e->ordinal != 0; ++e)
    if (e->ordinal == ordinal) return e->proc;
  return nullptr;
}

void UnbindDatabase() {
  if (g_binding.module) FreeModule(g_binding.module);
  g_binding = Binding{};
}

std::vector<std::string> FindRecords(int32_t kind, int32_t mode, const void* search) {
  std::vector<std::string> out;
  auto find = DbProc<qvnfile::FindRecordsFn>(qvnfile::kFindRecords);
  const int32_t size = qvnfile::RecordSize(kind);
  if (!find || size <= 0) return out;
  uint16_t count = 0;
  const uint32_t block = find(kind, mode, search, &count, 0, 0, 0);
  if (!block) return out;
  {
    // This inner scope releases the lock before the block is freed below.
    GlobalLockGuard lock(block);
    // Never read past the block, whatever the count says.
    const size_t fits = lock ? lock.size() / static_cast<size_t>(size) : 0;
    // With a count of 5 and a block that has room for 3 records, 3 are copied.
    const size_t n = count < fits ? count : fits;
    for (size_t i = 0; i < n; ++i)
      out.emplace_back(reinterpret_cast<const char*>(lock.data()) + i * static_cast<size_t>(size),
                       static_cast<size_t>(size));
  }
  GlobalFree(block);
  return out;
}

bool ReadEras(std::vector<qvnfile::EraEntry>& eras) {
  eras.clear();
  auto get = DbProc<qvnfile::GetBlockFn>(qvnfile::kGetDateSettings);
  const uint8_t* block = get ? get() : nullptr;
  if (!block) return false;
  const uint16_t count = Word(block + qvnfile::datesettings::kEraCount);
  const uint32_t table = Dword(block + qvnfile::datesettings::kEraTable);
  // Settings without eras are still an answer: true with an empty list. A table that cannot be
  // locked ends the same way.
  if (count == 0 || table == 0) return true;
  GlobalLockGuard lock(table);
  if (!lock) return true;
  const size_t fits = lock.size() / sizeof(qvnfile::EraEntry);
  const size_t n = count < fits ? count : fits;
  eras.resize(n);
  std::memcpy(eras.data(), lock.data(), n * sizeof(qvnfile::EraEntry));
  return true;
}

bool ReadCalendarColours(CalendarColours& colours) {
  auto get = DbProc<qvnfile::GetBlockFn>(qvnfile::kGetSettings);
  const uint8_t* block = get ? get() : nullptr;
  // On false the caller's colours stay as they were, so a fresh CalendarColours keeps its
  // defaults.
  if (!block) return false;
  colours.today = Dword(block + qvnfile::settings::kTodayColour);
  colours.holiday = Dword(block + qvnfile::settings::kHolidayColour);
  colours.sunday = Dword(block + qvnfile::settings::kSundayColour);
  colours.saturday = Dword(block + qvnfile::settings::kSaturdayColour);
  return true;
}

}  // namespace qvn::recordutil
