/*
 * Picks a help file from the running executable's name and keeps it in one string that every help
 * request reads. The table is searched by exact name, and anything it does not hold gets the
 * default file.
 */
#include "helpfile.h"

#include <filesystem>

#include "libapp.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

namespace qvn::shared {

namespace {

struct HelpEntry {
  const char* program;
  const char* helpFile;
};
constexpr HelpEntry kHelpTable[] = {
    {"QVNMAIL.EXE", "QVNMAIL.HLP"}, {"TSLY2.EXE", "TSLY2.HLP"},     {"TSLY4.EXE", "TSLY4.HLP"},
    {"LORVEX.EXE", "LORVEX.HLP"},   {"LORVEX4.EXE", "LORVEX4.HLP"},
};
constexpr const char* kDefaultHelpFile = "QVNHELP3.HLP";

std::string g_helpFileName;

}  // namespace

std::string HelpFileNameFor(std::string_view programFileName) {
  std::string upper = AsciiUpper(programFileName);
  // "tsly2" becomes "TSLY2.EXE" and finds TSLY2.HLP; a name with a dot, such as "tsly2.bin", stays
  // as it is and gets the default.
  if (FindByte(upper, '.') == std::string::npos) upper += ".EXE";
  for (const HelpEntry& e : kHelpTable)
    if (upper == e.program) return e.helpFile;
  return kDefaultHelpFile;
}

const std::string& HelpFileName() { return g_helpFileName; }

void InitHelpFileName(LibraryApp& app) {
  // A failed read gives an empty name instead of an exception, and so the default file.
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  g_helpFileName = HelpFileNameFor(Utf8ToSjisLossy(exe));
  // The folder keeps its case: POSIX names are case-sensitive, so an
  // upper-cased folder would name another (mostly missing) folder.
  app.setHelpFile(Utf8ToSjisLossy(JoinPath(ProgramFolder(), g_helpFileName)));
}

bool AppOnHelp(HelpCommand command, uint32_t data) {
  // Must come first: creating the application fills g_helpFileName.
  LibraryApp& app = TheLibraryApp();
  return Help(app.ownerWindow(), g_helpFileName, command, data);
}

}  // namespace qvn::shared
