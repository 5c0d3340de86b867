// A module as a deliverable would be: it uses the platform library from a
// host that knows nothing of Qt.
#include "qvn/ui/app.h"
#include "qvn/export.h"
#include "qvn/ui/msgbox.h"

// Shows one yes/no box and returns the button id (-1 without an application).
QVN_API int QvnHostTestShowBox(const char* textSjis) {
  if (!qvn::EnsureApplication()) return -1;
  return qvn::ShowMessageBox(0, textSjis ? textSjis : "", "host", qvn::MB_YESNO | qvn::MB_ICONQUESTION);
}
