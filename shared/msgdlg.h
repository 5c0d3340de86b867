// The class library's message dialogs as the library's forms show them:
// a warning, information or error icon, OK or OK and Cancel. The library
// never beeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvn::shared {

enum class MsgDlgType { Warning, Information, Error, Confirmation };

// Returns IDOK or IDCANCEL (qvn/ui/msgbox.h). The box is owned by the active
// form of the library, else by the application's window.
int MessageDlg(std::string_view textSjis, MsgDlgType type, bool withCancel);

// A Windows message box owned by the application's window, or by the
// foreground window when the application has none.
int ShowMessageBox(std::string_view textSjis, std::string_view captionSjis, uint32_t style);

}  // namespace qvn::shared
