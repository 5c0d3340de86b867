/*
 * Converts between the caller's fixed array of group records and the list the dialogs edit, and
 * turns typed folders into full paths. An empty name marks the end of the array in both
 * directions.
 */
#include "grpdlg_logic.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn::dialogs {

std::vector<GroupEntry> ReadGroupRecords(const TGroupRec* groups, int32_t max) {
  std::vector<GroupEntry> list;
  if (!groups) return list;
  for (int32_t i = 0; i < max; ++i) {
    const TGroupRec& r = groups[i];
    if (r.Name[0] == '\0') break;
    // Higher bits are dropped: 0x0103 is read as kind 3.
    list.push_back({FieldText(r.Name, sizeof r.Name), FieldText(r.Path, sizeof r.Path), r.Kind & 0xFF});
  }
  return list;
}

void WriteGroupRecords(TGroupRec* groups, int32_t max, const std::vector<GroupEntry>& list) {
  if (!groups || max <= 0) return;
  const size_t n = std::min(list.size(), static_cast<size_t>(max));
  for (size_t i = 0; i < n; ++i) {
    CopyToField(groups[i].Name, sizeof groups[i].Name, list[i].name);
    CopyToField(groups[i].Path, sizeof groups[i].Path, list[i].path);
    groups[i].Kind = list[i].kind;
  }
  // A full array gets no end mark, as with 3 entries and max 3.
  if (n < static_cast<size_t>(max)) groups[n].Name[0] = '\0';
}

std::string GroupDataFolder() { return SjisFromNativePath(DataFolder()).value_or(std::string()); }

std::string ResolveGroupFolder(std::string_view folderSjis) {
  if (folderSjis.empty()) return {};
  const QString native = QString::fromStdString(NativePathFromSjis(folderSjis));
  const QString base = QString::fromStdString(DataFolder());
  // With the data folder /d, "a/../b" becomes "/d/b"; an absolute path is only tidied.
  const QString full = QDir::cleanPath(QFileInfo(native).isAbsolute() ? native : base + '/' + native);
  return SjisFromNativePath(full.toStdString()).value_or(std::string(folderSjis));
}

}  // namespace qvn::dialogs
