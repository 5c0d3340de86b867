// Help requests. There is no help viewer on this platform: a request is
// recorded in QVN_HELP_LOG when that is set and otherwise ends quietly; both
// count as done, as a caller cannot do anything better about a missing viewer.
#include <string_view>

#include "qvn/ui/app.h"
#include "ui/ui_internal.h"

namespace qvn {

namespace {

const char* CommandName(HelpCommand command) {
  switch (command) {
    case HelpCommand::Context: return "context";
    case HelpCommand::Contents: return "contents";
    case HelpCommand::Key: return "key";
    case HelpCommand::ContextPopup: return "popup";
    case HelpCommand::Quit: return "quit";
  }
  return "unknown";
}

}  // namespace

bool Help(uint32_t ownerHwnd, std::string_view helpFileSjis, HelpCommand command, uint32_t context,
          std::string_view keySjis) {
  ui::JsonLine line;
  line.str("file", ui::FromSjis(helpFileSjis))
      .str("command", CommandName(command))
      .num("context", context)
      .str("key", ui::FromSjis(keySjis))
      .num("owner", ownerHwnd);
  ui::AppendLineToEnvFile("QVN_HELP_LOG", line.line());
  return true;
}

}  // namespace qvn
