#include "layout_file.h"

// Placeholder until the layout archive lands: every file is refused.
LayoutFileResult LoadLayoutFile(Handle32, const std::string&) {
  return {LayoutFileStatus::Failed, nullptr, "layout files cannot be read yet"};
}

LayoutFileResult SaveLayoutFile(LayoutContext*, const std::string&) {
  return {LayoutFileStatus::Failed, nullptr, "layout files cannot be written yet"};
}
