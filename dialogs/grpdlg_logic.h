// The group list of the group dialogs apart from their forms: reading the
// caller's records, writing them back, and where a typed folder lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/group_rec.h"

namespace qvn::dialogs {

struct GroupEntry {
  std::string name;  // CP932
  std::string path;  // CP932
  int32_t kind = 0;
};

// Names and folders longer than this (CP932 bytes) are refused, never cut:
// a cut folder would name another folder.
constexpr size_t kGroupTextMax = 255;

// At most `max` records up to the first empty Name (none for max <= 0); the
// low byte of each Kind.
std::vector<GroupEntry> ReadGroupRecords(const TGroupRec* groups, int32_t max);
// Record i takes entry i (at most max entries); when fewer than max were
// written the record after the last gets an empty Name. Nothing is written
// for max <= 0 or no array. Entries longer than the fields are cut
// double-byte aware (the dialogs refuse them before they get here).
void WriteGroupRecords(TGroupRec* groups, int32_t max, const std::vector<GroupEntry>& list);

// The data folder in CP932 (the dialogs' "current directory"); empty when
// it has no CP932 form.
std::string GroupDataFolder();
// A typed folder as a full CP932 path: a relative one is taken below the
// data folder, never the working directory; "." and ".." are resolved.
// Empty stays empty.
std::string ResolveGroupFolder(std::string_view folderSjis);

}  // namespace qvn::dialogs
