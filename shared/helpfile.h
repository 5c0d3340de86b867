// Help-file selection by the host program's name, and the library
// application's help handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/ui/app.h"

namespace qvn::shared {

// The help file's name for a host program's executable file name (CP932,
// without folder): the upper-cased name compared exactly with the table;
// "QVNHELP3.HLP" for any other. A program name without extension is the
// Linux form of "<name>.EXE" and compares as that.
std::string HelpFileNameFor(std::string_view programFileName);

// The chosen name (empty before InitHelpFileName ran).
const std::string& HelpFileName();

// Chooses HelpFileName from the running program and sets the application's
// help file to the program's upper-cased folder followed by it.
void InitHelpFileName(LibraryApp& app);

// The application's help handler: asks for help with the application's
// window and HelpFileName. True when the request succeeded.
bool AppOnHelp(HelpCommand command, uint32_t data);

// Help context numbers of the forms of these units.
constexpr uint32_t kChgDirDlgHelp = 9510;

}  // namespace qvn::shared
