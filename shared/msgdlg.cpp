/*
 * Shows message boxes through the four-argument qvn::ShowMessageBox after choosing an owner.
 * MessageDlg prefers the active modal form and falls back to the application's window;
 * ShowMessageBox starts from the application's window and falls back to the foreground window.
 */
#include "msgdlg.h"

#include <QApplication>
#include <QWidget>

#include "libapp.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

namespace qvn::shared {

int MessageDlg(std::string_view textSjis, MsgDlgType type, bool withCancel) {
  EnsureApplication();
  const char* caption = "";
  uint32_t icon = 0;
  switch (type) {
    case MsgDlgType::Warning:
      caption = Sj("警告");
      icon = MB_ICONWARNING;
      break;
    case MsgDlgType::Information:
      caption = Sj("情報");
      icon = MB_ICONINFORMATION;
      break;
    case MsgDlgType::Error:
      caption = Sj("エラー");
      icon = MB_ICONERROR;
      break;
    case MsgDlgType::Confirmation:
      caption = Sj("確認");
      icon = MB_ICONQUESTION;
      break;
  }
  uint32_t owner = 0;
  if (QWidget* active = QApplication::activeModalWidget())
    owner = WindowHandleOf(active);
  else
    owner = TheLibraryApp().ownerWindow();
  // The qualifier is needed: unqualified, the name would find this namespace's three-argument
  // function and not compile.
  return qvn::ShowMessageBox(owner, textSjis, caption, icon | (withCancel ? MB_OKCANCEL : MB_OK));
}

int ShowMessageBox(std::string_view textSjis, std::string_view captionSjis, uint32_t style) {
  EnsureApplication();
  uint32_t owner = TheLibraryApp().ownerWindow();
  // Handle 0 means that the application has no owner window.
  if (!owner) owner = ForegroundWindow();
  return qvn::ShowMessageBox(owner, textSjis, captionSjis, style);
}

}  // namespace qvn::shared
